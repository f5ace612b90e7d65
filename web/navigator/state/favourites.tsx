// The user's favourite sports, competitions and market types: three shared
// stored lists, nested in one provider (sports outermost).
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';

import { requiredContext } from '../../shell/required-context';
import { useStoredState as pageStoredState } from '../../shell/useStoredState';
import { classifySport, defaultFavouriteSports, sportGroups, type SportGroup } from '../vocabulary/sports';

export const FAVOURITE_SPORTS_KEY = 'favouriteSports';
export const FAVOURITE_COMPETITIONS_KEY = 'favouriteCompetitions';
export const FAVOURITE_MARKET_TYPES_KEY = 'favouriteMarketTypes';

export interface SportEntry extends Omit<SportGroup, 'id'> {
  id: string;
  slug: string;
}

export const allSports: readonly SportEntry[] = Object.freeze(
  sportGroups.map((group) => Object.freeze({ ...group, id: String(group.id), slug: String(group.id) })),
);
const sportById = new Map(allSports.map((sport) => [sport.id, sport]));

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function idText(value: unknown): string {
  return typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)) ? String(value) : '';
}

/** A stored entry's own key: its id, else its slug, else the value itself. */
function keyOf(entry: unknown): string {
  if (isRecord(entry)) return idText(entry.id) || idText(entry.slug);
  return idText(entry);
}

/** A stored entry (object, id or slug) as one of the sports, or null. */
export function resolveSport(entry: unknown): SportEntry | null {
  const key = keyOf(entry);
  const direct = key === '' ? undefined : sportById.get(key);
  if (direct) return direct;
  const group = classifySport(key !== '' ? key : entry) ?? (isRecord(entry) ? classifySport(entry) : null);
  return group ? (sportById.get(String(group.id)) ?? null) : null;
}

const defaultSports = (): SportEntry[] => defaultFavouriteSports.map((id) => sportById.get(id)!);

/** The stored list resolved without repeats; never empty. */
export function resolveFavouriteSports(stored: unknown): SportEntry[] {
  const out: SportEntry[] = [];
  if (Array.isArray(stored))
    for (const entry of stored) {
      const sport = resolveSport(entry);
      if (sport && !out.some((s) => s.id === sport.id)) out.push(sport);
    }
  return out.length > 0 ? out : defaultSports();
}

// Only a list of group objects counts as already written: bare ids are
// rewritten as the groups they name.
function storedIds(stored: unknown): string[] | null {
  return Array.isArray(stored) && stored.every(isRecord) ? stored.map(keyOf) : null;
}

function sameIds(a: readonly string[] | null, b: readonly string[]): boolean {
  return a !== null && a.length > 0 && a.length === b.length && a.every((id, i) => id === b[i]);
}

export interface FavouriteSportsValue {
  favouriteSports: SportEntry[];
  setFavouriteSports: (next: unknown) => void;
  allSports: readonly SportEntry[];
  navigationOptions: SportEntry[];
  selectedSport: SportEntry;
  setSelectedSport: (next: unknown) => void;
  favouriteSportIds: string[];
  toggleFavouriteSport: (sportId: unknown) => void;
}

export interface FavouriteCompetitionsValue {
  favouriteCompetitions: unknown[];
  setFavouriteCompetitions: (next: unknown[]) => void;
  favouriteCompetitionIds: string[];
  toggleFavouriteCompetition: (competition: unknown) => void;
}

export interface FavouriteMarketTypesValue {
  favouriteMarketTypes: unknown[];
  setFavouriteMarketTypes: (next: unknown[]) => void;
  toggleFavouriteMarketType: (marketType: unknown) => void;
}

const [FavouriteSportsContext, useFavouriteSports] = requiredContext<FavouriteSportsValue>(
  'FavouriteSportsContext',
  'FavouriteSportsContext must be used within the FavouriteSportsProvider',
);
const [FavouriteCompetitionsContext, useFavouriteCompetitions] = requiredContext<FavouriteCompetitionsValue>(
  'FavouriteCompetitionsContext',
  'FavouriteCompetitionsContext must be used within the FavouriteCompetitionsProvider',
);
const [FavouriteMarketTypesContext, useFavouriteMarketTypes] = requiredContext<FavouriteMarketTypesValue>(
  'FavouriteMarketTypesContext',
  'FavouriteMarketTypesContext must be used within the FavouriteMarketTypesProvider',
);
export { useFavouriteCompetitions, useFavouriteMarketTypes, useFavouriteSports };

const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function createFavouritesProvider(useStoredState: typeof pageStoredState) {
  function FavouriteSportsProvider({ children }: { children?: ReactNode }) {
    const [stored, setStored] = useStoredState<unknown>(FAVOURITE_SPORTS_KEY, []);
    const favouriteSports = useMemo(() => resolveFavouriteSports(stored), [stored]);
    const favouriteSportIds = useMemo(() => favouriteSports.map((s) => s.id), [favouriteSports]);
    const [selected, setSelected] = useState<SportEntry>(() => favouriteSports[0]!);

    // Stored ids that are not the resolved ones (ids only, unknown, none) are written back as groups.
    useEffect(() => {
      if (!sameIds(storedIds(stored), favouriteSportIds)) setStored(favouriteSports);
    }, [stored, favouriteSports, favouriteSportIds, setStored]);

    // A selection no longer among the favourites moves to the first.
    const selectedSport = favouriteSports.some((s) => s.id === selected.id) ? selected : favouriteSports[0]!;
    useEffect(() => {
      if (selectedSport !== selected) setSelected(selectedSport);
    }, [selectedSport, selected]);

    const setFavouriteSports = useCallback((next: unknown) => setStored(resolveFavouriteSports(next)), [setStored]);

    const toggleFavouriteSport = useCallback(
      (sportId: unknown) => {
        const sport = resolveSport(idText(sportId));
        if (!sport) return;
        const present = favouriteSports.some((s) => s.id === sport.id);
        const next = resolveFavouriteSports(
          present ? favouriteSports.filter((s) => s.id !== sport.id) : [...favouriteSports, sport],
        );
        setSelected(next[0]!);
        setStored(next);
      },
      [favouriteSports, setStored],
    );

    const setSelectedSport = useCallback(
      (next: unknown) => {
        setSelected((current) => {
          const value = typeof next === 'function' ? (next as (s: SportEntry) => unknown)(current) : next;
          if (value === null || value === undefined || value === '') return favouriteSports[0]!;
          const resolved = resolveSport(value);
          if (resolved) return resolved;
          if (isRecord(value) && idText(value.id) !== '') {
            const byId = favouriteSports.find((s) => s.id === idText(value.id));
            return byId ?? (value as unknown as SportEntry);
          }
          return current;
        });
      },
      [favouriteSports],
    );

    const value = useMemo<FavouriteSportsValue>(
      () => ({
        favouriteSports,
        setFavouriteSports,
        allSports,
        navigationOptions: favouriteSports,
        selectedSport,
        setSelectedSport,
        favouriteSportIds,
        toggleFavouriteSport,
      }),
      [favouriteSports, setFavouriteSports, selectedSport, setSelectedSport, favouriteSportIds, toggleFavouriteSport],
    );
    return <FavouriteSportsContext.Provider value={value}>{children}</FavouriteSportsContext.Provider>;
  }

  function FavouriteCompetitionsProvider({ children }: { children?: ReactNode }) {
    const [stored, setStored] = useStoredState<unknown>(FAVOURITE_COMPETITIONS_KEY, []);
    const favouriteCompetitions = useMemo(() => asList(stored), [stored]);
    const favouriteCompetitionIds = useMemo(
      () => favouriteCompetitions.map((c) => (isRecord(c) ? idText(c.id) : '')).filter((id) => id !== ''),
      [favouriteCompetitions],
    );
    const toggleFavouriteCompetition = useCallback(
      (competition: unknown) => {
        const id = isRecord(competition) ? idText(competition.id) : '';
        if (id === '') return;
        setStored((previous: unknown) => {
          const list = asList(previous);
          const present = list.some((c) => isRecord(c) && idText(c.id) === id);
          return present ? list.filter((c) => !(isRecord(c) && idText(c.id) === id)) : [...list, competition];
        });
      },
      [setStored],
    );
    const value = useMemo<FavouriteCompetitionsValue>(
      () => ({
        favouriteCompetitions,
        setFavouriteCompetitions: (next) => setStored(asList(next)),
        favouriteCompetitionIds,
        toggleFavouriteCompetition,
      }),
      [favouriteCompetitions, favouriteCompetitionIds, toggleFavouriteCompetition, setStored],
    );
    return <FavouriteCompetitionsContext.Provider value={value}>{children}</FavouriteCompetitionsContext.Provider>;
  }

  function FavouriteMarketTypesProvider({ children }: { children?: ReactNode }) {
    const [stored, setStored] = useStoredState<unknown>(FAVOURITE_MARKET_TYPES_KEY, []);
    const favouriteMarketTypes = useMemo(() => asList(stored), [stored]);
    const toggleFavouriteMarketType = useCallback(
      (marketType: unknown) => {
        const key = idText(marketType);
        if (key === '') return;
        setStored((previous: unknown) => {
          const list = asList(previous);
          return list.some((t) => idText(t) === key) ? list.filter((t) => idText(t) !== key) : [...list, marketType];
        });
      },
      [setStored],
    );
    const value = useMemo<FavouriteMarketTypesValue>(
      () => ({
        favouriteMarketTypes,
        setFavouriteMarketTypes: (next) => setStored(asList(next)),
        toggleFavouriteMarketType,
      }),
      [favouriteMarketTypes, toggleFavouriteMarketType, setStored],
    );
    return <FavouriteMarketTypesContext.Provider value={value}>{children}</FavouriteMarketTypesContext.Provider>;
  }

  return function FavouritesProvider({ children }: { children?: ReactNode }) {
    return (
      <FavouriteSportsProvider>
        <FavouriteCompetitionsProvider>
          <FavouriteMarketTypesProvider>{children}</FavouriteMarketTypesProvider>
        </FavouriteCompetitionsProvider>
      </FavouriteSportsProvider>
    );
  };
}

export const FavouritesProvider = createFavouritesProvider(pageStoredState);
