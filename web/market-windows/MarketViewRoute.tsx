// The market-view window's page: the info bar and the market's name over its
// ladders strip, with the bets panel beside the ladders when the trader wants
// it. The page owns the window's width as the panel comes and goes, collapsing
// the window to its title bar, and the title bar's actions.

import { lazy, Suspense, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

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
import { emit, listen } from '../shell/native';
import { CLOSE_REQUESTED_EVENT, windowControls } from '../shell/native/plugins';
import { MARKET_COLLAPSE_ACTION, useTitleBar } from '../shell/title-bar/context';
import { setPanelLogicalWidth, slotHintsSent } from '../shell/window-slots/placement';
import { ScrollToLadderProvider } from '../ladder/views/scroll-to-ladder';
import { collapseWindowToHeight, restoreWindowHeight, setFeedCollapsed, setSlotCollapsed } from '../streams/collapse';
import { waitForBookRefresh } from '../streams/freshBooks/registry';
import { useActiveMarketsStore } from '../streams/intake/ActiveMarketsProvider';
import { marketEventId } from '../sports/livescores/market-event';
import { useRadarMappings } from '../sports/livescores/views/RadarMappingsProvider';
import { useFootballChartAvailable } from '../sports/football/views/chart-available';
import { useTennisMatrixAvailable } from '../sports/tennis/matrix/views/matrix-state';
import { BetsSidePanel } from './BetsSidePanel';
import { ladderStoreOf } from './ladder-store-adapter';
import { closeWarningReason, type CloseWarningCounts } from './bets-side-panel-rules';
import { closeAllowed, registerCloseGuard } from './close-guard';
import { ClosePositionsWarningModal } from './ClosePositionsWarningModal';
import { CryptoPriceViewChooser } from './CryptoPriceViewChooser';
import { createCollapseControl, type CollapseControl } from './market-collapse';
import { useLadderShortcuts } from './ladder-shortcuts';
import { LaddersStrip } from './LaddersStrip';
import { MarketGrid } from './MarketGrid';
import { marketGridHeight, marketGridRowCount, marketViewKind } from './market-grid-rules';
import { MarketInfoBar } from './MarketInfoBar';
import { useIsCryptoMarket, useMarket, useMarketData, useMarketStatic } from './MarketProvider';
import { marketWindowTitle, openStatsWindow } from './openers';
import { openInsightWindow } from '../charts/openers';
import { useAlwaysOnTopToggle, usePageStake, useWindowTitle } from './window-hooks';
import {
  ownResizingWindow,
  useFitOnMount,
  useLadderBodyHeight,
  useMarketArrival,
  useRememberedPlace,
  useRunnerWidthMemory,
} from './market-view-hooks';
import {
  createResizeQueue,
  fitWindowToLadders,
  resizeDynamicWindowBy,
  resizeWindowBy,
  sideExtraOf,
  type ResizeQueue,
  FOOTBALL_CHART_EXTRA,
  SIDE_PANEL_EXTRA,
  TENNIS_MATRIX_EXTRA,
} from './window-width';

// Loaded on first use, by the first football market whose chart is wanted.
const FootballChartContainer = lazy(async () => ({
  default: (await import('../sports/football/views/FootballChartContainer')).FootballChartContainer,
}));

// Loaded on first use, by the first tennis market with a live score.
const CryptoWindowPanel = lazy(async () => ({
  default: (await import('../sports/crypto/views/CryptoWindowPanel')).CryptoWindowPanel,
}));

/** The crypto window's slug of a market: its event's, else its own, else its first event's. */
export function cryptoPanelSlug(market: unknown): string {
  const m = (market ?? {}) as { event?: { slug?: unknown }; slug?: unknown; events?: { slug?: unknown }[] };
  const first = Array.isArray(m.events) ? m.events[0] : undefined;
  for (const slug of [m.event?.slug, m.slug, first?.slug])
    if (typeof slug === 'string' && slug.trim() !== '') return slug;
  return '';
}

const TennisMatrixContainer = lazy(async () => ({
  default: (await import('../sports/tennis/matrix/views/TennisMatrixContainer')).TennisMatrixContainer,
}));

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

const MATCH_STATS_ACTION = 'open-radar';
const TOP_HOLDERS_ACTION = 'open-insight';

const PAGE_PADDING = 6;

const CLOSED_PANEL: Readonly<{ open: boolean }> = Object.freeze({ open: false });

/** The market's name over its ladders, the window's title and the title bar's actions. */
function useMarketWindowChrome({
  collapsed,
  onToggleCollapse,
  infoBarShown,
  onToggleInfoBar,
}: {
  collapsed: boolean;
  onToggleCollapse: () => void;
  infoBarShown: boolean;
  onToggleInfoBar: () => void;
}) {
  const { t, i18n } = useTranslation();
  const { addAction, removeAction } = useTitleBar();
  const { alwaysOnTop, toggleAlwaysOnTop } = useAlwaysOnTopToggle();
  useEffect(() => {
    addAction({
      id: MARKET_COLLAPSE_ACTION,
      order: 60,
      icon: collapsed ? '▢' : '▁',
      name: collapsed ? t('titlebar.expandWindow') : t('titlebar.collapseWindow'),
      onClick: onToggleCollapse,
    });
  }, [addAction, collapsed, onToggleCollapse, t]);
  useEffect(() => {
    addAction({
      id: 'toggle-info-bar',
      order: 50,
      icon: 'i',
      name: infoBarShown ? t('titlebar.hideInfoBar') : t('titlebar.showInfoBar'),
      onClick: onToggleInfoBar,
    });
  }, [addAction, infoBarShown, onToggleInfoBar, t]);
  useEffect(() => {
    addAction({
      id: 'toggle-always-on-top',
      order: 40,
      icon: alwaysOnTop ? '⊥' : '⊤',
      name: alwaysOnTop ? t('titlebar.unpin') : t('titlebar.pin'),
      onClick: toggleAlwaysOnTop,
    });
  }, [addAction, alwaysOnTop, toggleAlwaysOnTop, t]);
  const { currentMarket } = useMarketData();
  const { getRadarDataForEvent } = useRadarMappings();
  const mapping = getRadarDataForEvent(marketEventId(currentMarket));
  const latestMarket = useRef(currentMarket);
  latestMarket.current = currentMarket;
  useEffect(() => {
    if (!mapping) {
      removeAction(MATCH_STATS_ACTION);
      return;
    }
    addAction({
      id: MATCH_STATS_ACTION,
      order: 25,
      icon: '▤',
      name: t('titlebar.matchStats'),
      onClick: () =>
        void openStatsWindow(latestMarket.current, mapping, i18n.language).catch((e: unknown) =>
          console.error('Error opening match stats:', e),
        ),
    });
  }, [addAction, removeAction, mapping, t, i18n.language]);
  // Offered once the market is known: before that the window would have nothing to show.
  const marketKnown = currentMarket != null;
  useEffect(() => {
    if (!marketKnown) {
      removeAction(TOP_HOLDERS_ACTION);
      return;
    }
    addAction({
      id: TOP_HOLDERS_ACTION,
      order: 30,
      icon: '\u265b',
      name: t('titlebar.topHolders'),
      onClick: () =>
        void openInsightWindow({ market: latestMarket.current, selectionId: null }).catch((e: unknown) =>
          console.error('Error opening top holders:', e),
        ),
    });
  }, [addAction, removeAction, marketKnown, t]);
  useEffect(
    () => () => {
      for (const id of [
        MARKET_COLLAPSE_ACTION,
        'toggle-info-bar',
        'toggle-always-on-top',
        MATCH_STATS_ACTION,
        TOP_HOLDERS_ACTION,
      ])
        removeAction(id);
    },
    [removeAction],
  );
}

interface CloseWarning {
  counts: CloseWarningCounts;
  answer: (close: boolean) => void;
}

/**
 * The window's close guard: with shares or resting orders (and the warning not
 * switched off) the window comes to the front, expanded, and asks; an allowed
 * close tells every window the market is gone.
 */
function useCloseWarning(collapse: CollapseControl) {
  const { currentMarket } = useMarketData();
  const { marketId } = useMarketStatic();
  const { settings } = useUserSettings();
  const [warning, setWarning] = useState<CloseWarning | null>(null);
  const latest = useRef({ currentMarket, settings, marketId });
  latest.current = { currentMarket, settings, marketId };

  useEffect(() => {
    const ask = (): boolean | Promise<boolean> => {
      const counts = closeWarningReason(latest.current.currentMarket);
      const skip =
        (latest.current.settings.marketGlobal as { skipCloseWithPositionWarning?: unknown } | undefined)
          ?.skipCloseWithPositionWarning === true;
      if (counts.reason === null || skip) return true;
      const win = windowControls();
      void Promise.resolve()
        .then(() => win.unminimize())
        .then(() => win.setFocus())
        .catch(() => undefined);
      void collapse.expandIfCollapsed();
      return new Promise<boolean>((resolve) => {
        let answered = false;
        setWarning({
          counts,
          answer: (close) => {
            if (answered) return;
            answered = true;
            setWarning(null);
            resolve(close);
          },
        });
      });
    };
    const unregister = registerCloseGuard({ ask, abort: () => setWarning(null) });
    let unlisten: (() => void) | null = null;
    let live = true;
    void listen(CLOSE_REQUESTED_EVENT, async () => {
      const allowed = await closeAllowed();
      const id = latest.current.marketId;
      if (allowed && id) await emit('market-window-closed', { marketId: id }).catch(() => undefined);
    })
      .then((off) => {
        if (live) unlisten = off;
        else off();
      })
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
      unregister();
    };
  }, [collapse]);

  return (
    <ClosePositionsWarningModal
      isOpen={warning !== null}
      shares={warning?.counts.shares ?? 0}
      orders={warning?.counts.orders ?? 0}
      reason={warning?.counts.reason ?? 'position'}
      onConfirm={() => warning?.answer(true)}
      onCancel={() => warning?.answer(false)}
    />
  );
}

/** Widens the window by `extra` when `shown` turns true after the first render, and narrows it when it turns false. */
function usePanelWidth(shown: boolean, extra: number, queue: ResizeQueue, what: string) {
  const was = useRef(shown);
  useEffect(() => {
    if (was.current === shown) return;
    was.current = shown;
    void queue
      .run(() => resizeWindowBy(ownResizingWindow(queue), shown ? extra : -extra))
      .catch((error: unknown) => console.error(`Failed to resize window for ${what}:`, error));
  }, [shown, extra, queue, what]);
}

export function SingleMarketView() {
  const env = useWindowLadderEnvironment();
  const { settings, updateSettings } = useUserSettings();
  const { currentMarket } = useMarketData();
  const { marketId } = useMarketStatic();
  const { tradingReady } = useServices();
  const hasMarket = Object.keys(currentMarket).length > 0;
  const [shouldCenter, setShouldCenter] = useState(false);
  const [selectedBetStake, setSelectedBetStake] = usePageStake();
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const queue = useMemo(() => createResizeQueue(), []);
  // Read once: a stored "grid" puts the table of runners over the ladders for the window's life.
  const [viewKind] = useState(() => marketViewKind(settings));

  const betsPanelAllowed = (settings.global as { betsPanel?: unknown } | undefined)?.betsPanel === true;
  const [sidePanel, setSidePanel] = useState(CLOSED_PANEL);
  const sidePanelOpen = betsPanelAllowed && sidePanel.open;
  const tennisMatrix = useTennisMatrixAvailable();
  const footballChart = useFootballChartAvailable();
  const sideExtra = sideExtraOf({ sidePanel: sidePanelOpen, tennisMatrix, footballChart });
  const sideExtraRef = useRef(sideExtra);
  sideExtraRef.current = sideExtra;
  useEffect(() => setPanelLogicalWidth(sideExtra), [sideExtra]);

  const resizeForSidePanel = useCallback(
    (open: boolean) => {
      void queue
        .run(() => resizeWindowBy(ownResizingWindow(queue), open ? SIDE_PANEL_EXTRA : -SIDE_PANEL_EXTRA))
        .catch((error: unknown) => console.error('Failed to resize window for side panel:', error));
    },
    [queue],
  );
  const sidePanelRef = useRef<Readonly<{ open: boolean }>>(sidePanel);
  sidePanelRef.current = sidePanel;
  const toggleSidePanel = useCallback(() => {
    const open = !sidePanelRef.current.open;
    sidePanelRef.current = { open };
    setSidePanel(sidePanelRef.current);
    resizeForSidePanel(open);
  }, [resizeForSidePanel]);
  // Bets panels switched off in the settings close an open panel, and the window gives its width back.
  useEffect(() => {
    if (betsPanelAllowed || !sidePanel.open) return;
    setSidePanel(CLOSED_PANEL);
    resizeForSidePanel(false);
  }, [betsPanelAllowed, sidePanel.open, resizeForSidePanel]);

  // A sport panel coming or going after the first render gives or takes its width.
  usePanelWidth(tennisMatrix, TENNIS_MATRIX_EXTRA, queue, 'the tennis matrix');
  usePanelWidth(footballChart, FOOTBALL_CHART_EXTRA, queue, 'the football chart');

  const [infoBarShown, setInfoBarShown] = useState(
    () => (settings.marketGlobal as { showInfoBar?: unknown } | undefined)?.showInfoBar !== false,
  );
  const infoBarRef = useRef(infoBarShown);
  infoBarRef.current = infoBarShown;
  const toggleInfoBar = useCallback(() => {
    const shown = !infoBarRef.current;
    infoBarRef.current = shown;
    setInfoBarShown(shown);
    updateSettings('marketGlobal.showInfoBar', shown);
  }, [updateSettings]);

  const [collapsed, setCollapsed] = useState(false);
  const marketIdRef = useRef(marketId);
  marketIdRef.current = marketId;
  const collapse = useMemo(
    () =>
      createCollapseControl({
        setSlotCollapsed,
        setFeedCollapsed,
        slotHintsSent: () => slotHintsSent(windowControls().label),
        shrink: () => queue.run(() => collapseWindowToHeight(ownResizingWindow(queue))),
        restore: (height) => queue.run(() => restoreWindowHeight(ownResizingWindow(queue), height)),
        booksLanded: () => waitForBookRefresh(marketIdRef.current),
        setCollapsed,
      }),
    [queue],
  );
  useEffect(() => () => collapse.dispose(), [collapse]);
  const toggleCollapse = useCallback(() => void collapse.toggle(), [collapse]);

  const crypto = useIsCryptoMarket();
  const { displayedRunnerIds } = useMarket();
  const runnerCount = displayedRunnerIds.length;
  const { isMarketUndockWindow: inMarketWindow } = useMainWindow();
  const restoredAtPlace = useRememberedPlace(settings, queue, sideExtraRef, inMarketWindow);
  const placing = { settings, runnerCount, queue, sideExtra: sideExtraRef, inMarketWindow };
  useFitOnMount({ ...placing, market: currentMarket, restoredAtPlace });
  useRunnerWidthMemory(placing);
  useMarketArrival({
    marketId,
    shouldLoad: currentMarket._internalShouldLoad === true,
    autoScroll: (settings.global as { enableAutoScroll?: unknown } | undefined)?.enableAutoScroll === true,
    setShouldCenter,
  });

  useWindowTitle(hasMarket ? marketWindowTitle(currentMarket) : '');
  useMarketWindowChrome({ collapsed, onToggleCollapse: toggleCollapse, infoBarShown, onToggleInfoBar: toggleInfoBar });

  const onWindowResize = useCallback(
    (n: number) => {
      void queue
        .run(() =>
          fitWindowToLadders(ownResizingWindow(queue), n, latestSettings.current, sideExtraRef.current, (count) =>
            updateSettings('marketGlobal.maxLaddersOpen', count),
          ),
        )
        .catch((error: unknown) => console.error('Error resizing window:', error));
    },
    [queue, updateSettings],
  );
  const onDynamicWindowResize = useCallback(
    (delta: number) => {
      void queue
        .run(() => resizeDynamicWindowBy(ownResizingWindow(queue), delta, latestSettings.current, sideExtraRef.current))
        .catch((error: unknown) => console.error('Error resizing dynamic ladder window:', error));
    },
    [queue],
  );
  useLadderShortcuts({
    setShouldCenter,
    flatten: true,
    selectedStake: selectedBetStake,
    setSelectedStake: setSelectedBetStake,
  });
  const closeWarning = useCloseWarning(collapse);
  const innerHeight = window.innerHeight;
  const gridHeight = viewKind === 'grid' ? marketGridHeight(marketGridRowCount(currentMarket), innerHeight) + 6 : 0;
  const pageRef = useRef<HTMLElement | null>(null);
  const laddersRef = useRef<HTMLDivElement | null>(null);
  const ladderHeight = useLadderBodyHeight(
    innerHeight - 128 - gridHeight - stakeRowHeight(settings) - underLadderHeight(settings, env?.isMainWindow ?? false),
    laddersRef,
    pageRef,
    PAGE_PADDING,
    // Measured once ladders show: an empty strip would fit the ladders to nothing.
    env !== null && !collapsed && runnerCount > 0,
  );
  if (collapsed)
    return (
      <main data-testid="market-view" data-collapsed="true">
        {closeWarning}
        <CryptoPriceViewChooser collapsed />
      </main>
    );
  return (
    // Until the trading part has loaded, a ladder click only says so: the
    // attribute lets a driver of the page wait for trading to be ready.
    <main
      ref={pageRef}
      data-testid="market-view"
      data-trading-ready={tradingReady ? 'true' : 'false'}
      style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif', padding: PAGE_PADDING }}
    >
      {closeWarning}
      <CryptoPriceViewChooser collapsed={false} />
      {hasMarket && infoBarShown && (
        <MarketInfoBar
          showSidePanel={sidePanelOpen}
          onToggleSidePanel={betsPanelAllowed ? toggleSidePanel : undefined}
        />
      )}
      {crypto && inMarketWindow && cryptoPanelSlug(currentMarket) !== '' && (
        <Suspense fallback={null}>
          <CryptoWindowPanel
            slug={cryptoPanelSlug(currentMarket)}
            closed={String((currentMarket as { status?: unknown }).status ?? '').toUpperCase() === 'CLOSED'}
          />
        </Suspense>
      )}
      <h1 data-testid="market-view-title" style={{ fontSize: 14, margin: '0 0 6px' }}>
        {hasMarket ? marketWindowTitle(currentMarket) : 'Opening market...'}
      </h1>
      {env && (
        <LadderEnvironmentContext.Provider value={env}>
          <ScrollToLadderProvider>
            <div style={{ display: 'flex', alignItems: 'stretch', gap: 8 }}>
              {sidePanelOpen && <BetsSidePanel />}
              {footballChart && (
                <Suspense fallback={null}>
                  <FootballChartContainer style={{ maxHeight: Math.max(200, window.innerHeight - 90) }} />
                </Suspense>
              )}
              {tennisMatrix && (
                <Suspense fallback={null}>
                  <TennisMatrixContainer style={{ maxHeight: Math.max(200, window.innerHeight - 90) }} />
                </Suspense>
              )}
              {/* At its own height, not the row's: its bottom is where the ladders end. */}
              <div ref={laddersRef} style={{ flex: 1, minWidth: 0, alignSelf: 'flex-start' }}>
                {viewKind === 'grid' && <MarketGrid innerHeight={innerHeight} />}
                <LaddersStrip
                  shouldCenter={shouldCenter}
                  setShouldCenter={setShouldCenter}
                  selectedBetStake={selectedBetStake ?? null}
                  setSelectedBetStake={setSelectedBetStake as (stake: unknown) => void}
                  onWindowResize={onWindowResize}
                  onDynamicWindowResize={onDynamicWindowResize}
                  ladderHeight={ladderHeight}
                />
              </div>
            </div>
          </ScrollToLadderProvider>
        </LadderEnvironmentContext.Provider>
      )}
    </main>
  );
}
