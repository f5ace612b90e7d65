// The live-score map's updates: merging a service's answer or a window's
// sync, and dropping entries nobody has refreshed for 15 minutes.

import type { LiveScoreEntry, LiveScoresData } from './types';

export const STALE_AFTER_MS = 15 * 60_000;

/**
 * Marks the given event ids (those in the map) refreshed now, starts the clock
 * of any entry that has none, and drops entries older than 15 minutes. The
 * refresh times are updated in place; the map returned is a new one.
 */
export function pruneLiveScores(
  data: LiveScoresData,
  refreshed: Map<string, number>,
  givenIds: Iterable<string>,
  now: number,
): Record<string, LiveScoreEntry> {
  const next: Record<string, LiveScoreEntry> = { ...data };
  for (const id of givenIds) if (Object.hasOwn(next, id)) refreshed.set(id, now);
  for (const id of Object.keys(next)) {
    const at = refreshed.get(id);
    if (at === undefined) refreshed.set(id, now);
    else if (now - at > STALE_AFTER_MS) {
      delete next[id];
      refreshed.delete(id);
    }
  }
  for (const id of [...refreshed.keys()]) if (!Object.hasOwn(next, id)) refreshed.delete(id);
  return next;
}

/** The service's answer as a map of entries, or null when it gave none. */
export function entriesOf(answer: unknown): Record<string, LiveScoreEntry> | null {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return null;
  const out: Record<string, LiveScoreEntry> = {};
  for (const [id, entry] of Object.entries(answer as Record<string, unknown>))
    if (typeof entry === 'object' && entry !== null) out[id] = entry as LiveScoreEntry;
  return out;
}
