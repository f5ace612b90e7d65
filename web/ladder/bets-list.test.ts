import { describe, expect, it } from 'vitest';

import type { BetRecord } from '../bets/bet-record';
import { createMemoryStorage } from '../settings/test-support/synced-state-fake';
import {
  BETS_LIST_OPTIONS_KEY,
  clockTime,
  decimalOddsText,
  filterBetsList,
  groupBetsByRunner,
  loadBetsListOptions,
  openRunnerIds,
  saveBetsListOptions,
  timeAgo,
  toggleBetsListColumn,
} from './bets-list';

describe('bets list options', () => {
  it.each([
    ['unknown columns dropped, canonical order', '{"columns":["odds","time","foo"]}', ['time', 'odds']],
    ['an empty list gives the default', '{"columns":[]}', ['runner', 'stake', 'odds']],
    ['not JSON gives the default', '{oops', ['runner', 'stake', 'odds']],
  ])('%s', (_what, stored, columns) => {
    const storage = createMemoryStorage();
    storage.setItem(BETS_LIST_OPTIONS_KEY, stored);
    expect(loadBetsListOptions(() => storage).columns).toEqual(columns);
  });

  it('reads only true as on, and survives storage that throws', () => {
    const storage = createMemoryStorage();
    saveBetsListOptions({ notHedged: 'yes', groupByRunner: true, hideMerges: 1, columns: ['side'] }, () => storage);
    expect(loadBetsListOptions(() => storage)).toEqual({
      notHedged: false,
      groupByRunner: true,
      hideMerges: false,
      columns: ['side'],
    });
    const broken = () => {
      throw new Error('denied');
    };
    expect(loadBetsListOptions(broken).columns).toEqual(['runner', 'stake', 'odds']);
    expect(() => saveBetsListOptions({}, broken)).not.toThrow();
  });

  it.each([
    ['adds in canonical order', ['odds'], 'time', ['time', 'odds'], false],
    ['removes', ['runner', 'odds'], 'odds', ['runner'], false],
    ['keeps the last column', ['odds'], 'odds', ['odds'], true],
    ['ignores an unknown column', ['odds'], 'foo', ['odds'], false],
  ] as const)('toggling %s', (_what, columns, column, expected, refused) => {
    expect(toggleBetsListColumn([...columns], column)).toEqual({ columns: expected, refused });
  });
});

describe('filters and groups', () => {
  const runners = [
    { selectionId: 'a', runnerName: 'Alpha', runnerInventory: { yesShares: 10.05, noShares: 10 } },
    { selectionId: 'b', name: 'Beta', runnerInventory: { yesShares: 3, noShares: 0 } },
    { selectionId: 'c', runnerName: 'Gamma' },
  ];
  const bets: BetRecord[] = [
    { betId: '1', selectionId: 'b' },
    { betId: '2', selectionId: 'a', type: 'merge' },
    { betId: '3', selectionId: 'x', _source: 'inferred-redeem' },
    { betId: '4', selectionId: 'y', runnerName: 'Stray' },
    { betId: '5', selectionId: 'c', _source: 'inferred-merge' },
    { betId: '6', selectionId: 'a' },
    { betId: '7', selectionId: 'x' },
  ];
  const ids = (list: readonly BetRecord[]) => list.map((b) => b.betId);

  it('counts 10.05 against 10 as hedged and a runner without inventory as open', () => {
    expect([...openRunnerIds(runners)].sort()).toEqual(['b', 'c']);
  });

  it.each([
    ['nothing', {}, ['1', '2', '3', '4', '5', '6', '7']],
    ['merges and redeems hidden', { hideMerges: true }, ['1', '4', '6', '7']],
    ['open runners only', { notHedged: true }, ['1', '5']],
    ['both', { notHedged: true, hideMerges: true }, ['1']],
  ])('filters %s', (_what, options, expected) => {
    expect(ids(filterBetsList(bets, { ...options, openRunnerIds: openRunnerIds(runners) }))).toEqual(expected);
  });

  it('groups in the market order, then unknown runners by first appearance', () => {
    const groups = groupBetsByRunner(bets, runners);
    expect(groups.map((g) => [g.selectionId, g.runnerName, ids(g.bets)])).toEqual([
      ['a', 'Alpha', ['2', '6']],
      ['b', 'Beta', ['1']],
      ['c', 'Gamma', ['5']],
      ['x', undefined, ['3', '7']],
      ['y', 'Stray', ['4']],
    ]);
  });
});

describe('time texts', () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  it.each([
    [59_000, '59s ago'],
    [60_000, '60s ago'],
    [90_000, '1m ago'],
    [7_200_000, '2h ago'],
    [3 * 86_400_000, '3d ago'],
  ])('%d ms ago reads %s', (ago, text) => {
    expect(timeAgo(now - ago, false, now)).toBe(text);
  });

  it('reads seconds, milliseconds and date texts alike', () => {
    const ms = now - 125_000;
    expect(timeAgo(ms / 1000, true, now)).toBe('2m');
    expect(timeAgo(String(ms), true, now)).toBe('2m');
    expect(timeAgo(new Date(ms).toISOString(), true, now)).toBe('2m');
    const local = new Date(2026, 0, 10, 9, 5, 7).getTime();
    expect(clockTime(local)).toBe('09:05:07');
    expect(clockTime(local / 1000)).toBe('09:05:07');
    expect(clockTime('not a time')).toBe('');
  });

  it.each([
    [0.25, '4.00'],
    [0.3, '3.33'],
    [0, ''],
    [undefined, ''],
    [-1, ''],
  ])('decimal odds of %s: %j', (price, text) => {
    expect(decimalOddsText(price)).toBe(text);
  });
});
