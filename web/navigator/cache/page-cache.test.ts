// @vitest-environment jsdom
// The idb wrapper checks requests against the page's IndexedDB classes.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultFilters, deriveFeedQuery } from '../state/filters';
import type { GammaEventRecord, NavigatorQuery } from '../gamma';
import { createPageCache, MEMORY_PAGE_TTL_MS } from './page-cache';
import {
  createPageDatabase,
  LEGACY_PAGES_KEY,
  PAGE_DB_NAME,
  PERSIST_BUDGET,
  type PageDatabaseDeps,
} from './page-database';
import { slimEvent } from './slim';

const T0 = Date.UTC(2026, 11, 16, 12, 0, 0);
const DAY = 24 * 60 * 60 * 1000;

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    removeItem: (key: string) => void items.delete(key),
    has: (key: string) => items.has(key),
  };
}

function setup(over: Partial<PageDatabaseDeps> & { read?: (q: NavigatorQuery) => Promise<GammaEventRecord[]> } = {}) {
  const clock = { t: T0 };
  const factory = over.indexedDB === undefined ? new IDBFactory() : over.indexedDB;
  const deps = {
    indexedDB: factory,
    now: () => clock.t,
    currentKey: () => null,
    ...over,
  };
  const database = createPageDatabase(deps);
  const read = vi.fn(over.read ?? (async () => [{ id: '1' }] as GammaEventRecord[]));
  const cache = createPageCache({ database, readNavigatorEvents: read, now: () => clock.t });
  // A second database over the same factory reads what the first one wrote, after a restart.
  const restart = (more: Partial<PageDatabaseDeps> = {}) =>
    createPageCache({
      database: createPageDatabase({ ...deps, ...more }),
      readNavigatorEvents: read,
      now: () => clock.t,
    });
  return { cache, clock, read, factory, restart };
}

const page = (id: string) => ({
  events: [{ id, description: 'long', markets: [{ id: `m${id}`, description: 'x' }] }],
  hasMore: true,
  offset: 24,
});
const idsOf = (p: { events: unknown[] } | null) => p?.events.map((e) => (e as { id: string }).id) ?? null;

afterEach(() => vi.useRealTimers());

describe('slimming', () => {
  it('keeps the listed fields, cleans teams, reduces the sport and keeps only a v2 version', () => {
    const raw = {
      id: 1,
      title: 'A vs B',
      description: 'gone',
      resolutionSource: 'gone',
      version: 'v1',
      sport: { id: 4, sport: 'epl', image: 'gone' },
      teams: [{ name: '  Arsenal ', alias: '', extra: 1 }, { name: '' }, 'junk'],
      markets: [{ id: 'm', question: 'q', description: 'gone', version: 'v2', umaBond: 5 }, 7],
    };
    const copy = structuredClone(raw);
    expect(slimEvent(raw)).toEqual({
      id: 1,
      title: 'A vs B',
      sport: { id: 4, sport: 'epl' },
      teams: [
        { name: 'Arsenal', abbreviation: null, alias: null, league: null, logo: null, color: null, ordering: null },
      ],
      markets: [{ id: 'm', question: 'q', version: 'v2' }, 7],
    });
    expect(raw).toEqual(copy);
    expect(slimEvent('text')).toBe('text');
    expect(slimEvent(null)).toBe(null);
  });
});

describe('memory pages', () => {
  it('evicts the least recently read page at the 21st and misses a page older than 60 s', () => {
    const { cache, clock } = setup({ indexedDB: null });
    for (let i = 0; i < 20; i += 1) cache.storePage(`k${i}`, page(String(i)));
    expect(cache.readCachedPage('k0')).not.toBeNull();
    cache.storePage('k20', page('20'));
    expect(cache.readCachedPage('k1')).toBeNull();
    expect(idsOf(cache.readCachedPage('k0'))).toEqual(['0']);
    expect(cache.readCachedPage('k0')?.events[0]).toEqual({ id: '0', markets: [{ id: 'm0' }] });

    clock.t += MEMORY_PAGE_TTL_MS + 1_000;
    expect(cache.readCachedPage('k20')).toBeNull();
  });

  it('stores a first page: nothing for a failed empty read, else hasMore and offset from the count', () => {
    const { cache } = setup({ indexedDB: null });
    const cases: [string, { events: GammaEventRecord[]; failed: boolean }, unknown][] = [
      ['failed and empty', { events: [], failed: true }, null],
      ['failed with events', { events: [{ id: 'a' }], failed: true }, { hasMore: false, offset: 1 }],
      ['a full page', { events: [{ id: 'a' }, { id: 'b' }], failed: false }, { hasMore: true, offset: 2 }],
      [
        'more than a page',
        { events: [{ id: 'a' }, { id: 'b' }, { id: 'c' }], failed: false },
        { hasMore: true, offset: 2 },
      ],
      ['empty, not failed', { events: [], failed: false }, { hasMore: false, offset: 0 }],
    ];
    for (const [what, result, expected] of cases) {
      cache.storeFirstPage(what, 2, result);
      const stored = cache.readCachedPage(what);
      expect(stored && { hasMore: stored.hasMore, offset: stored.offset }, what).toEqual(expected);
    }
  });

  it('shares one gamma read between concurrent callers and reads again once it settled', async () => {
    const { cache, read } = setup({ indexedDB: null });
    const [a, b] = await Promise.all([cache.readFirstPage('k', {}), cache.readFirstPage('k', {})]);
    expect(read).toHaveBeenCalledTimes(1);
    expect(a).toBe(b);
    await cache.readFirstPage('k', {});
    expect(read).toHaveBeenCalledTimes(2);
  });

  it('notes a reported transport error as failed', async () => {
    const { cache } = setup({
      indexedDB: null,
      read: async (q) => {
        q.onTransportError?.('gamma:503');
        return [];
      },
    });
    expect(await cache.readFirstPage('k', {})).toEqual({ events: [], failed: true });
  });
});

describe('persisted pages', () => {
  it('keeps the newest eight of nine, and a fresh current-view page though older', async () => {
    const { cache, clock, restart } = setup({ currentKey: () => 'k0' });
    for (let i = 0; i < 9; i += 1) {
      cache.storePage(`k${i}`, page(String(i)));
      clock.t += 1_000;
    }
    await cache.readPersistedPage('k0');
    const after = restart({ currentKey: () => null });
    const found = await Promise.all(Array.from({ length: 9 }, (_, i) => after.readPersistedPage(`k${i}`)));
    expect(found.map((p) => p !== null)).toEqual([true, false, true, true, true, true, true, true, true]);

    // Without a current view the oldest goes.
    const plain = setup();
    for (let i = 0; i < 9; i += 1) {
      plain.cache.storePage(`k${i}`, page(String(i)));
      plain.clock.t += 1_000;
    }
    await plain.cache.readPersistedPage('k0');
    expect(await plain.restart().readPersistedPage('k0')).toBeNull();
    expect(idsOf(await plain.restart().readPersistedPage('k1'))).toEqual(['1']);
  });

  it('never persists a page over the whole budget, while the later ones are', async () => {
    const { cache, clock, restart } = setup();
    cache.storePage('small-old', page('a'));
    clock.t += 1_000;
    cache.storePage('huge', { events: ['x'.repeat(PERSIST_BUDGET)], hasMore: false, offset: 0 });
    clock.t += 1_000;
    cache.storePage('small-new', page('b'));
    await cache.readPersistedPage('huge');
    const after = restart();
    expect(await after.readPersistedPage('huge')).toBeNull();
    expect(idsOf(await after.readPersistedPage('small-old'))).toEqual(['a']);
    expect(idsOf(await after.readPersistedPage('small-new'))).toEqual(['b']);
  });

  it('reads a page of 6 days and not one of 8 days', async () => {
    const { cache, clock } = setup();
    cache.storePage('k', page('1'));
    clock.t += 6 * DAY;
    expect(await cache.hasFreshPersistedPage('k')).toBe(true);
    expect(idsOf(await cache.readPersistedPage('k'))).toEqual(['1']);
    clock.t += 2 * DAY;
    expect(await cache.hasFreshPersistedPage('k')).toBe(false);
    expect(await cache.readPersistedPage('k')).toBeNull();
  });

  it('skips a page that cannot become JSON text', async () => {
    const { cache } = setup();
    cache.storePage('k', { events: [{ id: 1n }], hasMore: false, offset: 0 });
    expect(cache.readCachedPage('k')).not.toBeNull();
    expect(await cache.readPersistedPage('k')).toBeNull();
  });

  it('migrates legacy entries newer than the database copy, once, and removes the key in any case', async () => {
    const first = setup();
    first.cache.storePage('old', page('db-old'));
    first.cache.storePage('new', page('db-new'));
    await first.cache.readPersistedPage('old');

    const legacy = {
      old: { ...page('legacy-old'), ts: T0 - 1_000 },
      new: { ...page('legacy-new'), ts: T0 + 1_000 },
      only: { ...page('legacy-only'), ts: T0 },
      junk: 'text',
      untimed: { events: [] },
    };
    const storage = memoryStorage({ [LEGACY_PAGES_KEY]: JSON.stringify(legacy) });
    const after = first.restart({ storage });
    expect(idsOf(await after.readPersistedPage('old'))).toEqual(['db-old']);
    expect(idsOf(await after.readPersistedPage('new'))).toEqual(['legacy-new']);
    expect(idsOf(await after.readPersistedPage('only'))).toEqual(['legacy-only']);
    expect(storage.has(LEGACY_PAGES_KEY)).toBe(false);

    for (const held of ['[1,2]', '"text"', '{not json']) {
      const other = memoryStorage({ [LEGACY_PAGES_KEY]: held });
      expect(await setup({ storage: other }).cache.readPersistedPage('k'), held).toBeNull();
      expect(other.has(LEGACY_PAGES_KEY), held).toBe(false);
    }
  });

  it('answers null for a read held past 2 s, then uses the database no more', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const factory = new IDBFactory();
    // A connection that never yields holds a version change, behind which every open waits.
    await new Promise<void>((resolve) => {
      const holder = factory.open(PAGE_DB_NAME, 1);
      holder.onsuccess = () => resolve();
    });
    factory.open(PAGE_DB_NAME, 2);
    const open = vi.spyOn(factory, 'open');
    const { cache } = setup({ indexedDB: factory });

    let answer: unknown = 'pending';
    void cache.readPersistedPage('k').then((value) => (answer = value));
    await vi.advanceTimersByTimeAsync(1_999);
    expect(answer).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBeNull();

    expect(cache.persistentStoreAvailable()).toBe(false);
    const opens = open.mock.calls.length;
    cache.storePage('k', page('1'));
    expect(await cache.readPersistedPage('k')).toBeNull();
    expect(await cache.hasFreshPersistedPage('k')).toBe(false);
    expect(open.mock.calls.length).toBe(opens);
  });

  it('gives no page, never an error, when the database refuses to open', async () => {
    const broken = {
      open: () => {
        throw new Error('denied');
      },
    } as unknown as IDBFactory;
    const { cache } = setup({ indexedDB: broken });
    cache.storePage('k', page('1'));
    expect(await cache.readPersistedPage('k')).toBeNull();
    expect(await cache.hasFreshPersistedPage('k')).toBe(false);
    await expect(cache.clearPageCaches()).resolves.toBeUndefined();
  });

  it('clears memory, the legacy key and the database', async () => {
    const storage = memoryStorage({ [LEGACY_PAGES_KEY]: '{}' });
    const { cache } = setup({ storage });
    cache.storePage('k', page('1'));
    await cache.clearPageCaches();
    expect(cache.readCachedPage('k')).toBeNull();
    expect(await cache.readPersistedPage('k')).toBeNull();
    expect(storage.has(LEGACY_PAGES_KEY)).toBe(false);
  });
});

describe('prefetching a sport', () => {
  const soccer = deriveFeedQuery({ ...defaultFilters(), selectedSubcategorySlug: 'soccer' });

  it('reads the first page from 48 hours back and stores it', async () => {
    const { cache, read, clock } = setup({ indexedDB: null });
    await cache.prefetchSport({ ...defaultFilters(), searchQuery: 'abc', selectedRelatedTagSlug: 'epl' }, 'soccer');
    expect(read).toHaveBeenCalledTimes(1);
    expect(read.mock.calls[0]?.[0]).toMatchObject({
      tagSlug: 'soccer',
      searchText: '',
      limit: soccer.pageSize,
      offset: 0,
      endDateMin: new Date(clock.t - 2 * DAY).toISOString(),
    });
    expect(idsOf(cache.readCachedPage(soccer.queryKey))).toEqual(['1']);
    await cache.prefetchSport(defaultFilters(), 'soccer');
    expect(read).toHaveBeenCalledTimes(1);
  });

  it('skips a board-served view and a sport whose fresh page the database holds', async () => {
    const tree = setup({ indexedDB: null });
    await tree.cache.prefetchSport({ ...defaultFilters(), viewMode: 'tree' }, 'soccer');
    expect(tree.read).not.toHaveBeenCalled();

    const { cache, read, restart } = setup();
    cache.storePage(soccer.queryKey, page('held'));
    await cache.readPersistedPage(soccer.queryKey);
    const after = restart();
    await after.prefetchSport(defaultFilters(), 'soccer');
    expect(read).not.toHaveBeenCalled();
  });
});
