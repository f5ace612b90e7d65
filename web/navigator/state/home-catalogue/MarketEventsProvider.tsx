// The main window's home sports catalogue: the markets of the sport picked in
// the navigator, live and upcoming. Other windows hold empty lists.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { requiredContext } from '../../../shell/required-context';
import { useStoredState as pageStoredState } from '../../../shell/useStoredState';
import { familyBySportSlug } from '../../vocabulary/sports';
import { FILTERS_KEY, NAV_SPORT_CHANGE_EVENT } from '../filters';
import type { CatalogueMarket } from './catalogue';
import { leagueEntries, loadSportsMarkets, type CatalogueService } from './load';

export const FROM_KEY = 'marketEventsFrom';
export const TO_KEY = 'marketEventsTo';

export interface MarketEventsLists {
  fetchedLiveMarkets: CatalogueMarket[];
  fetchedInPlayMarkets: CatalogueMarket[];
  fetchedRacingMarkets: { 7: CatalogueMarket[]; 4339: CatalogueMarket[] };
}

export interface MarketEventsValue extends MarketEventsLists {
  setMarketEvents: (partial: Partial<MarketEventsLists>) => void;
  from: string;
  setFrom: (iso: string) => void;
  to: string;
  setTo: (iso: string) => void;
}

const [MarketEventsContext, useMarketEvents] = requiredContext<MarketEventsValue>(
  'MarketEventsContext',
  'MarketEvents must be used within a MarketEventsProvider',
);
export { MarketEventsContext, useMarketEvents };

export interface MarketEventsService extends CatalogueService {
  getNavigationMarketsInfo: () => Promise<unknown>;
}

/** The window's market service when it carries the catalogue's two reads, else null. */
export function catalogueServiceOf(service: unknown): MarketEventsService | null {
  if (typeof service !== 'object' || service === null) return null;
  const reads = service as Partial<Record<keyof MarketEventsService, unknown>>;
  return typeof reads.getNavigationMarketsInfo === 'function' && typeof reads.getSportsEvents === 'function'
    ? (service as MarketEventsService)
    : null;
}

export interface MarketEventsDeps {
  useStoredState: typeof pageStoredState;
  now: () => number;
  readStorage: (key: string) => string | null;
  isReadable: () => boolean;
  error: (message: string, cause: unknown) => void;
}

const emptyLists = (): MarketEventsLists => ({
  fetchedLiveMarkets: [],
  fetchedInPlayMarkets: [],
  fetchedRacingMarkets: { 7: [], 4339: [] },
});

/** The sport picked in the stored navigator filters, or null. */
export function selectedSportOf(text: string | null): string | null {
  try {
    const stored = JSON.parse(text ?? '') as { selectedTagSlug?: unknown; selectedSubcategorySlug?: unknown };
    if (stored?.selectedTagSlug !== 'sports') return null;
    const slug = typeof stored.selectedSubcategorySlug === 'string' ? stored.selectedSubcategorySlug : '';
    return slug === '' ? null : (familyBySportSlug.get(slug) ?? slug);
  } catch {
    return null;
  }
}

function defaultWindow(now: number): { from: string; to: string } {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  return {
    from: midnight.toISOString(),
    to: new Date(midnight.getTime() + 14 * 86_400_000 - 1).toISOString(),
  };
}

export function createMarketEventsProvider(deps: MarketEventsDeps) {
  return function MarketEventsProvider(props: {
    label: string;
    signedIn: boolean;
    service: MarketEventsService | null;
    children?: ReactNode;
  }) {
    const { label, signedIn, service, children } = props;
    const isMain = label === 'main';
    // The default window is fixed at mount: it does not move at midnight.
    const [defaults] = useState(() => defaultWindow(deps.now()));
    const [storedFrom, setFrom] = deps.useStoredState<string>(FROM_KEY, defaults.from);
    const [storedTo, setTo] = deps.useStoredState<string>(TO_KEY, defaults.to);
    const from = typeof storedFrom === 'string' ? storedFrom : defaults.from;
    const to = typeof storedTo === 'string' ? storedTo : defaults.to;

    const [lists, setLists] = useState<MarketEventsLists>(emptyLists);
    const lastText = useRef(JSON.stringify(emptyLists()));
    const setMarketEvents = useCallback((partial: Partial<MarketEventsLists>) => {
      setLists((current) => {
        const next = { ...current, ...partial };
        const text = JSON.stringify([next.fetchedLiveMarkets, next.fetchedInPlayMarkets, next.fetchedRacingMarkets]);
        if (text === lastText.current) return current;
        lastText.current = text;
        return next;
      });
    }, []);

    const [sport, setSport] = useState(() => selectedSportOf(deps.readStorage(FILTERS_KEY)));
    useEffect(() => {
      const read = () => setSport(selectedSportOf(deps.readStorage(FILTERS_KEY)));
      window.addEventListener(NAV_SPORT_CHANGE_EVENT, read);
      return () => window.removeEventListener(NAV_SPORT_CHANGE_EVENT, read);
    }, []);

    // A read skipped while the page was hidden or offline is made when the
    // page is back: otherwise the catalogue would stay empty until the next
    // sign-in.
    const skippedRead = useRef(false);
    const [backOnline, setBackOnline] = useState(0);
    useEffect(() => {
      const again = () => {
        if (skippedRead.current && deps.isReadable()) setBackOnline((n) => n + 1);
      };
      document.addEventListener('visibilitychange', again);
      window.addEventListener('online', again);
      return () => {
        document.removeEventListener('visibilitychange', again);
        window.removeEventListener('online', again);
      };
    }, []);

    const [catalogue, setCatalogue] = useState<unknown[]>([]);
    useEffect(() => {
      skippedRead.current = false;
      if (!isMain || !signedIn || !service) return;
      if (!deps.isReadable()) {
        skippedRead.current = true;
        return;
      }
      let current = true;
      service.getNavigationMarketsInfo().then(
        (result) => {
          if (current && Array.isArray(result)) setCatalogue(result);
        },
        (error: unknown) => deps.error('Error fetching sports catalogue:', error),
      );
      return () => {
        current = false;
      };
    }, [isMain, signedIn, service, backOnline]);

    // Each read belongs to one sport, window and catalogue: a newer choice
    // supersedes it, and what it finds afterwards is dropped.
    useEffect(() => {
      if (!isMain || catalogue.length === 0 || !service) return;
      let current = true;
      if (sport === null) {
        setMarketEvents(emptyLists());
        return;
      }
      const entries = leagueEntries(catalogue, sport);
      if (entries.length === 0) {
        setMarketEvents(emptyLists());
        return;
      }
      const window = { from: Date.parse(from), to: Date.parse(to), now: deps.now() };
      loadSportsMarkets(service, entries, window).then(
        (found) => {
          if (current) setMarketEvents({ ...found, fetchedRacingMarkets: { 7: [], 4339: [] } });
        },
        (error: unknown) => deps.error('Error fetching home sports data:', error),
      );
      return () => {
        current = false;
      };
    }, [isMain, catalogue, service, sport, from, to, setMarketEvents]);

    const value = useMemo<MarketEventsValue>(
      () => ({ ...lists, setMarketEvents, from, setFrom, to, setTo }),
      [lists, setMarketEvents, from, setFrom, to, setTo],
    );
    return <MarketEventsContext.Provider value={value}>{children}</MarketEventsContext.Provider>;
  };
}

export const MarketEventsProvider = createMarketEventsProvider({
  useStoredState: pageStoredState,
  now: () => Date.now(),
  readStorage: (key) => {
    try {
      return globalThis.localStorage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  isReadable: () => document.visibilityState !== 'hidden' && navigator.onLine !== false,
  error: (message, cause) => console.error(message, cause),
});
