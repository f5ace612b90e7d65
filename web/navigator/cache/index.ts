// The page's own navigator page cache: its IndexedDB, its web storage, its
// gamma reads and the filters it has stored.

import { readNavigatorEvents } from '../gamma';
import { deriveFeedQuery, FILTERS_KEY } from '../state/filters';
import { createPageCache } from './page-cache';
import { createPageDatabase } from './page-database';

export { navigatorQueryOf, type CachedPage, type FirstPageRead, type PageCache } from './page-cache';
export { slimEvent, slimEvents, slimMarket } from './slim';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The query key of the view the stored filters show. */
function storedViewKey(): string | null {
  try {
    const text = pageStorage()?.getItem(FILTERS_KEY);
    return deriveFeedQuery(text ? (JSON.parse(text) as unknown) : null).queryKey;
  } catch {
    return null;
  }
}

export const pageCache = createPageCache({
  database: createPageDatabase({
    indexedDB: typeof indexedDB === 'undefined' ? null : indexedDB,
    storage: pageStorage(),
    now: Date.now,
    currentKey: storedViewKey,
  }),
  readNavigatorEvents,
  now: Date.now,
});

export const {
  readCachedPage,
  storePage,
  readPersistedPage,
  hasFreshPersistedPage,
  clearPageCaches,
  persistentStoreAvailable,
  readFirstPage,
  storeFirstPage,
  prefetchSport,
} = pageCache;
