// First pages of the navigator's event lists, keyed by the feed's query key:
// a small memory cache in front of the page database, one shared read per key
// at a time, and the prefetch of a sport the user is about to open.

import { slimEvents } from './slim';
import { stripEventDescriptions, type CachedPage, type PageDatabase } from './page-database';
import type { GammaEventRecord, NavigatorQuery } from '../gamma';
import { deriveFeedQuery, isBoardServed, normaliseFilters, type FeedQuery } from '../state/filters';

export type { CachedPage } from './page-database';

export const MEMORY_PAGES = 20;
export const MEMORY_PAGE_TTL_MS = 60_000;
const END_DATE_FLOOR_MS = 48 * 60 * 60 * 1000;

export interface FirstPageRead {
  events: GammaEventRecord[];
  /** A transport error was reported during the read. */
  failed: boolean;
}

export interface PageToStore {
  events: readonly unknown[];
  hasMore: boolean;
  offset: number;
}

export interface PageCacheDeps {
  database: PageDatabase;
  readNavigatorEvents: (query: NavigatorQuery) => Promise<GammaEventRecord[]>;
  now: () => number;
}

/** The board read of a feed query, from its first row on. */
export function navigatorQueryOf(query: FeedQuery): NavigatorQuery {
  const p = query.queryParams;
  return {
    tagSlug: p.tagSlug,
    searchText: p.search,
    order: p.order,
    ascending: p.ascending,
    excludedTagIds: p.excludedTagIds,
    frequencySlug: p.frequencySlug,
    ...(p.live ? { live: true } : {}),
    limit: query.pageSize,
    offset: 0,
  };
}

export function createPageCache(deps: PageCacheDeps) {
  const { database, now } = deps;
  /** Oldest first: a read or a store moves the page to the end. */
  const memory = new Map<string, CachedPage>();
  const inFlight = new Map<string, Promise<FirstPageRead>>();

  const expired = (page: CachedPage) => now() - page.ts > MEMORY_PAGE_TTL_MS;

  function freshInMemory(key: string): CachedPage | null {
    const page = memory.get(key);
    if (!page) return null;
    if (expired(page)) {
      memory.delete(key);
      return null;
    }
    return page;
  }

  function readCachedPage(key: string): CachedPage | null {
    const page = freshInMemory(key);
    if (!page) return null;
    memory.delete(key);
    memory.set(key, page);
    return page;
  }

  function storePage(key: string, page: PageToStore): void {
    for (const [held, entry] of memory) if (expired(entry)) memory.delete(held);
    const stored: CachedPage = {
      events: Array.isArray(page.events) ? page.events.map(stripEventDescriptions) : [],
      hasMore: page.hasMore === true,
      offset: typeof page.offset === 'number' && Number.isFinite(page.offset) ? page.offset : 0,
      ts: now(),
    };
    memory.delete(key);
    memory.set(key, stored);
    while (memory.size > MEMORY_PAGES) {
      const oldest = memory.keys().next().value;
      if (oldest === undefined) break;
      memory.delete(oldest);
    }
    let text: string;
    try {
      text = JSON.stringify(stored);
    } catch {
      return;
    }
    void database.persist([{ key, ts: stored.ts, text }]);
  }

  function readFirstPage(key: string, query: NavigatorQuery): Promise<FirstPageRead> {
    const running = inFlight.get(key);
    if (running) return running;
    let failed = false;
    const read = deps
      .readNavigatorEvents({
        ...query,
        onTransportError: (label) => {
          failed = true;
          query.onTransportError?.(label);
        },
      })
      .then(
        (events) => ({ events: Array.isArray(events) ? events : [], failed }),
        () => ({ events: [], failed: true }),
      )
      .finally(() => {
        if (inFlight.get(key) === read) inFlight.delete(key);
      });
    inFlight.set(key, read);
    return read;
  }

  function storeFirstPage(key: string, pageSize: number, result: FirstPageRead): void {
    const events = slimEvents(Array.isArray(result.events) ? result.events : []);
    if (result.failed && events.length === 0) return;
    storePage(key, { events, hasMore: events.length >= pageSize, offset: Math.min(events.length, pageSize) });
  }

  async function prefetchSport(filters: unknown, sportSlug: string): Promise<void> {
    const target = {
      ...normaliseFilters(filters),
      selectedSubcategorySlug: sportSlug,
      selectedRelatedTagSlug: '',
      searchQuery: '',
    };
    if (isBoardServed(target)) return;
    const query = deriveFeedQuery(target);
    const key = query.queryKey;
    const held = () => freshInMemory(key) !== null || inFlight.has(key);
    if (held()) return;
    const params: NavigatorQuery = {
      ...navigatorQueryOf(query),
      endDateMin: new Date(now() - END_DATE_FLOOR_MS).toISOString(),
    };
    if (database.available()) {
      if (await database.hasFresh(key)) return;
      if (held()) return;
    }
    storeFirstPage(key, query.pageSize, await readFirstPage(key, params));
  }

  async function clearPageCaches(): Promise<void> {
    memory.clear();
    await database.clear();
  }

  return {
    readCachedPage,
    storePage,
    readPersistedPage: (key: string) => database.read(key),
    hasFreshPersistedPage: (key: string) => database.hasFresh(key),
    clearPageCaches,
    persistentStoreAvailable: () => database.available(),
    readFirstPage,
    storeFirstPage,
    prefetchSport,
  };
}

export type PageCache = ReturnType<typeof createPageCache>;
