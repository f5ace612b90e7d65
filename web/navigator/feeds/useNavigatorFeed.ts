// The event feed behind the cards view: the filters' query read page by page
// from gamma, its cached first page shown at once, and the read events
// filtered for the view. Only the newest read changes the state.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { navigatorQueryOf, pageCache, slimEvents, type PageCache } from '../cache';
import { mergeFreshEvents } from './fresh-events';
import { useLiveRefresh, type LiveRefreshDeps } from './live-refresh';
import { navigatorReads, type GammaEventRecord, type NavigatorQuery } from '../gamma';
import type { KeysetPage, KeysetQuery } from '../gamma/reads';
import { filterContext, filterEvents } from '../lists/filter-events';
import { useNavigatorFilters } from '../state/NavigatorFiltersProvider';
import { deriveFeedQuery } from '../state/filters';
import { useEventWatchlist } from '../state/watchlist';
import { cachedNodeEvents, END_DATE_FLOOR_MS, nodeQueryOf, treeNodeKey } from './node-loaders';
import type { CachedPage } from '../cache';
import type { NavigatorFilters } from '../state/filters';

export const SEARCH_DEBOUNCE_MS = 300;
export const READ_FAILED = 'navigator: events read failed';
export const EMPTY_LOAD_MORE_LIMIT = 3;
export const CONTINUATION_LIMIT = 3;
export const KEYSET_BACKOFF_MS: readonly number[] = Object.freeze([5_000, 15_000, 60_000]);

export interface NavigatorFeed {
  events: unknown[];
  rawEvents: unknown[];
  loading: boolean;
  loadingMore: boolean;
  error: Error | null;
  hasMore: boolean;
  loadMore: () => void;
  refresh: () => void;
  retry: () => void;
}

export interface NavigatorFeedDeps {
  cache?: Pick<
    PageCache,
    | 'readCachedPage'
    | 'readPersistedPage'
    | 'persistentStoreAvailable'
    | 'readFirstPage'
    | 'storeFirstPage'
    | 'clearPageCaches'
  >;
  /** The tree's cached page of a node, by its key. */
  cachedNodeEvents?: (key: string) => readonly unknown[] | null;
  readNavigatorEvents?: (query: NavigatorQuery) => Promise<GammaEventRecord[]>;
  readEventsKeyset?: (query: KeysetQuery) => Promise<KeysetPage>;
  now?: () => number;
  liveRefresh?: LiveRefreshDeps;
}

interface State {
  key: string | null;
  raw: unknown[];
  loading: boolean;
  loadingMore: boolean;
  error: Error | null;
  hasMore: boolean;
  offset: number;
}

const START: State = { key: null, raw: [], loading: true, loadingMore: false, error: null, hasMore: false, offset: 0 };

/** The tree's page of the league the filters pick, when one of sports is picked and nothing is searched. */
function leagueNodeKey(filters: NavigatorFilters, searching: boolean): string | null {
  const league = filters.selectedRelatedTagSlug;
  if (searching || filters.selectedTagSlug !== 'sports' || league === '') return null;
  const liveOnly = filters.showLiveOnly && filters.selectedEventType !== 'futures';
  return treeNodeKey({ kind: 'league', slug: league }, nodeQueryOf(filters), filters.selectedEventType, liveOnly);
}

const keyOf = (event: unknown): string => {
  const fields = event as { id?: unknown; slug?: unknown } | null;
  const id = fields?.id;
  if (typeof id === 'string' || typeof id === 'number') return String(id);
  return typeof fields?.slug === 'string' ? fields.slug : '';
};

export function useNavigatorFeed(enabled = true, deps: NavigatorFeedDeps = {}): NavigatorFeed {
  const cache = deps.cache ?? pageCache;
  const read = deps.readNavigatorEvents ?? navigatorReads.readNavigatorEvents;
  const readKeyset = deps.readEventsKeyset ?? navigatorReads.readEventsKeyset;
  const now = deps.now ?? Date.now;
  const nodeEvents = deps.cachedNodeEvents ?? cachedNodeEvents;
  const { filters } = useNavigatorFilters();
  const { entries } = useEventWatchlist();
  const query = useMemo(() => deriveFeedQuery(filters), [filters]);
  const [state, setState] = useState<State>(START);
  const [generation, setGeneration] = useState(0);
  const readNumber = useRef(0);
  const controller = useRef<AbortController | null>(null);
  const latest = useRef({ state, query });
  latest.current = { state, query };
  // Keyset paging: the cursor of the next page, and the back-off after failed pages.
  const cursor = useRef<string | null>(null);
  const backoffStep = useRef(0);
  const backoffTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [backingOff, setBackingOff] = useState(false);
  // Pages read while the filters hide what came: counted so that reading stops.
  const moreFailed = useRef(false);
  const emptyMores = useRef(0);
  const continuations = useRef(0);
  const shownBeforeMore = useRef<number | null>(null);
  const [exhausted, setExhausted] = useState(false);
  const endBackoff = useCallback(() => {
    if (backoffTimer.current !== null) clearTimeout(backoffTimer.current);
    backoffTimer.current = null;
    setBackingOff(false);
  }, []);

  const params = useCallback(
    (offset: number): NavigatorQuery => ({
      ...navigatorQueryOf(query),
      offset,
      endDateMin: new Date(now() - END_DATE_FLOOR_MS).toISOString(),
    }),
    [query, now],
  );

  /** One keyset page after the cursor; the first one after an offset page skips what is shown. */
  const keysetPage = useCallback(
    async (offset: number, signal: AbortSignal) => {
      let failed = false;
      const onTransportError = () => {
        failed = true;
      };
      const { offset: _offset, searchText: _search, ...base } = params(0);
      const page = (limit: number, after: string | null) =>
        readKeyset({ ...base, limit, cursor: after, signal, onTransportError });
      if (cursor.current !== null) {
        const next = await page(query.pageSize, cursor.current);
        return { ...next, failed };
      }
      const start = await page(offset + query.pageSize, null);
      if (failed || start.nextCursor === null || start.events.length > offset) return { ...start, failed };
      const next = await page(query.pageSize, start.nextCursor);
      return { events: [...start.events, ...next.events], nextCursor: next.nextCursor, failed };
    },
    [params, query.pageSize, readKeyset],
  );

  const loadPage = useCallback(
    async (offset: number, more: boolean) => {
      controller.current?.abort();
      const abort = new AbortController();
      controller.current = abort;
      const number = ++readNumber.current;
      const key = query.queryKey;
      const current = () => number === readNumber.current;
      if (more) moreFailed.current = false;
      if (!more) {
        emptyMores.current = 0;
        continuations.current = 0;
        shownBeforeMore.current = null;
        setExhausted(false);
        cursor.current = null;
        backoffStep.current = 0;
        endBackoff();
        let cached: CachedPage | null = cache.readCachedPage(key);
        if (!cached && cache.persistentStoreAvailable()) {
          cached = await cache.readPersistedPage(key).catch(() => null);
          if (!current()) return;
        }
        if (!cached) {
          const nodeKey = leagueNodeKey(filters, query.isSearching);
          const league = nodeKey === null ? null : nodeEvents(nodeKey);
          if (league && league.length > 0)
            cached = {
              events: [...league],
              hasMore: league.length >= query.pageSize,
              offset: Math.min(league.length, query.pageSize),
              ts: now(),
            };
        }
        setState(
          cached
            ? {
                key,
                raw: cached.events,
                loading: false,
                loadingMore: false,
                error: null,
                hasMore: cached.hasMore,
                offset: cached.offset,
              }
            : { ...START, key },
        );
      } else setState((s) => ({ ...s, loadingMore: true, error: null }));
      try {
        let events: unknown[];
        let failed = false;
        let keysetEnd: boolean | null = null;
        if (!more) {
          const first = await cache.readFirstPage(key, { ...params(0), signal: abort.signal });
          if (!current()) return;
          cache.storeFirstPage(key, query.pageSize, first);
          events = slimEvents(first.events);
          failed = first.failed;
        } else if (query.isSearching) {
          events = slimEvents(await read({ ...params(offset), signal: abort.signal }));
          if (!current()) return;
        } else {
          const page = await keysetPage(offset, abort.signal);
          if (!current() || abort.signal.aborted) return;
          if (page.failed) {
            moreFailed.current = true;
            continuations.current = Math.max(0, continuations.current - 1);
            // The list stays as it is and may be paged again once the back-off is over.
            const wait = KEYSET_BACKOFF_MS[Math.min(backoffStep.current, KEYSET_BACKOFF_MS.length - 1)] as number;
            backoffStep.current += 1;
            setBackingOff(true);
            backoffTimer.current = setTimeout(endBackoff, wait);
            setState((s) => ({ ...s, loadingMore: false }));
            return;
          }
          backoffStep.current = 0;
          cursor.current = page.nextCursor;
          keysetEnd = page.nextCursor === null;
          events = slimEvents(page.events);
        }
        setState((s) => {
          if (!more && failed && events.length === 0)
            return s.raw.length > 0
              ? { ...s, loading: false }
              : { ...s, loading: false, error: new Error(READ_FAILED), hasMore: false };
          let raw = events;
          let added = events.length;
          if (more) {
            const seen = new Set(s.raw.map(keyOf));
            const fresh = events.filter((e) => keyOf(e) !== '' && !seen.has(keyOf(e)));
            added = fresh.length;
            raw = [...s.raw, ...fresh];
          }
          const end = keysetEnd ?? (query.isSearching || events.length < query.pageSize || (more && added === 0));
          return {
            key,
            raw,
            loading: false,
            loadingMore: false,
            error: null,
            hasMore: !end,
            offset: offset + Math.min(events.length, query.pageSize),
          };
        });
      } catch (error) {
        if (!current() || abort.signal.aborted) return;
        setState((s) => ({
          ...s,
          loading: false,
          loadingMore: false,
          error: s.raw.length > 0 ? null : error instanceof Error ? error : new Error(READ_FAILED),
        }));
      }
    },
    [cache, read, params, query, endBackoff, filters, nodeEvents, now],
  );

  useEffect(() => {
    if (!enabled) {
      readNumber.current++;
      controller.current?.abort();
      return undefined;
    }
    const delay = query.queryParams.search !== '' ? SEARCH_DEBOUNCE_MS : 0;
    const timer = setTimeout(() => void loadPage(0, false), delay);
    return () => clearTimeout(timer);
  }, [enabled, query.queryKey, generation]);

  useEffect(
    () => () => {
      controller.current?.abort();
      if (backoffTimer.current !== null) clearTimeout(backoffTimer.current);
    },
    [],
  );

  // Results of a cycle that began before the feed restarted are dropped.
  const applyFresh = useCallback((freshEvents: readonly unknown[], freshMarkets: readonly unknown[]) => {
    setState((s) => {
      const raw = mergeFreshEvents(s.raw, freshEvents, freshMarkets);
      return raw === s.raw ? s : { ...s, raw: [...raw] };
    });
  }, []);
  useLiveRefresh(enabled, state.raw, `${state.key ?? ''}#${generation}`, applyFresh, deps.liveRefresh);

  const events = useMemo(
    () => filterEvents(state.raw, filterContext(filters, entries), now()),
    [state.raw, filters, entries, now],
  );
  const latestShown = useRef(0);
  latestShown.current = events.length;

  const loadMore = useCallback(() => {
    const { state: s } = latest.current;
    if (!enabled || s.loading || s.loadingMore || !s.hasMore || backingOff || exhausted) return;
    shownBeforeMore.current = latestShown.current;
    void loadPage(s.offset, true);
  }, [enabled, loadPage, backingOff, exhausted]);

  // A load-more that did not grow the shown list counts; three in a row end the paging.
  useEffect(() => {
    if (state.loadingMore || shownBeforeMore.current === null) return;
    const before = shownBeforeMore.current;
    shownBeforeMore.current = null;
    if (moreFailed.current) return;
    emptyMores.current = events.length > before ? 0 : emptyMores.current + 1;
    if (emptyMores.current >= EMPTY_LOAD_MORE_LIMIT) setExhausted(true);
  }, [state.loadingMore, events.length]);

  // While the filters hide everything read so far, read on by itself, a few pages at most.
  const idle = enabled && !state.loading && !state.loadingMore && state.key === query.queryKey && state.error === null;
  useEffect(() => {
    if (events.length > 0) {
      continuations.current = 0;
      return;
    }
    if (!idle || !state.hasMore || backingOff || exhausted || state.raw.length === 0) return;
    if (continuations.current >= CONTINUATION_LIMIT || emptyMores.current >= EMPTY_LOAD_MORE_LIMIT) {
      setExhausted(true);
      return;
    }
    continuations.current += 1;
    loadMore();
  }, [idle, events.length, state.hasMore, state.raw.length, backingOff, exhausted, loadMore]);
  const retry = useCallback(() => setGeneration((g) => g + 1), []);
  const refresh = useCallback(() => {
    void cache.clearPageCaches().finally(() => setGeneration((g) => g + 1));
  }, [cache]);

  const loadingKey = state.key !== query.queryKey;
  return {
    events,
    rawEvents: state.raw,
    loading: enabled && (state.loading || loadingKey),
    loadingMore: state.loadingMore,
    error: state.error,
    hasMore: (filters.showWatchlistOnly && entries.length === 0) || exhausted ? false : state.hasMore,
    loadMore,
    refresh,
    retry,
  };
}
