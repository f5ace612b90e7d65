import { describe, expect, it, vi } from 'vitest';

import { marketNetTotals, micro } from '../../../tests/reference/account-figures.mjs';
import type { ActivityCoverage } from '../statement/coverage';
import type { ActivityRow } from '../statement/statement-bet';
import {
  averageOdds,
  firstReadPages,
  groupHistory,
  groupNetTotal,
  historyCovers,
  isZeroRedeem,
  readMarketHistories,
  storeHistoryRows,
  type MarketActivityRead,
} from './history-rules';

const NOW = 1_800_000_000_000;
const cid = (n: number) => `0x${n.toString(16).padStart(64, '0')}`;
const listOf = (rows: unknown[], nextCursor: string | null = null, errored = false) => {
  const list = [...rows];
  Object.defineProperty(list, 'nextCursor', { value: nextCursor });
  if (errored) Object.defineProperty(list, 'errored', { value: true });
  return list;
};

/** `n` trades of market 1, one a minute back from now, stamped in seconds. */
const trades = (n: number, market = cid(1)): ActivityRow[] =>
  Array.from({ length: n }, (_, i) => ({
    type: 'TRADE',
    side: 'BUY',
    conditionId: market,
    transactionHash: `0x${i.toString(16)}`,
    timestamp: Math.floor(NOW / 1000) - 60 * (i + 1),
    size: 1,
    price: 0.5,
    usdcSize: 0.5,
  }));
const bets = (rows: ActivityRow[]) => rows.map((raw) => ({ raw }));
const reaching = (from: number, floor: number | null = null): ActivityCoverage => ({
  segments: [{ from, to: NOW }],
  providerFloorMs: floor,
});

describe('storeHistoryRows', () => {
  const oldest = NOW - 200 * 60_000;
  it.each([
    {
      what: 'the newest want rows of 150',
      rows: 150,
      want: 100,
      coverage: reaching(oldest),
      shown: 100,
      exhausted: false,
    },
    {
      what: 'all 150 once 150 are wanted',
      rows: 150,
      want: 150,
      coverage: reaching(oldest),
      shown: 150,
      exhausted: false,
    },
    {
      what: '40 down to the provider floor',
      rows: 40,
      want: 100,
      coverage: reaching(oldest, oldest),
      shown: 40,
      exhausted: true,
    },
    {
      what: 'too few above a floor the provider has below',
      rows: 40,
      want: 100,
      coverage: reaching(oldest, oldest - 1),
      shown: null,
    },
    { what: 'too few with no provider floor', rows: 40, want: 100, coverage: reaching(oldest), shown: null },
    { what: 'no coverage', rows: 150, want: 100, coverage: null, shown: null },
    {
      what: 'a stretch that ends before now',
      rows: 150,
      want: 100,
      coverage: { segments: [], providerFloorMs: null },
      shown: null,
    },
    { what: 'a want of 0', rows: 150, want: 0, coverage: reaching(oldest), shown: null },
    { what: 'a want of Infinity', rows: 150, want: Infinity, coverage: reaching(oldest), shown: null },
  ])('$what', ({ rows, want, coverage, shown, exhausted }) => {
    const got = storeHistoryRows(bets(trades(rows)), coverage, NOW, want);
    if (shown === null) expect(got).toBeNull();
    else expect(got).toMatchObject({ exhausted });
    expect(got?.rows.length ?? null).toBe(shown);
  });

  it('sorts seconds and milliseconds stamps newest first, leaving out rows below the floor, without a time and not rows', () => {
    const floor = NOW - 10 * 60_000;
    const rows = [
      { id: 'sec', timestamp: (NOW - 5 * 60_000) / 1000 },
      { id: 'ms', timestamp: NOW - 60_000 },
      { id: 'old', timestamp: (floor - 1000) / 1000 },
      { id: 'none', timestamp: '' },
      { id: 'zero', timestamp: 0 },
    ];
    const got = storeHistoryRows([...bets(rows), { raw: [1] }, { raw: null }], reaching(floor, floor), NOW, 100);
    expect(got?.rows.map((r) => r.id)).toEqual(['ms', 'sec']);
    expect(got?.exhausted).toBe(true);
  });
});

describe('firstReadPages', () => {
  it.each([
    [100, 0, 2],
    [10, 0, 2],
    [151, 0, 4],
    [400, 0, 6],
    // Falling over from the archive with 350 rows shown reads them all again, and more.
    [400, 350, 7],
    [300, 250, 6],
  ])('wanted %i, %i shown before → %i pages', (wanted, shown, pages) => {
    expect(firstReadPages(wanted, shown)).toBe(pages);
  });
});

describe('isZeroRedeem', () => {
  it.each([
    [{ type: 'REDEEM', usdcSize: 0.004 }, true],
    [{ type: 'redeem', usdcSize: -0.004 }, true],
    [{ type: 'REDEEM', usdcSize: 0 }, true],
    [{ type: 'REDEEM', usdcSize: 0.005 }, false],
    [{ type: 'REDEEM', usdcSize: 0.01 }, false],
    [{ type: 'REDEEM' }, false],
    [{ type: 'TRADE', usdcSize: 0 }, false],
  ])('%j → %s', (row, hidden) => expect(isZeroRedeem(row)).toBe(hidden));
});

describe('historyCovers', () => {
  const [a, b] = trades(2);
  it.each([
    { what: 'every row found', history: [b, a], rows: [a, b], covers: true },
    { what: 'a row missing', history: [a], rows: [a, b], covers: false },
    { what: 'a repeated row found once', history: [a], rows: [a, a], covers: false },
    { what: 'a repeated row found twice', history: [a, { ...a }], rows: [a, a], covers: true },
    { what: 'a row without a key', history: [a], rows: [a, { type: 'TRADE' }], covers: false },
    { what: 'no history', history: undefined, rows: [a], covers: false },
    { what: 'no rows and an empty history', history: [], rows: [], covers: true },
  ])('$what → $covers', ({ history, rows, covers }) => expect(historyCovers(history, rows)).toBe(covers));
});

describe('readMarketHistories', () => {
  it('reads 25 markets as batches of 20 and 5 at once, and an odd id in a batch of its own', async () => {
    const calls: string[][] = [];
    let running = 0;
    let most = 0;
    const readPage: MarketActivityRead = async ({ conditionIds }) => {
      calls.push(conditionIds);
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 0));
      running--;
      return listOf(conditionIds.map((id) => ({ conditionId: id, type: 'TRADE' })));
    };
    const ids = [...Array.from({ length: 25 }, (_, i) => cid(i + 1)), 'market-7'];
    const { histories, failed } = await readMarketHistories({ readPage, marketIds: [...ids, cid(1), ''] });
    expect(calls.map((c) => c.length)).toEqual([20, 5, 1]);
    expect(calls[2]).toEqual(['market-7']);
    expect(most).toBe(2);
    expect(failed.size).toBe(0);
    expect(histories.size).toBe(26);
    expect(histories.get(cid(3))).toEqual([{ conditionId: cid(3), type: 'TRADE' }]);
  });

  it('follows cursors, gives a market without rows an empty list, and fails whole batches', async () => {
    const pages: Record<string, unknown> = {
      [`${cid(1)}|`]: listOf([{ conditionId: cid(1), n: 1 }], 'c2'),
      [`${cid(1)}|c2`]: listOf([{ conditionId: cid(1).slice(2).toUpperCase(), n: 2 }]),
      'bad|': listOf([], null, true),
      'thrown|': 'throw',
      'object|': { data: [] },
    };
    const readPage = vi.fn<MarketActivityRead>(async ({ conditionIds, cursor }) => {
      const answer = pages[`${conditionIds[0]}|${cursor ?? ''}`];
      if (answer === 'throw') throw new Error('down');
      return answer ?? listOf([]);
    });
    const two = [cid(1), cid(2)];
    const { histories, failed } = await readMarketHistories({
      readPage,
      marketIds: [...two, 'bad', 'thrown', 'object'],
      concurrency: 1,
    });
    expect(histories.get(cid(1))?.map((r) => r.n)).toEqual([1, 2]);
    expect(histories.get(cid(2))).toEqual([]);
    expect([...failed].sort()).toEqual(['bad', 'object', 'thrown']);
  });

  it('fails a batch that reaches no end within its pages, and every id without a reader', async () => {
    const endless: MarketActivityRead = async () => listOf([{ conditionId: cid(1) }], 'more');
    const spy = vi.fn(endless);
    const read = await readMarketHistories({ readPage: spy, marketIds: [cid(1)], maxPagesPerRead: 3 });
    expect(spy).toHaveBeenCalledTimes(3);
    expect([...read.failed]).toEqual([cid(1)]);
    const none = await readMarketHistories({ readPage: null, marketIds: [cid(1), 'x'] });
    expect([...none.failed]).toEqual([cid(1), 'x']);
  });
});

describe('group figures', () => {
  const m = cid(9);
  const row = (side: string, type: string, usdcSize?: number, price?: number) => ({
    conditionId: m,
    side,
    type,
    usdcSize,
    price,
  });
  it.each([
    {
      what: 'a buy of 10, a sell of 4 and a redemption of 12',
      rows: [row('BUY', 'TRADE', 10), row('SELL', 'TRADE', 4), row('', 'REDEEM', 12)],
    },
    {
      what: 'a back, a lay and a value missing',
      rows: [row('BACK', 'TRADE', 3), row('LAY', 'TRADE', 1), row('BUY', 'TRADE')],
    },
    { what: 'a negative amount kept as it came', rows: [row('SELL', 'TRADE', -2.5), row('', 'MERGE', 7)] },
  ])('the net total of $what equals the reference', ({ rows }) => {
    const expected = marketNetTotals(rows)[m]!;
    expect(micro(groupNetTotal(rows).toFixed(6))).toBe(expected.micro);
  });

  it('totals +6.00 for BUY 10, SELL 4, REDEEM 12', () => {
    expect(groupNetTotal([row('BUY', 'TRADE', 10), row('SELL', 'TRADE', 4), row('', 'REDEEM', 12)])).toBe(6);
  });

  it.each([
    [[0.5, 0.25], '3.00'],
    [[0.05, 0.05], '20'],
    [[0.1], '10'],
    [[0, undefined], '—'],
  ])('average odds of prices %j → %s', (prices, shown) => {
    expect(averageOdds(prices.map((p) => row('BUY', 'TRADE', 1, p)))).toBe(shown);
  });
});

describe('groupHistory', () => {
  const t = (s: number) => Math.floor(NOW / 1000) - s;
  it('keys by movement, market, slug, title and place, newest group first, taking covering histories', () => {
    const rows: ActivityRow[] = [
      { type: 'DEPOSIT', usdcSize: 5, timestamp: t(10) },
      { type: 'TRADE', conditionId: cid(1), timestamp: t(50) },
      { type: 'DEPOSIT', usdcSize: 6, timestamp: t(20) },
      { type: 'TRADE', conditionId: cid(1).slice(2), timestamp: t(60) },
      { type: 'TRADE', slug: 'sluggy', timestamp: t(5) },
      { type: 'REWARD', title: 'Titled', timestamp: t(30) },
      { type: 'TRADE', timestamp: t(40) },
    ];
    const history = [
      { type: 'TRADE', conditionId: cid(1), timestamp: t(1) },
      { type: 'REDEEM', conditionId: cid(1), usdcSize: 0.001, timestamp: t(2) },
    ];
    const groups = groupHistory({
      rows,
      histories: new Map([[cid(1), history]]),
      incomplete: new Set(['sluggy']),
    });
    expect(groups.map((g) => [g.key, g.rows.length, g.incomplete])).toEqual([
      [cid(1), 1, false],
      ['sluggy', 1, true],
      ['__movement__0', 1, false],
      ['__movement__2', 1, false],
      ['Titled', 1, false],
      ['__row__6', 1, false],
    ]);
  });
});
