import { describe, expect, it, vi } from 'vitest';
import { createCashOut, type CashOutBetService } from './cash-out';
import { createCloseLegs, type CloseRunner } from './close-legs';
import { fixtureCloseDeps, fixtureInventory } from './close-fixtures';
import type { RunnerInventory } from './inventory';

const T0 = 1_700_000_000_000;

const inventory = fixtureInventory;

const runner = (id: string, yes: string, no: string, inv: RunnerInventory): CloseRunner => ({
  selectionId: id,
  backRoute: { tokenId: yes, routeType: 'yes_token' },
  layRoute: { tokenId: no, routeType: 'no_token' },
  runnerInventory: inv,
  activeOrders: { unmatched: [] },
  best: { back: 0.5, lay: 0.52 },
});

function setup(exchange: Record<string, number> = {}) {
  const clock = { now: T0 };
  const closeLegs = createCloseLegs(fixtureCloseDeps(exchange, vi.fn()));
  const { executeCashOut } = createCashOut({ closeLegs, now: () => clock.now });
  const placeBet = vi.fn<CashOutBetService['placeBet']>(async () => ({ ok: true }));
  const cancelBet = vi.fn<CashOutBetService['cancelBet']>(async () => null);
  return { clock, executeCashOut, service: { placeBet, cancelBet }, placeBet, cancelBet };
}

const trade = (side = 'LAY', size = 10, price = 0.5) => ({ trade: { side, size, price } });

describe('cash-out', () => {
  it('places once per market while one is running', async () => {
    const h = setup();
    let release: (v: unknown) => void = () => undefined;
    h.placeBet.mockImplementationOnce(() => new Promise((r) => (release = r)));
    const market = { marketId: 'm', runners: [runner('a', 'y', 'n', inventory(10))] };
    const first = h.executeCashOut({ currentMarket: market, trades: { a: trade() }, betService: h.service });
    await vi.waitFor(() => expect(h.placeBet).toHaveBeenCalledTimes(1));
    h.clock.now += 29_000;
    expect(await h.executeCashOut({ currentMarket: market, trades: { a: trade() }, betService: h.service })).toBeNull();
    release({ ok: true });
    expect(await first).toEqual([{ status: 'fulfilled', value: { ok: true } }]);
    expect(h.placeBet.mock.calls[0]?.[0]).toMatchObject({
      tokenId: 'y',
      side: 'SELL',
      size: 10,
      orderType: 'GTC',
      autoCancelReservers: false,
    });
    await h.executeCashOut({ currentMarket: market, trades: { a: trade() }, betService: h.service });
    expect(h.placeBet).toHaveBeenCalledTimes(2);
  });

  it('merges legs on one token into the larger', async () => {
    const h = setup();
    const market = {
      marketId: 'm',
      runners: [runner('a', 'y', 'n', inventory(10)), runner('b', 'n', 'y', inventory(0, 12))],
    };
    await h.executeCashOut({ currentMarket: market, trades: { a: trade(), b: trade('BACK') }, betService: h.service });
    expect(h.placeBet.mock.calls.map(([o]) => [o.tokenId, o.size])).toEqual([['y', 12]]);
  });

  it.each([
    [
      'an unknown runner places its given close order',
      { x: { trade: { ...trade().trade, closeOrder: { own: true } } } },
      [{ own: true }],
    ],
    [
      'a runner without routes places the fallback',
      { r: trade('LAY', 7, 0.4) },
      [{ side: 'LAY', size: 7, price: 0.4, selectionId: 'r', marketId: 'm' }],
    ],
    ['a known runner the planner refused places nothing', { a: trade() }, []],
  ])('%s', async (_name, trades, placed) => {
    const h = setup({ y: 0 });
    const noRoutes: CloseRunner = { selectionId: 'r', runnerInventory: inventory(7) };
    const market = { marketId: 'm', runners: [runner('a', 'y', 'n', inventory(10)), noRoutes] };
    await h.executeCashOut({ currentMarket: market, trades, betService: h.service });
    expect(h.placeBet.mock.calls.map(([o]) => o)).toEqual(placed);
  });

  it('cancels unmatched bets first under the setting, and settles a rejected placement', async () => {
    const h = setup();
    h.placeBet.mockRejectedValueOnce(new Error('refused'));
    h.cancelBet.mockRejectedValueOnce(new Error('gone'));
    const market = {
      marketId: 'm',
      runners: [runner('a', 'y', 'n', inventory(10)), runner('b', 'y2', 'n2', inventory(6))],
    };
    const results = await h.executeCashOut({
      currentMarket: market,
      trades: { a: trade(), b: trade() },
      betService: h.service,
      settings: { global: { cancelUnmatchedOnTrade: true } },
      unMatchedBets: [{ betId: 'u1' }, { betId: 'u2' }],
    });
    expect(h.cancelBet.mock.calls).toEqual([[{ bets: [{ betId: 'u1' }, { betId: 'u2' }], marketId: 'm' }]]);
    expect(results?.map((r) => r.status)).toEqual(['rejected', 'fulfilled']);
    expect(h.placeBet.mock.calls[1]?.[0]).toMatchObject({ autoCancelReservers: true });
  });

  it('uses the definitions minimum, and runs nothing on a V2 market while V2 orders are off', async () => {
    const h = setup();
    const market = { marketId: 'm', minOrderSize: 1, runners: [runner('a', 'y', 'n', inventory(4))] };
    await h.executeCashOut({
      currentMarket: market,
      marketDefinitions: { minOrderSize: 5 },
      trades: { a: trade() },
      betService: h.service,
    });
    expect(h.placeBet).not.toHaveBeenCalled();
    const v2 = createCashOut({
      closeLegs: { planCloseLegs: () => [] },
      isV2Market: () => true,
      v2OrdersEnabled: () => false,
    });
    expect(
      await v2.executeCashOut({ currentMarket: market, trades: { a: trade() }, betService: h.service }),
    ).toBeNull();
  });
});
