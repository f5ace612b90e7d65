import { afterEach, describe, expect, it } from 'vitest';
import { resetSiblingSuffixes, siblingSuffixes } from '../../streams/catalogue/text';
import { defaultFilters } from '../state/filters';
import { event, outcomesMarket, spainFrance, yesNo } from './fixtures/events';
import {
  filterContext,
  filterEvents,
  foldSubEvents,
  hideRelistedDuplicates,
  isResolvedEvent,
  matchesTag,
  type FilterContext,
} from './filter-events';

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);
const titles = (events: readonly unknown[]) => events.map((e) => (e as { title: string }).title);

afterEach(() => resetSiblingSuffixes());

/** A sports list context; each case flips what it tests. */
const context = (over: Partial<FilterContext> = {}): FilterContext => ({
  isSportsCategory: true,
  isSearching: false,
  effectiveTagSlug: 'sports',
  eventType: 'matches',
  dateFilter: 'all',
  liveOnly: false,
  watchlistOnly: false,
  watchedIds: new Set(),
  ...over,
});

/** A soccer match starting now, tagged epl, with its three-way lines. */
const match = (extra: Record<string, unknown> = {}) =>
  spainFrance([0.45, 0.3, 0.25], {
    gameStartTime: new Date(NOW).toISOString(),
    tags: [{ slug: 'epl', id: '1' }],
    ...extra,
  });

describe('folding sub-events', () => {
  it('drops the "-more-markets" event of a dated game and registers its suffixes', () => {
    const game = event('Arsenal vs Chelsea', [], { slug: 'epl-ars-che-2026-12-16' });
    const more = event('Arsenal vs Chelsea', [], { slug: 'epl-ars-che-2026-12-16-more-markets' });
    const props = event('Arsenal vs Chelsea', [], { slug: 'epl-ars-che-2026-12-16-booking-points' });
    expect(foldSubEvents([game, more, props])).toEqual([game]);
    expect(siblingSuffixes('epl-ars-che-2026-12-16')).toContain('booking-points');
  });

  it('folds to the longest dated parent, drops orphans with a dashed title, and keeps the list when nothing goes', () => {
    const root = event('Game', [], { slug: 'nba-a-b-2026-12-16' });
    const dated = event('Game 2', [], { slug: 'nba-a-b-2026-12-16-g2-2026-12-17' });
    const deeper = event('Props', [], { slug: 'nba-a-b-2026-12-16-g2-2026-12-17-props' });
    foldSubEvents([root, dated, deeper]);
    expect(siblingSuffixes('nba-a-b-2026-12-16')).toEqual(
      expect.arrayContaining(['g2-2026-12-17', 'g2-2026-12-17-props']),
    );

    const orphan = event('Arsenal vs Chelsea - Corners', [], { slug: 'epl-ars-che-2026-12-20-corners' });
    const undashed = event('Corners special', [], { slug: 'epl-ars-che-2026-12-20-corners' });
    expect(titles(foldSubEvents([orphan, undashed]))).toEqual(['Corners special']);

    const list = [root, event('Other', [], { slug: 'something-else' })];
    expect(foldSubEvents(list)).toBe(list);
  });
});

describe('re-listed duplicates', () => {
  const relist = (slug: string, createdAt?: string) => event(slug, [], { slug, ...(createdAt ? { createdAt } : {}) });
  it.each([
    ['before the cut-over, the only copy', Date.UTC(2026, 10, 8), [relist('ridiv2-epl-x')], []],
    [
      'after it, created after it',
      Date.UTC(2026, 10, 10),
      [relist('ridiv2-epl-x', '2026-11-10T00:00:00Z')],
      ['ridiv2-epl-x'],
    ],
    [
      'after it, beside the plain slug',
      Date.UTC(2026, 10, 10),
      [relist('ridiv2-epl-x', '2026-11-10T00:00:00Z'), relist('epl-x')],
      ['epl-x'],
    ],
    ['after it, created before it', Date.UTC(2026, 10, 10), [relist('ridiv2epl-x', '2026-11-08T23:00:00Z')], []],
    ['a double hyphen is no prefix', Date.UTC(2026, 10, 8), [relist('ridiv2--x')], ['ridiv2--x']],
  ])('%s', (_what, now, events, kept) => {
    expect(titles(hideRelistedDuplicates(events, now))).toEqual(kept);
  });
});

describe('resolved events', () => {
  it.each([
    ['live at 0.995', { live: true }, [outcomesMarket(['Spain', 'France'], [0.995, 0.005])], false],
    ['not live at 0.995', {}, [outcomesMarket(['Spain', 'France'], [0.995, 0.005])], true],
    ['one yes/no market at 0.995', {}, [yesNo('Spain', 0.995)], false],
    ['only period markets', {}, [outcomesMarket(['A', 'B'], [1, 0], { question: 'Set 1 winner' })], false],
    ['several, one won', {}, [yesNo('Spain', 0.995), yesNo('France', 0.5)], true],
    ['several, none decided', {}, [yesNo('Spain', 0.6), yesNo('France', 0.4)], false],
    [
      'named all decided beside a placeholder',
      {},
      [yesNo('Spain', 0.005), yesNo('France', 0.005), yesNo('Other', 0.5)],
      true,
    ],
  ])('in sports, %s: %s', (_what, extra, markets, resolved) => {
    expect(isResolvedEvent(event('Spain vs France', markets, extra), true)).toBe(resolved);
  });

  it('outside sports follows the closed flag', () => {
    expect(isResolvedEvent(event('Who wins?', [yesNo('A', 0.999)]), false)).toBe(false);
    expect(isResolvedEvent(event('Who wins?', [], { closed: true }), false)).toBe(true);
  });
});

describe('matching a tag', () => {
  it.each([
    ['an empty slug', '', [], true],
    ['its own tag, any case', 'EPL', [{ slug: 'epl' }], true],
    ['sports through a league', 'sports', [{ slug: 'nba' }], true],
    ['sports through a tag id', 'sports', [{ slug: 'x', id: '864' }], true],
    ['a sport pill through its leagues', 'soccer', [{ slug: 'lal' }], true],
    ['a sport pill, another family', 'soccer', [{ slug: 'nba' }], false],
    ['nothing shared', 'politics', [{ slug: 'nba' }], false],
  ])('%s', (_what, slug, tags, expected) => {
    expect(matchesTag({ tags }, slug)).toBe(expected);
  });
});

describe('the pipeline', () => {
  it('drops a decided game unless searching', () => {
    const decided = match({ markets: [outcomesMarket(['Spain', 'France'], [0.995, 0.005])] });
    expect(filterEvents([decided], context(), NOW)).toEqual([]);
    expect(filterEvents([decided], context({ isSearching: true, effectiveTagSlug: 'epl' }), NOW)).toEqual([decided]);
  });

  it('drops a match of four lines from the matches view and keeps it in search', () => {
    const four = match({
      title: 'Who wins the group?',
      markets: [yesNo('Spain', 0.4), yesNo('France', 0.3), yesNo('Italy', 0.2), yesNo('Portugal', 0.1)],
    });
    expect(filterEvents([four], context(), NOW)).toEqual([]);
    expect(filterEvents([four], context({ isSearching: true, effectiveTagSlug: 'sports' }), NOW)).toEqual([four]);
  });

  it('keeps a formula1 winner event without lines', () => {
    const race = event('Monaco Grand Prix Winner', [], { tags: [{ slug: 'formula1' }] });
    const other = event('Monaco Grand Prix podium', [], { tags: [{ slug: 'formula1' }] });
    expect(filterEvents([race, other], context({ eventType: 'futures' }), NOW)).toEqual([race]);
  });

  it('applies the view: event type, day, live and watchlist', () => {
    const today = match();
    const later = match({ gameStartTime: new Date(NOW + 3 * 24 * 3600 * 1000).toISOString() });
    const live = match({ live: true });
    // In play since before midnight: still today's match.
    const overnight = match({
      live: true,
      gameStartTime: new Date(new Date(NOW).setHours(0, 0, 0, 0) - 3600_000).toISOString(),
    });
    const future = event('Who wins the league?', [yesNo('Spain', 0.4), yesNo('France', 0.3)]);
    const all = [today, later, live, overnight, future];
    expect(filterEvents(all, context(), NOW)).toEqual([today, later, live, overnight]);
    expect(filterEvents(all, context({ eventType: 'futures' }), NOW)).toEqual([future]);
    expect(filterEvents(all, context({ dateFilter: 'today' }), NOW)).toEqual([today, live, overnight]);
    expect(filterEvents(all, context({ dateFilter: 'tomorrow' }), NOW)).not.toContain(overnight);
    expect(filterEvents(all, context({ liveOnly: true, dateFilter: 'tomorrow' }), NOW)).toEqual([
      today,
      live,
      overnight,
    ]);
    expect(filterEvents(all, context({ watchlistOnly: true }), NOW)).toEqual([]);
    expect(filterEvents(all, context({ watchlistOnly: true, watchedIds: new Set([String(live.id)]) }), NOW)).toEqual([
      live,
    ]);
  });

  it('builds its context from the filters, the overrides and the watchlist', () => {
    const filters = { ...defaultFilters(), selectedSubcategorySlug: 'soccer', showWatchlistOnly: true };
    const ctx = filterContext(filters, [{ eventId: 12 }, { eventId: '' }, null as never], { searchQuery: 'spain' });
    expect(ctx).toMatchObject({
      isSportsCategory: true,
      isSearching: true,
      effectiveTagSlug: 'sports',
      watchlistOnly: true,
    });
    expect([...ctx.watchedIds]).toEqual(['12']);
  });
});
