import { describe, expect, it } from 'vitest';
import { createSeenFills } from '../../bets/fill-keys';
import type { BetRecord } from '../../bets/bet-record';
import { makeBetMerge, type BetMergeDeps } from './betMerge';
import type { ActiveOrders } from './makeRunnerReducer';
import { binaryRunner, deepFreeze, market, reducer } from './test-kit';

const NOW = Date.UTC(2026, 11, 16, 12);
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

const order = (id: string, fields: Record<string, unknown> = {}): BetRecord => ({
  betId: id,
  orderId: id,
  side: 'BACK',
  price: 0.5,
  size: 10,
  sizeMatched: 0,
  sizeRemaining: 10,
  status: 'EXECUTABLE',
  placedDate: ago(5),
  ...fields,
});
const fill = (id: string, fields: Record<string, unknown> = {}): BetRecord => ({
  betId: id,
  side: 'BACK',
  price: 0.5,
  size: 2,
  sizeMatched: 2,
  status: 'EXECUTION_COMPLETE',
  _fullMatched: true,
  placedDate: ago(5),
  ...fields,
});
/** A change's fill entry as the user channel sends it. */
const fillEntry = (fields: Record<string, unknown>) => ({ price: 0.5, size: 2, ...fields });

function orders(all: BetRecord[]): ActiveOrders {
  return deepFreeze({
    all,
    matched: all.filter((bet) => bet._fullMatched),
    unmatched: all.filter((bet) => !bet._fullMatched),
    pending: [],
  });
}

function merge(old: BetRecord[], change: Record<string, unknown>, deps: Partial<BetMergeDeps> = {}) {
  const step = makeBetMerge({ now: () => NOW, ...deps });
  return step({
    runner: deepFreeze({ ...binaryRunner, activeOrders: orders(old) }),
    change: deepFreeze(change),
    market: null,
    atCreate: false,
    gridPrice: (price) => Math.round(price * 100) / 100,
  });
}

const ids = (list: readonly unknown[]) => list.map((bet) => (bet as BetRecord).betId ?? (bet as BetRecord).orderId);

describe('a full snapshot', () => {
  it('keeps the stream fills and the recent orders it lacks, in front of its own bets', () => {
    const next = merge(
      [
        fill('ws1', { _source: 'ws-trade', _lifecycleStatus: 'matched' }),
        fill('ws2', { _source: 'ws-trade', _lifecycleStatus: 'failed' }),
        fill('rest-old'),
        order('ten', { placedDate: ago(10) }),
        order('sixty', { placedDate: ago(60) }),
        order('gone', { placedDate: ago(10), status: 'EXECUTION_COMPLETE' }),
      ],
      { fullImage: true, uo: [{ id: 'snap', p: 0.5, s: 4, sr: 4, side: 'B', status: 'E', pd: ago(100) }] },
    );
    expect(ids(next.all)).toEqual(['ws1', 'ten', 'snap']);
    expect(ids(next.matched)).toEqual(['ws1']);
    expect(ids(next.unmatched)).toEqual(['ten', 'snap']);
  });

  it('keeps the later of two copies in the earlier place and a higher lifecycle state of the old order', () => {
    const next = merge(
      [order('o1', { _lifecycleState: 'pending-cancel', _source: 'synthetic-order', placedDate: ago(100) })],
      {
        fullImage: true,
        uo: [
          { id: 'o1', p: 0.5, s: 10, sr: 10, side: 'B', status: 'E', _lifecycleState: 'live', _source: 'rest' },
          { id: 'o2', p: 0.4, s: 3, sr: 3, side: 'B', status: 'E' },
          { id: 'o1', p: 0.5, s: 10, sr: 7, side: 'B', status: 'E', _lifecycleState: 'live', _source: 'rest' },
        ],
        mb: [fillEntry({ orderId: 'k1', size: 1 }), fillEntry({ orderId: 'k1', size: 3 })],
      },
    );
    expect(next.all.map((bet) => [ids([bet])[0], (bet as BetRecord).sizeRemaining ?? (bet as BetRecord).size])).toEqual(
      [
        ['o1', 7],
        ['o2', 3],
        ['k1', 3],
      ],
    );
    expect(next.unmatched[0]).toMatchObject({ _lifecycleState: 'pending-cancel', _source: 'synthetic-order' });
  });

  it('drops stream fills of a refused taker order unless a REST trade of that order is present', () => {
    const stream = (taker: string) =>
      fill(`ws-${taker}`, { _source: 'ws-trade', takerOrderId: taker, size: 1, sizeMatched: 1 });
    const next = merge(
      [stream('t1'), stream('t2')],
      { fullImage: true, mb: [fillEntry({ orderId: 'r2', takerOrderId: 't2', _source: 'clob-trades' })] },
      { rejectedTakers: () => new Set(['t1', 't2']) },
    );
    expect(next.matched.map((bet) => (bet as BetRecord).takerOrderId)).toEqual(['t2', 't2']);
  });
});

describe('bet by bet', () => {
  it.each([
    ['an order with dust left goes', order('o1', { sizeRemaining: 0.0005 }), { sizeMatched: 1 }, null],
    ['an order its fills complete goes', order('o1', { size: 2.005 }), { size: 2 }, null],
    ['a resting order keeps its own numbers', order('o1'), { size: 2 }, { sizeMatched: 0, sizeRemaining: 10 }],
    [
      'a placed order takes its numbers from its fills',
      order('o1', { _source: 'synthetic-order' }),
      { size: 2 },
      { sizeMatched: 2, sizeRemaining: 8 },
    ],
  ])('a fill of its order: %s', (_what, resting, fillFields, expected) => {
    const next = merge([resting], { mb: [fillEntry({ takerOrderId: 'o1', size: 1, ...fillFields })] });
    const left = next.all.find((bet) => (bet as BetRecord).betId === 'o1');
    if (expected === null) expect(left).toBeUndefined();
    else expect(left).toMatchObject(expected);
    expect(next.matched).toHaveLength(1);
  });

  it('replaces a fill by its order id, removes one whose matched size is 0, and appends an unknown one', () => {
    const next = merge([fill('k1', { orderId: 'k1', size: 1, sizeMatched: 1 }), fill('k2', { orderId: 'k2' })], {
      mb: [fillEntry({ orderId: 'k1', size: 3 }), fillEntry({ orderId: 'k2', size: 0 }), fillEntry({ orderId: 'k3' })],
    });
    expect(next.matched.map((bet) => [(bet as BetRecord).orderId, (bet as BetRecord).sizeMatched])).toEqual([
      ['k1', 3],
      ['k3', 2],
    ]);
  });

  it('replaces an order keeping a higher lifecycle state and its queue estimate, and removes one with nothing left', () => {
    const next = merge(
      [
        order('o1', { _lifecycleState: 'pending-place', _source: 'synthetic-order', _internalToMatch: 40 }),
        order('o2'),
      ],
      {
        uo: [
          { id: 'o1', p: 0.5, s: 10, sr: 6, sm: 4, side: 'B', status: 'E', _lifecycleState: 'live', _source: 'ws' },
          { id: 'o2', p: 0.5, s: 10, sr: 0, side: 'B', status: 'EC' },
        ],
      },
    );
    expect(next.all).toHaveLength(1);
    expect(next.unmatched[0]).toMatchObject({
      betId: 'o1',
      sizeRemaining: 6,
      _lifecycleState: 'pending-place',
      _source: 'synthetic-order',
      _internalToMatch: 40,
    });
  });
});

describe('intents and the split', () => {
  const intents: Record<string, Record<string, unknown>> = {
    t1: { displayRunnerId: 'yes', displaySide: 'back', displayPrice: 0.503 },
    o2: { displayRunnerId: 'other', displaySide: 'back' },
  };
  const lookupDisplayIntent = (ref: string) => intents[ref] ?? null;

  it('overlays the stored intent and puts the price on the order grid', () => {
    const next = merge(
      [],
      { mb: [fillEntry({ takerOrderId: 't1', orderId: 'f1', price: 0.52 })] },
      { lookupDisplayIntent },
    );
    expect(next.matched[0]).toMatchObject({
      runnerName: 'Sinner',
      selectionId: 'yes',
      price: 0.5,
      _displayPrice: 0.5,
      rawPrice: 0.52,
      _displayIntent: { displayRunnerId: 'yes', displaySide: 'back', displayPrice: 0.5 },
    });
  });

  it('leaves a close order its own intent', () => {
    const own = { displayRunnerId: 'yes', displaySide: 'lay', _isCloseOrder: true };
    const next = merge(
      [],
      { mb: [fillEntry({ takerOrderId: 't1', orderId: 'f1', rawSide: 'SELL', _displayIntent: own })] },
      { lookupDisplayIntent },
    );
    expect((next.matched[0] as BetRecord)._displayIntent).toEqual({ ...own, displayPrice: 0.5 });
  });

  it('keeps out of the unmatched bets an order of another runner and a confirmed cancelled one', () => {
    const next = merge(
      [order('o1'), order('o2'), order('o3')],
      {},
      {
        lookupDisplayIntent,
        isOrderConfirmedCancelled: (id) => id === 'o3',
      },
    );
    expect(ids(next.unmatched)).toEqual(['o1']);
    expect(ids(next.all)).toEqual(['o1', 'o2', 'o3']);
  });

  it('drops a provisional fill its confirmed record replaced and a fill without a placement date', () => {
    const next = merge(
      [
        fill('p1', { tradeId: 'sh1', _shadowTradeId: 'sh1' }),
        fill('c1', { tradeId: 'real1', _shadowTradeId: 'sh1', _fillTxHash: '0xab' }),
        fill('nodate', { placedDate: undefined }),
      ],
      {},
    );
    expect(ids(next.matched)).toEqual(['c1']);
  });
});

describe('identity', () => {
  it('gives back the same orders when a change leaves the merged bets as they were', () => {
    const lookupDisplayIntent = (ref: string) =>
      ref === 't1' ? { displayRunnerId: 'yes', displayPrice: 0.503 } : null;
    const step = makeBetMerge({ now: () => NOW, lookupDisplayIntent });
    const gridPrice = (price: number) => Math.round(price * 100) / 100;
    const run = (old: ActiveOrders, change: Record<string, unknown>) =>
      step({
        runner: deepFreeze({ ...binaryRunner, activeOrders: old }),
        change: deepFreeze(change),
        market: null,
        atCreate: false,
        gridPrice,
      });
    const first = run(orders([order('o1')]), { mb: [fillEntry({ takerOrderId: 't1', orderId: 'f1' })] });
    const second = run(first, { uo: [] });
    expect(second).toBe(first);
    const third = run(first, { mb: [fillEntry({ takerOrderId: 't9', orderId: 'f9' })] });
    expect(third.all[0]).toBe(first.all[0]);
    expect(third.all[1]).toBe(first.all[1]);
  });
});

describe('through the runner reducer', () => {
  const r = () => reducer({ bets: makeBetMerge({ now: () => NOW }), seenFills: createSeenFills() });

  it('merges the bets of a created runner as a full image and removes an order with dust left on its fill', () => {
    const reducerInstance = r();
    const created = reducerInstance.create(
      deepFreeze({
        ...binaryRunner,
        uo: [{ id: 'o1', p: 0.5, s: 10, sr: 0.0005, sm: 9.9995, side: 'B', status: 'E', pd: ago(1) }],
      }),
      market(),
    );
    expect(ids(created?.updated.activeOrders.all ?? [])).toEqual(['o1']);
    expect(created?.updated.activeOrders.unmatched).toEqual([]);
    const next = reducerInstance.update(
      created?.updated,
      deepFreeze({ id: 'yes', mb: [fillEntry({ takerOrderId: 'o1', size: 1 })] }),
      market(),
    );
    expect(next.updated.activeOrders.all.map((bet) => (bet as BetRecord).takerOrderId)).toEqual(['o1']);
  });

  it('keeps the first matched order of a runner once', () => {
    const reducerInstance = r();
    const created = reducerInstance.create(
      deepFreeze({
        ...binaryRunner,
        orders: [
          order('late', { sizeMatched: 1, placedDate: ago(5) }),
          order('early', { sizeMatched: 2, placedDate: ago(50) }),
          order('none', { placedDate: ago(90) }),
        ],
      }),
      market(),
    );
    expect((created?.updated._firstMatchedBet as BetRecord).betId).toBe('early');

    const stream = reducerInstance.create(deepFreeze(binaryRunner), market())?.updated;
    const first = reducerInstance.update(
      stream,
      deepFreeze({ id: 'yes', uo: [{ id: 'u1', p: 0.5, s: 5, sm: 1, sr: 4, side: 'B', status: 'E', pd: ago(3) }] }),
      market(),
    ).updated;
    expect((first._firstMatchedBet as BetRecord).betId).toBe('u1');
    const second = reducerInstance.update(
      first,
      deepFreeze({ id: 'yes', uo: [{ id: 'u2', p: 0.5, s: 5, sm: 1, sr: 4, side: 'B', status: 'E', pd: ago(30) }] }),
      market(),
    ).updated;
    expect((second._firstMatchedBet as BetRecord).betId).toBe('u1');
  });
});
