// Owns the navigator's filter record for a window: one shared stored value,
// the operations over it, and the address bar's "tag"/"related" in step.
import { useCallback, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';

import { requiredContext } from '../../shell/required-context';
import { useStoredState as pageStoredState } from '../../shell/useStoredState';
import {
  applyFiltersChange,
  defaultFilters,
  FILTERS_KEY,
  filterChanges,
  NAV_SPORT_CHANGE_EVENT,
  normaliseFilters,
  type FiltersChange,
  type NavigatorFilters,
} from './filters';

type Changes = typeof filterChanges;
export type NavigatorFilterOperations = { [K in keyof Changes]: (...args: Parameters<Changes[K]>) => void };

export interface NavigatorFiltersValue extends NavigatorFilterOperations {
  filters: NavigatorFilters;
}

const [NavigatorFiltersContext, useNavigatorFilters] = requiredContext<NavigatorFiltersValue>(
  'NavigatorFiltersContext',
  'useNavigatorFilters must be used within NavigatorFiltersProvider',
);
export { NavigatorFiltersContext, useNavigatorFilters };

export interface NavigatorFiltersDeps {
  useStoredState: typeof pageStoredState;
  now: () => number;
  announce: () => void;
}

const pageDeps: NavigatorFiltersDeps = {
  useStoredState: pageStoredState,
  now: () => Date.now(),
  announce: () => window.dispatchEvent(new Event(NAV_SPORT_CHANGE_EVENT)),
};

function useAddressSync(filters: NavigatorFilters, adopt: (partial: Partial<NavigatorFilters>) => void) {
  const location = useLocation();
  const navigate = useNavigate();
  const lastSearch = useRef<string | null>(null);

  // The address wins when its own query changed (a link, a reload).
  useEffect(() => {
    if (lastSearch.current === location.search) return;
    lastSearch.current = location.search;
    const query = new URLSearchParams(location.search);
    const tag = query.get('tag');
    const related = query.get('related');
    if (tag === null && related === null) return;
    const change: Partial<NavigatorFilters> = {};
    if (tag !== null && tag !== filters.selectedTagSlug) change.selectedTagSlug = tag;
    if (related !== null && related !== filters.selectedRelatedTagSlug) change.selectedRelatedTagSlug = related;
    if (Object.keys(change).length > 0) adopt(change);
  }, [location.search, filters.selectedTagSlug, filters.selectedRelatedTagSlug, adopt]);

  // The record wins when it changed: the address follows without a history entry.
  const slugs = `${filters.selectedTagSlug}\u0000${filters.selectedRelatedTagSlug}`;
  const lastSlugs = useRef(slugs);
  useEffect(() => {
    if (lastSlugs.current === slugs) return;
    lastSlugs.current = slugs;
    const query = new URLSearchParams(location.search);
    const tag = query.get('tag') ?? '';
    const related = query.get('related') ?? '';
    if (tag === filters.selectedTagSlug && related === filters.selectedRelatedTagSlug) return;
    const set = (name: string, value: string) => (value ? query.set(name, value) : query.delete(name));
    set('tag', filters.selectedTagSlug);
    set('related', filters.selectedRelatedTagSlug);
    const search = query.toString();
    lastSearch.current = search ? `?${search}` : '';
    void navigate({ pathname: location.pathname, search: lastSearch.current }, { replace: true });
  }, [slugs, filters.selectedTagSlug, filters.selectedRelatedTagSlug, location.pathname, location.search, navigate]);
}

export function createNavigatorFiltersProvider(deps: NavigatorFiltersDeps) {
  return function NavigatorFiltersProvider({ children }: { children?: ReactNode }) {
    const [stored, setStored] = deps.useStoredState<unknown>(FILTERS_KEY, defaultFilters);
    const filters = useMemo(() => normaliseFilters(stored), [stored]);

    const apply = useCallback(
      (change: FiltersChange) => {
        setStored((previous: unknown) => applyFiltersChange(previous, change, deps.now()));
        deps.announce();
      },
      [setStored],
    );
    const adopt = useCallback(
      (partial: Partial<NavigatorFilters>) => apply(filterChanges.updateFilters(partial)),
      [apply],
    );

    useAddressSync(filters, adopt);

    const value = useMemo<NavigatorFiltersValue>(() => {
      const operations = {} as Record<string, (...args: unknown[]) => void>;
      for (const [name, make] of Object.entries(filterChanges) as [string, (...a: unknown[]) => FiltersChange][])
        operations[name] = (...args: unknown[]) => apply(make(...args));
      return { filters, ...(operations as unknown as NavigatorFilterOperations) };
    }, [filters, apply]);

    return <NavigatorFiltersContext.Provider value={value}>{children}</NavigatorFiltersContext.Provider>;
  };
}

export const NavigatorFiltersProvider = createNavigatorFiltersProvider(pageDeps);
