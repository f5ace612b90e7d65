// One runner's panel in a market window: a header that names the runner and
// drags the panel to a new place among its neighbours, the runner's P&L, its
// ladder, and under it the orders half (the runner's resting and matched
// orders as pills) and the chart half, with the footer that opens them.

import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type HTMLAttributes,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { useTranslation } from 'react-i18next';

import { Draggable } from '@hello-pangea/dnd';

import type { BetRecord } from '../../bets/bet-record';
import { cleanBetList, sortForDisplay } from '../../bets/bet-list';
import { openAppWindow } from '../../shell/windows/open-app-window';
import { activeLadderColumnCount, singleLadderWidth, singleLadderWindowWidth } from '../../shell/windows/widths';
import { runnerKey, runnerOf, type StoreRunner } from '../ladder-store';
import { groupOrderRows, ordersFingerprint, restingOrdersForPills } from '../panel/order-rows';
import { hoveredRunnerId } from '../panel/hovered-runner';
import {
  chartHalfHeight,
  draggedOrdersHalfHeight,
  halvesOf,
  headerControls,
  headerLook,
  orderFontPx,
  ordersHalfHeight,
  PANEL_FOOTER_PX,
  panelBorder,
  pinsLaddersOnTop,
  singleLadderLabel,
  singleLadderTitle,
  STAKE_ROW_PX,
} from '../panel/panel-rules';
import type { WhatIfStore } from '../gestures/what-if';
import { effectivePriceDisplayType } from '../ladder-model';
import { orderAmountRule, type SelectedStake, type StakePlan } from '../stakes';
import { RunnerBetStakesContext, useRunnerStakeSelection } from './BetStakesProvider';
import { useLadderEnvironment } from './ladder-environment';
import { RunnerHeaderName, type RunnerMenuEntry } from './RunnerHeaderName';
import { RunnerBadge, RunnerLineSteps } from './RunnerLines';
import { CustomStakeInput, StakePlanSelector, StakeRail } from './StakeRail';
import { OrderPill, useCancelBet } from './OrderPill';
import { OrdersPanel } from './OrdersPanel';
import { openChartsWindow } from '../../charts/openers';

// The chart library loads with the first chart half opened.
const InLadderRunnerChart = lazy(() =>
  import('../../charts/views/InLadderRunnerChart').then((m) => ({ default: m.InLadderRunnerChart })),
);

export interface RemainingRunner {
  id: string;
  runnerName: string;
}

export interface RunnerLadderPanelProps {
  selectionId: string;
  marketId: string;
  eventName?: string;
  marketName?: string;
  runnerName?: string;
  winningStatus?: string;
  tradeNet?: number;
  ifLosesPnl?: number | null;
  marketSelectedBetStakeId?: unknown;
  marketSelectedBetStake?: unknown;
  setSelectedBetStake?: (stake: unknown) => void;
  whatIfStore?: unknown;
  runnerPnL?: number;
  removeRunner?: (selectionId: string) => void;
  displayedRunnerIdsLength: number;
  draggableId: string;
  index: number;
  remainingRunners?: readonly RemainingRunner[];
  onAddRunner?: (selectionId: string) => void;
  onWindowResize?: (ladderCount: number) => void;
  onReplaceRunner?: (selectionId: string, replacementId: string) => void;
  runnerWidthOverride?: number;
  /** The panel of a single-ladder window: the runner is already undocked. */
  isSingleLadder?: boolean;
  /** The market context's per-runner stake selections; the panel keeps its own without them. */
  stakeSelections?: Readonly<Record<string, unknown>>;
  setStakeSelections?: (next: (previous: Record<string, unknown>) => Record<string, unknown>) => void;
  /** The runner's stake plan and its setter (the header's plan selector shows with both). */
  stakePlan?: StakePlan;
  onStakePlanChange?: (plan: StakePlan) => void;
  /** Tennis players' names are shortened in the runner menu. */
  isTennis?: boolean;
  /** The window's own buttons of a single-ladder window. */
  windowActions?: PanelWindowActions;
  /** Called when the pointer enters the panel (the shortcuts' focused runner). */
  onFocusRunner?: (selectionId: string) => void;
  children?: ReactNode;
}

export interface PanelWindowActions {
  sortInWindow: () => void;
  alwaysOnTop: boolean;
  toggleAlwaysOnTop: () => void;
}

const HEADER_HEIGHT = 24;
export const SET_BET_PANELS_EVENT = 'pm:set-bet-panels';
export const SET_RUNNER_CHARTS_EVENT = 'pm:set-runner-charts';

const pnlColour = (value: number) => (value > 0 ? '#4ade80' : value < 0 ? '#f87171' : '#a8a29e');
const money = (value: number) => `${value < 0 ? '-' : ''}$${Math.abs(value).toFixed(2)}`;

interface RunnerOrders {
  resting: BetRecord[];
  matched: BetRecord[];
}

function ordersOf(runner: StoreRunner | undefined): RunnerOrders {
  const active = (runner as { activeOrders?: { unmatched?: readonly BetRecord[]; matched?: readonly BetRecord[] } })
    ?.activeOrders;
  return {
    resting: restingOrdersForPills(active?.unmatched ?? []),
    matched: sortForDisplay(cleanBetList(active?.matched ?? [])),
  };
}

/** The runner's orders, regrouped only when what the pills draw of them changes (not on price moves). */
function useRunnerOrders(marketId: string, selectionId: string): RunnerOrders {
  const { store } = useLadderEnvironment();
  const read = useCallback(
    () => ordersOf(runnerOf(store.getSnapshot()[marketId], selectionId)),
    [store, marketId, selectionId],
  );
  const subscribe = useCallback(
    (listener: () => void) => store.subscribe(listener, runnerKey(marketId, selectionId)),
    [store, marketId, selectionId],
  );
  const restingPrint = useSyncExternalStore(subscribe, () => ordersFingerprint(read().resting));
  const matchedPrint = useSyncExternalStore(subscribe, () => ordersFingerprint(read().matched));
  // Each fingerprint stands for its orders: only the side whose one changed is read (and regrouped) again.
  const resting = useMemo(() => read().resting, [read, restingPrint]);
  const matched = useMemo(() => read().matched, [read, matchedPrint]);
  return useMemo(() => ({ resting, matched }), [resting, matched]);
}

/** The chart half: the runner's live chart, which undocks into its charts window. */
function RunnerChartHalf({
  marketId,
  selectionId,
  eventName,
  marketName,
  runnerName,
  height,
}: {
  marketId: string;
  selectionId: string;
  eventName: string | undefined;
  marketName: string | undefined;
  runnerName: string;
  height: number;
}) {
  const { store, settings } = useLadderEnvironment();
  const runner = useSyncExternalStore(
    useCallback(
      (listener: () => void) => store.subscribe(listener, runnerKey(marketId, selectionId)),
      [store, marketId, selectionId],
    ),
    () => runnerOf(store.getSnapshot()[marketId], selectionId),
  );
  const invert =
    (settings.marketGlobal as { invertedColorsInLadder?: unknown } | undefined)?.invertedColorsInLadder === true;
  const undock = () =>
    void openChartsWindow({ market: { marketId, eventName, marketName }, selectionId, runnerName }).catch(() => {});
  return (
    <Suspense fallback={null}>
      <InLadderRunnerChart runnerData={runner} invert={invert} height={height} onUndock={undock} />
    </Suspense>
  );
}

/** The stake the runner's ladder trades: its own pick with per-ladder stakes, else the market's. */
function usePanelStake({
  marketId,
  selectionId,
  stakeSelections,
  setStakeSelections,
  marketSelectedBetStake,
  marketSelectedBetStakeId,
  perLadder,
}: {
  marketId: string;
  selectionId: string;
  stakeSelections: Readonly<Record<string, unknown>> | undefined;
  setStakeSelections: RunnerLadderPanelProps['setStakeSelections'];
  marketSelectedBetStake: unknown;
  marketSelectedBetStakeId: unknown;
  perLadder: boolean;
}) {
  const [ownSelections, setOwnSelections] = useState<Record<string, unknown>>({});
  const market = marketSelectedBetStake as SelectedStake | null | undefined;
  return useRunnerStakeSelection({
    marketId,
    selectionId,
    selections: setStakeSelections ? stakeSelections : ownSelections,
    setSelections: setStakeSelections ?? setOwnSelections,
    marketSelectedBetStake: market && typeof market === 'object' && 'value' in market ? market : null,
    marketSelectedBetStakeId: typeof marketSelectedBetStakeId === 'number' ? marketSelectedBetStakeId : 0,
    perLadder,
  });
}

const textOf = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

function usePageToggle(eventName: string, key: 'expanded' | 'open', initial: boolean) {
  const { page } = useLadderEnvironment();
  const [on, setOn] = useState(initial);
  useEffect(() => {
    const onEvent = (event: Event) => {
      const value = (event as CustomEvent<Record<string, unknown>>).detail?.[key];
      if (typeof value === 'boolean') setOn(value);
    };
    page.addEventListener(eventName, onEvent);
    return () => page.removeEventListener(eventName, onEvent);
  }, [page, eventName, key]);
  return [on, setOn] as const;
}

export function RunnerLadderPanel({
  selectionId,
  marketId,
  eventName,
  marketName,
  runnerName,
  winningStatus,
  tradeNet = 0,
  ifLosesPnl,
  marketSelectedBetStakeId = 0,
  marketSelectedBetStake,
  whatIfStore,
  runnerPnL = 0,
  removeRunner,
  displayedRunnerIdsLength,
  draggableId,
  index,
  remainingRunners = [],
  onAddRunner,
  onWindowResize,
  onReplaceRunner,
  runnerWidthOverride,
  isSingleLadder = false,
  stakeSelections,
  setStakeSelections,
  stakePlan,
  onStakePlanChange,
  isTennis = false,
  windowActions,
  onFocusRunner,
  children,
}: RunnerLadderPanelProps) {
  const { t } = useTranslation();
  const env = useLadderEnvironment();
  const { settings, isMainWindow, updateSettings } = env;
  const rowWidth = (settings.marketGlobal as { ladderRowWidth?: unknown } | undefined)?.ladderRowWidth;
  const columns = activeLadderColumnCount(settings as Parameters<typeof activeLadderColumnCount>[0]);
  const width =
    typeof runnerWidthOverride === 'number' && runnerWidthOverride > 0
      ? runnerWidthOverride
      : singleLadderWidth(rowWidth, columns);
  const name = runnerName ?? selectionId;
  const look = headerLook(name, winningStatus);
  const controls = headerControls({
    isSingleLadder,
    displayedCount: displayedRunnerIdsLength,
    remainingCount: onAddRunner ? remainingRunners.length : 0,
  });
  const halves = halvesOf(settings);
  const [ordersOpen, setOrdersOpen] = usePageToggle(SET_BET_PANELS_EVENT, 'expanded', halves.ordersOpen);
  const marketGlobal = settings.marketGlobal as
    { openRunnerChartByDefault?: unknown; betPanelSplit?: unknown } | undefined;
  const [chartOpen, setChartOpen] = usePageToggle(
    SET_RUNNER_CHARTS_EVENT,
    'open',
    marketGlobal?.openRunnerChartByDefault === true,
  );
  const storedHeight = ordersHalfHeight(settings, isMainWindow);
  const [dragHeight, setDragHeight] = useState<number | null>(null);
  const ordersHeight = dragHeight ?? storedHeight;
  const drag = useRef<{ startY: number; startHeight: number; last: number } | null>(null);

  const orders = useRunnerOrders(marketId, selectionId);
  const rule = orderAmountRule(settings.marketGlobal);
  const restingGroups = useMemo(() => groupOrderRows(orders.resting, { rule }), [orders.resting, rule]);
  const matchedGroups = useMemo(() => groupOrderRows(orders.matched, { matched: true, rule }), [orders.matched, rule]);
  const pillCount = restingGroups.length + matchedGroups.length;
  const cancelBet = useCancelBet();
  const onCancelAll = useMemo(
    () =>
      cancelBet && orders.resting.length > 0
        ? () => void Promise.resolve(cancelBet({ marketId, bets: orders.resting })).catch(() => undefined)
        : undefined,
    [cancelBet, marketId, orders.resting],
  );

  const toggleOrders = () => {
    const next = !ordersOpen;
    setOrdersOpen(next);
    updateSettings('marketGlobal.betPanelExpanded', next);
  };
  const openRunnerWindow = (id: string, title: string) => {
    void openAppWindow(singleLadderLabel(marketId, id), {
      title: singleLadderTitle(eventName, marketName, title),
      width: singleLadderWindowWidth(rowWidth, columns),
      alwaysOnTop: pinsLaddersOnTop(settings),
    });
  };
  const undock = () => openRunnerWindow(selectionId, name);

  const perLadderStake =
    (settings.marketGlobal as { selectBetStakeLadder?: unknown } | undefined)?.selectBetStakeLadder === true;
  const [runnerStake, setRunnerStake] = usePanelStake({
    marketId,
    selectionId,
    stakeSelections,
    setStakeSelections,
    marketSelectedBetStake,
    marketSelectedBetStakeId,
    perLadder: perLadderStake,
  });
  const runnerStakes = useMemo(() => ({ runnerSelectedBetStake: runnerStake, tradeNet }), [runnerStake, tradeNet]);

  // Outside the main window the name lists the market's runners to switch to.
  const readRunners = useCallback((): RunnerMenuEntry[] => {
    const runners = env.store.getSnapshot()[marketId]?.runners ?? [];
    return runners
      .map((r) => {
        const id = String(r.selectionId ?? r.id ?? '');
        const last = (r as { lastPriceTraded?: unknown }).lastPriceTraded;
        return {
          selectionId: id,
          runnerName: textOf(r.runnerName) ?? textOf(r.name) ?? id,
          lastPrice: typeof last === 'number' ? last : undefined,
        };
      })
      .filter((r) => r.selectionId !== '');
  }, [env.store, marketId]);
  const openOtherRunner = (id: string) =>
    openRunnerWindow(id, readRunners().find((r) => r.selectionId === id)?.runnerName ?? id);
  const displayType = effectivePriceDisplayType(settings, env.market.isCryptoUpDown === true);
  const resizeHandlers = {
    onPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => {
      drag.current = { startY: e.clientY, startHeight: ordersHeight, last: ordersHeight };
      e.currentTarget.setPointerCapture?.(e.pointerId);
    },
    onPointerMove: (e: ReactPointerEvent<HTMLDivElement>) => {
      const d = drag.current;
      if (!d) return;
      d.last = draggedOrdersHalfHeight(d.startHeight, d.startY, e.clientY);
      setDragHeight(d.last);
    },
    onPointerUp: () => {
      const d = drag.current;
      drag.current = null;
      if (!d) return;
      updateSettings('marketGlobal.betPanelHeightPx', d.last);
      setDragHeight(null);
    },
  };

  const showFooter = halves.ordersEnabled || halves.chartEnabled;
  const fontPx = orderFontPx(settings);

  return (
    <Draggable draggableId={draggableId} index={index}>
      {(dragProvided) => (
        <div
          ref={dragProvided.innerRef}
          {...dragProvided.draggableProps}
          data-testid="market-ladder"
          data-selection-id={selectionId}
          onMouseEnter={() => {
            hoveredRunnerId.set(selectionId);
            onFocusRunner?.(selectionId);
          }}
          style={{
            ...dragProvided.draggableProps.style,
            width,
            flex: '0 0 auto',
            boxSizing: 'border-box',
            border: panelBorder(name),
            background: '#0c0a09',
          }}
        >
          <div
            {...dragProvided.dragHandleProps}
            data-testid="runner-header"
            style={{
              height: HEADER_HEIGHT,
              display: 'flex',
              alignItems: 'center',
              gap: 4,
              padding: '0 4px',
              fontSize: 12,
              background: look.background,
              cursor: 'grab',
              userSelect: 'none',
            }}
          >
            <RunnerBadge marketId={marketId} runnerName={name} />
            <RunnerHeaderName
              runnerName={look.title}
              winningStatus={winningStatus}
              currentSelectionId={selectionId}
              onReplaceRunner={onReplaceRunner ? (id) => onReplaceRunner(selectionId, id) : undefined}
              onOpenRunner={openOtherRunner}
              readRunners={isMainWindow ? undefined : readRunners}
              displayType={displayType}
              tennis={isTennis}
            />
            {/* A single-ladder window names its runner in its label: it does not step to another market. */}
            {!isSingleLadder && <RunnerLineSteps marketId={marketId} />}
            {stakePlan && onStakePlanChange && (
              <StakePlanSelector variant="header" value={stakePlan} onChange={onStakePlanChange} compactSpacing />
            )}
            {controls.includes('add') && onAddRunner && (
              <select
                data-testid="runner-add"
                title="Add Runner"
                value=""
                onChange={(e) => {
                  if (!e.target.value) return;
                  onAddRunner(e.target.value);
                  // The window fits the new ladder count (its width stays under dynamic width).
                  onWindowResize?.(displayedRunnerIdsLength + 1);
                }}
                style={{ width: 22, fontSize: 11 }}
              >
                <option value="">+</option>
                {remainingRunners.map((r) => (
                  <option key={r.id} value={r.id}>
                    {r.runnerName}
                  </option>
                ))}
              </select>
            )}
            {controls.includes('undock') && (
              <HeaderButton
                testId="runner-undock"
                title={t('runner.undockRunner')}
                label="Undock Runner"
                onClick={undock}
              >
                ↗
              </HeaderButton>
            )}
            {controls.includes('sort') && windowActions && (
              <HeaderButton
                testId="runner-sort-in-window"
                title={t('runner.sortInWindow')}
                label="Sort In Window"
                onClick={windowActions.sortInWindow}
              >
                ⊞
              </HeaderButton>
            )}
            {controls.includes('pin') && windowActions && (
              <HeaderButton
                testId="runner-always-on-top"
                title={t('runner.alwaysOnTop')}
                label="Always on top"
                pressed={windowActions.alwaysOnTop}
                onClick={windowActions.toggleAlwaysOnTop}
              >
                ⊤
              </HeaderButton>
            )}
            {controls.includes('remove') && removeRunner && (
              <HeaderButton
                testId="runner-remove"
                title={t('runner.removeRunner')}
                label="Remove Runner"
                onClick={() => {
                  removeRunner(selectionId);
                  onWindowResize?.(displayedRunnerIdsLength - 1);
                }}
              >
                ×
              </HeaderButton>
            )}
          </div>
          {perLadderStake && (
            <div
              data-testid="runner-stake-row"
              style={{ minHeight: STAKE_ROW_PX, boxSizing: 'border-box', padding: '1px 2px', fontSize: 11 }}
            >
              <StakeRail
                selectedBetStake={runnerStake}
                setSelectedBetStake={setRunnerStake}
                leading={
                  isMainWindow ? undefined : (
                    <CustomStakeInput
                      selectedBetStake={runnerStake}
                      setSelectedBetStake={setRunnerStake}
                      variant="compact"
                      style={{ width: 40, fontSize: 11 }}
                    />
                  )
                }
              />
            </div>
          )}
          <RunnerPnLStrip
            whatIfStore={whatIfStore as WhatIfStore | undefined}
            selectionId={selectionId}
            runnerPnL={runnerPnL}
            ifLosesPnl={ifLosesPnl}
          />
          <RunnerBetStakesContext.Provider value={runnerStakes}>{children}</RunnerBetStakesContext.Provider>
          {halves.chartEnabled && chartOpen && (
            <div
              data-testid="runner-chart-half"
              style={{ height: chartHalfHeight(isMainWindow), borderTop: '1px solid rgba(255,255,255,0.1)' }}
            >
              <RunnerChartHalf
                marketId={marketId}
                selectionId={selectionId}
                eventName={eventName}
                marketName={marketName}
                runnerName={name}
                height={chartHalfHeight(isMainWindow) - 1}
              />
            </div>
          )}
          {halves.ordersEnabled && ordersOpen && (
            <div
              data-testid="runner-orders-half"
              style={{
                height: ordersHeight,
                fontSize: fontPx,
                borderTop: '1px solid rgba(255,255,255,0.1)',
                overflow: 'hidden',
              }}
            >
              {marketGlobal?.betPanelSplit === true ? (
                <SplitOrders
                  matched={matchedGroups}
                  resting={restingGroups}
                  marketId={marketId}
                  captionProps={resizeHandlers}
                />
              ) : (
                <OrdersPanel
                  matchedBets={matchedGroups}
                  unmatchedBets={restingGroups}
                  marketId={marketId}
                  dragHandleProps={resizeHandlers}
                  onCancelAll={onCancelAll}
                />
              )}
            </div>
          )}
          {showFooter && (
            <div
              data-testid="runner-footer"
              style={{ height: PANEL_FOOTER_PX, display: 'flex', alignItems: 'center', gap: 4, padding: '0 4px' }}
            >
              {halves.ordersEnabled && (
                <button
                  type="button"
                  data-testid="runner-orders-toggle"
                  title={t(ordersOpen ? 'runner.hideOrders' : 'runner.showOrders')}
                  onClick={toggleOrders}
                  style={{ fontSize: 11, padding: '0 6px' }}
                >
                  {t('runner.orders')}
                  {pillCount > 0 && <span data-testid="runner-orders-count"> {pillCount}</span>}
                </button>
              )}
              {halves.chartEnabled && (
                <button
                  type="button"
                  data-testid="runner-chart-toggle"
                  title={t('runner.toggleChart')}
                  onClick={() => setChartOpen(!chartOpen)}
                  style={{ fontSize: 11, padding: '0 6px' }}
                >
                  {t('runner.chart')}
                </button>
              )}
            </div>
          )}
        </div>
      )}
    </Draggable>
  );
}

function HeaderButton({
  testId,
  title,
  label,
  pressed,
  onClick,
  children,
}: {
  testId: string;
  title: string;
  label: string;
  pressed?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      title={title}
      aria-label={label}
      aria-pressed={pressed}
      onClick={onClick}
      style={{ fontSize: 11, lineHeight: 1, padding: '1px 4px', background: pressed ? '#2563eb' : undefined }}
    >
      {children}
    </button>
  );
}

const noWhatIf = () => () => undefined;

/** The runner's P&L, what a hovered cell would make it, and the P&L if it loses. */
export function RunnerPnLStrip({
  whatIfStore,
  selectionId,
  runnerPnL,
  ifLosesPnl,
}: {
  whatIfStore: WhatIfStore | undefined;
  selectionId: string;
  runnerPnL: number;
  ifLosesPnl: number | null | undefined;
}) {
  const whatIf = useSyncExternalStore(
    whatIfStore ? whatIfStore.subscribe : noWhatIf,
    () => whatIfStore?.get().pnls[selectionId],
  );
  const showWhatIf =
    typeof whatIf === 'number' && Number.isFinite(whatIf) && whatIf.toFixed(2) !== runnerPnL.toFixed(2);
  return (
    <div data-testid="runner-pnl" style={{ display: 'flex', gap: 4, fontSize: 11, padding: '1px 4px' }}>
      <span style={{ color: pnlColour(runnerPnL) }}>{money(runnerPnL)}</span>
      {showWhatIf && (
        <span data-testid="runner-what-if" style={{ color: pnlColour(whatIf) }}>
          → {money(whatIf)}
        </span>
      )}
      {typeof ifLosesPnl === 'number' && ifLosesPnl !== 0 && (
        <span data-testid="runner-if-loses" style={{ marginLeft: 'auto', color: pnlColour(ifLosesPnl) }}>
          {money(ifLosesPnl)}
        </span>
      )}
    </div>
  );
}

function SplitOrders({
  matched,
  resting,
  marketId,
  captionProps,
}: {
  matched: ReturnType<typeof groupOrderRows>;
  resting: ReturnType<typeof groupOrderRows>;
  marketId: string;
  captionProps: HTMLAttributes<HTMLDivElement>;
}) {
  const { t } = useTranslation();
  const column = (title: string, groups: typeof matched, isMatched: boolean, testId: string) => (
    <div data-testid={testId} style={{ flex: 1, minWidth: 0, overflowY: 'auto' }}>
      <div {...captionProps} title={t('runner.dragToResizeOrders')} style={{ fontSize: 11, cursor: 'ns-resize' }}>
        {title} {groups.length}
      </div>
      {groups.map((g) => (
        <OrderPill key={g.key} group={g} matched={isMatched} marketId={marketId} dense />
      ))}
    </div>
  );
  return (
    <div style={{ display: 'flex', height: '100%' }}>
      {column(t('runner.matched'), matched, true, 'orders-matched')}
      {column(t('runner.unmatched'), resting, false, 'orders-unmatched')}
    </div>
  );
}
