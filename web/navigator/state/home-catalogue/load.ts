// Reading the catalogue's leagues of one sport and splitting their markets
// into live and upcoming lists.
import { mergeSplitEvents } from '../../../streams/catalogue/mergeEvents';
import { textOf } from '../../../streams/catalogue/read';
import { classifySport } from '../../vocabulary/sports';
import { catalogueMarket, type CatalogueEntry, type CatalogueMarket, type CatalogueWindow } from './catalogue';

export interface CatalogueService {
  getSportsEvents: (query: { seriesId: string; limit: number; tagId?: string }) => Promise<unknown>;
}

export interface CatalogueLists {
  fetchedLiveMarkets: CatalogueMarket[];
  fetchedInPlayMarkets: CatalogueMarket[];
}

export const READ_WORKERS = 4;
export const EVENTS_LIMIT = 200;
const GAMES_TAG = '100639';

/** The entries of a sport that name a league. */
export function leagueEntries(catalogue: readonly unknown[], sport: string): CatalogueEntry[] {
  return catalogue.filter((item): item is CatalogueEntry => {
    if (typeof item !== 'object' || item === null) return false;
    const entry = item as CatalogueEntry;
    const series = textOf(entry.series).trim();
    return series !== '' && series.toLowerCase() !== 'tbd' && String(classifySport(entry)?.id ?? '') === sport;
  });
}

function hasGamesTag(entry: CatalogueEntry): boolean {
  return textOf(entry.tags)
    .split(',')
    .some((tag) => tag.trim() === GAMES_TAG);
}

const startOf = (market: CatalogueMarket) => {
  const at = Date.parse(market.marketStartTime);
  return Number.isFinite(at) ? at : 0;
};

/**
 * Reads every league of the sport, a few at a time, in order. A league whose
 * read fails is left out; the others still count.
 */
export async function loadSportsMarkets(
  service: CatalogueService,
  entries: readonly CatalogueEntry[],
  window: CatalogueWindow,
): Promise<CatalogueLists> {
  const perEntry: CatalogueMarket[][] = entries.map(() => []);
  let next = 0;
  const worker = async () => {
    while (next < entries.length) {
      const at = next++;
      const entry = entries[at]!;
      const query: { seriesId: string; limit: number; tagId?: string } = {
        seriesId: textOf(entry.series).trim(),
        limit: EVENTS_LIMIT,
      };
      if (hasGamesTag(entry)) query.tagId = GAMES_TAG;
      try {
        const events = await service.getSportsEvents(query);
        for (const event of mergeSplitEvents(events)) {
          const market = catalogueMarket(event, entry, window);
          if (market) perEntry[at]!.push(market);
        }
      } catch {
        /* this league is left out */
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(READ_WORKERS, entries.length) }, worker));
  const all = perEntry.flat();
  const byStart = (a: CatalogueMarket, b: CatalogueMarket) => startOf(a) - startOf(b);
  return {
    fetchedLiveMarkets: all.filter((m) => m.isLive).sort(byStart),
    fetchedInPlayMarkets: all.filter((m) => !m.isLive).sort(byStart),
  };
}
