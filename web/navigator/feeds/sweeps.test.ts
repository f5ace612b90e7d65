import { afterEach, describe, expect, it, vi } from 'vitest';
import { NavigatorReadError } from '../gamma/read-error';
import {
  feedsForScope,
  scopeKey,
  slimFutureSlice,
  slimGame,
  sweepPages,
  type PageRead,
  type SweepPage,
} from './sweeps';

const NOW = new Date(2026, 11, 16, 12, 0, 0).getTime();
const ev = (id: number | string, extra: Record<string, unknown> = {}) => ({
  id: String(id),
  slug: `e-${id}`,
  ...extra,
});

/** A scripted keyset listing: the page for each cursor (null for the first). */
type Script = Record<string, SweepPage | Error | 'hang' | undefined>;

function listing(pages: Script) {
  const calls: (string | null)[] = [];
  const read: PageRead = (_query, cursor, signal) => {
    calls.push(cursor);
    const page = pages[cursor ?? ''];
    if (page === 'hang')
      return new Promise((_, reject) => signal.addEventListener('abort', () => reject(new Error('aborted'))));
    if (page instanceof Error) return Promise.reject(page);
    if (!page) return Promise.reject(new Error(`no page for ${cursor}`));
    return Promise.resolve(page);
  };
  return { read, calls };
}

const noSleep = () => Promise.resolve();
const run = (read: PageRead, extra: Partial<Parameters<typeof sweepPages>[0]> = {}) =>
  sweepPages({ query: {}, signal: new AbortController().signal, readPage: read, sleep: noSleep, ...extra });

afterEach(() => vi.useRealTimers());

describe('sweepPages', () => {
  it.each([
    {
      name: 'the last page has no cursor',
      pages: { '': { events: [ev(1)], nextCursor: 'a' }, a: { events: [ev(2)], nextCursor: null } },
      want: { reason: 'end', complete: true, pages: 2, cursor: 'a' },
    },
    {
      name: 'a cursor met before',
      pages: { '': { events: [ev(1)], nextCursor: 'a' }, a: { events: [ev(2)], nextCursor: 'a' } },
      want: { reason: 'stuck', complete: false, pages: 2, cursor: 'a' },
    },
    {
      name: 'two pages of seen ids though the cursor moves',
      pages: {
        '': { events: [ev(1)], nextCursor: 'a' },
        a: { events: [ev(1)], nextCursor: 'b' },
        b: { events: [ev(1), { slug: 'no-id' }], nextCursor: 'c' },
        c: { events: [ev(3)], nextCursor: null },
      },
      want: { reason: 'stuck', complete: false, pages: 3, cursor: 'c' },
    },
    {
      name: 'empty pages without ids',
      pages: { '': { events: [], nextCursor: 'a' }, a: { events: [{}], nextCursor: 'b' } },
      want: { reason: 'stuck', complete: false, pages: 2, cursor: 'b' },
    },
  ] as { name: string; pages: Script; want: object }[])('ends when $name', async ({ pages, want }) => {
    expect(await run(listing(pages).read)).toEqual(want);
  });

  it('resumed at 149 of 150 reads one page and stops at the cap with its cursor', async () => {
    const { read, calls } = listing({ x: { events: [ev(1)], nextCursor: 'y' } });
    const onPage = vi.fn();
    const result = await run(read, { cursor: 'x', pagesRead: 149, maxPages: 150, onPage });
    expect(result).toEqual({ reason: 'cap', complete: false, pages: 150, cursor: 'y' });
    expect(calls).toEqual(['x']);
    expect(onPage).toHaveBeenCalledWith([ev(1)], 150, 'y');
  });

  it('shares the seen ids with its resumption', async () => {
    const seen = new Set(['1', '2']);
    const { read } = listing({
      a: { events: [ev(1)], nextCursor: 'b' },
      b: { events: [ev(2)], nextCursor: 'c' },
    });
    expect(await run(read, { cursor: 'a', seen })).toMatchObject({ reason: 'stuck', cursor: 'c' });
  });

  it('retries a failing page after 1 s and 3 s, then fails with the last error', async () => {
    const error = new NavigatorReadError('gamma light keyset: answered 503', 503, '503');
    const { read, calls } = listing({ '': { events: [ev(1)], nextCursor: 'a' }, a: error });
    const sleep = vi.fn((_ms: number, _signal: AbortSignal) => Promise.resolve());
    const onAttempt = vi.fn();
    const result = await run(read, { sleep, onAttempt });
    expect(result).toEqual({ reason: 'failed', complete: false, pages: 1, cursor: 'a', error });
    expect(calls).toEqual([null, 'a', 'a', 'a']);
    expect(sleep.mock.calls.map(([ms]) => ms)).toEqual([1_000, 3_000]);
    expect(onAttempt).toHaveBeenCalledTimes(4);
  });

  it('succeeds on a retry', async () => {
    let failures = 1;
    const read: PageRead = () =>
      failures-- > 0 ? Promise.reject(new Error('flaky')) : Promise.resolve({ events: [ev(1)], nextCursor: null });
    expect(await run(read)).toMatchObject({ reason: 'end', pages: 1 });
  });

  it('times a hanging page out as a failure of its own', async () => {
    vi.useFakeTimers();
    const { read } = listing({ '': 'hang' });
    const done = run(read, { retryDelays: [] });
    await vi.advanceTimersByTimeAsync(12_000);
    const result = await done;
    expect(result.reason).toBe('failed');
    expect(result.error).toMatchObject({ message: 'gamma page: no answer in 12000 ms', status: 0, code: 'timeout' });
  });

  it('is aborted during a read, during a retry wait, and before it starts', async () => {
    vi.useFakeTimers();
    const during = new AbortController();
    const hanging = run(listing({ '': 'hang' }).read, { signal: during.signal });
    during.abort();
    expect(await hanging).toMatchObject({ reason: 'aborted', pages: 0 });

    const waiting = new AbortController();
    const retry = sweepPages({ query: {}, signal: waiting.signal, readPage: listing({ '': new Error('x') }).read });
    await vi.advanceTimersByTimeAsync(500);
    waiting.abort();
    expect(await retry).toMatchObject({ reason: 'aborted' });

    const before = new AbortController();
    before.abort();
    const { read, calls } = listing({});
    expect(await run(read, { signal: before.signal })).toMatchObject({ reason: 'aborted' });
    expect(calls).toEqual([]);
  });

  it('a read answering nothing is an abort', async () => {
    expect(await run(() => Promise.resolve(null))).toMatchObject({ reason: 'aborted', pages: 0 });
  });
});

describe('feedsForScope', () => {
  const keys = (scope: Parameters<typeof feedsForScope>[0]) => {
    const feeds = feedsForScope(scope, NOW);
    return { windows: feeds.windows.map((feed) => feed.key), live: feeds.live?.key ?? null, liveOnly: feeds.liveOnly };
  };
  const today = `games|${new Date(2026, 11, 16).toISOString()}|${new Date(2026, 11, 17).toISOString()}`;
  const tomorrow = `games|${new Date(2026, 11, 17).toISOString()}|${new Date(2026, 11, 18).toISOString()}`;
  const after = `games|${new Date(2026, 11, 18).toISOString()}|`;

  it.each([
    { scope: { kind: 'games', date: 'all' }, key: 'games:all', windows: [today, tomorrow, after], live: 'live' },
    { scope: { kind: 'games', date: 'today' }, key: 'games:today', windows: [today], live: 'live' },
    { scope: { kind: 'games', date: 'someday' }, key: 'games:today', windows: [today], live: 'live' },
    { scope: { kind: 'games', date: 'tomorrow' }, key: 'games:tomorrow', windows: [tomorrow], live: null },
    { scope: { kind: 'games', date: 'after' }, key: 'games:after', windows: [after], live: null },
    { scope: { kind: 'games', date: 'after', liveOnly: true }, key: 'games:live', windows: [today], live: 'live' },
    { scope: { kind: 'futures' }, key: 'futures', windows: ['futures|A', 'futures|B'], live: null },
    { scope: { kind: 'topic', slug: 'crypto' }, key: 'topic:crypto', windows: ['topic|crypto'], live: null },
    { scope: { kind: 'topic', slug: '' }, key: null, windows: [], live: null },
    { scope: null, key: null, windows: [], live: null },
  ] as const)('$key from $scope', ({ scope, key, windows, live }) => {
    expect(scopeKey(scope)).toBe(key);
    expect(keys(scope)).toEqual({ windows, live, liveOnly: key === 'games:live' });
  });

  it('asks each feed its own query, caps and refresh', () => {
    const [day, , open] = feedsForScope({ kind: 'games', date: 'all' }, NOW).windows;
    expect(day!.params(NOW)).toMatchObject({
      tag_slug: 'sports',
      order: 'startTime',
      ascending: true,
      start_time_max: new Date(new Date(2026, 11, 17).getTime() - 1).toISOString(),
    });
    expect(open!.params(NOW)).not.toHaveProperty('start_time_max');
    expect([day!.refreshMs, open!.refreshMs, day!.maxPages]).toEqual([600_000, 1_800_000, 150]);

    const live = feedsForScope({ kind: 'games' }, NOW).live!;
    expect([live.maxPages, live.refreshMs]).toEqual([3, 15_000]);
    expect(live.params(NOW)).toMatchObject({ live: true, _: Math.floor(NOW / 15_000) });
    expect(live.params(NOW + 15_000)._).not.toEqual(live.params(NOW)._);

    const [a, b] = feedsForScope({ kind: 'futures' }, NOW).windows;
    expect(a!.params(NOW)).toMatchObject({
      exclude_tag_id: ['100639'],
      end_date_min: new Date(NOW - 172_800_000).toISOString(),
    });
    expect(b!.params(NOW)).toMatchObject({
      tag_id: '100639',
      end_date_min: new Date(NOW + 45 * 86_400_000).toISOString(),
    });
    expect(b!.params(NOW)).not.toHaveProperty('tag_slug');
    expect([a!.maxPages, a!.refreshMs]).toEqual([60, 900_000]);

    expect(feedsForScope({ kind: 'topic', slug: 'crypto' }, NOW).windows[0]!.params(NOW)).toMatchObject({
      tag_slug: 'crypto',
      exclude_tag_id: ['102127'],
    });
    expect(feedsForScope({ kind: 'topic', slug: 'politics' }, NOW).windows[0]!.params(NOW)).not.toHaveProperty(
      'exclude_tag_id',
    );
  });
});

describe('slimming', () => {
  const gameTag = { id: '100639', slug: 'games' };
  it.each([
    { name: 'tagged as a game, whatever its title', event: ev(1, { title: 'Who wins?', tags: [gameTag] }), game: true },
    { name: 'versus with a game id', event: ev(2, { title: 'Ana vs Bea', gameId: 7 }), game: true },
    { name: 'versus with a dated slug', event: { id: 3, slug: 'a-b-2026-12-16', title: 'A v B' }, game: true },
    { name: 'versus ending in "?"', event: ev(4, { title: 'Ana vs Bea? ', gameId: 7 }), game: false },
    { name: 'versus without game id or date', event: ev(5, { title: 'Ana vs Bea' }), game: false },
    { name: 'closed', event: ev(6, { title: 'A vs B', gameId: 1, closed: true }), game: false },
    { name: 'without a slug', event: { id: 7, title: 'A vs B', gameId: 1 }, game: false },
    { name: 'not an object', event: 'A vs B', game: false },
  ])('a game row or not: $name', ({ event, game }) => {
    expect(slimGame(event) !== null).toBe(game);
  });

  it('makes a game row of plain fields and shares its tags', () => {
    const raw = {
      id: 9,
      slug: 'x-y-2026-12-16',
      title: 'X vs Y',
      tags: [{ id: 1, slug: 'sports' }, { label: 'no slug' }],
      series: [{ slug: 'league' }],
      startTime: '2026-12-16T18:00:00Z',
      endDate: 'soon',
      volume: '12.5',
      volume24hr: 'x',
      gameId: '',
      score: '',
      live: 'true',
      version: 'v2',
      markets: [{ id: 'm' }],
    };
    const row = slimGame(raw)!;
    expect(row).toEqual({
      id: '9',
      slug: 'x-y-2026-12-16',
      title: 'X vs Y',
      tags: [{ id: '1', slug: 'sports', label: 'sports' }],
      series: [{ slug: 'league', title: 'league' }],
      gameStartTime: '2026-12-16T18:00:00.000Z',
      endDate: null,
      volume: 12.5,
      volume24hr: 0,
      negRisk: false,
      gameId: null,
      live: false,
      ended: false,
      score: null,
      period: null,
      elapsed: null,
      markets: [],
      _board: true,
      version: 'v2',
    });
    const again = slimGame({ ...raw, id: 10 })!;
    expect(again.tags[0]).toBe(row.tags[0]);
    expect(again.series[0]).toBe(row.series[0]);
  });

  const sports = { id: '1', slug: 'sports' };
  it.each([
    { slice: 'B', event: ev(1, { tags: [sports] }), kept: true },
    { slice: 'B', event: ev(2, { tags: [sports], startTime: '2026-12-20T00:00:00Z' }), kept: false },
    { slice: 'B', event: ev(3, { tags: [] }), kept: false },
    { slice: 'A', event: ev(4, { gameId: 3 }), kept: false },
    { slice: 'A', event: ev(5, { title: 'Who wins the cup?' }), kept: true },
    { slice: 'A', event: ev(6, { title: 'A vs B winner' }), kept: false },
  ] as const)('slice $slice keeps $event.id: $kept', ({ slice, event, kept }) => {
    const row = slimFutureSlice(event, slice);
    expect(row !== null).toBe(kept);
    if (row) expect(row).toMatchObject({ series: [], live: false, ended: false, liquidity: 0 });
  });
});
