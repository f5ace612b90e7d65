import { describe, expect, it, vi } from 'vitest';
import type { GammaEventRecord, SlugQuery } from '../gamma';
import { event, outcomesMarket, spainFrance, yesNo } from './fixtures/events';
import {
  classifyMarketType,
  cleanMarketLabel,
  createMarketReads,
  groupEventMarkets,
  hasMatchOdds,
  matchOddsMarket,
  mergeMarkets,
  repairDuplicateLabels,
  sortTotals,
  type GroupRow,
} from './market-groups';

const titled = (groupItemTitle: string, extra: Record<string, unknown> = {}) => ({
  groupItemTitle,
  question: '',
  ...extra,
});
const rowsOf = (groups: ReturnType<typeof groupEventMarkets>) =>
  groups.map((g) => [g.group, g.rows.map((r) => r.label)] as const);

describe('market types', () => {
  it.each([
    ['Double Chance', 'Spain or Draw - Double Chance'],
    ['Draw No Bet', 'Spain DNB'],
    ['To Advance', 'Spain to progress'],
    ['To Qualify', 'Spain to qualify'],
    ['Spreads / Asian Handicap', 'Asian line Spain -1'],
    ['Totals / Over-Under', 'O/U 2.5'],
    ['Totals / Over-Under', 'Set 1 games o 9.5'],
    ['Both Teams to Score', 'BTTS'],
    ['Correct Score', 'Correct Score 2-1'],
    ['1st Half Correct Score', 'Exact score 1H'],
    ['2nd Half Correct Score', 'Correct score second half'],
    ['1st Half Result', 'Halftime result'],
    ['1st Half Result', 'Spain 1H'],
    ['2nd Half Result', 'Spain 2nd half'],
    ['Set Markets', 'Set 2 Winner'],
    ['Winning Margin', 'Winning margin 3+'],
    ['Odd / Even', 'Kills odd/even'],
    ['Specials', 'First Blood'],
    ['Specials', 'Most dragons'],
    ['Specials', 'Series: will it go to game 5?'],
    ['Player Props', 'Mbappé goalscorer'],
    ['Game / Map Winners', 'Game 2 Winner'],
    ['Match Completion', 'Will the match be completed?'],
    ['Moneyline / Match Odds', 'Spain'],
  ])('%s ← %s', (group, title) => {
    expect(classifyMarketType(titled(title))).toBe(group);
  });

  it.each([
    ['"1h" not at a word end is no half', 'Spain by 1hr', 'Moneyline / Match Odds'],
    ['a typed market with no keyword', 'Spain', 'Specials', 'team_props'],
    ['a moneyline market with no keyword', 'Spain', 'Moneyline / Match Odds', 'moneyline'],
  ])('%s', (_what, title, group, sportsMarketType = '') => {
    expect(classifyMarketType(titled(title, { sportsMarketType }))).toBe(group);
  });
});

describe('rows of a group', () => {
  it('labels a bare totals title "Over/Under" and its number, and keeps one with other words', () => {
    const e = event('Spain vs France', [yesNo('O/U 2.5', 0.5), yesNo('Spain Team Total O/U 1.5', 0.5)]);
    expect(rowsOf(groupEventMarkets(e))).toEqual([
      ['Totals / Over-Under', ['Over/Under 2.5', 'Spain Team Total O/U 1.5']],
    ]);
  });

  it('gives three winner rows without a book and one "Match Odds" row on the busiest market with one', () => {
    const e = spainFrance();
    expect(rowsOf(groupEventMarkets(e))).toEqual([['Moneyline / Match Odds', ['Spain', 'Draw', 'France']]]);
    const [group] = groupEventMarkets(e, { threeWayGrouped: true });
    expect(group?.rows).toEqual([
      expect.objectContaining({ label: 'Match Odds', volume: 450, market: (e.markets as unknown[])[2] }),
    ]);
  });

  it('keeps specials out of the winner rows and takes a two-sided market as the match odds', () => {
    const e = event('A vs B', [
      yesNo('A', 0.5),
      outcomesMarket(['A', 'B'], [0.5, 0.5], { volume: 5 }),
      yesNo('Team in game 3 wins?', 0.5, { volume: 7 }),
    ]);
    const [group] = groupEventMarkets(e);
    expect(group?.rows).toEqual([expect.objectContaining({ label: 'Match Odds', volume: 5 })]);
  });

  it('cleans labels per group', () => {
    expect(cleanMarketLabel('Game 2 Winner', 'Game / Map Winners')).toBe('Game 2');
    expect(cleanMarketLabel('Spread: Spain  -1.5', 'Spreads / Asian Handicap')).toBe('Spain -1.5');
    expect(cleanMarketLabel('1H - Spain', '1st Half Result')).toBe('Spain');
    expect(cleanMarketLabel('Spain 2H', '2nd Half Result')).toBe('Spain');
    expect(cleanMarketLabel('Halftime', '1st Half Result')).toBe('Halftime');
  });

  it('repairs duplicates with the questions, then with running numbers', () => {
    const market = (question: string) => yesNo('Correct Score', 0.1, { question });
    const rows = (...questions: string[]): GroupRow[] =>
      questions.map((q) => ({ market: market(q), label: 'Correct Score', group: 'Correct Score', volume: 0 }));
    expect(repairDuplicateLabels(rows('Spain 2-1 vs France?', 'Spain 1-0?')).map((r) => r.label)).toEqual([
      'Spain 2-1',
      'Spain 1-0',
    ]);
    expect(repairDuplicateLabels(rows('Spain 2-1?', 'Spain 2-1?', 'Other?')).map((r) => r.label)).toEqual([
      'Spain 2-1 (1)',
      'Spain 2-1 (2)',
      'Other',
    ]);
  });

  it('has no groups and no match odds when every market is closed', () => {
    const e = spainFrance();
    const closed = { ...e, markets: (e.markets as Record<string, unknown>[]).map((m) => ({ ...m, closed: true })) };
    expect(groupEventMarkets(closed)).toEqual([]);
    expect(hasMatchOdds(closed)).toBe(false);
    expect(matchOddsMarket(closed)).toBeNull();
    expect(hasMatchOdds(e)).toBe(true);
  });
});

describe('totals order', () => {
  const total = (label: string, type: string, line: number | undefined) => ({
    market: { sportsMarketType: type, ...(line === undefined ? {} : { line }) },
    label,
    group: 'Totals / Over-Under',
    volume: 0,
  });
  it('sorts by type, family, passed lines, line and position', () => {
    const rows = [
      total('Spain Team Total 1.5', 'team_totals', 1.5),
      total('France Team Total 0.5', 'team_totals', 0.5),
      total('Over/Under 3.5', 'totals', 3.5),
      total('Spain Team Total 0.5', 'team_totals', 0.5),
      total('1H 1.5', 'first_half_totals', 1.5),
      total('Over/Under', 'totals', undefined),
      total('Over/Under 1.5', 'totals', 1.5),
      total('Corners 9.5', 'corners_totals', 9.5),
    ];
    const labels = (sorted: GroupRow[]) => sorted.map((r) => r.label);
    expect(labels(sortTotals(rows))).toEqual([
      'Over/Under 1.5',
      'Over/Under 3.5',
      'Over/Under',
      '1H 1.5',
      'Spain Team Total 0.5',
      'Spain Team Total 1.5',
      'France Team Total 0.5',
      'Corners 9.5',
    ]);
    const scored = sortTotals(rows, (r) => (r.market.sportsMarketType === 'totals' ? 2 : undefined));
    expect(labels(scored).slice(0, 3)).toEqual(['Over/Under 3.5', 'Over/Under', 'Over/Under 1.5']);
  });
});

describe('merging markets', () => {
  it('appends only new markets by id, condition id or slug, and gives the event itself when none is new', () => {
    const e = { id: 'e', markets: [{ id: '1' }, { conditionId: '0xa' }, { slug: 's' }] };
    expect(mergeMarkets(e, [{ id: '1' }, { conditionId: '0xa' }, { slug: 's' }])).toBe(e);
    expect(mergeMarkets(e, [{ id: '2' }, { slug: 's' }]).markets).toEqual([...e.markets, { id: '2' }]);
    expect(e.markets).toHaveLength(3);
  });
});

describe('cached market reads', () => {
  function reads(answer: (q: SlugQuery) => GammaEventRecord[] | 'fail') {
    const clock = { t: 0 };
    const read = vi.fn(async (q: SlugQuery) => {
      const result = answer(q);
      if (result === 'fail') {
        q.onTransportError?.(503);
        return [];
      }
      return result;
    });
    return { clock, read, ...createMarketReads({ readEventsBySlug: read, now: () => clock.t }) };
  }
  const byslug = (q: SlugQuery) => [
    { id: 'other', slug: 'x', markets: [{ id: 'wrong' }] },
    { id: `id-${String(q.slug)}`, slug: q.slug, markets: [{ id: `m-${String(q.slug)}` }, { id: 'shared' }] },
  ];

  it('reads an event’s markets once for 60 s, by its exact slug', async () => {
    const r = reads(byslug);
    expect((await r.readEventMarkets('game')).markets).toEqual([{ id: 'm-game' }, { id: 'shared' }]);
    r.clock.t = 59_000;
    await r.readEventMarkets('game');
    expect(r.read).toHaveBeenCalledTimes(1);
    r.clock.t = 60_000;
    await r.readEventMarkets('game');
    expect(r.read).toHaveBeenCalledTimes(2);
  });

  it('caches neither an aborted read nor one that met a transport error', async () => {
    const aborted = reads(byslug);
    const controller = new AbortController();
    controller.abort();
    expect(await aborted.readEventMarkets('game', controller.signal)).toEqual({ markets: [] });
    expect(await aborted.readSubEventMarkets('game', controller.signal, ['a'])).toEqual({ markets: [], eventIds: [] });
    await aborted.readEventMarkets('game');
    expect(aborted.read).toHaveBeenCalledTimes(3);

    const failing = reads(() => 'fail');
    await failing.readEventMarkets('game');
    await failing.readEventMarkets('game');
    expect(failing.read).toHaveBeenCalledTimes(2);
  });

  it('collects the sub-events’ ids and markets once each, keyed by the suffix count', async () => {
    const r = reads((q) => [
      { id: `id-${String(q.slug)}`, slug: q.slug, markets: [{ id: `m-${String(q.slug)}` }, { id: 'shared' }] },
    ]);
    expect(await r.readSubEventMarkets('game', undefined, ['a', 'b'])).toEqual({
      eventIds: ['id-game-a', 'id-game-b'],
      markets: [{ id: 'm-game-a' }, { id: 'shared' }, { id: 'm-game-b' }],
    });
    await r.readSubEventMarkets('game', undefined, ['c', 'd']);
    expect(r.read).toHaveBeenCalledTimes(2);
    await r.readSubEventMarkets('game', undefined, ['a', 'b', 'c']);
    expect(r.read).toHaveBeenCalledTimes(5);
    expect(await r.subEventIds({ slug: 'nba-a-b-2026-12-16-more-markets' })).toHaveLength(9);
  });
});
