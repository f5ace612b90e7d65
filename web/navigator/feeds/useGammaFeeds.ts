// The navigator's hooks on the window's gamma feed store: the merged list of a
// scope with its reading flags, and the local date that moves the day windows.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { localDateKey, msToNextMidnight } from '../vocabulary/event-clock';
import { navigatorReads } from '../gamma';
import { createFeedStore, type FeedFlags, type FeedStore } from './feed-store';
import { feedsForScope, scopeKey, type NavigatorScope } from './sweeps';

let pageStore: FeedStore | null = null;

/** The window's own store, over the page's gamma reads; made on first use. */
export function pageFeedStore(): FeedStore {
  pageStore ??= createFeedStore({
    readPage: (params, cursor, signal) => navigatorReads.readLightKeyset({ params, cursor, signal }),
    readEventsById: (ids, signal, freshEvery) => navigatorReads.readEventsById({ ids, signal, freshEvery }),
  });
  return pageStore;
}

const MIDNIGHT_SLACK_MS = 1_000;

/** The local date ("YYYY-MM-DD"), moving at local midnight + 1 s and when the page becomes visible. */
export function useDayKey(enabled: boolean, now: () => number = Date.now): string {
  const [key, setKey] = useState(() => localDateKey(now()));
  useEffect(() => {
    if (!enabled) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const update = () => setKey(localDateKey(now()));
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(
        () => {
          update();
          arm();
        },
        msToNextMidnight(now()) + MIDNIGHT_SLACK_MS,
      );
    };
    const onVisible = () => {
      if (document.visibilityState === 'hidden') return;
      update();
      arm();
    };
    update();
    arm();
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [enabled, now]);
  return key;
}

export interface GammaFeeds extends FeedFlags {
  refresh: () => Promise<void>;
}

export interface GammaFeedsOptions {
  store?: FeedStore;
  now?: () => number;
}

/** The merged rows and reading flags of a scope's feeds; a null scope turns them off. */
export function useGammaFeeds(
  scope: NavigatorScope | null,
  { store, now = Date.now }: GammaFeedsOptions = {},
): GammaFeeds {
  const feedStore = store ?? pageFeedStore();
  const key = scopeKey(scope);
  const day = useDayKey(key !== null, now);
  // The feeds are built again only when the scope or the local date moves.
  const feeds = useMemo(() => feedsForScope(scope, now()), [key, day]);
  useEffect(() => {
    if (key === null) return undefined;
    const scheduler = feedStore.use(feeds);
    return () => scheduler.dispose();
  }, [feedStore, feeds, key]);
  const version = useSyncExternalStore(feedStore.subscribe, feedStore.version);
  const flags = useMemo(() => feedStore.flags(feeds), [feedStore, feeds, version]);
  const refresh = useCallback(
    () => (key === null ? Promise.resolve() : feedStore.refresh(feeds)),
    [feedStore, feeds, key],
  );
  return useMemo(() => ({ ...flags, refresh }), [flags, refresh]);
}
