// Starred events, one shared stored list in the order they were starred, so
// every window shows the same stars and they survive restarts.
import { useCallback, useMemo, type ReactNode } from 'react';

import { requiredContext } from '../../shell/required-context';
import { useStoredState as pageStoredState } from '../../shell/useStoredState';

export const WATCHLIST_KEY = 'pm_event_watchlist_v2';

export interface WatchlistEntry {
  eventId: string;
  slug: string;
  title: string;
  icon: string;
  addedAt: number;
}

export interface WatchlistValue {
  entries: WatchlistEntry[];
  isWatched: (eventId: unknown) => boolean;
  addToWatchlist: (event: unknown) => void;
  removeFromWatchlist: (eventId: unknown) => void;
  toggleWatchlist: (event: unknown) => void;
  clearWatchlist: () => void;
}

const [EventWatchlistContext, useEventWatchlist] = requiredContext<WatchlistValue>(
  'EventWatchlistContext',
  'useEventWatchlist must be used within EventWatchlistProvider',
);
export { EventWatchlistContext, useEventWatchlist };

/** An id as text: 123 and "123" are one event; anything else is no id. */
function idText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function field(record: Record<string, unknown>, name: string): string {
  const value = record[name];
  return typeof value === 'string' ? value : '';
}

function eventIdOf(event: unknown): string {
  if (typeof event !== 'object' || event === null) return '';
  const record = event as Record<string, unknown>;
  return idText(record.eventId) || idText(record.id);
}

function entryOf(event: unknown, now: number): WatchlistEntry | null {
  const eventId = eventIdOf(event);
  if (eventId === '') return null;
  const record = event as Record<string, unknown>;
  const addedAt = typeof record.addedAt === 'number' && Number.isFinite(record.addedAt) ? record.addedAt : now;
  return {
    eventId,
    slug: field(record, 'slug'),
    title: field(record, 'title'),
    icon: field(record, 'icon') || field(record, 'image'),
    addedAt,
  };
}

/** The stored value as entries: a non-list is empty, elements without an id are dropped. */
export function normaliseWatchlist(stored: unknown, now: number): WatchlistEntry[] {
  if (!Array.isArray(stored)) return [];
  const entries: WatchlistEntry[] = [];
  for (const item of stored) {
    const entry = entryOf(item, now);
    if (entry) entries.push(entry);
  }
  return entries;
}

export interface WatchlistDeps {
  useStoredState: typeof pageStoredState;
  now: () => number;
}

export function createEventWatchlistProvider(deps: WatchlistDeps) {
  return function EventWatchlistProvider({ children }: { children?: ReactNode }) {
    const [stored, setStored] = deps.useStoredState<unknown>(WATCHLIST_KEY, []);
    // Normalised once per stored value, so a missing time is the load time, not every render's.
    const entries = useMemo(() => normaliseWatchlist(stored, deps.now()), [stored]);

    const update = useCallback(
      (change: (entries: WatchlistEntry[]) => WatchlistEntry[]) =>
        setStored((previous: unknown) => change(normaliseWatchlist(previous, deps.now()))),
      [setStored],
    );

    const addToWatchlist = useCallback(
      (event: unknown) => {
        const entry = entryOf(event, deps.now());
        if (!entry) return;
        // A fresh star is stamped now, whatever the event carried.
        const fresh = { ...entry, addedAt: deps.now() };
        update((list) => (list.some((e) => e.eventId === fresh.eventId) ? list : [...list, fresh]));
      },
      [update],
    );
    const removeFromWatchlist = useCallback(
      (eventId: unknown) => {
        const id = idText(eventId);
        if (id === '') return;
        update((list) => list.filter((e) => e.eventId !== id));
      },
      [update],
    );
    const toggleWatchlist = useCallback(
      (event: unknown) => {
        const id = eventIdOf(event);
        if (id === '') return;
        update((list) => {
          if (list.some((e) => e.eventId === id)) return list.filter((e) => e.eventId !== id);
          const entry = entryOf(event, deps.now());
          return entry ? [...list, { ...entry, addedAt: deps.now() }] : list;
        });
      },
      [update],
    );
    const clearWatchlist = useCallback(() => setStored([]), [setStored]);

    const value = useMemo<WatchlistValue>(() => {
      const ids = new Set(entries.map((e) => e.eventId));
      return {
        entries,
        isWatched: (eventId) => {
          const id = idText(eventId);
          return id !== '' && ids.has(id);
        },
        addToWatchlist,
        removeFromWatchlist,
        toggleWatchlist,
        clearWatchlist,
      };
    }, [entries, addToWatchlist, removeFromWatchlist, toggleWatchlist, clearWatchlist]);

    return <EventWatchlistContext.Provider value={value}>{children}</EventWatchlistContext.Provider>;
  };
}

export const EventWatchlistProvider = createEventWatchlistProvider({
  useStoredState: pageStoredState,
  now: () => Date.now(),
});
