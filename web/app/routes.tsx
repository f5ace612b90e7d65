import { lazy, Suspense, useEffect, type ComponentType } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';

import { useMainWindow } from '../shell/main-window';
import { useCore } from '../session/core/CoreProvider';
import { isCoreResetDone, markCoreResetDone } from '../session/core/core-reset';
import { loadTradingPart } from '../orders/services/trading-part-loader';

type Module = Record<string, unknown>;

function lazyNamed(load: () => Promise<Module>, name: string) {
  return lazy(async () => ({ default: (await load())[name] as ComponentType }));
}

const loadPages = () => import('./stubs/pages');
export const loadMarketViewRoute = () => import('./stubs/market-view-route');
export const loadServices = loadTradingPart;

const HomeRoute = lazyNamed(loadPages, 'HomeRoute');
const SignedInRoute = lazyNamed(loadPages, 'SignedInRoute') as ComponentType<{
  Component: ComponentType;
}>;
const SingleLadder = lazyNamed(loadPages, 'SingleLadder');
const SingleMarketView = lazyNamed(loadMarketViewRoute, 'SingleMarketView');
// Its own chunk: the chart library loads only in charts windows.
const loadCharts = () => import('../charts/views/MarketChartsView');
const MarketChartsView = lazyNamed(loadCharts, 'MarketChartsView');
const loadInsight = () => import('../charts/insight/views/MarketInsightView');
const MarketInsightView = lazyNamed(loadInsight, 'MarketInsightView');
const LadderBuilderRoute = lazyNamed(loadPages, 'LadderBuilderRoute');
const loadMyBets = () => import('../account/my-bets/MyBets');
const MyBets = lazyNamed(loadMyBets, 'MyBets');
const loadAnalytics = () => import('../account/analytics/Analytics');
const Analytics = lazyNamed(loadAnalytics, 'Analytics');

/**
 * Loads the market-view route and the services module, whatever the outcome
 * of either; gives the route's component when it loaded.
 */
export async function preloadMarketView(
  loadRoute: () => Promise<Module> = loadMarketViewRoute,
  services: () => Promise<unknown> = loadServices,
): Promise<ComponentType | undefined> {
  const [route] = await Promise.allSettled([loadRoute(), services()]);
  if (route.status !== 'fulfilled') return undefined;
  const component = route.value.SingleMarketView;
  return typeof component === 'function' ? (component as ComponentType) : undefined;
}

export { isCoreResetDone };

export function AppRoutes({ marketView: PreloadedMarketView }: { marketView?: ComponentType | undefined }) {
  const { isMainWindow } = useMainWindow();
  const { resetCoreState } = useCore();

  useEffect(() => {
    if (!isMainWindow || isCoreResetDone()) return;
    markCoreResetDone();
    resetCoreState(true);
  }, [isMainWindow, resetCoreState]);

  return (
    <Suspense fallback={null}>
      <Routes>
        <Route path="/entry" element={<Navigate to="/" replace />} />
        <Route path="/" element={<HomeRoute />} />
        <Route path="/analytics" element={<SignedInRoute Component={Analytics} />} />
        {/* No page shows a market at "/market": a window that lands there goes home. */}
        <Route path="/market" element={<Navigate to="/" replace />} />
        <Route path="/singleLadder" element={<SingleLadder />} />
        <Route path="/marketView" element={PreloadedMarketView ? <PreloadedMarketView /> : <SingleMarketView />} />
        <Route path="/marketCharts" element={<MarketChartsView />} />
        <Route path="/marketInsight" element={<MarketInsightView />} />
        <Route path="/ladder-builder" element={<LadderBuilderRoute />} />
        <Route path="/my-bets" element={<SignedInRoute Component={MyBets} />} />
      </Routes>
    </Suspense>
  );
}
