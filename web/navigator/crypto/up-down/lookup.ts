// Finding each coin's up/down event of a window: by its computed slug first,
// then the missing coins through their series, two gamma reads at most. The
// cache outlives the board so a window shown again has its rows at once;
// a coin not yet listed is remembered for at most a minute.

import { marketsOf } from '../../../streams/catalogue/read';
import { isV2Market, isV2Record } from '../../../session/frontdoor/protocol-v2';
import type { SeriesQuery, SlugQuery } from '../../gamma/reads';
import { isRelistedDuplicate } from '../../lists/filter-events';
import { cryptoCoins, cryptoWindow, upDownSlug, type Bounds, type CoinId, type CryptoCoin } from '../catalogue';
import { BoundedMap } from './price';
import { eventSpan, fitsWindow, seriesSlugOf, slugOfEvent, windowMidpoint } from './events';

export const LOOKUP_CACHE_SIZE = 96;
export const NEGATIVE_MAX_MS = 60_000;

export type CoinEvents = Readonly<Partial<Record<CoinId, unknown>>>;

export interface LookupResult {
  events: CoinEvents;
  failed: boolean;
}

export interface LookupDeps {
  readEventsBySlug: (q: SlugQuery) => Promise<readonly unknown[]>;
  readEventsBySeries: (q: SeriesQuery) => Promise<readonly unknown[]>;
  now: () => number;
}

interface Entry {
  event: unknown;
  until: number;
}

export const windowKey = (windowId: string, bounds: Bounds): string => `${windowId}:${bounds.start}`;

/** The coins that have a market for a window, in table order. */
export const coinsOfWindow = (windowId: unknown): CryptoCoin[] =>
  cryptoCoins.filter((c) => Boolean(c.series[cryptoWindow(windowId).id]));

/** Whether the event or any of its markets is on the V2 exchange protocol. */
export const isV2Event = (event: unknown): boolean => isV2Record(event) || marketsOf(event).some((m) => isV2Market(m));

/** Of a series' events, the one for the window: fitting, not a relisted duplicate, non-V2 first, then the later start. */
export function chooseSeriesEvent(events: readonly unknown[], bounds: Bounds, now: number): unknown {
  const slugs = new Set(events.map(slugOfEvent));
  let best: unknown = null;
  let bestRank: [number, number] | null = null;
  for (const event of events) {
    if (isRelistedDuplicate(event, slugs, now) || !fitsWindow(event, bounds)) continue;
    const rank: [number, number] = [isV2Event(event) ? 0 : 1, eventSpan(event)?.start ?? 0];
    if (!bestRank || rank[0] > bestRank[0] || (rank[0] === bestRank[0] && rank[1] > bestRank[1])) {
      best = event;
      bestRank = rank;
    }
  }
  return best;
}

export function createUpDownLookup(deps: LookupDeps) {
  const cache = new BoundedMap<Entry>(LOOKUP_CACHE_SIZE);
  const inFlight = new Map<string, Promise<LookupResult>>();

  const cacheKey = (slug: string, bounds: Bounds) => `${slug}@${bounds.start}`;
  const live = (key: string): Entry | undefined => {
    const entry = cache.get(key);
    if (entry && entry.until <= deps.now()) {
      cache.delete(key);
      return undefined;
    }
    return entry;
  };
  const write = (key: string, entry: Entry) => cache.set(key, entry);

  async function run(windowId: string, bounds: Bounds, force: boolean): Promise<LookupResult> {
    const events: Partial<Record<CoinId, unknown>> = {};
    const misses: { coin: CryptoCoin; slug: string }[] = [];
    for (const coin of coinsOfWindow(windowId)) {
      const slug = upDownSlug(coin, windowId, bounds);
      if (slug === null) continue;
      const entry = force ? undefined : live(cacheKey(slug, bounds));
      if (entry) {
        if (entry.event !== null) events[coin.id] = entry.event;
      } else misses.push({ coin, slug });
    }
    if (misses.length === 0) return { events, failed: false };

    let failed = false;
    const onTransportError = () => void (failed = true);
    const bySlug = await deps.readEventsBySlug({ slug: misses.map((m) => m.slug), onTransportError });
    let missing = misses.filter(({ coin, slug }) => {
      const event = bySlug.find((e) => slugOfEvent(e) === slug && fitsWindow(e, bounds));
      if (event === undefined) return true;
      events[coin.id] = event;
      write(cacheKey(slug, bounds), { event, until: bounds.end });
      return false;
    });
    if (failed || missing.length === 0) return { events, failed };

    const series = missing.map(({ coin }) => coin.series[cryptoWindow(windowId).id] ?? '');
    const length = bounds.end - bounds.start;
    const bySeries = await deps.readEventsBySeries({
      seriesSlugs: series,
      endDateMin: new Date(windowMidpoint(bounds)).toISOString(),
      endDateMax: new Date(bounds.end + Math.floor(length / 2)).toISOString(),
      limit: Math.max(20, 4 * missing.length),
      onTransportError,
    });
    const now = deps.now();
    missing = missing.filter(({ coin, slug }, i) => {
      const own = bySeries.filter((e) => seriesSlugOf(e) === series[i]);
      const event = chooseSeriesEvent(own, bounds, now);
      if (event === null) return true;
      events[coin.id] = event;
      write(cacheKey(slug, bounds), { event, until: bounds.end });
      return false;
    });
    if (!failed) {
      const until = Math.min(now + NEGATIVE_MAX_MS, bounds.start > now ? bounds.start : bounds.end);
      for (const { slug } of missing) write(cacheKey(slug, bounds), { event: null, until });
    }
    return { events, failed };
  }

  return {
    /** The window's events; concurrent callers share one lookup unless one forces a new one. */
    lookup(windowId: string, bounds: Bounds, force = false): Promise<LookupResult> {
      const key = windowKey(windowId, bounds);
      const running = inFlight.get(key);
      if (running && !force) return running;
      const promise = run(windowId, bounds, force)
        .catch((): LookupResult => ({ events: {}, failed: true }))
        .finally(() => {
          if (inFlight.get(key) === promise) inFlight.delete(key);
        });
      inFlight.set(key, promise);
      return promise;
    },
    /** The window's events from the cache alone, when every coin of the window has a live entry. */
    cached(windowId: string, bounds: Bounds): CoinEvents | null {
      const events: Partial<Record<CoinId, unknown>> = {};
      for (const coin of coinsOfWindow(windowId)) {
        const slug = upDownSlug(coin, windowId, bounds);
        if (slug === null) continue;
        const entry = live(cacheKey(slug, bounds));
        if (!entry) return null;
        if (entry.event !== null) events[coin.id] = entry.event;
      }
      return events;
    },
  };
}

export type UpDownLookup = ReturnType<typeof createUpDownLookup>;
