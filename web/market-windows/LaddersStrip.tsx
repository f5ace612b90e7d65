// The market window's ladders: one framed ladder per shown runner, side by
// side, in an order the trader drags into place. The strip owns which runners
// are shown (through the market context), sizes the ladders to the window when
// dynamic width is on, hands each ladder its P&L, and keeps the window's
// connection to the order book warm while it is mounted.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';

import { DragDropContext, Droppable, type DropResult } from '@hello-pangea/dnd';

import { ifLosesPnl } from '../ladder/if-loses';
import { createWhatIfStore } from '../ladder/gestures/what-if';
import { RunnerLadder } from '../ladder/views/RunnerLadder';
import { RunnerLadderPanel, type RemainingRunner } from '../ladder/views/RunnerLadderPanel';
import { ScrollToLadderProvider } from '../ladder/views/scroll-to-ladder';
import { isTennisEvent } from '../navigator/views/EventCard';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { ladderStripGeometry } from '../shell/windows/widths';
import { registerClobWarmup } from './clob-warmup';
import {
  createPnLCache,
  keptStripWidth,
  ladderResizeDelta,
  marketRunnerIdsOf,
  reorderedRunners,
  runnerPnLOf,
  stripColumnCount,
  tradeNetOf,
  warmTokenOf,
  withoutRunner,
  withRunnerAdded,
  withRunnerReplaced,
} from './ladders-strip-rules';
import { runnerIdOf } from './displayed-runners';
import { useRunnerFocusRegistration } from './ladder-shortcuts';
import { useMarket, useMarketData } from './MarketProvider';

type Fields = Record<string, unknown>;

export const LADDER_DROPPABLE_ID = 'ladder-droppable';

export interface SelectedBetStake {
  id: unknown;
  value: unknown;
}

export interface LaddersStripProps {
  shouldCenter?: boolean;
  setShouldCenter?: (value: boolean) => void;
  selectedBetStake?: SelectedBetStake | null;
  setSelectedBetStake?: (stake: unknown) => void;
  onWindowResize?: (ladderCount: number) => void;
  /** Asks the window to grow (positive) or shrink (negative) by that many pixels. */
  onDynamicWindowResize?: (deltaPixels: number) => void;
  /** Height of each ladder's scrolling body in CSS px. */
  ladderHeight?: number;
}

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const textOf = (v: unknown): string | undefined =>
  typeof v === 'string' ? v : typeof v === 'number' ? String(v) : undefined;

/** The element's inner width, kept only when it moves more than 0.25 px; observed only while `enabled`. */
export function useStripWidth(enabled: boolean) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !enabled) return undefined;
    const measure = () => setWidth((kept) => keptStripWidth(kept, element.clientWidth));
    measure();
    if (typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(measure);
      observer.observe(element);
      return () => observer.disconnect();
    }
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [enabled]);
  return [ref, width] as const;
}

/** Every scrolled element under `root`, with its place. */
function scrollPlaces(root: Element | null): Map<Element, readonly [number, number]> {
  const places = new Map<Element, readonly [number, number]>();
  if (!root) return places;
  for (const element of root.querySelectorAll('*'))
    if (element.scrollTop !== 0 || element.scrollLeft !== 0)
      places.set(element, [element.scrollTop, element.scrollLeft]);
  return places;
}

function restoreScrollPlaces(places: ReadonlyMap<Element, readonly [number, number]>): void {
  for (const [element, [top, left]] of places) {
    if (!element.isConnected) continue;
    if (element.scrollTop !== top) element.scrollTop = top;
    if (element.scrollLeft !== left) element.scrollLeft = left;
  }
}

export function LaddersStrip({
  shouldCenter,
  setShouldCenter,
  selectedBetStake,
  setSelectedBetStake,
  onWindowResize,
  onDynamicWindowResize,
  ladderHeight,
}: LaddersStripProps) {
  const {
    marketId,
    marketTrade,
    marketPnL,
    displayedRunnerIds,
    setDisplayedRunnerIdsByMarket,
    runnerSelectedBetStakeByMarket,
    setRunnerSelectedBetStakeByMarket,
    resolveRunnerBetStakePlan,
    setRunnerBetStakePlan,
  } = useMarket();
  const { currentMarket, marketWithRunnersAsObjs } = useMarketData();
  const focusRunner = useRunnerFocusRegistration(displayedRunnerIds);
  const tennis = isTennisEvent(currentMarket.event);
  const { settings } = useUserSettings();
  const dynamicWidth = fieldsOf(settings.marketGlobal)?.dynamicLadderWidth === true;
  const columns = stripColumnCount(settings);

  const runners = useMemo(
    () => (Array.isArray(currentMarket.runners) ? (currentMarket.runners as unknown[]) : []),
    [currentMarket.runners],
  );
  const allRunnerIds = useMemo(() => marketRunnerIdsOf(runners), [runners]);
  const remainingRunners = useMemo<RemainingRunner[]>(
    () =>
      runners
        .map((runner) => ({ id: runnerIdOf(runner), record: fieldsOf(runner) }))
        .filter(({ id }) => id !== '' && !displayedRunnerIds.includes(id))
        .map(({ id, record }) => ({ id, runnerName: textOf(record?.runnerName) ?? textOf(record?.name) ?? id })),
    [runners, displayedRunnerIds],
  );

  // ---- geometry ----
  const [stripRef, stripWidth] = useStripWidth(dynamicWidth);
  const geometry =
    dynamicWidth && displayedRunnerIds.length > 0 && stripWidth !== null && stripWidth > 0
      ? ladderStripGeometry({
          availableWidth: stripWidth,
          runnerCount: displayedRunnerIds.length,
          activeColumns: columns,
        })
      : null;

  // ---- ladder actions: each replaces the current market's list ----
  const latest = useRef({
    displayedRunnerIds,
    dynamicWidth,
    runnerWidth: geometry?.runnerWidth,
    onDynamicWindowResize,
  });
  latest.current = { displayedRunnerIds, dynamicWidth, runnerWidth: geometry?.runnerWidth, onDynamicWindowResize };
  const keptScrolls = useRef<Map<Element, readonly [number, number]> | null>(null);
  const changeList = useCallback(
    (change: (ids: readonly string[]) => string[]) => {
      if (!marketId) return;
      const next = change(latest.current.displayedRunnerIds);
      if (next.join('|') === latest.current.displayedRunnerIds.join('|')) return;
      keptScrolls.current = scrollPlaces(stripRef.current);
      setDisplayedRunnerIdsByMarket((map) => ({ ...map, [marketId]: next }));
    },
    [marketId, setDisplayedRunnerIdsByMarket, stripRef],
  );
  // A ladder moved to a new place is taken out of the page and put back, which
  // loses its scroll position: it is given back before the frame is painted.
  const order = displayedRunnerIds.join('|');
  useLayoutEffect(() => {
    const kept = keptScrolls.current;
    keptScrolls.current = null;
    if (kept) restoreScrollPlaces(kept);
  }, [order]);
  const resizeFor = useCallback((direction: 1 | -1) => {
    const { dynamicWidth: on, runnerWidth, onDynamicWindowResize: resize } = latest.current;
    const delta = ladderResizeDelta(direction, on, runnerWidth);
    if (delta !== null) resize?.(delta);
  }, []);
  const removeRunner = useCallback(
    (id: string) => {
      changeList((ids) => withoutRunner(ids, id));
      resizeFor(-1);
    },
    [changeList, resizeFor],
  );
  const onAddRunner = useCallback(
    (id: string) => {
      changeList((ids) => withRunnerAdded(ids, id));
      resizeFor(1);
    },
    [changeList, resizeFor],
  );
  const onReplaceRunner = useCallback(
    (id: string, replacementId: string) => changeList((ids) => withRunnerReplaced(ids, id, replacementId)),
    [changeList],
  );
  const onDragEnd = useCallback((drop: DropResult) => changeList((ids) => reorderedRunners(ids, drop)), [changeList]);

  // ---- profit and loss, at most one change a ladder per 100 ms ----
  const [pnlCache] = useState(() => createPnLCache());
  // One what-if store for the strip's lifetime: a hover repaints the ladders that read it, never the strip.
  const [whatIfStore] = useState(() => createWhatIfStore());
  const [, lookAgain] = useReducer((n: number) => n + 1, 0);
  const pnlPairs = displayedRunnerIds.map((id) =>
    pnlCache.read(id, runnerPnLOf(marketPnL, id), ifLosesPnl(marketPnL, allRunnerIds, id, marketWithRunnersAsObjs[id])),
  );
  useEffect(() => {
    // A change held back by the cache shows once it is due, even if nothing else re-renders the strip.
    const due = pnlCache.takeHeldUntil();
    if (due === null) return undefined;
    const timer = setTimeout(lookAgain, Math.max(0, due - Date.now()));
    return () => clearTimeout(timer);
  });

  // ---- connection warm-up ----
  const warmToken = warmTokenOf(displayedRunnerIds, marketWithRunnersAsObjs, runners);
  useEffect(() => registerClobWarmup(warmToken), [warmToken]);
  // Every commit of the strip, counted for the whole-app stream benchmark (bench/e2e): one add per commit.
  useEffect(() => {
    const page = window as unknown as { __zrStripCommits?: number };
    page.__zrStripCommits = (page.__zrStripCommits ?? 0) + 1;
  });

  const marketName = textOf(currentMarket.marketName) ?? textOf(currentMarket.name);
  const eventName = textOf(fieldsOf(currentMarket.event)?.name);
  return (
    <div ref={stripRef} data-testid="ladders-strip" style={{ width: '100%', overflowX: 'auto', overflowY: 'hidden' }}>
      <ScrollToLadderProvider>
        <DragDropContext onDragEnd={onDragEnd}>
          <Droppable droppableId={LADDER_DROPPABLE_ID} direction="horizontal">
            {(drop) => (
              <div
                ref={drop.innerRef}
                {...drop.droppableProps}
                data-testid="market-ladders"
                style={{ display: 'flex', gap: 4, alignItems: 'flex-start', width: 'max-content' }}
              >
                {displayedRunnerIds.map((id, index) => {
                  const runner = marketWithRunnersAsObjs[id];
                  const pair = pnlPairs[index]!;
                  const tickSize = runner?.tickSize;
                  return (
                    <RunnerLadderPanel
                      key={id}
                      draggableId={id}
                      index={index}
                      selectionId={id}
                      marketId={marketId ?? ''}
                      marketName={marketName}
                      eventName={eventName}
                      runnerName={textOf(runner?.runnerName) ?? textOf(runner?.name)}
                      winningStatus={textOf(runner?.status)}
                      tradeNet={tradeNetOf(marketTrade, id)}
                      runnerPnL={pair.runnerPnL}
                      ifLosesPnl={pair.ifLosesPnl}
                      displayedRunnerIdsLength={displayedRunnerIds.length}
                      marketSelectedBetStakeId={selectedBetStake?.id}
                      marketSelectedBetStake={selectedBetStake}
                      setSelectedBetStake={setSelectedBetStake}
                      removeRunner={removeRunner}
                      remainingRunners={remainingRunners}
                      onAddRunner={onAddRunner}
                      onReplaceRunner={onReplaceRunner}
                      onWindowResize={onWindowResize}
                      runnerWidthOverride={geometry?.runnerWidth}
                      stakeSelections={runnerSelectedBetStakeByMarket}
                      setStakeSelections={setRunnerSelectedBetStakeByMarket}
                      stakePlan={resolveRunnerBetStakePlan(id, marketId)}
                      onStakePlanChange={(plan) => plan !== 'profit' && setRunnerBetStakePlan(id, plan, marketId)}
                      isTennis={tennis}
                      onFocusRunner={focusRunner}
                      whatIfStore={whatIfStore}
                    >
                      {runner && (
                        <RunnerLadder
                          selectionId={id}
                          runnerTickSize={typeof tickSize === 'number' ? tickSize : undefined}
                          shouldCenter={shouldCenter}
                          setShouldCenter={setShouldCenter}
                          cellWidthOverride={geometry?.cellWidth}
                          minimapWidthOverride={geometry?.minimapWidth}
                          height={ladderHeight}
                          setWhatIfPnL={whatIfStore.setWhatIfPnL}
                        />
                      )}
                    </RunnerLadderPanel>
                  );
                })}
                {drop.placeholder}
              </div>
            )}
          </Droppable>
        </DragDropContext>
      </ScrollToLadderProvider>
    </div>
  );
}
