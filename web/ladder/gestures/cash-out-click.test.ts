import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { StoreMarket, StoreRunner } from '../ladder-store';
import { createPnlClick, type ClosePlan, type HeldRead, type PnlClickDeps } from './cash-out-click';
import type { GestureBetService } from './ladder-clicks';

type Inventory = { yesShares?: number; noShares?: number; positionSide?: string };

function fixture({
  inventory = {} as Inventory,
  settings = {} as Record<string, unknown>,
  status = 'OPEN',
  plan = { placement: null, reason: 'no-shares' } as ClosePlan,
  held = { yes: { state: 'none' }, no: { state: 'none' } } as Record<string, HeldRead>,
  unmatched = [] as unknown[],
  service = {
    placeBet: vi.fn(async (_bet: Record<string, unknown>, _market?: unknown) => ({ orderId: 'o1' }) as unknown),
    cancelBet: vi.fn(async (_req: unknown) => [{ success: true }] as unknown),
    placeHedge: vi.fn(async (_req: unknown) => ({ orderId: 'h1' }) as unknown),
  },
} = {}) {
  const runner = {
    selectionId: 's1',
    backRoute: { tokenId: 'yes' },
    layRoute: { tokenId: 'no' },
    runnerInventory: inventory,
    activeOrders: { unmatched },
  } as unknown as StoreRunner;
  const market = { marketId: 'm1', status, runners: [runner] } as unknown as StoreMarket;
  const planClosePlacement = vi.fn((_args: Record<string, unknown>) => plan);
  const notices = { error: vi.fn(), info: vi.fn() };
  let bursts = 0;
  const deps: PnlClickDeps = {
    marketId: 'm1',
    selectionId: 's1',
    readMarket: () => market,
    readRunner: () => runner,
    definitions: () => ({ minOrderSize: 5 }),
    settings: () => settings,
    betService: () => service as unknown as GestureBetService,
    orderTick: () => 0.01,
    planClosePlacement,
    readHeldBalance: (token) => held[token],
    repaintBurst: () => void (bursts += 1),
    notices,
  };
  return { pnl: createPnlClick(deps), service, notices, planClosePlacement, runner, bursts: () => bursts };
}

const fresh = { state: 'confirmed', freshFlat: true };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('P&L column click without several hedges (cash out at the price)', () => {
  it.each([
    ['balances unknown to the exchange', { yes: { state: 'none' }, no: { state: 'none' } }],
    ['fresh flat confirmed reads', { yes: fresh, no: fresh }],
    ['one of each', { yes: { state: 'none' }, no: fresh }],
  ])('says nothing when nothing is held and %s', async (_name, held) => {
    const f = fixture({ held });
    await f.pnl.click(0.42);
    expect(f.notices.info).not.toHaveBeenCalled();
    expect(f.notices.error).not.toHaveBeenCalled();
    expect(f.service.placeBet).not.toHaveBeenCalled();
    expect(f.pnl.state.inProgress).toBe(false);
  });

  it('speaks when nothing is held but a balance read is stale or still holds shares', async () => {
    for (const read of [{ state: 'unknown' }, { state: 'confirmed', freshFlat: false }]) {
      const f = fixture({ held: { yes: fresh, no: read } });
      await f.pnl.click(0.42);
      expect(f.notices.error).toHaveBeenCalledWith('Shares not confirmed yet — try again');
    }
  });

  it.each([
    [
      'hedged, flatten forced',
      { yesShares: 10, noShares: 10 },
      {},
      'no-legs',
      'error',
      'No price to close this hedge — try again soon',
    ],
    [
      'hedged, flatten off',
      { yesShares: 10, noShares: 10 },
      { forceFlattenHedged: false },
      'par-pair-only',
      'info',
      'Fully hedged — nothing to cash out',
    ],
    ['under the minimum', { yesShares: 3 }, {}, 'no-legs', 'info', 'Under 5 shares — settles at resolution'],
    ['no shares', { yesShares: 20 }, {}, 'no-shares', 'error', 'Shares not confirmed yet — try again'],
    ['not a routed runner', { yesShares: 20 }, {}, 'not-ridivedaza-runner', 'error', "This runner can't be cashed out"],
    ['bad price', { yesShares: 20 }, {}, 'bad-price', 'error', 'No price at that row — pick a live price'],
    ['no legs', { yesShares: 20 }, {}, 'no-legs', 'error', "Couldn't cash out — try again"],
    ['pair only', { yesShares: 20 }, {}, 'par-pair-only', 'info', 'Fully hedged — nothing to cash out'],
    ['another reason', { yesShares: 20 }, {}, 'what', 'error', "Couldn't cash out — try again"],
  ] as const)('%s: notice "%s"', async (_name, inventory, global, reason, kind, text) => {
    const f = fixture({ inventory, settings: { global }, plan: { placement: null, reason } });
    await f.pnl.click(0.42);
    const other = kind === 'info' ? f.notices.error : f.notices.info;
    expect(f.notices[kind]).toHaveBeenCalledWith(text);
    expect(other).not.toHaveBeenCalled();
  });

  it('plans with the click settings and sells each leg through the cash-out placement at the row price', async () => {
    const f = fixture({
      inventory: { yesShares: 20, noShares: 8 },
      plan: {
        placement: {
          legs: [
            { displaySide: 'back', size: 20 },
            { displaySide: 'lay', size: 8 },
          ],
        },
        reason: 'ok',
      },
    });
    const done = f.pnl.click(0.4);
    expect(f.pnl.state.inProgress).toBe(true);
    expect(f.pnl.click(0.4)).toBeUndefined();
    await done;
    expect(f.planClosePlacement.mock.calls[0]![0]).toMatchObject({
      marketId: 'm1',
      selectionId: 's1',
      displayPrice: 0.4,
      minOrderSize: 5,
      forceFlatten: true,
      proposeAtClick: true,
      netReservation: true,
      useRestAuthority: true,
      ignoreSellOrderIds: [],
    });
    const placed = f.service.placeBet.mock.calls.map((c: unknown[]) => c[0] as Record<string, number | string>);
    expect(placed.map((p) => [p.side, p.price, Number(p.size).toFixed(2), p._cashout])).toEqual([
      ['lay', 0.4, '8.00', true],
      ['back', 0.4, '4.80', true],
    ]);
    expect(f.service.placeBet.mock.calls[0]![1]).toMatchObject({
      marketId: 'm1',
      minOrderSize: 5,
      confirmBetModal: false,
    });
    expect(f.service.cancelBet).not.toHaveBeenCalled();
    expect(f.bursts()).toBe(1);
    expect(f.pnl.state.inProgress).toBe(false);
  });

  it('cancels the resting orders first when trading cancels them, and plans around their ids', async () => {
    const resting = [{ orderId: 'r1', side: 'LAY', price: 0.6 }];
    const f = fixture({
      inventory: { yesShares: 20 },
      settings: { global: { cancelUnmatchedOnTrade: true } },
      unmatched: resting,
      plan: { placement: { legs: [{ displaySide: 'back', size: 20 }] }, reason: 'ok' },
    });
    f.service.cancelBet.mockRejectedValueOnce(new Error('down'));
    await f.pnl.click(0.5);
    expect(f.service.cancelBet).toHaveBeenCalledWith({ bets: resting, marketId: 'm1' });
    expect(f.planClosePlacement.mock.calls[0]![0].ignoreSellOrderIds).toEqual(['r1']);
    expect(f.service.placeBet.mock.calls[0]![0]).toMatchObject({ autoCancelReservers: true, holdFullSellSize: true });
  });

  it('leaves no busy flag after a failing placement or planner, and says so when building fails', async () => {
    const rejecting = fixture({
      inventory: { yesShares: 20 },
      plan: { placement: { legs: [{ displaySide: 'back', size: 20 }] }, reason: 'ok' },
    });
    rejecting.service.placeBet.mockRejectedValueOnce(new Error('refused'));
    await rejecting.pnl.click(0.5);
    expect(rejecting.pnl.state.inProgress).toBe(false);

    const throwing = fixture({ inventory: { yesShares: 20 } });
    throwing.planClosePlacement.mockImplementationOnce(() => {
      throw new Error('bad runner');
    });
    await throwing.pnl.click(0.5);
    expect(throwing.notices.error).toHaveBeenCalledWith("Couldn't cash out — try again");
    expect(throwing.pnl.state.inProgress).toBe(false);
    expect(throwing.pnl.click(0.5)).toBeDefined();
  });

  it.each([
    ['closed', 'CLOSED', {}],
    ['suspended', 'SUSPENDED', {}],
  ])('does nothing on a %s market', async (_name, status, marketGlobal) => {
    const f = fixture({ status, inventory: { yesShares: 20 }, settings: { marketGlobal } });
    await f.pnl.click(0.5);
    expect(f.planClosePlacement).not.toHaveBeenCalled();
  });
});

describe('P&L column click with several hedges planted', () => {
  it('hands the row price and a live read of the state to the hedge flow, and clears busy after a failure', async () => {
    const f = fixture({ settings: { global: { plantSeveralHedges: true } } });
    f.service.placeHedge.mockRejectedValueOnce(new Error('nope'));
    const done = f.pnl.click(0.37);
    expect(f.pnl.state.inProgress).toBe(true);
    await done;
    expect(f.pnl.state.inProgress).toBe(false);
    expect(f.service.placeBet).not.toHaveBeenCalled();
    expect(f.planClosePlacement).not.toHaveBeenCalled();
    const input = f.service.placeHedge.mock.calls[0]![0] as {
      displayPrice: number;
      readState: () => Record<string, unknown>;
    };
    expect(input.displayPrice).toBe(0.37);
    const read = input.readState();
    expect(read.runnerData).toMatchObject({ selectionId: 's1', tickSize: 0.01 });
    expect(read.marketData).toMatchObject({ marketId: 'm1' });
    expect(read.marketDefinitions).toEqual({ minOrderSize: 5 });
    expect(f.bursts()).toBe(1);
  });
});
