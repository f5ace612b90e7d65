import { describe, expect, it, vi } from 'vitest';

import { createCommittedSells } from '../bets/committed-sells';
import type { HeldReading } from '../bets/exchange-balance-cache';
import { createPendingSellRegistry } from '../bets/pending-sells';
import {
  createHedgePlanner,
  hedgePairKey,
  markAsTyped,
  newestFirst,
  plantSeveralHedges,
  reconcileHedgeOrders,
  type FlattenPlan,
  type HedgeRunner,
  type OrderSummary,
} from './hedge-planner';

const YES = '1001';
const NO = '1002';

function runner(yes: number, no: number, extra: Partial<HedgeRunner> = {}): HedgeRunner {
  return {
    selectionId: YES,
    tickSize: 0.01,
    backRoute: { tokenId: YES, routeType: 'yes_token' },
    layRoute: { tokenId: NO, routeType: 'no_token' },
    runnerInventory: { yesShares: yes, noShares: no, canCashout: true } as never,
    ...extra,
  };
}
const resting = (orderId: string, side: 'BUY' | 'SELL', tokenId: string, fields: Record<string, unknown>) =>
  ({ orderId, side, tokenId, price: 0.5, placedDate: 1_700_000_000, ...fields }) as never;
const withOrders = (r: HedgeRunner, unmatched: unknown[]): HedgeRunner => ({
  ...r,
  activeOrders: { unmatched: unmatched as never },
});

function planner({ held = {}, cancelled = [] }: { held?: Record<string, HeldReading>; cancelled?: string[] } = {}) {
  const requestHeldRefresh = vi.fn();
  const isCancelled = (id: string) => cancelled.includes(id);
  const committed = createCommittedSells({ pendingSells: createPendingSellRegistry(), isOwnCancelled: isCancelled });
  const made = createHedgePlanner({
    readHeldBalance: (token) => held[token] ?? { state: 'none', shares: null, freshFlat: false },
    requestHeldRefresh,
    overlayShares: () => 0,
    committedSells: (input) => committed.committedSells(input),
    isCancelled,
  });
  return { ...made, requestHeldRefresh };
}

const flatten = (r: HedgeRunner, displayPrice: unknown = 0.4, more: Record<string, unknown> = {}) =>
  planner().planFlatten({ marketId: 'm-1', runnerData: r, marketRunners: [r], displayPrice, minOrderSize: 5, ...more });

describe('the flatten plan', () => {
  it('sells the 10 free yes shares of 12 yes / 2 no at the clicked 0.40, on the back side', () => {
    const plan = flatten(runner(12, 2)) as FlattenPlan;
    expect(plan).toMatchObject({ kind: 'sell', net: 10, free: 10, sellTokenId: YES, buyTokenId: NO, minimum: 5 });
    expect(plan.instructions).toMatchObject({
      tokenId: YES,
      side: 'SELL',
      price: 0.4,
      size: 10,
      orderType: 'GTC',
      _isCloseOrder: true,
      displayIntent: { displaySide: 'back', displayPrice: 0.4, displayRunnerId: YES },
    });
  });

  it('with 8 of them committed to a resting sell, buys 10 no at 0.60 for 6.00 on the lay side: both outcomes pay 12', () => {
    const r = withOrders(runner(12, 2), [resting('s-1', 'SELL', YES, { sizeRemaining: 8 })]);
    const plan = flatten(r) as FlattenPlan;
    expect(plan).toMatchObject({ kind: 'buy', net: 10, free: 2 });
    expect(plan.instructions).toMatchObject({
      tokenId: NO,
      side: 'BUY',
      price: 0.6,
      size: 10,
      displayIntent: { displaySide: 'lay', displayPrice: 0.4, displayStakeValue: 6 },
    });
    expect(12).toBe(2 + plan.instructions.size);
    expect(plan.toConfirm).toEqual([
      expect.objectContaining({ orderId: 's-1', side: 'SELL', remaining: 8, listed: true }),
    ]);
  });

  it('holding no in excess sells no, or buys yes with the display on the back side', () => {
    expect((flatten(runner(1, 9)) as FlattenPlan).instructions).toMatchObject({
      tokenId: NO,
      side: 'SELL',
      price: 0.6,
      size: 8,
    });
    const r = withOrders(runner(1, 9), [resting('s-1', 'SELL', NO, { size: 7 })]);
    expect((flatten(r) as FlattenPlan).instructions).toMatchObject({
      tokenId: YES,
      side: 'BUY',
      price: 0.4,
      size: 8,
      displayIntent: { displaySide: 'back', displayStakeValue: 3.2 },
    });
  });

  it.each([
    ['3 yes / 3 no', runner(3, 3), 0.4, 'pair-only'],
    ['3 yes, minimum 5', runner(3, 0), 0.4, 'dust'],
    ['0.0005 yes', runner(0.0005, 0), 0.4, 'no-position'],
    ['NaN shares', runner(Number.NaN, Number.NaN), 0.4, 'no-position'],
    [
      '12 / 2 not confirmed',
      { ...runner(12, 2), runnerInventory: { yesShares: 12, noShares: 2 } as never },
      0.4,
      'no-position',
    ],
    ['a price between rows', runner(12, 2), 0.405, 'bad-price'],
    ['a price of 0', runner(12, 2), 0, 'bad-price'],
    ['a price of 1', runner(12, 2), 1, 'bad-price'],
    ['a price that is no number', runner(12, 2), 'x', 'bad-price'],
    ['a runner without a lay route', { ...runner(12, 2), layRoute: null }, 0.4, 'not-tradable'],
  ])('%s is refused as %s', (_name, r, price, refused) => {
    expect(flatten(r as HedgeRunner, price)).toEqual({ refused, minimum: 5 });
  });

  it('refuses without a runner, and takes 5 as the minimum when the market gives none', () => {
    expect(planner().planFlatten({ displayPrice: 0.4 })).toEqual({ refused: 'not-tradable', minimum: 5 });
    expect(flatten(runner(3, 0), 0.4, { minOrderSize: 0 })).toEqual({ refused: 'dust', minimum: 5 });
    expect(flatten(runner(12, 2), 0.4, { minOrderSize: 15 })).toEqual({ refused: 'pair-only', minimum: 15 });
  });

  it('lists resting buys of the buy token once across the market, skipping cancelled ones, and merges the recent hedges', () => {
    const other: HedgeRunner = { selectionId: '2001', activeOrders: { unmatched: [] } };
    const r = withOrders(runner(12, 2), [
      resting('s-1', 'SELL', YES, { rawSizeRemaining: 9, sizeRemaining: 1 }),
      resting('b-1', 'BUY', NO, { rawSizeRemaining: 3, size: 50 }),
      resting('b-1', 'BUY', NO, { rawSizeRemaining: 3 }),
      resting('b-2', 'BUY', NO, { size: 4, _lifecycleState: 'live' }),
      resting('b-3', 'BUY', YES, { size: 4 }),
      resting('b-4', 'BUY', NO, { size: 0 }),
    ]);
    other.activeOrders = { unmatched: [resting('b-5', 'BUY', NO, { _rawTokenId: NO, rawSide: 'BUY', size: 2 })] };
    const plan = planner({ cancelled: ['b-2'] }).planFlatten({
      marketId: 'm-1',
      runnerData: r,
      marketRunners: [r, other, r],
      displayPrice: 0.4,
      minOrderSize: 5,
      recentOrders: [
        { orderId: 'b-1', side: 'BUY', tokenId: NO, rawPrice: 0.6, remaining: 3, netAtPlacement: 13, placedAt: 1 },
        {
          orderId: 'h-9',
          side: 'BUY',
          tokenId: NO,
          rawPrice: 0.6,
          remaining: 6,
          netAtPlacement: 6,
          signedAtPlacement: 6,
          placedAt: 2,
        },
      ],
    }) as FlattenPlan;
    expect(plan.kind).toBe('buy');
    expect(plan.toConfirm.map((o) => [o.orderId, o.side, o.remaining, o.listed, o.netAtPlacement])).toEqual([
      ['s-1', 'SELL', 9, true, undefined],
      ['b-1', 'BUY', 3, true, 13],
      ['b-5', 'BUY', 2, true, undefined],
      ['h-9', 'BUY', 6, false, 6],
    ]);
    expect(plan.toConfirm.at(-1)).toMatchObject({ placedDate: 2, signedAtPlacement: 6 });
  });
});

describe('the position read', () => {
  const fresh = (shares: number): HeldReading => ({
    state: 'confirmed',
    shares: shares as never,
    freshFlat: shares <= 0.01,
  });

  it('clamps an inventory of 10 yes to a fresh exchange 0 and asks for one "contradiction" refresh', () => {
    const p = planner({ held: { [YES]: fresh(0) } });
    expect(p.readHedgePosition(runner(10, 0))).toMatchObject({ yes: 0, no: 0, net: 0 });
    expect(p.requestHeldRefresh.mock.calls).toEqual([[YES, 'contradiction']]);
  });

  it.each([
    ['a lower confirmed count', fresh(4), 4, 0],
    [
      'a remembered flat',
      { state: 'unknown', shares: null, freshFlat: false, rememberedFlat: true } as HeldReading,
      10,
      0,
    ],
    [
      'a confirmed remembered flat',
      { state: 'confirmed', shares: 0, freshFlat: false, rememberedFlat: true } as HeldReading,
      10,
      0,
    ],
    ['an unknown balance', { state: 'unknown', shares: null, freshFlat: false } as HeldReading, 10, 0],
  ])('with %s holds %s and asks no refresh', (_name, reading, yes, refreshes) => {
    const p = planner({ held: { [YES]: reading } });
    expect(p.readHedgePosition(runner(10, 0)).yes).toBe(yes);
    expect(p.requestHeldRefresh).toHaveBeenCalledTimes(refreshes);
  });

  it('signs the net by the token that sorts first, and floors it to 4 places', () => {
    expect(planner().readHedgePosition(runner(12.123456, 2))).toMatchObject({ net: 10.1234, holdsYes: true });
    expect(planner().readHedgePosition(runner(12, 2)).signed).toBe(10);
    const swapped = { ...runner(12, 2), backRoute: { tokenId: '2001', routeType: 'yes_token' } };
    expect(planner().readHedgePosition(swapped).signed).toBe(-10);
  });
});

describe('the typed stake of a hedge', () => {
  const stake = (side: string, displayStakeValue: number, rawStakeValue: number, r = runner(12, 2)) =>
    planner().hedgeStakeValue({
      runnerData: r,
      displaySide: side,
      displayPrice: 0.4,
      displayStakeValue,
      rawStakeValue,
    });

  it.each([
    ['a lay against 12 yes: $4 of yes is 10 shares, worth 6.00 of no', 'lay', 7, 4, 6],
    ['the value more than a cent above the display stake keeps the stake', 'lay', 5, 4, 5],
    ['a back does not hedge yes', 'back', 7, 4, 7],
    ['no raw stake', 'lay', 7, 0, 7],
    ['no side', 'up', 7, 4, 7],
  ])('%s', (_name, side, display, raw, expected) => {
    expect(stake(side, display, raw)).toBeCloseTo(expected, 9);
  });

  it('keeps the stake on a flat runner or one without tokens', () => {
    expect(stake('lay', 7, 4, runner(2, 2))).toBe(7);
    expect(stake('lay', 7, 4, { ...runner(12, 2), backRoute: null })).toBe(7);
  });
});

describe('re-read verdicts of earlier hedges', () => {
  const hedge = (over: Partial<OrderSummary> = {}): OrderSummary => ({
    orderId: 'h-1',
    side: 'BUY',
    tokenId: NO,
    rawPrice: 0.6,
    remaining: 10,
    listed: true,
    ...over,
  });
  const cancelledWith4 = { status: 'CANCELED', original_size: '10', size_matched: '4' };

  it.each([
    [
      'cancelled with 4 matched while the net is still 10: 4 unseen',
      hedge({ netAtPlacement: 10 }),
      cancelledWith4,
      10,
      [4],
    ],
    ['the same once the net fell to 6: seen', hedge({ netAtPlacement: 10 }), cancelledWith4, 6, []],
    [
      'live with 6 of 10 left, placed at net 10, net still 10',
      hedge({ netAtPlacement: 10 }),
      { status: 'LIVE', original_size: '10', size_matched: '4' },
      10,
      [4],
    ],
    [
      'live and untouched',
      hedge({ netAtPlacement: 10 }),
      { status: 'LIVE', original_size: '10', size_matched: '0' },
      10,
      [],
    ],
    [
      'not listed, filled 10: all 10 unseen',
      hedge({ listed: false }),
      { status: 'MATCHED', original_size: '10', size_matched: '10' },
      10,
      [10],
    ],
    ['a fill under the tolerance', hedge(), { status: 'CANCELED', original_size: '10', size_matched: '0.01' }, 10, []],
  ])('%s', (_name, order, answer, currentNet, unseen) => {
    const verdicts = reconcileHedgeOrders({ orders: [order], answers: [answer], currentNet });
    expect(verdicts.unseenFills.map((f) => f.shares)).toEqual(unseen.map((s) => expect.closeTo(s, 9)));
  });

  it('sorts answers into unknown, cancelled and gone; a filled order or a 404 leaves a gone fill', () => {
    const orders = [hedge({ orderId: 'a' }), hedge({ orderId: 'b' }), hedge({ orderId: 'c' }), hedge({ orderId: 'd' })];
    const answers = [
      undefined,
      cancelledWith4,
      { status: 'MATCHED', original_size: '10', size_matched: '10' },
      { error: 'order not found', status: 404 },
    ];
    const v = reconcileHedgeOrders({ orders, answers, currentNet: 10 });
    expect(v.unknown).toBe(true);
    expect(v.cancelled.map((o) => o.orderId)).toEqual(['b']);
    expect(v.gone.map((o) => o.orderId)).toEqual(['c', 'd']);
    expect(v.unseenFills.map((f) => [f.orderId, f.shares, f.gone])).toEqual([
      ['b', 4, false],
      ['c', 10, true],
      ['d', 10, true],
    ]);
  });

  it('counts a fill as seen when the signed position moved its way by the filled amount', () => {
    // A BUY of the token that sorts second lowers the signed position.
    const order = hedge({ signedAtPlacement: 10, netAtPlacement: 10 });
    const answer = { status: 'MATCHED', original_size: '10', size_matched: '10' };
    const judge = (currentSigned: number) =>
      reconcileHedgeOrders({ orders: [order], answers: [answer], currentNet: 10, currentSigned, firstTokenId: YES })
        .unseenFills.length;
    expect(judge(0)).toBe(0);
    expect(judge(10)).toBe(1);
    expect(judge(20)).toBe(1);
  });
});

describe('pair keys and the several-hedges switch', () => {
  it('keys a pair by its token ids, the smaller text first; none without both', () => {
    expect(hedgePairKey(runner(0, 0))).toBe('1001|1002');
    expect(hedgePairKey({ backRoute: { tokenId: '9' }, layRoute: { tokenId: '10' } })).toBe('10|9');
    expect(hedgePairKey({ backRoute: { tokenId: '9' }, layRoute: {} })).toBeNull();
    expect(hedgePairKey(null)).toBeNull();
  });

  it.each([
    [true, true],
    ['true', false],
    [1, false],
    [undefined, false],
  ])('global.plantSeveralHedges %s → typed %s', (value, typed) => {
    const settings = { global: { plantSeveralHedges: value } };
    expect(plantSeveralHedges(settings)).toBe(typed);
    const marked = markAsTyped({ side: 'back' }, settings);
    expect(marked).toEqual(typed ? { side: 'back', asTyped: true } : { side: 'back' });
  });
});

describe('which hedge orders are confirmed first', () => {
  it.each([
    ['the same exchange second', 0],
    ["a placement line's time on the older and the exchange's whole second on the newest", 700],
  ])('between two sells with %s, the one the user placed last comes first', (_case, olderLead) => {
    const second = 1_700_000_000_000;
    const placedAt: Record<string, number> = { older: second + 100, newest: second + 900 };
    const committed = createCommittedSells({
      pendingSells: createPendingSellRegistry(),
      placedAtOf: (id) => placedAt[id],
    });
    const made = createHedgePlanner({
      readHeldBalance: () => ({ state: 'none', shares: null, freshFlat: false }),
      requestHeldRefresh: () => undefined,
      overlayShares: () => 0,
      committedSells: (input) => committed.committedSells(input),
      isCancelled: () => false,
    });
    // Listed oldest first; 20 of 30 yes committed leaves a buy of the other side.
    const r = withOrders(runner(30, 0), [
      resting('older', 'SELL', YES, { sizeRemaining: 10, placedDate: second + olderLead }),
      resting('newest', 'SELL', YES, { sizeRemaining: 10, placedDate: second }),
    ]);
    const plan = made.planFlatten({
      marketId: 'm-1',
      runnerData: r,
      marketRunners: [r],
      displayPrice: 0.4,
      minOrderSize: 5,
    });
    expect(newestFirst((plan as FlattenPlan).toConfirm).map((o) => o.orderId)).toEqual(['newest', 'older']);
  });
});
