// @vitest-environment jsdom
// The bar sits on a market that changes with every price; it must render
// only when something it shows changes.
import { act, cleanup, render, screen } from '@testing-library/react';
import { memo, Profiler, useLayoutEffect } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { ServicesContext } from '../../orders/views/ServicesProvider';
import { UserSettingsContext } from '../../settings/UserSettingsProvider';
import { MainWindowContext } from '../../shell/main-window';
import { MarketInfoBar } from '../MarketInfoBar';
import {
  createMarketSnapshotStore,
  MarketContext,
  MarketDataContext,
  MarketSnapshotContext,
  MarketStaticContext,
  type MarketSnapshot,
} from '../MarketProvider';

afterEach(cleanup);

const texts = createInterfaceTexts();
const event = { id: 'e1', name: 'A vs. B', sourceEventIds: [] };
const services = {
  marketService: { getSingleEventInfo: () => Promise.resolve([]) },
  betService: {},
  locationService: { formatAmount: (v: number) => v.toFixed(2), formatCurrency: (v: number) => v.toFixed(2) },
};
const settings = { settings: { global: {}, marketGlobal: {} }, updateSettings: () => {} };
const mainWindow = { isMainWindow: false, isMarketUndockWindow: true, currentWindow: 'mv' };

/** A fresh snapshot, as the market window makes one for every price that moves. */
function snapshotAt(step: number, { status = 'OPEN', profit = 0 } = {}): MarketSnapshot {
  const runners = {
    r0: { selectionId: 'r0', runnerName: 'A', lastPriceTraded: 0.3 + (step % 20) * 0.01 },
    r1: { selectionId: 'r1', runnerName: 'B', lastPriceTraded: 0.6 - (step % 20) * 0.01 },
  };
  return {
    data: {
      // Each update rebuilds the records, the event's too, with the same content.
      currentMarket: {
        id: 'm1',
        marketId: 'm1',
        marketName: 'Match Odds',
        status,
        event: { ...event },
        runners: Object.values(runners),
      },
      marketWithRunnersAsObjs: runners,
      unMatchedBets: [],
    },
    market: { marketBalance: { profit }, tradesValue: { show: profit !== 0, value: profit }, trades: {} },
    static: { marketDefinitions: {} },
  } as unknown as MarketSnapshot;
}

function mount() {
  const store = createMarketSnapshotStore(snapshotAt(0));
  let commits = 0;
  // Nothing above it renders the bar again: only what the bar itself reads does.
  const Bar = memo(() => (
    <Profiler id="bar" onRender={() => void commits++}>
      <MarketInfoBar />
    </Profiler>
  ));
  function Window({ snapshot }: { snapshot: MarketSnapshot }) {
    store.hold(snapshot);
    useLayoutEffect(() => store.publish(), [snapshot]);
    return (
      <MarketSnapshotContext.Provider value={store}>
        <MarketStaticContext.Provider value={snapshot.static}>
          <MarketDataContext.Provider value={snapshot.data}>
            <MarketContext.Provider value={snapshot.market}>
              <Bar />
            </MarketContext.Provider>
          </MarketDataContext.Provider>
        </MarketStaticContext.Provider>
      </MarketSnapshotContext.Provider>
    );
  }
  const page = (snapshot: MarketSnapshot) => (
    <I18nextProvider i18n={texts}>
      <MainWindowContext.Provider value={mainWindow as never}>
        <UserSettingsContext.Provider value={settings as never}>
          <ServicesContext.Provider value={services as never}>
            <Window snapshot={snapshot} />
          </ServicesContext.Provider>
        </UserSettingsContext.Provider>
      </MainWindowContext.Provider>
    </I18nextProvider>
  );
  const view = render(page(snapshotAt(0)));
  return {
    show: (snapshot: MarketSnapshot) => act(() => view.rerender(page(snapshot))),
    commits: () => commits,
    reset: () => void (commits = 0),
  };
}

describe('market info bar renders', () => {
  it('not at all while only prices move, and again when the status or the profit changes', async () => {
    const bar = mount();
    await act(async () => {});
    bar.reset();
    for (let step = 1; step <= 50; step++) bar.show(snapshotAt(step));
    expect(bar.commits()).toBe(0);

    bar.show(snapshotAt(51, { status: 'SUSPENDED' }));
    expect(bar.commits()).toBeGreaterThan(0);
    expect(screen.getByTestId('market-status-badge').textContent).toBe('Suspended');

    bar.show(snapshotAt(52, { profit: 1.25 }));
    expect(screen.getByTestId('if-it-fills').textContent).toBe('1.25');
    expect((screen.getByTestId('trade-button') as HTMLButtonElement).disabled).toBe(false);
  });
});
