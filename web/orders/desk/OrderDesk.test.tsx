// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { OpenBetsContext, type OpenBetsValue } from '../../app/open-bets';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { ServicesContext, type ServicesValue } from '../views/ServicesProvider';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { CurrentMarketContext, type CurrentMarketValue } from '../../streams/CurrentMarketProvider';
import { ActiveMarketsStateContext, type ActiveMarketsState } from '../../streams/intake/ActiveMarketsProvider';
import { OrderDesk } from './OrderDesk';

const RUNNER = {
  selectionId: '1001',
  runnerName: 'Home',
  backRoute: { tokenId: '1001', routeType: 'yes_token' },
  layRoute: { tokenId: '1002', routeType: 'no_token' },
};

function mount(openMarketById?: (m: unknown) => Promise<unknown>, settings?: Record<string, unknown>) {
  const placeBet = vi.fn(async (_order: Record<string, unknown>, _market: unknown) => null);
  const placeHedge = vi.fn(async (_input: { displayPrice: number; readState: () => unknown }) => null);
  const updateSettings = vi.fn();
  const cancelBet = vi.fn(async (_request: Record<string, unknown>) => []);
  const replaceBet = vi.fn(async (_params: Record<string, unknown>, _market: unknown) => null);
  const services = {
    betService: { placeBet, cancelBet, replaceBet, placeHedge },
    marketService: openMarketById ? { openMarketById } : null,
  };
  const core = { isLoggedIn: true, walletAddress: '0xabc', loginUser: vi.fn(async () => ({})) };
  const bets: OpenBetsValue = {
    openBets: [
      { betId: 'o-1', orderId: 'o-1', tokenId: '1001', side: 'BUY', size: 25, price: 0.4, _lifecycleState: 'live' },
    ],
    openBetsMarkets: [],
    fetchOpenBets: async () => [],
  };
  const desk = (
    <CoreContext.Provider value={core as unknown as CoreValue}>
      <ServicesContext.Provider value={services as unknown as ServicesValue}>
        <OpenBetsContext.Provider value={bets}>
          <OrderDesk />
        </OpenBetsContext.Provider>
      </ServicesContext.Provider>
    </CoreContext.Provider>
  );
  const value = { settings: settings ?? {}, updateSettings } as unknown as UserSettingsValue;
  render(settings ? <UserSettingsContext.Provider value={value}>{desk}</UserSettingsContext.Provider> : desk);
  return { placeBet, cancelBet, replaceBet, placeHedge, updateSettings, core };
}

afterEach(cleanup);

/** The desk inside a window's store and current market, re-rendered with a new store map. */
function mountInWindow(currentId: string | null, openMarketById?: (m: unknown) => Promise<unknown>) {
  const services = { betService: {}, marketService: openMarketById ? { openMarketById } : null };
  const core = { isLoggedIn: true, walletAddress: '0xabc', loginUser: vi.fn(async () => ({})) };
  const bets: OpenBetsValue = {
    openBets: [
      // As read from the exchange: money in `size`, shares in `rawSize`.
      {
        betId: 'o-2',
        orderId: 'o-2',
        tokenId: '1001',
        side: 'BUY',
        size: 10,
        rawSize: 25,
        sizeMatched: 4,
        rawSizeMatched: 10,
        price: 0.4,
      },
      // Read before the stream moved it on: the stream's own record shows instead.
      { betId: 'o-3', orderId: 'o-3', tokenId: '1001', side: 'SELL', size: 6, rawSize: 10, price: 0.6 },
    ],
    openBetsMarkets: [],
    fetchOpenBets: async () => [],
  };
  const tree = (activeMarkets: Record<string, unknown>) => (
    <CoreContext.Provider value={core as unknown as CoreValue}>
      <ServicesContext.Provider value={services as unknown as ServicesValue}>
        <CurrentMarketContext.Provider value={{ currentActiveMarketId: currentId } as unknown as CurrentMarketValue}>
          <ActiveMarketsStateContext.Provider value={{ activeMarkets } as unknown as ActiveMarketsState}>
            <OpenBetsContext.Provider value={bets}>
              <OrderDesk />
            </OpenBetsContext.Provider>
          </ActiveMarketsStateContext.Provider>
        </CurrentMarketContext.Provider>
      </ServicesContext.Provider>
    </CoreContext.Provider>
  );
  const view = render(tree({}));
  return { show: (activeMarkets: Record<string, unknown>) => view.rerender(tree(activeMarkets)) };
}

const heldText = () => screen.getByTestId('desk-held').textContent;
const storeWith = (yesShares: number, bestBackBid: number) => ({
  'm-1': {
    marketId: 'm-1',
    conditionId: '0xc1',
    runners: [
      {
        ...RUNNER,
        bestBackBid,
        runnerInventory: { yesShares, noShares: 0 },
        activeOrders: { unmatched: [{ orderId: 'o-3', side: 'SELL', size: 10, sizeMatched: 4, price: 0.6 }] },
      },
    ],
  },
});

describe('the order desk over the window store', () => {
  it('shows an opened market as the store holds it, following its holdings and prices, once it has it', async () => {
    const opened = { marketId: 'm-1', conditionId: '0xc1', runners: [RUNNER] };
    const { show } = mountInWindow(
      null,
      vi.fn(async () => opened),
    );
    fireEvent.change(screen.getByTestId('desk-market'), { target: { value: '0xc1' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-open')));
    expect(heldText()).toBe('held 0 yes / 0 no');

    show(storeWith(30, 0.29));
    expect([heldText(), screen.getByTestId('desk-best-back').textContent]).toEqual(['held 30 yes / 0 no', 'back 0.29']);
    show(storeWith(10, 0.28));
    expect([heldText(), screen.getByTestId('desk-best-back').textContent]).toEqual(['held 10 yes / 0 no', 'back 0.28']);
  });

  it("shows a market window's own market without opening it, its streamed orders first, in shares", () => {
    const { show } = mountInWindow('0xc1');
    expect(screen.queryByTestId('desk-market-view')).toBeNull();
    show(storeWith(30, 0.29));
    expect(heldText()).toBe('held 30 yes / 0 no');
    expect(screen.getAllByTestId('desk-order').map((line) => line.textContent?.split(' — ')[0])).toEqual([
      'SELL 10 shares at 0.6, matched 4',
      'BUY 25 shares at 0.4, matched 10',
    ]);
  });
});

describe('the order desk', () => {
  it('opens a market through the market service and places the typed back and FOK lay on its runner', async () => {
    const openMarketById = vi.fn(async () => ({ marketId: 'm-1', runners: [RUNNER] }));
    const { placeBet } = mount(openMarketById);
    fireEvent.change(screen.getByTestId('desk-market'), { target: { value: ' m-1 ' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-open')));
    expect(openMarketById).toHaveBeenCalledWith({ id: 'm-1', marketId: 'm-1', conditionId: 'm-1' });
    expect(screen.getByTestId('desk-order-state').textContent).toBe('live');

    fireEvent.change(screen.getByTestId('desk-price'), { target: { value: '0.45' } });
    fireEvent.click(screen.getByTestId('desk-back'));
    fireEvent.click(screen.getByTestId('desk-fok'));
    fireEvent.click(screen.getByTestId('desk-lay'));
    expect(placeBet.mock.calls.map(([order]) => [order.side, order.price, order.size, order.orderType])).toEqual([
      ['back', 0.45, 10, 'GTC'],
      ['lay', 0.45, 10, 'FOK'],
    ]);
  });

  it('cancels one order, all of a runner, and moves one to the typed price', async () => {
    const market = { marketId: 'm-1', conditionId: '0xc1', runners: [RUNNER] };
    const { cancelBet, replaceBet } = mount(vi.fn(async () => market));
    fireEvent.change(screen.getByTestId('desk-market'), { target: { value: 'm-1' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-open')));
    const order = expect.objectContaining({ orderId: 'o-1' });

    fireEvent.click(screen.getByTestId('desk-cancel'));
    fireEvent.click(screen.getByTestId('desk-cancel-all'));
    fireEvent.change(screen.getByTestId('desk-move-price'), { target: { value: '0.35' } });
    fireEvent.click(screen.getByTestId('desk-move'));
    expect(cancelBet.mock.calls).toEqual([
      [{ bets: [order], marketId: '0xc1' }],
      [{ bets: [order], marketId: '0xc1' }],
    ]);
    expect(replaceBet).toHaveBeenCalledWith({ bets: [order], newPrice: 0.35, marketId: '0xc1' }, market);
  });

  it('says so when the build has no market service, and signs in with the key, clearing the field', async () => {
    const { core } = mount();
    fireEvent.change(screen.getByTestId('desk-market'), { target: { value: 'm-1' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-open')));
    expect(screen.getByTestId('desk-problem').textContent).toBe('This build has no market service yet');

    fireEvent.change(screen.getByTestId('desk-key'), { target: { value: '0xkey' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-sign-in')));
    expect(core.loginUser).toHaveBeenCalledWith({ privateKey: '0xkey' });
    expect((screen.getByTestId('desk-key') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['30 yes held: a lay worth them all at the typed price', { yesShares: 30, noShares: 0 }, 'lay', 12],
    ['20 no held: a back worth them all', { yesShares: 0, noShares: 20 }, 'back', 12],
  ])('cashes a runner out with %s', async (_name, runnerInventory, side, stake) => {
    const market = { marketId: 'm-1', runners: [{ ...RUNNER, runnerInventory }] };
    const { placeBet } = mount(vi.fn(async () => market));
    fireEvent.change(screen.getByTestId('desk-market'), { target: { value: 'm-1' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-open')));
    fireEvent.change(screen.getByTestId('desk-price'), { target: { value: '0.4' } });
    fireEvent.click(screen.getByTestId('desk-cash-out'));
    const [order, definitions] = placeBet.mock.calls[0]!;
    expect(order).toMatchObject({ side, displayPrice: 0.4, _cashout: true, selectionId: '1001' });
    expect(order.displayStakeValue).toBeCloseTo(stake, 9);
    expect(definitions).toBe(market);
  });

  it('switches the cancel-resting-closes setting', () => {
    const { updateSettings } = mount(undefined, { global: { cancelUnmatchedOnTrade: false } });
    fireEvent.click(screen.getByTestId('desk-cancel-on-trade'));
    expect(updateSettings).toHaveBeenCalledWith('global.cancelUnmatchedOnTrade', true);
  });

  it('hedges a runner at its price field, reading the runner when the hedge asks, and marks clicks typed under the switch', async () => {
    const market = { marketId: 'm-1', runners: [RUNNER] };
    const { placeBet, placeHedge, updateSettings } = mount(
      vi.fn(async () => market),
      {
        global: { plantSeveralHedges: true },
      },
    );
    fireEvent.change(screen.getByTestId('desk-market'), { target: { value: 'm-1' } });
    await act(async () => fireEvent.click(screen.getByTestId('desk-open')));
    fireEvent.change(screen.getByTestId('desk-price'), { target: { value: '0.45' } });
    fireEvent.click(screen.getByTestId('desk-hedge'));
    const [[hedge]] = placeHedge.mock.calls as unknown as [[{ displayPrice: number; readState: () => unknown }]];
    expect(hedge.displayPrice).toBe(0.45);
    expect(hedge.readState()).toEqual({ runnerData: RUNNER, marketData: market, marketDefinitions: market });

    fireEvent.click(screen.getByTestId('desk-back'));
    expect(placeBet.mock.calls[0]?.[0]).toMatchObject({ side: 'back', asTyped: true });
    fireEvent.click(screen.getByTestId('desk-several-hedges'));
    expect(updateSettings).toHaveBeenCalledWith('global.plantSeveralHedges', false);
  });
});
