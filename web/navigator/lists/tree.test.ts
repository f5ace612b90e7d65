import { describe, expect, it } from 'vitest';

import { defaultFilters, type NavigatorFilters } from '../state/filters';
import {
  buildEventTree,
  filterSortEvents,
  filterSortGames,
  matchesSubcategory,
  sportAndLeafOf,
  treeCounts,
  treeLeaves,
  type SportNode,
} from './tree';

const NOW = Date.UTC(2026, 2, 7, 12, 0, 0);
const iso = (ms: number) => new Date(ms).toISOString();
const HOUR = 3_600_000;

let next = 0;
function game(
  title: string,
  tags: readonly (string | readonly [string, string])[],
  extra: Record<string, unknown> = {},
) {
  next += 1;
  return {
    id: String(next),
    slug: `game-${next}`,
    title,
    tags: tags.map((tag) =>
      typeof tag !== 'string'
        ? { id: `t-${tag[0]}`, slug: tag[0], label: tag[1] }
        : { id: `t-${tag}`, slug: tag, label: tag },
    ),
    ...extra,
  };
}

const filters = (over: Partial<NavigatorFilters> = {}): NavigatorFilters => ({ ...defaultFilters(), ...over });

describe('placing an event in the sport tree', () => {
  it.each([
    ['a pill league', ['soccer', 'epl'], 'football', 'football:epl'],
    [
      'a league known only by its label',
      ['soccer', ['obscure-cup', 'Obscure Cup']],
      'football',
      'football:~obscure cup',
    ],
    ['nothing but the sport', ['soccer'], 'football', 'football:other'],
    ['a league tag alone', ['atp'], 'tennis', 'tennis:atp'],
    ['a minor sport', [['table-tennis', 'table tennis']], 'table-tennis', 'table-tennis:other'],
    ['no sport at all', ['politics'], null, 'other'],
  ] as const)('%s', (_name, tags, sport, leaf) => {
    const placed = sportAndLeafOf(game('A vs B', [...tags]));
    expect(placed.sport?.key ?? null).toBe(sport);
    expect(placed.leaf.key).toBe(leaf);
  });

  it('labels a minor sport from its tag, capitalised', () => {
    expect(sportAndLeafOf(game('A vs B', [['darts', 'darts']])).sport).toMatchObject({ label: 'Darts', order: 1000 });
  });

  it('falls back to a series slug when the event has no specific tag', () => {
    const placed = sportAndLeafOf({
      id: 'x',
      title: 'A vs B',
      slug: 'zzz-a-b',
      series: [{ slug: 'nba', title: 'nba' }],
    });
    expect(placed.sport?.key).toBe('basketball');
    expect(placed.leaf.key).toBe('basketball:nba');
  });
});

describe('building the tree', () => {
  it('orders sports by pill, leaves by label with numbers compared as numbers, other and none last', () => {
    const start = (h: number) => ({ gameStartTime: iso(NOW + h * HOUR) });
    const late = game('Late vs Late', ['soccer', ['liga-10', 'Liga 10']], start(5));
    const early = game('Early vs Early', ['soccer', ['liga-10', 'Liga 10']], start(1));
    const undated = game('Undated vs Undated', ['soccer', ['liga-10', 'Liga 10']]);
    const two = game('Two vs Two', ['soccer', ['liga-2', 'Liga 2']], start(2));
    const other = game('Other vs Other', ['soccer'], start(1));
    const nba = game('Lakers vs Celtics', ['basketball', 'nba'], start(1));
    const politics = game('Election', ['politics']);
    const tree = buildEventTree([politics, undated, late, nba, other, early, two]);
    expect(tree.map((node) => node.key)).toEqual(['football', 'basketball', 'other']);
    const soccer = tree[0] as SportNode;
    expect(soccer.label).toBe('Soccer');
    expect(soccer.children.map((leaf) => leaf.label)).toEqual(['Liga 2', 'Liga 10', 'Other']);
    expect(soccer.children[1]?.events).toEqual([early, late, undated]);
    expect(treeLeaves(tree).map((leaf) => leaf.key)).toContain('basketball:nba');
  });

  it('groups other categories by their topics in topic order, the rest in "Other"', () => {
    const congress = game('House vote', ['congress']);
    const primary = game('Primary', ['primaries', 'congress']);
    const loose = game('Loose', ['misc']);
    const tree = buildEventTree([congress, loose, primary], false, 'politics');
    expect(tree.map((node) => [node.key, node.kind === 'leaf' ? node.events : []])).toEqual([
      ['primaries', [primary]],
      ['congress', [congress]],
      ['other', [loose]],
    ]);
  });

  it('counts live events under a node', () => {
    const live = game('A vs B', ['soccer', 'epl'], { live: true, gameStartTime: iso(NOW - HOUR) });
    const later = game('C vs D', ['soccer', 'epl'], { gameStartTime: iso(NOW + HOUR) });
    const [soccer] = buildEventTree([live, later]);
    expect(treeCounts(soccer as SportNode, NOW)).toEqual({ total: 2, live: 1 });
  });
});

describe('the sport-pill filter', () => {
  it.each([
    ['no pill', ['soccer'], '', true],
    ['a tag of the pill', ['nba'], 'nba', true],
    ['tennis through its family', ['atp'], 'tennis', true],
    ['another sport', ['nba'], 'tennis', false],
    ['a pill that is not grouped whole', ['nfl'], 'cfb', false],
  ] as const)('%s', (_name, tags, slug, kept) => {
    expect(matchesSubcategory(game('A vs B', [...tags]), slug)).toBe(kept);
  });
});

describe('the game pipeline', () => {
  const today = (h: number, extra: Record<string, unknown> = {}) =>
    game(`G${h}`, ['soccer'], { gameStartTime: iso(NOW + h * HOUR), ...extra });

  it('drops ended, closed and excluded events and keeps the pill, tag, day and watchlist filters', () => {
    const kept = today(1, { volume: 5 });
    const rows = [
      kept,
      today(1, { ended: true }),
      today(1, { closed: true }),
      game('X vs Y', ['soccer', 'excluded'], { gameStartTime: iso(NOW + HOUR) }),
      today(48),
    ];
    const out = filterSortGames(rows, filters({ excludedTagIds: ['t-excluded'] }), [], NOW);
    expect(out).toEqual([kept]);
    expect(filterSortGames(rows, filters({ showWatchlistOnly: true }), [{ eventId: kept.id }], NOW)).toEqual([kept]);
    expect(filterSortGames(rows, filters({ showWatchlistOnly: true }), [kept.id], NOW)).toEqual([kept]);
    expect(filterSortGames(rows, filters({ selectedSubcategorySlug: 'nba' }), [], NOW)).toEqual([]);
  });

  it('ignores the day with live-only on', () => {
    const liveYesterday = game('L vs M', ['soccer'], { live: true, gameStartTime: iso(NOW - 3 * HOUR) });
    const out = filterSortGames(
      [liveYesterday, today(1)],
      filters({ showLiveOnly: true, selectedDateFilter: 'tomorrow' }),
      [],
      NOW,
    );
    expect(out).toEqual([liveYesterday]);
  });

  it('keeps a game in play on "today" when it kicked off before midnight, and only there', () => {
    const beforeMidnight = iso(new Date(NOW).setHours(0, 0, 0, 0) - HOUR);
    const inPlay = game('L vs M', ['soccer'], { live: true, gameStartTime: beforeMidnight });
    const finishedLastNight = game('N vs O', ['soccer'], { gameStartTime: beforeMidnight });
    const rows = [inPlay, finishedLastNight, today(1)];
    const on = (date: NavigatorFilters['selectedDateFilter']) =>
      filterSortGames(
        rows,
        filters({ selectedDateFilter: date, selectedSortOrder: 'startTime', selectedSortAscending: true }),
        [],
        NOW,
      );
    expect(on('today').map((event) => event.title)).toEqual(['L vs M', 'G1']);
    expect(on('tomorrow')).toEqual([]);
  });

  it.each([
    ['volume, descending', 'volume', false, ['b', 'a', 'none']],
    ['volume, ascending', 'volume', true, ['a', 'b', 'none']],
    ['start, ascending', 'startTime', true, ['b', 'a', 'none']],
    ['title, descending', 'title', false, ['b', 'a', 'none']],
    ['an unknown order falls back to volume, descending', 'nonsense', true, ['b', 'a', 'none']],
  ] as const)('sorts by %s with missing keys last', (_name, order, ascending, ids) => {
    const a = { ...today(3, { volume: 1 }), id: 'a', title: 'Alpha' };
    const b = { ...today(1, { volume: '20' }), id: 'b', title: 'Beta' };
    const none = { ...today(0), id: 'none', title: ' ', gameStartTime: undefined, slug: 'no-date' };
    const f = filters({
      selectedSortOrder: order as NavigatorFilters['selectedSortOrder'],
      selectedSortAscending: ascending,
      selectedDateFilter: 'all',
    });
    expect(filterSortGames([none, a, b], f, [], NOW).map((event) => event.id)).toEqual(ids);
  });
});

describe('the event pipeline', () => {
  it('narrows by sport only in the sports category and sorts crypto by the day volume', () => {
    const a = game('BTC up?', ['bitcoin'], { volume24hr: 5, volume: 100 });
    const b = game('ETH up?', ['ethereum'], { volume24hr: 50, volume: 1 });
    expect(
      filterSortEvents([a, b], filters({ selectedTagSlug: 'crypto', selectedSortOrder: 'volume' }), [], NOW),
    ).toEqual([b, a]);
    expect(
      filterSortEvents([a, b], filters({ selectedTagSlug: 'sports', selectedSubcategorySlug: 'nba' }), [], NOW),
    ).toEqual([]);
    expect(
      filterSortEvents([a, b], filters({ selectedTagSlug: 'tech', selectedSubcategorySlug: 'nba' }), [], NOW),
    ).toEqual([a, b]);
  });

  it('sorts events by their own start or start date', () => {
    const a = game('A', ['x'], { startDate: iso(NOW + 2 * HOUR) });
    const b = game('B', ['x'], { startTime: iso(NOW + HOUR) });
    const none = game('C', ['x']);
    const f = filters({ selectedTagSlug: 'tech', selectedSortOrder: 'startTime', selectedSortAscending: true });
    expect(filterSortEvents([none, a, b], f, [], NOW)).toEqual([b, a, none]);
  });
});
