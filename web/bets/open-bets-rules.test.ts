import { describe, expect, it } from 'vitest';
import {
  acceptList,
  createReadSequencer,
  openOrdersSignature,
  positionsSignature,
  scopeHold,
  snapshotSignature,
  tradesSignature,
  type ListRead,
} from './open-bets-rules';

const A = [{ id: 'a' }];

describe('acceptList', () => {
  it.each([
    { name: 'a failed read with a list held', previous: A, read: { list: null }, reason: 'errored-hold', list: A },
    { name: 'a failed read with none', previous: null, read: { list: null }, reason: 'errored-unfetched', list: null },
    { name: 'an errored flag', previous: A, read: { list: [], errored: true }, reason: 'errored-hold', list: A },
    {
      name: 'a partial read',
      previous: A,
      read: { list: [{ id: 'b' }], partial: true },
      partial: true,
      reason: 'partial-hold',
      list: A,
    },
    {
      name: 'a partial read of a kind that takes it',
      previous: A,
      read: { list: [{ id: 'b' }], partial: true },
      reason: 'normal',
      list: [{ id: 'b' }],
    },
    {
      name: 'the first empty answer',
      previous: A,
      read: { list: [] },
      reason: 'suspect-empty-hold',
      list: A,
      streak: 1,
    },
    {
      name: 'the second empty answer',
      previous: A,
      read: { list: [] },
      streak0: 1,
      reason: 'empty-confirmed',
      list: [],
    },
    { name: 'empty after empty', previous: [], read: { list: [] }, reason: 'empty-noop', list: [] },
    { name: 'a first list', previous: null, read: { list: A }, reason: 'normal', list: A },
  ] as {
    name: string;
    previous: { id: string }[] | null;
    read: ListRead<{ id: string }>;
    partial?: boolean;
    reason: string;
    list: unknown;
    streak?: number;
    streak0?: number;
  }[])('$name: $reason', ({ previous, read, partial, reason, list, streak, streak0 }) => {
    const got = acceptList(previous, read, streak0 ?? 0, { allowPartialHold: partial === true });
    expect(got).toMatchObject({
      reason,
      list,
      emptyStreak: streak ?? (reason === 'suspect-empty-hold' ? 1 : got.emptyStreak),
    });
  });

  it('needs two empty answers in a row: a list in between starts the count again', () => {
    let state = acceptList(A, { list: [] }, 0);
    state = acceptList(state.list, { list: A }, state.emptyStreak);
    state = acceptList(state.list, { list: [] }, state.emptyStreak);
    expect(state).toMatchObject({ accepted: false, reason: 'suspect-empty-hold' });
    state = acceptList(state.list, { list: [] }, state.emptyStreak);
    expect(state).toMatchObject({ accepted: true, list: [] });
  });
});

describe('scopeHold', () => {
  it('holds one read back when a listed condition left the scope, then lets the next go', () => {
    const previous = [{ conditionId: '0xc1' }, { condition_id: '0xc2' }];
    const scope = new Set(['0xc1']);
    const first = scopeHold(previous, scope, 0);
    expect(first).toEqual({ hold: true, mismatchStreak: 1 });
    expect(scopeHold(previous, scope, first.mismatchStreak)).toEqual({ hold: false, mismatchStreak: 0 });
    // a condition added to the scope holds nothing back
    expect(scopeHold(previous, new Set(['0xc1', '0xc2', '0xc3']), 0)).toEqual({ hold: false, mismatchStreak: 0 });
  });
});

describe('signatures', () => {
  it('ignore order and tell apart what the provider must re-emit', () => {
    const orders = [
      { id: '2', size_matched: '0', status: 'LIVE', price: '0.4' },
      { id: '1', size_matched: '5', status: 'LIVE', price: '0.5' },
    ];
    expect(openOrdersSignature(orders)).toBe('1:5:LIVE:0.5|2:0:LIVE:0.4');
    expect(openOrdersSignature([...orders].reverse())).toBe(openOrdersSignature(orders));
    expect(
      tradesSignature([
        { taker_order_id: 't', size: '3' },
        { id: 'x', size: '1' },
      ]),
    ).toBe('t:3|x:1');
    expect(positionsSignature([{ asset: 'y', size: 10, avgPrice: 0.4, realizedPnl: 0 }])).toBe('y:10:0.4:0');
    expect(snapshotSignature({ b: 1.00000001, a: [{ z: 0.1234567, y: 'k' }] })).toBe(
      '{"a":[{"y":"k","z":0.123457}],"b":1}',
    );
    expect(snapshotSignature({ a: 1, b: 2 })).toBe(snapshotSignature({ b: 2, a: 1 }));
  });
});

describe('createReadSequencer', () => {
  it('drops an answer older than the last accepted of its kind, and any answer from before a reset', () => {
    const reads = createReadSequencer<'orders' | 'positions'>();
    const stuck = reads.begin('orders');
    const newer = reads.begin('orders');
    const positions = reads.begin('positions');
    expect(reads.accept(newer)).toBe(true);
    expect(reads.accept(stuck)).toBe(false);
    expect(reads.accept(positions)).toBe(true);
    const beforeReset = reads.begin('orders');
    reads.reset();
    expect(reads.accept(beforeReset)).toBe(false);
    expect(reads.accept(reads.begin('orders'))).toBe(true);
  });
});
