import { describe, expect, it } from 'vitest';
import type { BetRecord } from './bet-record';
import type { HeldReading } from './exchange-balance-cache';
import { createRestSnapshot, type RestSnapshotDeps, type SnapshotMarket } from './rest-snapshot';
import { binaryMarket } from './test-support/binary-market';

const NOW = Date.parse('2026-03-01T12:00:00Z');

type Runner = NonNullable<SnapshotMarket['runners']>[number];
const binary = (runners: Partial<Runner>[] = []): SnapshotMarket =>
  binaryMarket({ marketId: 'm1', conditionId: 'c1', tickSize: 0.01, yes: 't0', no: 't1', runners });

function snapshotter(overrides: Partial<RestSnapshotDeps> = {}) {
  const appended: unknown[] = [];
  const feeRates: unknown[][] = [];
  const refreshes: unknown[][] = [];
  const held = new Map<string, HeldReading>();
  const rest = createRestSnapshot({
    now: () => NOW,
    appendRestTrade: (input) => void appended.push(input),
    storeMarketFeeRate: (...args) => void feeRates.push(args),
    held: {
      readHeldBalance: (token) => held.get(token) ?? { state: 'none', shares: null, freshFlat: false },
      requestHeldRefresh: (...args) => {
        refreshes.push(args);
        return true;
      },
    },
    ...overrides,
  });
  return { rest, appended, feeRates, refreshes, held };
}

const restOrder = (overrides: Record<string, unknown> = {}) => ({
  id: '0xo1',
  market: 'c1',
  asset_id: 't0',
  side: 'BUY',
  original_size: '10',
  size_matched: '0',
  price: '0.4',
  status: 'LIVE',
  ...overrides,
});

const restTrade = (overrides: Record<string, unknown> = {}) => ({
  id: 'tr-1',
  taker_order_id: '0xo1',
  market: 'c1',
  asset_id: 't0',
  side: 'BUY',
  size: '10',
  price: '0.4',
  status: 'MATCHED',
  match_time: '1772366000',
  trader_side: 'TAKER',
  fee_rate_bps: '100',
  ...overrides,
});

const changeOf = (line: Record<string, unknown> | null, runner: string) =>
  ((line?.snapshot as { orc: Record<string, unknown>[] }).orc ?? []).find((c) => c.id === runner) as
    Record<string, any> | undefined;

describe('projectRestTrade', () => {
  it.each([
    {
      name: 'maker order and hash',
      trade: { _userMakerOrderId: '0xm', transaction_hash: '0xh' },
      tradeId: 'c1:t0:0.400:10.0000:0xm:0xh',
      shadow: 'c1:t0:0.400:10.0000:0xm',
    },
    {
      name: 'taker order and trade id',
      trade: {},
      tradeId: 'c1:t0:0.400:10.0000:0xo1:tr-1',
      shadow: 'c1:t0:0.400:10.0000:0xo1',
    },
    {
      name: 'only an order',
      trade: { id: undefined },
      tradeId: 'c1:t0:0.400:10.0000:0xo1',
      shadow: 'c1:t0:0.400:10.0000:0xo1',
    },
    {
      name: 'only a hash',
      trade: { taker_order_id: undefined, transaction_hash: '0xh' },
      tradeId: '0xh',
      shadow: '0xh',
    },
    {
      name: 'neither',
      trade: { taker_order_id: undefined, id: undefined },
      tradeId: 'c1:t0:1772366000:0.400:10.0000:',
      shadow: 'c1:t0:1772366000:0.400:10.0000:',
    },
  ])('joins the ids for $name', ({ trade, tradeId, shadow }) => {
    const { rest } = snapshotter({ promote: () => false });
    const [record] = rest.projectRestTrade(restTrade(trade), binary());
    expect(record).toMatchObject({ orderId: tradeId, betId: tradeId, _shadowTradeId: shadow });
  });

  it('books the trade, its fee rate and its money', () => {
    const { rest, appended, feeRates } = snapshotter({ promote: () => false, takerCostRate: () => 0.02 });
    const [record] = rest.projectRestTrade(restTrade(), binary());
    expect(record).toMatchObject({
      selectionId: 't0',
      side: 'BACK',
      price: 0.4,
      size: 10,
      sizeRemaining: 0,
      status: 'EXECUTION_COMPLETE',
      _fullMatched: true,
      placedDate: new Date(1772366000 * 1000).toISOString(),
      displayStakeBase: 4,
      // fee 10 × 0.02 × 0.4 × 0.6 = 0.048 on 4.00 dollars
      displayStakeValue: 4.048,
      displayStakeFee: 0.052,
    });
    expect(feeRates).toEqual([['c1', 0.01]]);
    expect(appended).toEqual([
      expect.objectContaining({ feeRate: 0.05, tokenId: 't0', size: 10, rawPrice: 0.4, lifecycleStatus: 'matched' }),
    ]);
    const [failed] = rest.projectRestTrade(restTrade({ status: 'FAILED' }), binary());
    expect(failed?._lifecycleStatus).toBe('failed');
  });

  it('shows a trade without intent on both runners of a binary while promoting', () => {
    const { rest } = snapshotter();
    const records = rest.projectRestTrade(restTrade(), binary());
    expect(records.map((r) => [r.selectionId, r.side, r.price])).toEqual([
      ['t0', 'BACK', 0.4],
      ['t1', 'LAY', 0.6],
    ]);
    const withIntent = rest.projectRestTrade(
      restTrade({ _displayIntent: { displayRunnerId: 't0', displaySide: 'back', displayPrice: 0.4 } }),
      binary(),
    );
    expect(withIntent).toHaveLength(1);
  });

  it('skips a trade missing its token, size or price', () => {
    const { rest } = snapshotter();
    for (const gap of [{ asset_id: undefined }, { size: undefined }, { price: 'n/a' }, { size: '0' }]) {
      expect(rest.projectRestTrade(restTrade(gap), binary())).toEqual([]);
    }
  });

  it('keeps the last of a fill', () => {
    const { rest } = snapshotter();
    const a = { orderId: 'x', selectionId: 't0', size: 1 } as BetRecord;
    const b = { orderId: 'x', selectionId: 't0', size: 2 } as BetRecord;
    const c = { side: 'BACK', price: 0.4, size: 1, timestamp: 5 } as BetRecord;
    const d = { side: 'BACK', price: 0.4, size: 1, timestamp: 5, _source: 'later' } as BetRecord;
    expect(rest.dedupeTrades([a, c, b, d])).toEqual([b, d]);
  });
});

describe('projectOpenOrder', () => {
  it('shows an exchange order in money and, without intent, on every runner of its token', () => {
    const { rest } = snapshotter();
    const [back, lay] = rest.projectOpenOrder(restOrder({ side: 'SELL', size_matched: '4' }), binary());
    expect(back).toMatchObject({
      selectionId: 't0',
      side: 'LAY',
      price: 0.4,
      rawSize: 10,
      size: 4,
      sizeMatched: 1.6,
      rawSizeRemaining: 6,
      _isCloseOrder: true,
    });
    expect(lay).toMatchObject({ selectionId: 't1', side: 'BACK', price: 0.6, _isCloseOrder: true });
    const staked = rest.projectOpenOrder(restOrder({ displayStakeValue: 5 }), binary());
    expect(staked[0]).toMatchObject({ size: 5, sizeRemaining: 5, _source: 'rest-openbets' });
  });
});

describe('restPosition and the exchange veto', () => {
  const runner = binary().runners![0]!;
  it.each([
    {
      name: 'a held token without an average price',
      positions: [{ asset: 't0', size: 3 }],
      held: {},
      expected: null,
    },
    {
      name: 'shares the exchange confirms are gone',
      positions: [{ asset: 't0', size: 10, avgPrice: 0.4 }],
      held: { t0: { state: 'confirmed', shares: 0, freshFlat: true } },
      expected: { yesShares: 0, _source: 'rest_positions:promoted:exchange-vetoed', _exchangeVetoActive: true },
      // once from each runner: the other runner lays with the same token
      refresh: [
        ['t0', 'veto-keepwarm'],
        ['t0', 'veto-keepwarm'],
      ],
    },
    {
      name: 'shares the exchange has not counted',
      positions: [
        { asset: 't0', size: 10, avgPrice: 0.4 },
        { asset: 't1', size: 2, avgPrice: 0.5 },
      ],
      held: { t0: { state: 'unknown', shares: null, freshFlat: false } },
      expected: {
        yesShares: 10,
        noShares: 2,
        _exchangeUnconfirmedYes: true,
        _source: 'rest_positions:promoted:exchange-unconfirmed',
      },
    },
    {
      name: 'a flat position the exchange confirms',
      positions: [],
      held: { t1: { state: 'confirmed', shares: 0, freshFlat: true } },
      expected: { yesShares: 0, noShares: 0, _exchangeConfirmedFlatNo: true, _source: 'rest_positions:promoted' },
    },
  ])('$name', ({ positions, held, expected, refresh }) => {
    const s = snapshotter();
    for (const [token, reading] of Object.entries(held)) s.held.set(token, reading as HeldReading);
    const line = s.rest.buildOrderSnapshot({
      market: binary(),
      positions: positions.map((p) => ({ ...p, conditionId: 'c1' })),
      positionsOnly: false,
    });
    const position = changeOf(line, runner.selectionId as string)?._userPosition;
    if (expected === null) expect(position).toBeNull();
    else expect(position).toMatchObject(expected);
    if (refresh) expect(s.refreshes).toEqual(refresh);
  });
});

describe('buildOrderSnapshot', () => {
  const own = (ageMs: number, extra: Partial<BetRecord> = {}): BetRecord => ({
    betId: '0xown',
    side: 'BACK',
    price: 0.4,
    size: 4,
    rawSize: 10,
    rawSizeMatched: 0,
    rawSizeRemaining: 10,
    sizeRemaining: 4,
    placedDate: new Date(NOW - ageMs).toISOString(),
    tokenId: 't0',
    rawPrice: 0.4,
    ...extra,
  });
  const keptIds = (line: Record<string, unknown> | null) =>
    (changeOf(line, 't0')?.uo ?? []).map((o: { id: string }) => o.id);

  it('is the whole user line for the market', () => {
    const { rest } = snapshotter();
    const line = rest.buildOrderSnapshot({ market: binary(), openBets: [restOrder()], fullImage: true });
    expect(line).toMatchObject({
      _stream: 'ridivedaza',
      _channel: 'user',
      event_type: 'order_snapshot',
      market: 'c1',
      snapshot: { marketId: 'm1', conditionId: 'c1', fullImage: true },
    });
    expect(changeOf(line, 't0')?.uo).toEqual([
      expect.objectContaining({
        id: '0xo1',
        p: 0.4,
        s: 10,
        side: 'B',
        status: 'E',
        sm: 0,
        sr: 10,
        _lastSeenInRestAt: NOW,
      }),
    ]);
    expect(rest.buildOrderSnapshot({ market: { marketId: 'm1', runners: [] } })).toBeNull();
  });

  it('leaves out a REST order its trades already filled, and orders of other markets or missing fields', () => {
    const { rest } = snapshotter({ promote: () => false });
    const line = rest.buildOrderSnapshot({
      market: binary(),
      openBets: [
        restOrder(),
        restOrder({ id: '0xo2', market: 'c9' }),
        restOrder({ id: '', asset_id: 't0' }),
        restOrder({ id: '0xo3', price: undefined }),
      ],
      matchedTrades: [restTrade({ size: '9.995' })],
    });
    expect(keptIds(line)).toEqual([]);
    expect(changeOf(line, 't0')?.mb).toHaveLength(1);
  });

  it.each([
    { name: 'an unlisted order of 20 s', order: own(20_000), kept: true },
    { name: 'an unlisted order of 4 min', order: own(240_000), kept: true },
    {
      name: 'an order absent from REST for 5 min',
      order: own(400_000, { _lastSeenInRestAt: NOW - 300_000 }),
      kept: false,
    },
    { name: 'a synthetic order of 50 s', order: own(50_000, { _source: 'synthetic-order' }), kept: false },
    { name: 'a terminal order of 50 s', order: own(50_000, { status: 'EXECUTION_COMPLETE' }), kept: false },
    { name: 'an order of 50 s on an authoritative reset', order: own(50_000), reset: true, kept: false },
    { name: 'an order of 20 s on an authoritative reset', order: own(20_000), reset: true, kept: true },
    { name: 'a cancelled order', order: own(20_000), cancelled: true, kept: false },
  ])('keeps $name: $kept', ({ order, reset, cancelled, kept }) => {
    const { rest } = snapshotter({ wasCancelledRecently: () => cancelled === true });
    const line = rest.buildOrderSnapshot({
      market: binary([{ activeOrders: { unmatched: [order] } }]),
      authoritativeReset: reset === true,
      fullImage: reset === true,
    });
    expect(keptIds(line)).toEqual(kept ? ['0xown'] : []);
  });

  it('keeps the larger matched size of its own record when its fills account for it', () => {
    const { rest } = snapshotter({ promote: () => false });
    const mine = own(10_000, { betId: '0xo1', rawSizeMatched: 4 });
    const line = rest.buildOrderSnapshot({
      market: binary([{ activeOrders: { unmatched: [mine] } }]),
      openBets: [restOrder()],
      matchedTrades: [restTrade({ size: '4' })],
    });
    expect(changeOf(line, 't0')?.uo).toEqual([expect.objectContaining({ id: '0xo1', sm: 4, sr: 6 })]);
  });

  it('orders trades by match time and keeps the later of two equal fills', () => {
    const { rest } = snapshotter({ promote: () => false });
    const line = rest.buildOrderSnapshot({
      market: binary(),
      matchedTrades: [
        restTrade({ id: 'b', taker_order_id: '0xb', match_time: '1772366002' }),
        restTrade({ id: 'a', taker_order_id: '0xa', matchTimeNano: 1772366001e9 }),
      ],
    });
    expect(
      changeOf(line, 't0')?.mb.map((m: { takerOrderId?: string; _clobTradeId: string }) => m._clobTradeId),
    ).toEqual(['a', 'b']);
  });

  it('sends only positions in positions-only mode', () => {
    const { rest } = snapshotter();
    const line = rest.buildOrderSnapshot({
      market: binary(),
      openBets: [restOrder()],
      positions: [{ asset: 't0', size: 10, avgPrice: 0.4, conditionId: 'c1' }],
      positionsOnly: true,
    });
    expect((line?.snapshot as { orc: unknown[] }).orc).toEqual([
      {
        id: 't0',
        _displayOrderSnapshot: true,
        _userPosition: expect.objectContaining({ yesShares: 10, avgYesEntry: 0.4 }),
      },
      { id: 't1', _displayOrderSnapshot: true, _userPosition: expect.objectContaining({ noShares: 10 }) },
    ]);
  });
});
