import { describe, expect, it } from 'vitest';

import type { BetRecord } from '../../bets/bet-record';
import { defaultBetsListOptions } from '../../ladder/bets-list';
import {
  closeWarningReason,
  mergedBetsListOptions,
  sharesText,
  shownBets,
  shownMatchedBets,
} from '../bets-side-panel-rules';

const runner = (yesShares: unknown, noShares: unknown, unmatched: object[] = []) => ({
  runnerInventory: { yesShares, noShares },
  activeOrders: { unmatched },
});

describe('the close warning of a market window', () => {
  it.each([
    ['4.99 shares and no order', [runner(4.99, 0)], null, 4.99, 0],
    ['5 shares across both sides', [runner(3, 0), runner(0, 2)], 'position', 5, 0],
    ['one resting order', [runner(0, 0, [{ sizeRemaining: 10 }])], 'orders', 0, 1],
    ['6 shares and 2 orders', [runner(6, 0, [{ size: 5 }, { sizeRemaining: '2' }])], 'both', 6, 2],
    [
      'filled orders and odd inventory',
      [runner(-3, NaN, [{ sizeRemaining: 0 }, { size: 0 }]), runner('9', null)],
      null,
      0,
      0,
    ],
  ])('%s', (_name, runners, reason, shares, orders) => {
    expect(closeWarningReason({ runners })).toEqual({ reason, shares, orders });
  });

  it('reads a market without runners as nothing to warn about', () => {
    expect(closeWarningReason(undefined).reason).toBeNull();
  });

  it.each([
    [3.456, '3.46'],
    [2.5, '2.5'],
    [6, '6'],
    [0, '0'],
    [-1, '0'],
    ['x', '0'],
  ])('shows %s shares as %s', (value, text) => {
    expect(sharesText(value)).toBe(text);
  });
});

describe('the bets panel lists', () => {
  it('keeps one record per order, newest first, ties by id', () => {
    const bets = [
      { betId: 'b', _placedDate: 1000 },
      { betId: 'a', _placedDate: 2000 },
      { betId: 'c', _placedDate: 2000 },
      { betId: 'b', _placedDate: 1000, sizeRemaining: 3 },
    ] as BetRecord[];
    expect(shownBets(bets).map((b) => [b.betId, b.sizeRemaining])).toEqual([
      ['a', undefined],
      ['c', undefined],
      ['b', 3],
    ]);
  });

  const runners = [
    { selectionId: 'hedged', runnerInventory: { yesShares: 10, noShares: 10.05 } },
    { selectionId: 'open', runnerInventory: { yesShares: 10, noShares: 0 } },
  ];
  const matched = [
    { betId: '1', selectionId: 'hedged', _placedDate: 1 },
    { betId: '2', selectionId: 'open', _placedDate: 2, type: 'MERGE' },
    { betId: '3', selectionId: 'open', _placedDate: 3, _source: 'inferred-redeem' },
  ] as BetRecord[];
  it.each([
    ['no options', matched, { notHedged: false, hideMerges: false }, ['3', '2', '1'], null],
    ['nothing matched at all', [] as BetRecord[], { notHedged: true, hideMerges: true }, [], 'none'],
    ['not yet hedged', matched, { notHedged: true, hideMerges: false }, ['3', '2'], null],
    ['merges hidden', matched, { notHedged: false, hideMerges: true }, ['1'], null],
    ['options that leave none', matched, { notHedged: true, hideMerges: true }, [], 'noneMatch'],
  ])('%s', (_name, bets, options, ids, empty) => {
    const shown = shownMatchedBets(bets, runners, options);
    expect([shown.bets.map((b) => b.betId), shown.empty]).toEqual([ids, empty]);
  });
});

describe('the bets panel options', () => {
  it.each([
    ['the same flag again', { notHedged: false }, false],
    ['the same columns in another order', { columns: ['odds', 'runner', 'stake'] as never }, false],
    ['no columns at all (the defaults stay)', { columns: [] }, false],
    ['a flag turned on', { groupByRunner: true }, true],
    ['a column added', { columns: ['time', 'runner', 'stake', 'odds'] as never }, true],
  ])('%s: changed %s', (_name, change, changed) => {
    const current = defaultBetsListOptions();
    const merged = mergedBetsListOptions(current, change);
    expect(merged.changed).toBe(changed);
    if (!changed) expect(merged.options).toBe(current);
  });
});
