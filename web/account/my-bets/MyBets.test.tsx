// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, useNavigate } from 'react-router-dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OpenBetsContext, type OpenBetsValue } from '../../app/open-bets';
import type { BetRecord } from '../../bets/bet-record';
import { initInterfaceTexts } from '../../locales/i18n';
import { MarketFunctionsContext, type MarketFunctionsValue } from '../../market-windows/MarketFunctionsProvider';
import { ServicesContext, type ServicesValue } from '../../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { AccountStatementBetsContext, type AccountStatementBetsValue } from '../statement/AccountStatementBetsProvider';
import { MyBets, type MyBetsProps } from './MyBets';
import { POSITIONS_REFRESH_MS, POSITIONS_UNAVAILABLE, type IntervalTimers } from './use-positions';

vi.mock('../../navigator/header/MainHeaderBar', () => ({ MainHeaderBar: () => null }));

beforeAll(async () => {
  await initInterfaceTexts().changeLanguage('en');
});

afterEach(() => {
  cleanup();
  setHidden(false);
});

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
}

function handTimers() {
  const live = new Map<number, { run: () => void; ms: number }>();
  let next = 1;
  const timers: IntervalTimers = {
    setInterval: (run, ms) => (live.set(next, { run, ms }), next++),
    clearInterval: (id) => void live.delete(id as number),
  };
  const tick = () => act(() => [...live.values()].forEach((t) => t.ms === POSITIONS_REFRESH_MS && t.run()));
  return { timers, tick, live };
}

const listOf = (rows: Record<string, unknown>[], errored = false) => {
  const list = [...rows];
  if (errored) Object.defineProperty(list, 'errored', { value: true, enumerable: false });
  return list;
};

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

interface Setup {
  positions?: () => Promise<unknown>;
  orders?: BetRecord[];
  markets?: Record<string, unknown>[];
  apiCreds?: boolean;
  cancelBet?: (input: { bets: readonly unknown[]; marketId?: string }) => Promise<unknown>;
  state?: unknown;
  props?: MyBetsProps;
  openMarket?: (m: unknown) => Promise<unknown>;
  tier?: unknown;
}

let navigateFromTest: ReturnType<typeof useNavigate> | undefined;
function Navigator() {
  navigateFromTest = useNavigate();
  return null;
}

function mount(setup: Setup = {}) {
  const accountService = {
    getPositions: setup.positions ?? (() => Promise.resolve(listOf([]))),
    getTakerTier: () => Promise.resolve(setup.tier ?? null),
  };
  const cancelBet = vi.fn(setup.cancelBet ?? (() => Promise.resolve([])));
  const services = { accountService, betService: { cancelBet, isReadOnly: false } } as unknown as ServicesValue;
  const openBetsOf = (list: BetRecord[]): OpenBetsValue => ({
    openBets: list,
    openBetsMarkets: setup.markets ?? [],
    fetchOpenBets: () => Promise.resolve([]),
  });
  const core = { apiCreds: setup.apiCreds === false ? null : { apiKey: 'k' } } as unknown as CoreValue;
  const openMarket = vi.fn(setup.openMarket ?? ((m: unknown) => Promise.resolve(m)));
  const functions = { openMarket } as unknown as MarketFunctionsValue;
  const settings = { settings: { global: {} } } as unknown as UserSettingsValue;
  const openers = { focus: vi.fn(() => Promise.resolve(false)), open: vi.fn(() => Promise.resolve(null)) };
  const statement = {
    bets: [],
    coverage: null,
    isSyncing: true,
    archiveReady: false,
    syncBets: () => Promise.resolve(),
    registerReader: () => () => {},
  } as unknown as AccountStatementBetsValue;
  const wrap = (children: ReactNode, openBets = openBetsOf(setup.orders ?? [])) => (
    <MemoryRouter initialEntries={[{ pathname: '/my-bets', state: setup.state }]}>
      <Navigator />
      <CoreContext.Provider value={core}>
        <ServicesContext.Provider value={services}>
          <OpenBetsContext.Provider value={openBets}>
            <MarketFunctionsContext.Provider value={functions}>
              <UserSettingsContext.Provider value={settings}>
                <AccountStatementBetsContext.Provider value={statement}>
                  {children}
                </AccountStatementBetsContext.Provider>
              </UserSettingsContext.Provider>
            </MarketFunctionsContext.Provider>
          </OpenBetsContext.Provider>
        </ServicesContext.Provider>
      </CoreContext.Provider>
    </MemoryRouter>
  );
  const page = <MyBets openers={openers} {...setup.props} />;
  const view = render(wrap(page));
  const setOrders = (list: BetRecord[]) => view.rerender(wrap(page, openBetsOf(list)));
  return { view, cancelBet, openMarket, openers, setOrders };
}

const settle = () => act(async () => {});
const selected = () => screen.getByRole('tab', { selected: true }).textContent;
const badge = (tab: string) => screen.queryByTestId(`tab-${tab}-badge`)?.textContent ?? null;

describe('the tab strip', () => {
  it.each([
    [undefined, 'History', 'history-tab'],
    [{ tab: 'orders' }, 'Open Orders', 'empty-state'],
    [{ tab: 'rewards' }, 'Rewards', 'rewards-tab'],
    [{ tab: 'tier' }, 'Tiers', 'tier-panel'],
    [{ tab: 'wallet' }, 'History', 'history-tab'],
  ])('opens on the tab of state %j', async (state, tab, content) => {
    mount({ state });
    await settle();
    expect(selected()).toContain(tab);
    expect(screen.getByTestId(content)).toBeTruthy();
  });

  it.each([
    [null, 'Taker rebate tiers', "We couldn't read your tier"],
    [{ tier: 2, wv_30d: 25_000 }, 'Taker tier: Silver', '$175,000 more to unlock Gold'],
  ])('draws the tier button last, with the tier %j the account service reads', async (tier, tooltip, card) => {
    mount({ tier, state: { tab: 'tier' } });
    await settle();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Positions',
      'Open Orders',
      'History',
      'Rewards',
      'Tiers',
    ]);
    expect(screen.getByTestId('tier-tab').title).toContain(tooltip);
    expect(screen.getByTestId('tier-card').textContent).toContain(card);
  });

  it('follows a new navigation that names a tab, and keeps its tab otherwise', async () => {
    mount({ state: { tab: 'orders' } });
    await settle();
    await act(async () => void navigateFromTest?.('/my-bets', { state: { tab: 'rewards' } }));
    expect(selected()).toContain('Rewards');
    expect(screen.getByTestId('rewards-tab')).toBeTruthy();
    await act(async () => void navigateFromTest?.('/my-bets', { state: { tab: 'nope' } }));
    expect(selected()).toContain('Rewards');
    fireEvent.click(screen.getByTestId('tab-positions'));
    expect(selected()).toContain('Positions');
    expect(screen.queryByTestId('rewards-tab')).toBeNull();
  });
});

describe('positions', () => {
  const rows = [
    { asset: 'a', conditionId: '0xa', title: 'Redeemable', redeemable: true, size: 3, curPrice: 1, currentValue: 3 },
    { asset: 'b', conditionId: '0xb', title: 'Worthless', size: 5, curPrice: 0, currentValue: 0 },
    { asset: 'c', conditionId: '0xc', title: 'No price', size: 5, currentValue: 0 },
    { asset: 'd', conditionId: '0xd', title: 'Live', size: 10, curPrice: 0.5, currentValue: 5, cashPnl: -1.25 },
  ];

  it('lists and counts only the unsettled positions, with the P&L signed', async () => {
    mount({ state: { tab: 'positions' }, positions: () => Promise.resolve(listOf(rows)) });
    await settle();
    const cards = screen.getAllByTestId('position-card');
    expect(cards.map((c) => c.dataset.conditionId)).toEqual(['0xc', '0xd']);
    expect(badge('positions')).toBe('2');
    expect(within(cards[1]!).getByTestId('position-pnl').textContent).toBe('-$1.25');
    expect(within(cards[1]!).getByTestId('position-value').textContent).toBe('$5.00');
  });

  it.each([
    [
      'an errored first read',
      () => Promise.resolve(listOf([], true)),
      "Couldn't load positions",
      POSITIONS_UNAVAILABLE,
    ],
    ['a thrown read', () => Promise.reject(new Error('socket closed')), "Couldn't load positions", 'socket closed'],
    [
      'a thrown read without message',
      () => Promise.reject(new Error('')),
      "Couldn't load positions",
      'Failed to load positions',
    ],
    ['an empty read', () => Promise.resolve(listOf([])), 'No open positions', 'Active trades will show up here.'],
  ])('%s shows its state', async (_, positions, title, hint) => {
    mount({ state: { tab: 'positions' }, positions });
    await settle();
    const empty = screen.getByTestId('empty-state');
    expect(empty.textContent).toContain(title);
    expect(empty.textContent).toContain(hint);
  });

  it('refreshes every 15 s while seen, keeps the last list on a failed refresh, and reads at once on return', async () => {
    const { timers, tick, live } = handTimers();
    const answers = [listOf(rows.slice(3)), listOf([], true), listOf(rows.slice(2))];
    const positions = vi.fn(() => Promise.resolve(answers.shift() ?? listOf([])));
    mount({ state: { tab: 'positions' }, positions, props: { timers } });
    await settle();
    expect(screen.getAllByTestId('position-card')).toHaveLength(1);
    await tick();
    await settle();
    expect(positions).toHaveBeenCalledTimes(2);
    expect(screen.getAllByTestId('position-card')).toHaveLength(1);

    setHidden(true);
    await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
    expect(live.size).toBe(0);
    setHidden(false);
    await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
    await settle();
    expect(positions).toHaveBeenCalledTimes(3);
    expect(screen.getAllByTestId('position-card')).toHaveLength(2);
    expect(live.size).toBe(1);
  });

  it('applies only the newest read', async () => {
    const { timers, tick } = handTimers();
    const slow = deferred<unknown>();
    const reads = [
      () => Promise.resolve(listOf(rows.slice(3))),
      () => slow.promise,
      () => Promise.resolve(listOf(rows.slice(2))),
    ];
    mount({ state: { tab: 'positions' }, positions: () => reads.shift()!(), props: { timers } });
    await settle();
    await tick();
    await tick();
    await settle();
    expect(screen.getAllByTestId('position-card')).toHaveLength(2);
    await act(async () => slow.resolve(listOf([])));
    expect(screen.getAllByTestId('position-card')).toHaveLength(2);
  });

  it('opens a card’s market, or only focuses its open window', async () => {
    const { openMarket, openers } = mount({
      state: { tab: 'positions' },
      positions: () => Promise.resolve(listOf(rows.slice(3))),
    });
    await settle();
    const card = screen.getByTestId('position-card');
    await act(async () => void fireEvent.keyDown(card, { key: 'Enter' }));
    expect(openMarket).toHaveBeenCalledWith(expect.objectContaining({ marketId: '0xd', conditionId: '0xd' }));
    expect(openers.open).toHaveBeenCalledTimes(1);
    openers.focus.mockResolvedValueOnce(true);
    await act(async () => void fireEvent.click(card));
    expect(openMarket).toHaveBeenCalledTimes(1);
  });
});

describe('open orders', () => {
  const markets = [
    { marketId: 'm1', conditionId: '0xc1', eventName: 'Match one' },
    { marketId: 'm2', conditionId: '0xc2', eventName: 'Match two' },
  ];
  const orders: BetRecord[] = [
    { orderId: 'o1', marketId: 'm1', side: 'BUY', size: 10, sizeMatched: 4, price: 0.4 },
    { orderId: 'o2', marketId: '0xc2', side: 'SELL', size: 5, sizeMatched: 0, price: 0.6 },
  ];

  it('draws each order’s figures', async () => {
    mount({ state: { tab: 'orders' }, orders, markets });
    await settle();
    const [first] = screen.getAllByTestId('open-order-card');
    expect(first!.dataset.orderId).toBe('o1');
    expect(within(first!).getByText('Match one')).toBeTruthy();
    expect(within(first!).getByTestId('order-value').textContent).toBe('$2.40');
    expect(within(first!).getByTestId('order-filled').textContent).toBe('4/10 filled');
    expect(within(first!).getByTestId('order-fill').style.width).toBe('40%');
    expect(screen.getByText('2 open orders')).toBeTruthy();
  });

  it('cancels all after asking, one call per market, never sending an order twice', async () => {
    const pending = deferred<unknown>();
    const { cancelBet, openMarket } = mount({
      state: { tab: 'orders' },
      orders,
      markets,
      cancelBet: () => pending.promise,
    });
    await settle();
    fireEvent.click(screen.getByTestId('cancel-all'));
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain(
      '2 orders in 2 markets will be cancelled. Anything that fills before the cancel reaches the exchange stays filled.',
    );
    expect(within(dialog).getByText('Keep them')).toBeTruthy();
    await act(async () => void fireEvent.click(within(dialog).getByText('Cancel 2 orders')));
    expect(
      cancelBet.mock.calls.map(([input]) => [input.marketId, input.bets.map((b) => (b as BetRecord).orderId)]),
    ).toEqual([
      ['m1', ['o1']],
      ['m2', ['o2']],
    ]);
    const buttons = screen.getAllByTestId('order-cancel');
    expect(buttons.map((b) => b.textContent)).toEqual(['Cancelling…', 'Cancelling…']);
    for (const card of screen.getAllByTestId('open-order-card')) expect(card.getAttribute('aria-busy')).toBe('true');
    fireEvent.click(buttons[0]!);
    expect(cancelBet).toHaveBeenCalledTimes(2);
    expect((screen.getByTestId('cancel-all') as HTMLButtonElement).disabled).toBe(true);
    expect(openMarket).not.toHaveBeenCalled();
    await act(async () => pending.resolve([]));
    expect(screen.getAllByTestId('order-cancel').map((b) => b.textContent)).toEqual(['Cancel', 'Cancel']);
  });

  it('a card’s Cancel sends that order alone and opens nothing', async () => {
    const { cancelBet, openMarket } = mount({ state: { tab: 'orders' }, orders, markets });
    await settle();
    const second = screen.getAllByTestId('order-cancel')[1]!;
    fireEvent.keyDown(second, { key: 'Enter' });
    await act(async () => void fireEvent.click(second));
    expect(cancelBet).toHaveBeenCalledTimes(1);
    expect(cancelBet.mock.calls[0]![0]).toMatchObject({ marketId: 'm2', bets: [orders[1]] });
    expect(openMarket).not.toHaveBeenCalled();
  });

  it('two clicks before the page redraws still send the order once', async () => {
    const { cancelBet } = mount({ state: { tab: 'orders' }, orders, markets, cancelBet: () => new Promise(() => {}) });
    await settle();
    const first = screen.getAllByTestId('order-cancel')[0]!;
    await act(async () => {
      fireEvent.click(first);
      fireEvent.click(first);
    });
    expect(cancelBet).toHaveBeenCalledTimes(1);
  });

  it('hides an order cancelled elsewhere, and counts orders even without credentials', async () => {
    mount({ state: { tab: 'orders' }, orders, markets, props: { isCancelMarked: (key) => key === 'o1' } });
    await settle();
    expect(screen.getAllByTestId('open-order-card').map((c) => c.dataset.orderId)).toEqual(['o2']);
    expect(badge('orders')).toBe('1');
    cleanup();
    mount({ state: { tab: 'orders' }, orders, markets, apiCreds: false });
    await settle();
    expect(screen.getByTestId('empty-state').textContent).toContain('Authentication required');
    expect(badge('orders')).toBe('2');
  });

  it('closes the question by itself once nothing is left to cancel', async () => {
    const { setOrders } = mount({ state: { tab: 'orders' }, orders, markets });
    await settle();
    fireEvent.click(screen.getByTestId('cancel-all'));
    setOrders([orders[0]!]);
    expect(screen.getByRole('alertdialog').textContent).toContain('1 order in 1 market will be cancelled.');
    // The last order goes away (filled, or cancelled elsewhere) while the question is open.
    setOrders([]);
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
