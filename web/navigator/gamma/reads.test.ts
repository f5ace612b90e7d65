import { describe, expect, it, vi } from 'vitest';
import { topCategories } from '../vocabulary/sports';
import { eventsFrom, ids, named, NOW, scriptedReads, type ScriptOptions, type Step } from './test-kit';

const ok = (body: unknown): Step => ({ body });
const HOUR = 3_600_000;

describe('search', () => {
  it('sends even one character to the search, at least 30 per type, de-duplicated, and reads nothing else', async () => {
    const { reads, calls } = scriptedReads(() =>
      ok({
        events: [
          { id: 1 },
          { id: '1', title: 'again' },
          { slug: 's' },
          { slug: 's' },
          { title: 'no key' },
          { id: 2, slug: 's' },
        ],
      }),
    );
    const events = await reads.readNavigatorEvents({ searchText: ' x ', tagSlug: 'soccer', limit: 24, live: true });
    expect(ids(events)).toEqual([1, 's', 2]);
    expect(calls.map((url) => url.pathname)).toEqual(['/public-search']);
    expect(Object.fromEntries(calls[0]?.searchParams ?? [])).toEqual({
      q: 'x',
      limit_per_type: '30',
      events_status: 'active',
    });
  });

  it.each([
    [60, '60'],
    [undefined, '30'],
  ])('asks for the larger of limit %s and 30', async (limit, sent) => {
    const { reads, calls } = scriptedReads(() => ok({ events: [] }));
    await reads.readNavigatorEvents({ searchText: 'ab', limit });
    expect(calls[0]?.searchParams.get('limit_per_type')).toBe(sent);
  });

  it('leaves a blank search to the tag read', async () => {
    const { reads, calls } = scriptedReads(() => ok([]));
    await reads.readNavigatorEvents({ searchText: '   ', tagSlug: 'politics' });
    expect(calls.map((url) => url.pathname)).toEqual(['/events']);
  });
});

describe('failure labels', () => {
  const reads = {
    search: [
      'public-search:',
      (r: ReturnType<typeof scriptedReads>['reads'], onTransportError: (l: string) => void) =>
        r.readNavigatorEvents({ searchText: 'a', onTransportError }),
    ],
    board: [
      'gamma:',
      (r: ReturnType<typeof scriptedReads>['reads'], onTransportError: (l: string) => void) =>
        r.readNavigatorEvents({ tagSlug: 'politics', onTransportError }),
    ],
    keyset: [
      'gamma-keyset:',
      async (r: ReturnType<typeof scriptedReads>['reads'], onTransportError: (l: string) => void) =>
        (await r.readEventsKeyset({ tagSlug: 'politics', onTransportError })).events,
    ],
  } as const;
  const failures: [string, Step, string | null][] = [
    ['a refused status', { status: 503, body: 'busy' }, '503'],
    ['no status', { status: 0, body: '' }, 'no-status'],
    ['a text body', ok('<html>'), '200'],
    ['a list where an object is due, or the reverse', ok(7), '200'],
    ['a network failure', { refuse: new TypeError('offline') }, 'TypeError'],
    ['a failure without a name', { refuse: { message: 'odd' } }, 'error'],
    ['an abort', { refuse: named('AbortError') }, null],
    ['a cancellation', { refuse: named('CanceledError') }, null],
  ];
  const cases = Object.entries(reads).flatMap(([read, [prefix, run]]) =>
    failures.map(([what, step, suffix]) => [read, what, prefix, run, step, suffix] as const),
  );

  it.each(cases)('%s, %s', async (_, __, prefix, run, step, suffix) => {
    const { reads: r } = scriptedReads(() => step);
    const report = vi.fn();
    expect(await run(r, report)).toEqual([]);
    expect(report.mock.calls).toEqual(suffix === null ? [] : [[prefix + suffix]]);
  });

  it.each([
    ['search', { searchText: 'a' }, { profiles: [] }],
    ['keyset', null, { next_cursor: 'n' }],
  ])('counts a %s answer without an events list as failed', async (read, query, body) => {
    const { reads: r } = scriptedReads(() => ok(body));
    const report = vi.fn();
    if (query) await r.readNavigatorEvents({ ...query, onTransportError: report });
    else expect(await r.readEventsKeyset({ onTransportError: report })).toEqual({ events: [], nextCursor: null });
    expect(report).toHaveBeenCalledWith(read === 'search' ? 'public-search:200' : 'gamma-keyset:200');
  });
});

describe('league aliases', () => {
  const future = { id: '1', title: 'Copa winner' };
  const match = { id: '2', title: 'Palmeiras vs Flamengo' };
  it.each([
    ['an empty first read is replaced', 0, [], [future, match], ['lib', 'copa-libertadores'], ['1', '2']],
    [
      'futures get the alias events appended once',
      0,
      [future],
      [future, match],
      ['lib', 'copa-libertadores'],
      ['1', '2'],
    ],
    ['a read with a match is kept', 0, [match], [future], ['lib'], ['2']],
    ['nothing at offset 24, empty', 24, [], [match], ['lib'], []],
    ['nothing at offset 24, futures', 24, [future], [match], ['lib'], ['1']],
  ])('%s', async (_, offset, first, aliased, slugs, expected) => {
    const { reads, calls } = scriptedReads((url) => ok(url.searchParams.get('tag_slug') === 'lib' ? first : aliased));
    const events = await reads.readNavigatorEvents({ tagSlug: 'soccer', relatedSlug: 'lib', offset });
    expect(calls.map((url) => url.searchParams.get('tag_slug'))).toEqual(slugs);
    expect(calls.every((url) => url.searchParams.get('offset') === String(offset))).toBe(true);
    expect(ids(events)).toEqual(expected);
  });
});

describe('live reads', () => {
  const started = { id: '9', title: 'A vs B', startTime: new Date(NOW - 5 * HOUR).toISOString() };
  const live = [{ id: '1', title: 'C vs D', live: true }];

  it('adds games started in the last six hours that the live flag missed', async () => {
    const { reads, calls } = scriptedReads((url) => ok(url.searchParams.has('live') ? live : [live[0], started]));
    const events = await reads.readNavigatorEvents({
      tagSlug: 'soccer',
      relatedSlug: 'epl',
      live: true,
      excludedTagIds: [12, ' 12', 'abc', 7],
    });
    expect(ids(events)).toEqual(['1', '9']);
    const [first, second] = calls;
    expect(first?.search).toContain('&live=true&exclude_tag_id=12&exclude_tag_id=7&');
    expect(second?.searchParams.has('live')).toBe(false);
    expect(second?.searchParams.get('tag_slug')).toBe('epl');
    expect(second?.searchParams.get('start_time_min')).toBe(new Date(NOW - 6 * HOUR).toISOString());
    expect(second?.searchParams.get('start_time_max')).toBe(new Date(NOW).toISOString());
    expect(second?.searchParams.getAll('exclude_tag_id')).toEqual(['12', '7']);
  });

  it.each<[string, Step]>([
    ['a refused', { status: 500, body: '' }],
    ['a failed', { refuse: new TypeError('offline') }],
    ['a malformed', ok({})],
  ])('ignores %s supplement without telling anyone', async (_, step) => {
    const { reads } = scriptedReads((url) => (url.searchParams.has('live') ? ok(live) : step));
    const report = vi.fn();
    expect(await reads.readNavigatorEvents({ tagSlug: 'soccer', live: true, onTransportError: report })).toEqual(
      live.map((e) => ({ ...e, markets: [] })),
    );
    expect(report).not.toHaveBeenCalled();
  });

  it('reads no supplement past the first page', async () => {
    const { reads, calls } = scriptedReads(() => ok(live));
    await reads.readNavigatorEvents({ tagSlug: 'soccer', live: true, offset: 24 });
    expect(calls).toHaveLength(1);
  });
});

describe('keyset pages', () => {
  it.each([
    ['text', 'abc', 'abc'],
    ['empty text', '', null],
    ['a number', 5, null],
    ['none', undefined, null],
  ])('takes a next cursor of %s as %s', async (_, cursor, expected) => {
    const { reads, calls } = scriptedReads(() => ok({ events: [{ id: 1 }], next_cursor: cursor }));
    const page = await reads.readEventsKeyset({ tagSlug: 'politics', cursor: 'c1' });
    expect(page).toEqual({ events: [{ id: 1, markets: [] }], nextCursor: expected });
    expect(calls[0]?.pathname).toBe('/events/keyset');
    expect(calls[0]?.searchParams.get('after_cursor')).toBe('c1');
    expect(calls[0]?.searchParams.has('offset')).toBe(false);
  });
});

describe('slug and series reads', () => {
  it.each([
    ['an empty slug', (r: ReturnType<typeof scriptedReads>['reads']) => r.readEventsBySlug({ slug: '' })],
    ['an empty slug list', (r: ReturnType<typeof scriptedReads>['reads']) => r.readEventsBySlug({ slug: [] })],
    ['no series', (r: ReturnType<typeof scriptedReads>['reads']) => r.readEventsBySeries({ seriesSlugs: [] })],
  ])('%s reads nothing', async (_, run) => {
    const { reads, calls } = scriptedReads(() => ok([{ id: 1 }]));
    expect(await run(reads)).toEqual([]);
    expect(calls).toEqual([]);
  });

  it('asks for every slug of a list, encoded', async () => {
    const { reads, calls } = scriptedReads(() => ok([{ id: 1 }]));
    expect(await reads.readEventsBySlug({ slug: ['a&b=c', 'd'] })).toEqual([{ id: 1, markets: [] }]);
    expect(calls[0]?.search).toMatch(/^\?slug=a%26b%3Dc&slug=d(&|$)/);
  });

  it.each<[string, Step, number | undefined | null]>([
    ['a refused status', { status: 404, body: '' }, 404],
    ['a malformed answer', ok({ id: 1 }), 200],
    ['a failure carrying a response', { refuse: named('HttpError', { response: { status: 502 } }) }, 502],
    ['a bare failure', { refuse: new TypeError('offline') }, undefined],
    ['an abort', { refuse: named('AbortError') }, null],
  ])('tells %s to the callback by status alone', async (_, step, status) => {
    for (const run of [
      (r: ReturnType<typeof scriptedReads>['reads'], cb: (s: number | undefined) => void) =>
        r.readEventsBySlug({ slug: 'x', onTransportError: cb }),
      (r: ReturnType<typeof scriptedReads>['reads'], cb: (s: number | undefined) => void) =>
        r.readEventsBySeries({ seriesSlugs: ['nba'], onTransportError: cb }),
    ]) {
      const { reads } = scriptedReads(() => step);
      const report = vi.fn();
      expect(await run(reads, report)).toEqual([]);
      expect(report.mock.calls).toEqual(status === null ? [] : [[status]]);
    }
  });
});

describe('carousel tags', () => {
  const tags = [{ id: '5', label: 'Soccer', slug: 'soccer' }];
  it.each<[string, Step, readonly unknown[]]>([
    ['a list', ok(tags), tags],
    ['an empty list', ok([]), topCategories],
    ['an object', ok({ tags }), topCategories],
    ['a refused status', { status: 500, body: tags }, topCategories],
    ['a failure', { refuse: new TypeError('offline') }, topCategories],
  ])('answers %s with the right tags', async (_, step, expected) => {
    const { reads, calls } = scriptedReads(() => step);
    expect(await reads.readCarouselTags()).toEqual(expected);
    expect(`${calls[0]?.pathname}${calls[0]?.search}`).toBe('/tags?is_carousel=true&limit=50');
  });
});

describe('live sweep', () => {
  /** Answers the live pages by offset; the start-time supplement answers nothing. */
  const sweep = (pages: Record<string, Step>, slim?: ScriptOptions['slim']) =>
    scriptedReads(
      (url) =>
        url.searchParams.has('start_time_min') ? ok([]) : (pages[url.searchParams.get('offset') ?? ''] ?? ok([])),
      { slim },
    );
  const livePages = (calls: URL[]) => calls.filter((url) => url.searchParams.get('live') === 'true');

  it('stops at a short page and de-duplicates across pages', async () => {
    const { reads, calls } = sweep({
      0: ok(eventsFrom(0, 100)),
      100: ok([...eventsFrom(99, 30), { title: 'no key' }]),
    });
    const result = await reads.readLiveSweep({ excludedTagIds: [3] });
    expect(result.failed).toBe(false);
    expect(result.events.map((e) => e.id)).toEqual(eventsFrom(0, 129).map((e) => e.id));
    expect(
      livePages(calls).map((url) => [
        url.searchParams.get('offset'),
        url.searchParams.get('tag_slug'),
        url.searchParams.get('limit'),
        url.searchParams.get('exclude_tag_id'),
      ]),
    ).toEqual([
      ['0', 'sports', '100', '3'],
      ['100', 'sports', '100', '3'],
    ]);
  });

  it('marks a sweep whose second page failed, keeping the first', async () => {
    const report = vi.fn();
    const { reads, calls } = sweep({
      0: ok(eventsFrom(0, 100)),
      100: { status: 503, body: '' },
      200: ok(eventsFrom(200, 100)),
    });
    const result = await reads.readLiveSweep({ onTransportError: report });
    expect(result).toMatchObject({ failed: true });
    expect(result.events).toHaveLength(100);
    expect(livePages(calls)).toHaveLength(2);
    expect(report).toHaveBeenCalledWith('gamma:503');
  });

  it('reads at most six pages and passes the result through the slimming', async () => {
    const full = Object.fromEntries(
      [0, 100, 200, 300, 400, 500, 600].map((offset) => [offset, ok(eventsFrom(offset, 100))]),
    );
    const { reads, calls } = sweep(full, (events) => events.slice(0, 2));
    const result = await reads.readLiveSweep();
    expect(livePages(calls).map((url) => url.searchParams.get('offset'))).toEqual([
      '0',
      '100',
      '200',
      '300',
      '400',
      '500',
    ]);
    expect(result.events.map((e) => e.id)).toEqual(['0', '1']);
  });

  it('stops when its signal is aborted', async () => {
    const controller = new AbortController();
    const { reads, calls } = scriptedReads((url) => {
      if (url.searchParams.get('offset') === '100') controller.abort();
      return url.searchParams.has('start_time_min')
        ? ok([])
        : ok(eventsFrom(Number(url.searchParams.get('offset')), 100));
    });
    const result = await reads.readLiveSweep({ signal: controller.signal });
    expect(livePages(calls).map((url) => url.searchParams.get('offset'))).toEqual(['0', '100']);
    expect(result.failed).toBe(false);
  });
});
