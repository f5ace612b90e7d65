// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({
  cancelBet: vi.fn((_input: unknown) => Promise.resolve()),
  market: {} as Record<string, unknown>,
}));
vi.mock('../../settings/UserSettingsProvider', () => ({
  useUserSettings: () => ({ settings: { marketGlobal: {}, global: {} } }),
}));
vi.mock('../../orders/views/ServicesProvider', () => ({
  useServices: () => ({
    betService: { cancelBet: page.cancelBet },
    locationService: { formatCurrency: (v: number) => `$${v.toFixed(2)}` },
  }),
}));
vi.mock('../MarketProvider', async () => {
  const { betListsOf } = await import('../market-context-rules');
  return {
    useMarketPriceDisplayType: () => 'cents',
    useMarketData: () => ({ currentMarket: page.market, ...betListsOf(page.market) }),
  };
});

import { BETS_LIST_OPTIONS_KEY } from '../../ladder/bets-list';
import { createInterfaceTexts } from '../../locales/i18n';
import { BetsSidePanel } from '../BetsSidePanel';

const texts = createInterfaceTexts();
const order = (betId: string, selectionId: string, placed: number) => ({
  betId,
  selectionId,
  runnerName: selectionId === 'home' ? 'Home' : 'Away',
  side: 'BACK',
  price: 0.4,
  size: 10,
  sizeRemaining: 10,
  placedDate: placed,
  _placedDate: placed,
});
const fill = (betId: string, selectionId: string, runnerName?: string) => ({
  betId,
  selectionId,
  runnerName,
  side: 'BACK',
  sizeMatched: 5,
  avgPriceMatched: 0.5,
  _placedDate: 1,
});
const marketWith = (home: object, away: object = {}) => ({
  id: 'm1',
  runners: [
    { selectionId: 'home', runnerName: 'Home', activeOrders: { unmatched: [], matched: [] }, ...home },
    { selectionId: 'away', runnerName: 'Away', activeOrders: { unmatched: [], matched: [] }, ...away },
  ],
});
const show = () =>
  render(
    <I18nextProvider i18n={texts}>
      <BetsSidePanel />
    </I18nextProvider>,
  );
const section = (id: string) => screen.getByTestId(`bets-section-${id}`);

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('the bets panel beside the ladders', () => {
  it('lists resting orders newest first, each cancelled from its line; says so when there are none', async () => {
    page.market = marketWith({
      activeOrders: { unmatched: [order('old', 'home', 1000), order('new', 'home', 2000)], matched: [] },
    });
    show();
    const rows = within(section('unmatched')).getAllByTestId('unmatched-bet-row');
    expect(rows.map((r) => r.dataset.betId)).toEqual(['new', 'old']);
    expect(rows[0]!.querySelector('[data-part=side]')).toBeNull();
    fireEvent.click(within(rows[1]!).getByTestId('unmatched-bet-cancel'));
    await vi.waitFor(() =>
      expect(page.cancelBet).toHaveBeenCalledWith({
        marketId: 'm1',
        bets: [expect.objectContaining({ betId: 'old' })],
      }),
    );
    expect(within(section('matched')).getByTestId('bets-empty').textContent).toBe('No matched bets');
    cleanup();
    page.market = marketWith({});
    show();
    expect(within(section('unmatched')).getByTestId('bets-empty').textContent).toBe('No unmatched bets');
  });

  it('never lets the last column go, and stores the options only when they change', () => {
    page.market = marketWith({ activeOrders: { unmatched: [], matched: [fill('f1', 'home', 'Home')] } });
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    show();
    fireEvent.click(screen.getByTestId('bets-columns'));
    fireEvent.click(screen.getByTestId('bets-column-runner'));
    fireEvent.click(screen.getByTestId('bets-column-stake'));
    expect(setItem).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByTestId('bets-column-odds'));
    expect(screen.getByRole('status').textContent).toBe('At least one column stays on.');
    expect(screen.getByTestId('bets-column-odds').getAttribute('aria-pressed')).toBe('true');
    expect(setItem).toHaveBeenCalledTimes(2);
    expect(JSON.parse(localStorage.getItem(BETS_LIST_OPTIONS_KEY)!).columns).toEqual(['odds']);
    setItem.mockRestore();
  });

  it('groups matched bets by runner in the market order, a runner the market does not list as "Other"', () => {
    page.market = marketWith(
      { activeOrders: { unmatched: [], matched: [fill('f1', 'home', 'Home')] } },
      { activeOrders: { unmatched: [], matched: [fill('f2', 'gone')] } },
    );
    show();
    fireEvent.click(screen.getByText('Group by runner'));
    const groups = within(section('matched')).getAllByTestId('bets-group');
    expect(groups.map((g) => g.firstElementChild?.textContent)).toEqual(['Home (1)', 'Other (1)']);
  });

  it('hides a section until it is added back, and collapses one to its title', () => {
    page.market = marketWith({ activeOrders: { unmatched: [order('o1', 'home', 1)], matched: [] } });
    show();
    fireEvent.click(within(section('unmatched')).getByTestId('bets-section-toggle'));
    expect(within(section('unmatched')).queryByTestId('unmatched-bet-row')).toBeNull();
    expect(within(section('unmatched')).getByTestId('bets-section-toggle').textContent).toBe('Expand');
    fireEvent.click(within(section('matched')).getByTestId('bets-section-hide'));
    expect(screen.queryByTestId('bets-section-matched')).toBeNull();
    expect(screen.getByText('Add back:')).toBeTruthy();
    fireEvent.click(screen.getByTestId('bets-section-add-matched'));
    expect(section('matched')).toBeTruthy();
    expect(screen.queryByText('Add back:')).toBeNull();
  });
});
