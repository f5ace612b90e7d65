// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({ settings: { global: { priceDisplayType: 'cents' } } as Record<string, unknown> }));
vi.mock('../../settings/UserSettingsProvider', () => ({ useUserSettings: () => ({ settings: page.settings }) }));

import { createInterfaceTexts } from '../../locales/i18n';
import { MarketGrid } from '../MarketGrid';
import { createMarketSnapshotStore, MarketSnapshotContext, type MarketSnapshot } from '../MarketProvider';
import { marketGridHeight, marketGridRows, marketViewKind } from '../market-grid-rules';

afterEach(cleanup);

describe('the window layout read from the settings', () => {
  it.each([
    [{ global: { defaultMarketView: 'grid' } }, 'grid'],
    [{ global: { defaultMarketView: 'ladder' } }, 'ladder'],
    [{ global: { defaultMarketView: 'Grid' } }, 'ladder'],
    [{ global: {} }, 'ladder'],
    [{}, 'ladder'],
    [null, 'ladder'],
  ])('%j → %s', (settings, kind) => expect(marketViewKind(settings)).toBe(kind));
});

describe('the grid lines of a market', () => {
  const market = {
    runners: [
      { selectionId: 'a', runnerName: 'Harrowgate', bestBackBid: 0.45, bestLayBid: 0.47, lastPriceTraded: 0.46 },
      // Without the stream's best bids the book's own best prices stand in.
      { id: 'b', name: 'Draw', best: { back: 0.3 }, highest: { lay: 0.32 }, lastPriceTraded: 1 },
      { selectionId: 'c', bestBackBid: 0, bestLayBid: Number.NaN },
      { runnerName: 'no id', bestBackBid: 0.2 },
      null,
      'x',
    ],
  };

  it('has one line per runner with an id, in market order, with missing or off-book prices as a dash', () => {
    const rows = marketGridRows(market, { a: 12.345, b: -3, c: 'n/a' }, 'cents');
    expect(rows.map((r) => [r.selectionId, r.name, r.backText, r.layText, r.lastText, r.pnl])).toEqual([
      ['a', 'Harrowgate', '45¢', '47¢', '46¢', 12.35],
      ['b', 'Draw', '30¢', '32¢', '–', -3],
      ['c', 'c', '–', '–', '–', 0],
    ]);
    expect(rows.map((r) => [r.back, r.lay, r.last])).toEqual([
      [0.45, 0.47, 0.46],
      [0.3, 0.32, null],
      [null, null, null],
    ]);
  });

  it('shows prices in the display type', () => {
    expect(marketGridRows(market, {}, 'percentage')[0]).toMatchObject({ backText: '45%', layText: '47%' });
    expect(marketGridRows(market, {}, 'impliedOdds')[0]).toMatchObject({ backText: '2.22' });
  });

  it.each([{}, { runners: 'none' }, null])('has no lines for a market without a runner list (%j)', (m) =>
    expect(marketGridRows(m, {}, 'cents')).toEqual([]),
  );
});

describe('the grid height', () => {
  it.each([
    [0, 800, 22],
    [3, 800, 88],
    // Many runners: the grid scrolls within its share and the ladders keep the rest.
    [30, 800, 280],
    [30, 50, 44],
  ])('%i runners in a %i px window → %i px', (rows, height, px) => expect(marketGridHeight(rows, height)).toBe(px));
});

describe('the grid on the page', () => {
  const snapshot = (runners: unknown[], pnl: Record<string, number>): MarketSnapshot =>
    ({
      data: { currentMarket: { runners }, marketWithRunnersAsObjs: {} },
      market: { marketPnL: pnl },
      static: {},
    }) as unknown as MarketSnapshot;

  it('follows the market as its prices and P&L change', () => {
    const store = createMarketSnapshotStore(snapshot([{ selectionId: 'a', runnerName: 'Home', bestBackBid: 0.4 }], {}));
    render(
      <I18nextProvider i18n={createInterfaceTexts()}>
        <MarketSnapshotContext.Provider value={store}>
          <MarketGrid innerHeight={800} />
        </MarketSnapshotContext.Provider>
      </I18nextProvider>,
    );
    const cellOf = (id: string) => screen.getByTestId(id).textContent;
    expect(screen.getByRole('region', { name: 'Grid view' })).toBeTruthy();
    expect([cellOf('market-grid-back'), cellOf('market-grid-lay'), cellOf('market-grid-pnl')]).toEqual([
      '40¢',
      '–',
      '',
    ]);
    act(() => {
      store.hold(
        snapshot([{ selectionId: 'a', runnerName: 'Home', bestBackBid: 0.41, bestLayBid: 0.43 }], { a: -2.5 }),
      );
      store.publish();
    });
    expect([cellOf('market-grid-back'), cellOf('market-grid-lay'), cellOf('market-grid-pnl')]).toEqual([
      '41¢',
      '43¢',
      '-2.50',
    ]);
    expect(screen.getByTestId('market-grid-row').dataset.back).toBe('0.41');
  });
});
