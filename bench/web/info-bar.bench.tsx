// The market info bar over 10 s of a busy market: a price changes every
// 10 ms while the start is 45 minutes off. Prints how often the bar commits
// per second (the countdown ticks once a second; everything else should be
// a real change) and how often the event's market list is read (once: the
// request's inputs never change; the kept array itself is a unit test's).
// Run: cd web && npx vitest bench --run --dir ../bench/web info-bar

import { JSDOM } from 'jsdom';
import { afterAll, bench, describe, vi } from 'vitest';

const dom = new JSDOM('<!doctype html><body></body>', { pretendToBeVisual: true });
Object.assign(globalThis, {
  window: dom.window,
  document: dom.window.document,
  navigator: dom.window.navigator,
  HTMLElement: dom.window.HTMLElement,
  IS_REACT_ACT_ENVIRONMENT: true,
});

const React = await import('react');
const { createRoot } = await import('react-dom/client');
const { I18nextProvider } = await import('react-i18next');
const { createInterfaceTexts } = await import('../../web/locales/i18n');
const { MarketInfoBar } = await import('../../web/market-windows/MarketInfoBar');
const { MarketContext, MarketDataContext, MarketSnapshotContext, MarketStaticContext, createMarketSnapshotStore } =
  await import('../../web/market-windows/MarketProvider');
const { ServicesContext } = await import('../../web/orders/views/ServicesProvider');
const { UserSettingsContext } = await import('../../web/settings/UserSettingsProvider');
const { MainWindowContext } = await import('../../web/shell/main-window');

const SECONDS = 10;
const PRICE_EVERY_MS = 10;
const RUNNERS = 3;

const figures = { commitsPerSecond: 0, reads: 0 };

async function run() {
  vi.useFakeTimers({ now: 1_765_000_000_000 });
  let reads = 0;
  const event = { id: 'e1', name: 'A vs. B', sourceEventIds: [] };
  const markets = () => [
    { id: 'm1', marketName: 'Match Odds', sportsMarketType: 'moneyline', event },
    { id: 'm2', groupItemTitle: 'O/U 2.5', sportsMarketType: 'totals', line: 2.5, event },
  ];
  const services = {
    marketService: {
      getSingleEventInfo: () => {
        reads++;
        return Promise.resolve(markets());
      },
    },
    betService: {},
    locationService: { formatAmount: (v: number) => v.toFixed(2), formatCurrency: (v: number) => v.toFixed(2) },
  };
  const settings = { settings: { global: {}, marketGlobal: {} }, updateSettings: () => {} };
  const mainWindow = { isMainWindow: false, isMarketUndockWindow: true, alwaysOnTop: false, setAlwaysOnTop: () => {}, currentWindow: 'mv' };
  const texts = createInterfaceTexts();
  const start = new Date(Date.now() + 45 * 60_000).toISOString();
  let commits = 0;

  const marketAt = (step: number) => {
    const runners: Record<string, unknown> = {};
    for (let i = 0; i < RUNNERS; i++) runners[`r${i}`] = { selectionId: `r${i}`, ltp: 0.3 + ((step + i) % 20) * 0.01 };
    return {
      data: {
        currentMarket: { id: 'm1', marketId: 'm1', marketName: 'Match Odds', status: 'OPEN', marketStartTime: start, event },
        marketWithRunnersAsObjs: runners,
        unMatchedBets: [],
      },
      market: { marketBalance: { profit: 0 }, tradesValue: { show: false, value: null }, trades: {} },
    };
  };
  const staticValue = { marketDefinitions: {} };

  // The window's snapshot store, told after each commit as the market provider does.
  const snapshots = createMarketSnapshotStore({ ...marketAt(0), static: staticValue } as never);
  // Nothing above the bar renders it again: only what the bar reads counts.
  const Bar = React.memo(() =>
    React.createElement(React.Profiler, { id: 'bar', onRender: () => void commits++ }, React.createElement(MarketInfoBar)),
  );

  function Page({ step }: { step: number }) {
    const { data, market } = marketAt(step);
    const snapshot = React.useMemo(() => ({ data, market, static: staticValue }), [step]);
    snapshots.hold(snapshot as never);
    React.useLayoutEffect(() => snapshots.publish(), [snapshot]);
    let tree: React.ReactNode = React.createElement(Bar);
    const wrap = (Provider: React.Provider<never>, value: unknown) => {
      tree = React.createElement(Provider, { value: value as never }, tree);
    };
    wrap(MarketDataContext.Provider as never, data);
    wrap(MarketContext.Provider as never, market);
    wrap(MarketStaticContext.Provider as never, staticValue);
    wrap(MarketSnapshotContext.Provider as never, snapshots);
    wrap(ServicesContext.Provider as never, services);
    wrap(UserSettingsContext.Provider as never, settings);
    wrap(MainWindowContext.Provider as never, mainWindow);
    return React.createElement(I18nextProvider, { i18n: texts }, tree);
  }

  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  await React.act(async () => root.render(React.createElement(Page, { step: 0 })));
  await React.act(async () => {});
  // The menu stays open, so its groups are worked out on every commit that reaches them.
  await React.act(async () => (host.querySelector('[data-testid=market-menu-button]') as HTMLElement | null)?.click());
  commits = 0;
  for (let step = 1; step <= (SECONDS * 1000) / PRICE_EVERY_MS; step++) {
    await React.act(async () => {
      vi.advanceTimersByTime(PRICE_EVERY_MS);
      root.render(React.createElement(Page, { step }));
    });
  }
  figures.commitsPerSecond = commits / SECONDS;
  figures.reads = reads;
  await React.act(async () => root.unmount());
  vi.useRealTimers();
}

describe('market info bar', () => {
  bench('10 s of prices every 10 ms, the start 45 min off', run, { iterations: 1, time: 0, warmupIterations: 0 });
});

afterAll(() => {
  console.log(
    `info bar: ${figures.commitsPerSecond.toFixed(1)} commits/s (countdown: 1/s), ${figures.reads} event read(s)`,
  );
});
