// The market-view window's page: the info bar and the market's name over its ladders strip.

import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';

import { pageClock } from '../ladder/paint-scheduler';
import { targetPriceStore } from '../ladder/ladder-scroll';
import { stakeRowHeight, underLadderHeight } from '../ladder/panel/panel-rules';
import { LadderEnvironmentContext, type LadderEnvironment } from '../ladder/views/ladder-environment';
import { BetStakesContext } from '../ladder/views/BetStakesProvider';
import { DEFAULT_BET_STAKE_VALUES, resolveRunnerStake, runnerStakeKey } from '../ladder/stakes';
import { showErrorToast, showInfoToast } from '../session/connection/toast-gate';
import { useServices } from '../orders/views/ServicesProvider';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { useMainWindow } from '../shell/main-window';
import { windowControls } from '../shell/native/plugins';
import { activeLadderColumnCount, ladderWindowWidth } from '../shell/windows/widths';
import { useActiveMarketsStore } from '../streams/intake/ActiveMarketsProvider';
import { ladderStoreOf } from './ladder-store-adapter';
import { useLadderShortcuts } from './ladder-shortcuts';
import { LaddersStrip } from './LaddersStrip';
import { MarketInfoBar } from './MarketInfoBar';
import { useIsCryptoMarket, useMarket, useMarketData, useMarketStatic } from './MarketProvider';
import { marketWindowTitle } from './openers';

/**
 * Grows or shrinks the window by a ladder the strip added or removed, never
 * below one ladder's width; only with dynamic ladder width.
 */
async function resizeDynamicWindowBy(delta: number, settings: Record<string, unknown>): Promise<void> {
  const marketGlobal = (settings.marketGlobal ?? {}) as { dynamicLadderWidth?: unknown; ladderRowWidth?: unknown };
  if (marketGlobal.dynamicLadderWidth !== true || !Number.isFinite(delta) || delta === 0) return;
  try {
    const win = windowControls();
    const [inner, scale] = await Promise.all([win.innerSize(), win.scaleFactor()]);
    const factor = scale > 0 ? scale : 1;
    const width = inner.width / factor;
    const narrowest = ladderWindowWidth(
      marketGlobal.ladderRowWidth,
      1,
      activeLadderColumnCount(settings as Parameters<typeof activeLadderColumnCount>[0]),
    );
    const next = Math.max(Math.round(width + delta), narrowest);
    if (next !== Math.round(width)) await win.setSize({ width: next, height: inner.height / factor });
  } catch (error) {
    console.error('Error resizing dynamic ladder window:', error);
  }
}

/** The ladders' environment of a market window: its store, market, settings, services and clock. */
export function useWindowLadderEnvironment(): LadderEnvironment | null {
  const intake = useActiveMarketsStore();
  const store = useMemo(() => ladderStoreOf(intake), [intake]);
  useEffect(() => () => store.dispose(), [store]);
  const { marketDefinitions, runnerSelectedBetStakeByMarket, resolveRunnerBetStakePlan, marketPnL } = useMarket();
  // Read on a hover, so a new P&L does not rebuild the ladders' environment.
  const marketPnLRef = useRef(marketPnL);
  marketPnLRef.current = marketPnL;
  const betStakeValues = useContext(BetStakesContext)?.betStakeValues ?? DEFAULT_BET_STAKE_VALUES;
  const { marketId, tickSize } = useMarketStatic();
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
            services,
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
            marketPnL: () => marketPnLRef.current,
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

  return env;
}

export function SingleMarketView() {
  const env = useWindowLadderEnvironment();
  const { settings } = useUserSettings();
  const { currentMarket } = useMarketData();
  const { tradingReady } = useServices();
  const hasMarket = Object.keys(currentMarket).length > 0;
  const [shouldCenter, setShouldCenter] = useState(false);
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const onDynamicWindowResize = useCallback((delta: number) => {
    void resizeDynamicWindowBy(delta, latestSettings.current);
  }, []);
  useLadderShortcuts({ setShouldCenter, flatten: true });
  return (
    // Until the trading part has loaded, a ladder click only says so: the
    // attribute lets a driver of the page wait for trading to be ready.
    <main
      data-testid="market-view"
      data-trading-ready={tradingReady ? 'true' : 'false'}
      style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif', padding: 6 }}
    >
      {hasMarket && <MarketInfoBar />}
      <h1 data-testid="market-view-title" style={{ fontSize: 14, margin: '0 0 6px' }}>
        {hasMarket ? marketWindowTitle(currentMarket) : 'Opening market...'}
      </h1>
      {env && (
        <LadderEnvironmentContext.Provider value={env}>
          <LaddersStrip
            shouldCenter={shouldCenter}
            setShouldCenter={setShouldCenter}
            onDynamicWindowResize={onDynamicWindowResize}
            ladderHeight={Math.max(
              200,
              window.innerHeight - 128 - stakeRowHeight(settings) - underLadderHeight(settings, env.isMainWindow),
            )}
          />
        </LadderEnvironmentContext.Provider>
      )}
    </main>
  );
}
