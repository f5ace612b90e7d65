// Reading a period's price-target events: every coin's slugs in one read,
// then the coins still missing through their series in a second. A good read
// is kept for five minutes (never past the period's end) so a board shown
// again has its rows at once; a failed one is not kept.

import { slimEvent } from '../../cache/slim';
import type { SeriesQuery, SlugQuery } from '../../gamma/reads';
import { isRelistedDuplicate } from '../../lists/filter-events';
import { cryptoCoins, targetSlugs, type Bounds, type CoinId, type CryptoCoin, type PeriodId } from '../catalogue';
import { seriesSlugOf, slugOfEvent } from '../up-down/events';
import { isV2Event, type CoinEvents } from '../up-down/lookup';
import { BoundedMap } from '../up-down/price';
import { fitsPeriod, PERIOD_END_SLACK_MS, titleMatchesPeriod } from './periods';

export const PERIOD_CACHE_SIZE = 6;
export const PERIOD_FRESH_MS = 300_000;

export interface PeriodRead {
  events: CoinEvents;
  failed: boolean;
  /** When the answer came. */
  at: number;
}

export interface TargetReaderDeps {
  readEventsBySlug: (q: SlugQuery) => Promise<readonly unknown[]>;
  readEventsBySeries: (q: SeriesQuery) => Promise<readonly unknown[]>;
  now: () => number;
}

export const periodKey = (periodId: PeriodId, bounds: Bounds): string => `${periodId}:${bounds.start}`;

/** The coins listed for a period, in table order. */
export const coinsOfPeriod = (periodId: PeriodId): CryptoCoin[] =>
  cryptoCoins.filter((c) => Object.hasOwn(c.targetSeries, periodId));

const iso = (ms: number): string => new Date(ms).toISOString();

export function createTargetReader(deps: TargetReaderDeps) {
  const cache = new BoundedMap<PeriodRead & { until: number }>(PERIOD_CACHE_SIZE);
  const inFlight = new Map<string, Promise<PeriodRead>>();

  async function run(periodId: PeriodId, bounds: Bounds): Promise<PeriodRead> {
    const found: Partial<Record<CoinId, unknown>> = {};
    let failed = false;
    const onTransportError = () => void (failed = true);
    const coins = coinsOfPeriod(periodId);
    const slugs = new Map(coins.map((c) => [c.id, targetSlugs(c, periodId, bounds)]));
    const wanted = [...new Set([...slugs.values()].flat())];
    const bySlug = wanted.length > 0 ? await deps.readEventsBySlug({ slug: wanted, onTransportError }) : [];
    let now = deps.now();
    for (const coin of coins) {
      for (const slug of slugs.get(coin.id) ?? []) {
        const event = bySlug.find((e) => slugOfEvent(e) === slug && fitsPeriod(e, bounds, now));
        if (event === undefined) continue;
        found[coin.id] = event;
        break;
      }
    }

    const missing = failed ? [] : coins.filter((c) => found[c.id] === undefined && c.targetSeries[periodId]);
    const series = [...new Set(missing.map((c) => c.targetSeries[periodId] ?? ''))];
    if (series.length > 0) {
      const listed = await deps.readEventsBySeries({
        seriesSlugs: series,
        endDateMin: iso(bounds.end - PERIOD_END_SLACK_MS),
        endDateMax: iso(bounds.end + PERIOD_END_SLACK_MS),
        limit: Math.max(10, 4 * series.length),
        onTransportError,
      });
      now = deps.now();
      const present = new Set(listed.map(slugOfEvent));
      for (const coin of missing) {
        const candidates = listed.filter(
          (e) =>
            seriesSlugOf(e) === coin.targetSeries[periodId] &&
            !isRelistedDuplicate(e, present, now) &&
            fitsPeriod(e, bounds, now) &&
            titleMatchesPeriod(e, periodId, bounds),
        );
        const chosen = candidates.find((e) => !isV2Event(e)) ?? candidates[0];
        if (chosen !== undefined) found[coin.id] = chosen;
      }
    }

    const events: Partial<Record<CoinId, unknown>> = {};
    for (const coin of coins) if (found[coin.id] !== undefined) events[coin.id] = slimEvent(found[coin.id]);
    const result: PeriodRead = { events, failed, at: now };
    if (!failed)
      cache.set(periodKey(periodId, bounds), { ...result, until: Math.min(now + PERIOD_FRESH_MS, bounds.end) });
    return result;
  }

  return {
    /** The period's events from the network; callers of one period share one read. */
    read(periodId: PeriodId, bounds: Bounds): Promise<PeriodRead> {
      const key = periodKey(periodId, bounds);
      const running = inFlight.get(key);
      if (running) return running;
      const promise = run(periodId, bounds)
        .catch((): PeriodRead => ({ events: {}, failed: true, at: deps.now() }))
        .finally(() => {
          if (inFlight.get(key) === promise) inFlight.delete(key);
        });
      inFlight.set(key, promise);
      return promise;
    },
    /** The period's kept read, while it is fresh. */
    cached(periodId: PeriodId, bounds: Bounds): PeriodRead | null {
      const key = periodKey(periodId, bounds);
      const entry = cache.get(key);
      if (!entry) return null;
      if (entry.until <= deps.now()) {
        cache.delete(key);
        return null;
      }
      return entry;
    },
  };
}

export type TargetReader = ReturnType<typeof createTargetReader>;
