import { describe, expect, it } from 'vitest';
import type { BetRecord } from './bet-record';
import {
  carryOverSnapshot,
  createRejectMarks,
  createSeenFills,
  fillFingerprint,
  filterOrphanFills,
  matchedFromFills,
  seenFillKey,
} from './fill-keys';

describe('fill fingerprints', () => {
  it.each<[string, BetRecord, string]>([
    ['hash', { _fillTxHash: '0xabc', rawSide: 'BUY', rawPrice: 0.5, rawSize: 2 }, 'fp:h:0xabc'],
    ['hash as maker', { _fillTxHash: '0xabc', _userMakerOrderId: 'm1' }, 'fp:h:0xabc:um:m1'],
    ['taker order', { rawSide: 'sell', rawPrice: 0.5, rawSize: 2, takerOrderId: 't1' }, 'fp:SELL:0.500:2.0000:t:t1'],
    [
      'taker order as maker',
      { side: 'buy', price: 0.1234, size: 1.23456, takerOrderId: 't1', _userMakerOrderId: 'm1' },
      'fp:BUY:0.123:1.2346:t:t1:um:m1',
    ],
    [
      'placed time',
      { rawSide: 'BUY', rawPrice: 0.5, rawSize: 2, _placedDate: '2026-01-01T00:00:01.900Z' },
      'fp:BUY:0.500:2.0000:1767225601',
    ],
  ])('%s', (_name, fill, expected) => {
    expect(fillFingerprint(fill)).toBe(expected);
  });

  it('counts a fill reported with and without its hash once', () => {
    const twin = { rawSide: 'BUY', rawPrice: 0.5, rawSize: 3, takerOrderId: 'o1' };
    const fills: BetRecord[] = [
      twin,
      { ...twin, _fillTxHash: '0x1' },
      { ...twin, _fillTxHash: '0x1' },
      { rawSide: 'BUY', rawPrice: 0.5, rawSize: 2, _userMakerOrderId: 'o1', takerOrderId: 'other' },
      { rawSide: 'BUY', rawPrice: 0.5, rawSize: 9, takerOrderId: 'unrelated' },
    ];
    expect(matchedFromFills('o1', fills)).toBe(5);
  });
});

describe('seen fills', () => {
  it.each<[string, BetRecord, string]>([
    ['taker order first', { takerOrderId: 't', tradeId: 'x', transactionHash: 'h' }, 'f:t'],
    ['trade id', { tradeId: 'x', transactionHash: 'h' }, 'f:x'],
    ['transaction hash', { transactionHash: 'h' }, 'f:h'],
    ['order and size', { orderId: 'o', sizeMatched: 4 }, 'b:o:4'],
    ['composite', { side: 'BACK', price: 0.5, size: 2 }, 'c:s1:BACK:0.5:2'],
  ])('key from %s', (_name, fill, key) => {
    expect(seenFillKey(fill, 's1')).toBe(key);
  });

  it('has no key when every part is empty', () => {
    expect(seenFillKey({}, undefined)).toBe('');
  });

  it('announces a fill once and forgets the oldest key past the cap', () => {
    const seen = createSeenFills(2);
    const ctx = { selectionId: 's', orders: [], allFills: [] };
    expect(seen.take([{ tradeId: 'a' }, { tradeId: 'a' }], ctx).fresh).toHaveLength(1);
    expect(seen.take([{ tradeId: 'a' }], ctx).verdict).toBeNull();
    seen.take([{ tradeId: 'b' }, { tradeId: 'c' }], ctx);
    expect([seen.has('f:a'), seen.has('f:b'), seen.has('f:c')]).toEqual([false, true, true]);
  });

  it.each([
    ['a meaningful remainder is partial', 100, 40, undefined, 'partial'],
    ['dust left is complete', 100, 99.5, undefined, 'complete'],
    ['the order remainder caps what fills leave', 100, 40, 0.005, 'complete'],
  ])('%s', (_name, size, filled, sizeRemaining, verdict) => {
    const fill: BetRecord = { tradeId: 'f1', takerOrderId: 'o1', rawSide: 'BUY', rawPrice: 0.5, rawSize: filled };
    const order: BetRecord = { betId: 'o1', size, ...(sizeRemaining !== undefined ? { sizeRemaining } : {}) };
    expect(createSeenFills().take([fill], { selectionId: 's', orders: [order], allFills: [fill] }).verdict).toBe(
      verdict,
    );
  });

  it('calls a fill of an unknown order complete', () => {
    expect(
      createSeenFills().take([{ tradeId: 'f', takerOrderId: 'x' }], { selectionId: 's', orders: [], allFills: [] })
        .verdict,
    ).toBe('complete');
  });
});

describe('reject marks', () => {
  it('lasts 60 s and is swept on read', () => {
    let t = 1_000;
    const marks = createRejectMarks(() => t);
    marks.mark('o1');
    t += 59_999;
    expect([marks.isMarked('o1'), [...marks.live()]]).toEqual([true, ['o1']]);
    t += 1;
    expect([marks.isMarked('o1'), marks.live().size]).toEqual([false, 0]);
  });
});

describe('orphan filter', () => {
  const now = 10_000_000;
  const ws = (over: BetRecord): BetRecord => ({
    _source: 'ws-trade',
    takerOrderId: 'o',
    timestamp: now / 1000,
    ...over,
  });
  it.each<[string, BetRecord, string | null]>([
    ['refused order', ws({ takerOrderId: 'rej' }), 'sdk-rejected'],
    ['failed on the channel', ws({ _lifecycleStatus: 'failed' }), 'channel-failed'],
    ['unconfirmed for 10 min', ws({ timestamp: (now - 600_000) / 1000 }), 'orphan-backstop'],
    ['unconfirmed just under 10 min', ws({ timestamp: now - 599_999 }), null],
    ['old but with a lifecycle', ws({ timestamp: 1, _lifecycleStatus: 'matched' }), null],
    [
      'old by placed date',
      ws({ timestamp: undefined, placedDate: new Date(now - 700_000).toISOString() }),
      'orphan-backstop',
    ],
    ['named by a REST trade', ws({ takerOrderId: 'rest', _lifecycleStatus: 'failed' }), null],
    ['not a stream fill', { _source: 'rest-activity', takerOrderId: 'rej', _lifecycleStatus: 'failed' }, null],
  ])('%s', (_name, bet, reason) => {
    const out = filterOrphanFills([bet], { restTradeIds: new Set(['rest']), rejected: new Set(['rej', 'rest']), now });
    expect(out.dropped.map((d) => d.reason)).toEqual(reason ? [reason] : []);
    expect(out.kept).toHaveLength(reason ? 0 : 1);
  });
});

describe('snapshot carry-over', () => {
  const now = 1_000_000;
  const order = (id: string, ageMs: number, over: BetRecord = {}): BetRecord => ({
    betId: id,
    size: 10,
    sizeRemaining: 10,
    status: 'EXECUTABLE',
    _placedDate: new Date(now - ageMs).toISOString(),
    ...over,
  });

  it.each<[string, BetRecord, boolean]>([
    ['placed 44,999 ms ago', order('a', 44_999), true],
    ['placed 45,000 ms ago', order('a', 45_000), false],
    ['without a placed time', order('a', 0, { _placedDate: undefined }), false],
    ['dust remainder', order('a', 1_000, { sizeMatched: 400, sizeRemaining: 3.9 }), false],
    ['named by a snapshot order', order('snap', 1_000), false],
    ['named by a snapshot fill as taker', order('tk', 1_000), false],
    ['named by a snapshot fill as maker', order('mk', 1_000), false],
    ['recently cancelled', order('gone', 1_000), false],
    ['terminal', order('a', 1_000, { status: 'EXECUTION_COMPLETE' }), false],
  ])('keeps an unmatched order %s: %s', (_name, previous, kept) => {
    const snapshot = {
      matched: [{ betId: 'f', takerOrderId: 'tk', _userMakerOrderId: 'mk' }],
      unmatched: [order('snap', 0)],
    };
    const out = carryOverSnapshot({ matched: [], unmatched: [previous] }, snapshot, {
      now,
      isRecentlyCancelled: (id) => id === 'gone',
    });
    expect(out.unmatched.length).toBe(kept ? 2 : 1);
    if (kept) expect(out.unmatched[0]).toBe(previous);
  });

  it('keeps stream fills that did not fail, in front of the snapshot', () => {
    const live: BetRecord = { betId: 'w1', _source: 'ws-trade' };
    const previous = {
      matched: [
        live,
        { betId: 'w2', _source: 'ws-trade', _lifecycleStatus: 'failed' },
        { betId: 'r', _source: 'rest-activity' },
      ],
      unmatched: [],
    };
    const snap: BetRecord = { betId: 's' };
    expect(carryOverSnapshot(previous, { matched: [snap], unmatched: [] }, { now }).matched).toEqual([live, snap]);
  });
});
