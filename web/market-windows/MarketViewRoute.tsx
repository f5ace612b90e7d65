// The market-view window's page until the ladders strip takes its place: the
// market's name and one ladder per displayed runner, side by side.

import { useContext, useEffect, useMemo } from 'react';

import { pageClock } from '../ladder/paint-scheduler';
import { targetPriceStore } from '../ladder/ladder-scroll';
import { LadderEnvironmentContext, type LadderEnvironment } from '../ladder/views/ladder-environment';
import { RunnerLadder } from '../ladder/views/RunnerLadder';
import { BetStakesContext } from '../ladder/views/BetStakesProvider';
import { DEFAULT_BET_STAKE_VALUES, resolveRunnerStake, runnerStakeKey } from '../ladder/stakes';
import { showErrorToast, showInfoToast } from '../session/connection/toast-gate';
import { useServices } from '../orders/views/ServicesProvider';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { useMainWindow } from '../shell/main-window';
import { activeLadderColumnCount, singleLadderWidth } from '../shell/windows/widths';
import { useActiveMarketsStore } from '../streams/intake/ActiveMarketsProvider';
import { ladderStoreOf } from './ladder-store-adapter';
import { useIsCryptoMarket, useMarket, useMarketData, useMarketStatic } from './MarketProvider';
import { marketWindowTitle } from './openers';

const RUNNER_GAP = 4;

export function SingleMarketView() {
  const intake = useActiveMarketsStore();
  const store = useMemo(() => ladderStoreOf(intake), [intake]);
  useEffect(() => () => store.dispose(), [store]);
  const { displayedRunnerIds, marketDefinitions, runnerSelectedBetStakeByMarket, resolveRunnerBetStakePlan } =
    useMarket();
  const betStakeValues = useContext(BetStakesContext)?.betStakeValues ?? DEFAULT_BET_STAKE_VALUES;
  const { marketId, tickSize } = useMarketStatic();
  const { currentMarket, marketWithRunnersAsObjs } = useMarketData();
  const crypto = useIsCryptoMarket();
  const { settings, updateSettings } = useUserSettings();
  const services = useServices();
  const { isMainWindow } = useMainWindow();
  const clock = useMemo(() => pageClock(), []);

  const env = useMemo<LadderEnvironment | null>(
    () =>
      marketId
        ? {
            store,
            market: {
              marketId,
              ...(tickSize !== undefined ? { tickSize } : {}),
              marketDefinitions,
              isCryptoUpDown: crypto,
            },
            settings,
            updateSettings: (path, value) => updateSettings(path, value),
            services: services as unknown as LadderEnvironment['services'],
            isMainWindow,
            clock,
            wallNow: Date.now,
            targetPrices: targetPriceStore,
            page: window,
            notices: { error: (text) => showErrorToast(text), info: (text) => showInfoToast(text) },
            // Until runner panels give each ladder its stake: the runner's stored pick, else the rail's first.
            selectedStake: (selectionId) =>
              resolveRunnerStake({
                persisted:
                  (settings.marketGlobal as { selectBetStakeLadder?: unknown } | undefined)?.selectBetStakeLadder ===
                  true
                    ? runnerSelectedBetStakeByMarket[runnerStakeKey(marketId, selectionId)]
                    : undefined,
                betStakeValues,
              }),
            stakePlanOf: (selectionId) => resolveRunnerBetStakePlan(selectionId, marketId),
          }
        : null,
    [
      store,
      marketId,
      tickSize,
      marketDefinitions,
      crypto,
      settings,
      updateSettings,
      services,
      isMainWindow,
      clock,
      betStakeValues,
      runnerSelectedBetStakeByMarket,
      resolveRunnerBetStakePlan,
    ],
  );

  const ladderWidth = singleLadderWidth(
    (settings.marketGlobal as { ladderRowWidth?: unknown } | undefined)?.ladderRowWidth,
    activeLadderColumnCount(settings as Parameters<typeof activeLadderColumnCount>[0]),
  );
  const shown = displayedRunnerIds.filter((id) => marketWithRunnersAsObjs[id]);
  const hasMarket = Object.keys(currentMarket).length > 0;
  return (
    <main data-testid="market-view" style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif', padding: 6 }}>
      <h1 data-testid="market-view-title" style={{ fontSize: 14, margin: '0 0 6px' }}>
        {hasMarket ? marketWindowTitle(currentMarket) : 'Opening market...'}
      </h1>
      {env && (
        <LadderEnvironmentContext.Provider value={env}>
          <div data-testid="market-ladders" style={{ display: 'flex', gap: RUNNER_GAP, alignItems: 'flex-start' }}>
            {shown.map((id) => {
              const runner = marketWithRunnersAsObjs[id] as {
                runnerName?: unknown;
                name?: unknown;
                tickSize?: unknown;
              };
              const name = String(runner.runnerName ?? runner.name ?? id);
              return (
                <div key={id} data-testid="market-ladder" data-selection-id={id} style={{ width: ladderWidth }}>
                  <div style={{ fontSize: 12, padding: '2px 4px', whiteSpace: 'nowrap', overflow: 'hidden' }}>
                    {name}
                  </div>
                  <RunnerLadder
                    selectionId={id}
                    {...(typeof runner.tickSize === 'number' ? { runnerTickSize: runner.tickSize } : {})}
                    height={Math.max(200, window.innerHeight - 80)}
                  />
                </div>
              );
            })}
          </div>
        </LadderEnvironmentContext.Provider>
      )}
    </main>
  );
}
