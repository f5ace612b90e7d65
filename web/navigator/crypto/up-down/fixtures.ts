// Up/down events as gamma lists them, and a scripted gamma for the lookups.

import type { SeriesQuery, SlugQuery } from '../../gamma/reads';
import { coinById, cryptoWindow, upDownSlug, type Bounds, type CoinId } from '../catalogue';

const iso = (ms: number): string => new Date(ms).toISOString();

export interface EventOptions {
  slug?: string;
  span?: Bounds;
  priceToBeat?: number;
  version?: 'v2';
  twap?: number | null;
  outcomes?: string[];
  outcomePrices?: string[];
}

export function upDownEvent(coinId: CoinId, windowId: string, bounds: Bounds, o: EventOptions = {}) {
  const coin = coinById(coinId);
  if (!coin) throw new Error(coinId);
  const span = o.span ?? bounds;
  const slug = o.slug ?? upDownSlug(coin, windowId, bounds) ?? '';
  const twap = o.twap === undefined ? 60 : o.twap;
  return {
    id: `ev-${slug}`,
    slug,
    title: `${coin.name} Up or Down`,
    seriesSlug: coin.series[cryptoWindow(windowId).id],
    startTime: iso(span.start),
    endDate: iso(span.end),
    ...(o.version ? { version: o.version } : {}),
    ...(o.priceToBeat !== undefined ? { eventMetadata: { priceToBeat: o.priceToBeat } } : {}),
    markets: [
      {
        id: `m-${slug}`,
        conditionId: `0x${slug}`,
        clobTokenIds: [`${slug}-up`, `${slug}-down`],
        outcomes: o.outcomes ?? ['Up', 'Down'],
        outcomePrices: o.outcomePrices ?? ['0.5', '0.5'],
        ...(twap !== null ? { cryptoMarketConfig: { twapEnabled: true, twapLookbackSeconds: twap } } : {}),
      },
    ],
  };
}

/** A gamma that answers slugs from `listed` and series from `series`, recording every read. */
export function scriptedGamma(listed: () => readonly unknown[], series: () => readonly unknown[] = () => []) {
  const slugReads: string[][] = [];
  const seriesReads: SeriesQuery[] = [];
  let failSlugs = false;
  return {
    slugReads,
    seriesReads,
    failSlugReads(on: boolean) {
      failSlugs = on;
    },
    readEventsBySlug: (q: SlugQuery): Promise<readonly unknown[]> => {
      const wanted = Array.isArray(q.slug) ? [...(q.slug as string[])] : [q.slug as string];
      slugReads.push(wanted);
      if (failSlugs) {
        q.onTransportError?.(503);
        return Promise.resolve([]);
      }
      return Promise.resolve(listed().filter((e) => wanted.includes((e as { slug: string }).slug)));
    },
    readEventsBySeries: (q: SeriesQuery): Promise<readonly unknown[]> => {
      seriesReads.push(q);
      const wanted = new Set(Array.isArray(q.seriesSlugs) ? q.seriesSlugs : [q.seriesSlugs]);
      return Promise.resolve(series().filter((e) => wanted.has((e as { seriesSlug: string }).seriesSlug)));
    },
  };
}
