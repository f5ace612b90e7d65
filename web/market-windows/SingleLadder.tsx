// The single-ladder window: one runner's panel and ladder, undocked from a
// market window. Its label names the market and the runner; the page keeps the
// window's title, its own stake pick on the shared rail, the ladder sized to
// the window, and the ladder shortcuts for this runner.

import { DragDropContext, Droppable } from '@hello-pangea/dnd';
import { useCallback, useEffect, useMemo, useState } from 'react';

import { createWhatIfStore } from '../ladder/gestures/what-if';
import { ifLosesPnl } from '../ladder/if-loses';
import { pinsLaddersOnTop, singleLadderTitle, stakeRowHeight, underLadderHeight } from '../ladder/panel/panel-rules';
import { RunnerLadder } from '../ladder/views/RunnerLadder';
import { LadderEnvironmentContext } from '../ladder/views/ladder-environment';
import { RunnerLadderPanel, type PanelWindowActions } from '../ladder/views/RunnerLadderPanel';
import { ScrollToLadderProvider } from '../ladder/views/scroll-to-ladder';
import { isTennisEvent } from '../navigator/views/EventCard';
import { useMainWindow } from '../shell/main-window';
import { windowControls } from '../shell/native';
import { usePinLaddersOnTop } from '../shell/title-bar/pin-ladders';
import { sortInWindow } from '../shell/window-slots/placement';
import { ladderStripGeometry } from '../shell/windows/widths';
import { useLadderShortcuts, useRunnerFocusRegistration } from './ladder-shortcuts';
import { marketRunnerIdsOf, runnerPnLOf, stripColumnCount, tradeNetOf } from './ladders-strip-rules';
import { useStripWidth } from './LaddersStrip';
import { useWindowLadderEnvironment } from './MarketViewRoute';
import { useMarket, useMarketData } from './MarketProvider';
import { parseSingleLadderLabel } from './single-ladder-rules';
import { useAlwaysOnTopToggle, usePageStake, useWindowTitle } from './window-hooks';

export const SINGLE_LADDER_DROPPABLE_ID = 'single-ladder-droppable';
const CENTRE_AFTER_MS = 1_000;

const textOf = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const fieldsOf = (v: unknown) =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : undefined;

function useWindowActions(): PanelWindowActions {
  const { alwaysOnTop, toggleAlwaysOnTop } = useAlwaysOnTopToggle();
  return useMemo(
    () => ({ alwaysOnTop, sortInWindow: () => void sortInWindow(windowControls()), toggleAlwaysOnTop }),
    [alwaysOnTop, toggleAlwaysOnTop],
  );
}

export function SingleLadder() {
  const { currentWindow } = useMainWindow();
  const target = parseSingleLadderLabel(currentWindow);
  const env = useWindowLadderEnvironment();
  const { currentMarket, marketWithRunnersAsObjs } = useMarketData();
  const {
    marketTrade,
    marketPnL,
    runnerSelectedBetStakeByMarket,
    setRunnerSelectedBetStakeByMarket,
    resolveRunnerBetStakePlan,
    setRunnerBetStakePlan,
  } = useMarket();
  const selectionId = target?.selectionId ?? '';
  const runner = target ? marketWithRunnersAsObjs[selectionId] : undefined;
  const settings = env?.settings ?? {};
  usePinLaddersOnTop(pinsLaddersOnTop(settings));

  const eventName = textOf(fieldsOf(currentMarket.event)?.name);
  const marketName = textOf(currentMarket.marketName) ?? textOf(currentMarket.name);
  const runnerName = textOf(runner?.runnerName) ?? textOf(runner?.name);
  useWindowTitle(singleLadderTitle(eventName, marketName, runnerName));

  const [shouldCenter, setShouldCenter] = useState(false);
  const ready = Boolean(env && runner);
  useEffect(() => {
    // The ladder centres once, when its prices have had a moment to arrive.
    if (!ready) return undefined;
    const timer = setTimeout(() => setShouldCenter(true), CENTRE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [ready]);

  const [stake, setStake] = usePageStake();
  const focusRunner = useRunnerFocusRegistration(ready ? [selectionId] : []);
  useLadderShortcuts({ runnerId: selectionId, selectedStake: stake, setSelectedStake: setStake, setShouldCenter });
  const [whatIfStore] = useState(() => createWhatIfStore());
  const windowActions = useWindowActions();

  const dynamicWidth = fieldsOf(settings.marketGlobal)?.dynamicLadderWidth === true;
  const [widthRef, width] = useStripWidth(dynamicWidth);
  const geometry =
    dynamicWidth && width !== null && width > 0
      ? ladderStripGeometry({ availableWidth: width, runnerCount: 1, activeColumns: stripColumnCount(settings) })
      : null;

  const runners = Array.isArray(currentMarket.runners) ? (currentMarket.runners as unknown[]) : [];
  const runnerIds = marketRunnerIdsOf(runners);
  const onStakePlanChange = useCallback(
    (plan: string) => {
      if (plan === 'stake' || plan === 'liability' || plan === 'exposure')
        setRunnerBetStakePlan(selectionId, plan, env?.market.marketId);
    },
    [setRunnerBetStakePlan, selectionId, env?.market.marketId],
  );

  if (!target || !env || !runner) {
    return (
      <main data-testid="single-ladder" style={{ color: '#e7e5e4', padding: 8 }}>
        Loading runner
      </main>
    );
  }
  const tickSize = runner.tickSize;
  const marketId = env.market.marketId;
  return (
    <main ref={widthRef} data-testid="single-ladder" style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif' }}>
      <LadderEnvironmentContext.Provider value={env}>
        <ScrollToLadderProvider>
          <DragDropContext onDragEnd={() => undefined}>
            <Droppable droppableId={SINGLE_LADDER_DROPPABLE_ID} direction="horizontal" isDropDisabled>
              {(drop) => (
                <div ref={drop.innerRef} {...drop.droppableProps}>
                  <RunnerLadderPanel
                    draggableId={selectionId}
                    index={0}
                    selectionId={selectionId}
                    marketId={marketId}
                    eventName={eventName}
                    marketName={marketName}
                    runnerName={runnerName}
                    winningStatus={textOf(runner.status)}
                    tradeNet={tradeNetOf(marketTrade, selectionId)}
                    ifLosesPnl={ifLosesPnl(marketPnL, runnerIds, selectionId, runner)}
                    runnerPnL={runnerPnLOf(marketPnL, selectionId)}
                    displayedRunnerIdsLength={1}
                    marketSelectedBetStake={stake}
                    marketSelectedBetStakeId={typeof stake?.id === 'number' ? stake.id : 0}
                    setSelectedBetStake={setStake as (stake: unknown) => void}
                    whatIfStore={whatIfStore}
                    runnerWidthOverride={geometry?.runnerWidth}
                    stakeSelections={runnerSelectedBetStakeByMarket}
                    setStakeSelections={setRunnerSelectedBetStakeByMarket}
                    stakePlan={resolveRunnerBetStakePlan(selectionId, marketId)}
                    onStakePlanChange={onStakePlanChange}
                    isTennis={isTennisEvent(currentMarket.event)}
                    windowActions={windowActions}
                    onFocusRunner={focusRunner}
                    isSingleLadder
                  >
                    {Object.keys(runner).length > 0 && (
                      <RunnerLadder
                        selectionId={selectionId}
                        runnerTickSize={typeof tickSize === 'number' ? tickSize : undefined}
                        shouldCenter={shouldCenter}
                        setShouldCenter={setShouldCenter}
                        cellWidthOverride={geometry?.cellWidth}
                        minimapWidthOverride={geometry?.minimapWidth}
                        height={Math.max(
                          200,
                          window.innerHeight -
                            120 -
                            stakeRowHeight(env.settings) -
                            underLadderHeight(env.settings, env.isMainWindow),
                        )}
                        setWhatIfPnL={whatIfStore.setWhatIfPnL}
                      />
                    )}
                  </RunnerLadderPanel>
                  {drop.placeholder}
                </div>
              )}
            </Droppable>
          </DragDropContext>
        </ScrollToLadderProvider>
      </LadderEnvironmentContext.Provider>
    </main>
  );
}
