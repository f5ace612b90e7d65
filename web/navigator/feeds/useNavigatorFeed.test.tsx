// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FirstPageRead } from '../cache';
import { event, outcomesMarket } from '../lists/fixtures/events';
import { NavigatorFiltersContext, type NavigatorFiltersValue } from '../state/NavigatorFiltersProvider';
import { defaultFilters, type NavigatorFilters } from '../state/filters';
import { EventWatchlistContext, type WatchlistValue } from '../state/watchlist';
import { createNodeLoaders, nodeQueryOf, treeNodeKey } from './node-loaders';
import { READ_FAILED, SEARCH_DEBOUNCE_MS, useNavigatorFeed, type NavigatorFeedDeps } from './useNavigatorFeed';

afterEach(cleanup);

const topic = (n: number) => event(`Question ${n}?`, [outcomesMarket(['Yes', 'No'], [0.4, 0.6])]);

const watchlist: WatchlistValue = {
  entries: [],
  isWatched: () => false,
  addToWatchlist: () => undefined,
  removeFromWatchlist: () => undefined,
  toggleWatchlist: () => undefined,
  clearWatchlist: () => undefined,
};

function mount(deps: NavigatorFeedDeps, filters: Partial<NavigatorFilters> = {}) {
  let current: NavigatorFilters = { ...defaultFilters(), selectedTagSlug: 'politics', ...filters };
  const value = () => ({ filters: current }) as unknown as NavigatorFiltersValue;
  const wrapper = ({ children }: { children?: ReactNode }) => (
    <NavigatorFiltersContext.Provider value={value()}>
      <EventWatchlistContext.Provider value={watchlist}>{children}</EventWatchlistContext.Provider>
    </NavigatorFiltersContext.Provider>
  );
  const hook = renderHook(() => useNavigatorFeed(true, deps), { wrapper });
  return {
    ...hook,
    setFilters: (next: Partial<NavigatorFilters>) => {
      current = { ...current, ...next };
      hook.rerender();
    },
  };
}

const pageOf = (events: unknown[] | null) => (events ? { events, hasMore: true, offset: events.length, ts: 0 } : null);

function cache(
  held: unknown[] | null,
  first: () => Promise<{ events: unknown[]; failed: boolean }>,
  persisted: unknown[] | null = null,
) {
  return {
    readCachedPage: vi.fn(() => pageOf(held)),
    persistentStoreAvailable: vi.fn(() => persisted !== null),
    readPersistedPage: vi.fn(async (_key: string) => pageOf(persisted)),
    readFirstPage: vi.fn((_key: string, _query: unknown) => first() as Promise<FirstPageRead>),
    storeFirstPage: vi.fn(),
    clearPageCaches: vi.fn(async () => undefined),
  };
}

describe('useNavigatorFeed', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows the cached first page at once, then the fresh read', async () => {
    const cached = [topic(1)];
    const fresh = [topic(2), topic(3)];
    const { result } = mount({ cache: cache(cached, async () => ({ events: fresh, failed: false })) });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current.events.map((e) => (e as { title: string }).title)).toEqual(['Question 2?', 'Question 3?']);
    expect(result.current).toMatchObject({ loading: false, error: null, hasMore: false });
  });

  it("before the fresh read, shows the memory page, else the stored page, else the tree's page of the league", async () => {
    const filters = { selectedTagSlug: 'sports', selectedSubcategorySlug: 'soccer', selectedRelatedTagSlug: 'epl' };
    const league = Array.from({ length: 24 }, (_, i) => topic(500 + i));
    const loaders = createNodeLoaders({
      readNavigatorEvents: async () => league as never,
      readLiveSweep: async () => ({ events: [], failed: false }),
      now: () => Date.now(),
    });
    const tree = { ...defaultFilters(), ...filters };
    await loaders.readNodePage(
      treeNodeKey({ kind: 'league', slug: 'epl' }, nodeQueryOf(tree), tree.selectedEventType),
      {},
    );
    const never = () => new Promise<never>(() => undefined);
    const cases: [string, ReturnType<typeof cache>, Partial<NavigatorFilters>, number, boolean][] = [
      ['memory first', cache([topic(1)], never, [topic(2), topic(3)]), filters, 1, false],
      ['then the database', cache(null, never, [topic(2), topic(3)]), filters, 2, false],
      ['then the league, a full page with more', cache(null, never), filters, 24, false],
      ['no league while searching', cache(null, never), { ...filters, searchQuery: 'epl' }, 0, true],
      ['no league outside sports', cache(null, never), { selectedTagSlug: 'politics' }, 0, true],
    ];
    for (const [name, pages, picked, shown, loading] of cases) {
      const { result, unmount } = mount({ cache: pages, cachedNodeEvents: loaders.cachedNodeEvents }, picked);
      await act(async () => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS));
      expect(result.current.rawEvents, name).toHaveLength(shown);
      expect(result.current.loading, name).toBe(loading);
      expect(result.current.hasMore, name).toBe(shown > 0);
      unmount();
    }
  });

  it.each([
    ['with a cached page, keeps it and shows no error', [topic(4)], null, 1],
    ['with nothing shown, shows the error', null, READ_FAILED, 0],
  ])('a failed first read %s', async (_name, held, error, shown) => {
    const { result } = mount({ cache: cache(held, async () => ({ events: [], failed: true })) });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current.error?.message ?? null).toBe(error);
    expect(result.current.events).toHaveLength(shown);
    expect(result.current.loading).toBe(false);
  });

  it('reads a search once, 300 ms after the text stops changing, and at once when it is cleared', async () => {
    const pages = cache(null, async () => ({ events: [], failed: false }));
    const { setFilters } = mount({ cache: pages });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(pages.readFirstPage).toHaveBeenCalledTimes(1);
    setFilters({ searchQuery: 'nb' });
    await act(async () => vi.advanceTimersByTimeAsync(100));
    setFilters({ searchQuery: 'nba' });
    await act(async () => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1));
    expect(pages.readFirstPage).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(pages.readFirstPage).toHaveBeenCalledTimes(2);
    expect(pages.readFirstPage.mock.calls[1]?.[1]).toMatchObject({ searchText: 'nba' });
    setFilters({ searchQuery: '' });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(pages.readFirstPage).toHaveBeenCalledTimes(3);
  });

  it('pages by keyset after an offset first page, skipping what is shown and dropping events it holds', async () => {
    const first = Array.from({ length: 24 }, (_, i) => topic(100 + i));
    const keyset = vi.fn(async (q: { cursor?: string | null; limit?: number }) =>
      q.cursor ? { events: [first[0], topic(200)], nextCursor: null } : { events: first, nextCursor: 'c1' },
    );
    const { result } = mount({
      cache: cache(null, async () => ({ events: first, failed: false })),
      readEventsKeyset: keyset as never,
    });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current.hasMore).toBe(true);
    await act(async () => result.current.loadMore());
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(keyset.mock.calls.map(([q]) => [q.limit, q.cursor])).toEqual([
      [48, null],
      [24, 'c1'],
    ]);
    expect(result.current.rawEvents).toHaveLength(25);
    expect(result.current.hasMore).toBe(false);
  });

  it('backs off 5, 15, then 60 s after failed keyset pages, and starts again at 5 s after a success', async () => {
    const first = Array.from({ length: 24 }, (_, i) => topic(300 + i));
    let fail = true;
    let n = 0;
    const keyset = vi.fn(async (q: { onTransportError?: (label: string) => void }) => {
      if (fail) {
        q.onTransportError?.('gamma-keyset:');
        return { events: [], nextCursor: null };
      }
      n += 1;
      return { events: [topic(400 + n)], nextCursor: `c${n}` };
    });
    const { result } = mount({
      cache: cache(null, async () => ({ events: first, failed: false })),
      readEventsKeyset: keyset as never,
    });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    const attempt = async () => {
      const before = keyset.mock.calls.length;
      await act(async () => result.current.loadMore());
      await act(async () => vi.advanceTimersByTimeAsync(0));
      return keyset.mock.calls.length > before;
    };
    const waitsFor = async (ms: number) => {
      expect(await attempt()).toBe(true);
      await act(async () => vi.advanceTimersByTimeAsync(ms - 1));
      expect(await attempt()).toBe(false);
      expect(result.current.hasMore).toBe(true);
      await act(async () => vi.advanceTimersByTimeAsync(1));
    };
    await waitsFor(5_000);
    await waitsFor(15_000);
    await waitsFor(60_000);
    fail = false;
    expect(await attempt()).toBe(true);
    fail = true;
    await waitsFor(5_000);
  });

  it('reads at most three more pages while the filters hide everything, then has no more', async () => {
    const hidden = (n: number) => event(`Hidden ${n}?`, []);
    const first = Array.from({ length: 24 }, (_, i) => hidden(i));
    let n = 0;
    const keyset = vi.fn(async (_q: { cursor?: string | null }) => {
      n += 1;
      return { events: Array.from({ length: 24 }, (_, i) => hidden(1000 * n + i)), nextCursor: `c${n}` };
    });
    const { result } = mount({
      cache: cache(null, async () => ({ events: first, failed: false })),
      readEventsKeyset: keyset as never,
    });
    for (let i = 0; i < 10; i += 1) await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current.events).toEqual([]);
    expect(result.current.hasMore).toBe(false);
    const pagesAfterFirst = keyset.mock.calls.filter(([q]) => q.cursor).length;
    expect(pagesAfterFirst).toBeLessThanOrEqual(3);
    expect(result.current.rawEvents.length).toBeGreaterThan(24);
  });
});
