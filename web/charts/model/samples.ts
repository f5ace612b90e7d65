// Sample buffers of the charts: one list per runner in time order, bounded by
// age and thinned when long, so a window left open for days stays small.

export interface ChartSample {
  t: number;
  odds: number;
  total?: number;
  /** Summed lay-side size (falls when back money is taken). */
  ab?: number;
  /** Summed back-side size (falls when lay money is taken). */
  al?: number;
  /** Best back and lay, as odds. */
  bb?: number;
  bl?: number;
  womBack?: number;
}

/** The longest window plus 50 candles of it: what the charts window keeps. */
export const CHARTS_BUFFER_MS = 86_400_000 + 50 * 1_200_000;
export const THIN_ABOVE = 4_000;
export const THIN_KEEP_NEWEST = 2_000;
/** The tick chart keeps at least a day. */
export const TICK_RETENTION_MS = 86_400_000;

export const finiteOr = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isFinite(v) ? v : undefined;

export const isProbability = (p: unknown): p is number => typeof p === 'number' && p > 0 && p < 1;

/** A probability as odds; undefined unless strictly between 0 and 1. */
export const oddsOf = (p: unknown): number | undefined => (isProbability(p) ? 1 / p : undefined);

export const validWom = (w: unknown): number | undefined => (typeof w === 'number' && w >= 0 && w <= 1 ? w : undefined);

/**
 * Above 4,000 samples: the newest 2,000 stay as they are, of the older ones
 * every second is kept, starting with the oldest. In place.
 */
export function thinSamples<T>(list: T[]): void {
  if (list.length <= THIN_ABOVE) return;
  const olderCount = list.length - THIN_KEEP_NEWEST;
  let kept = 0;
  for (let i = 0; i < olderCount; i += 2) list[kept++] = list[i] as T;
  list.copyWithin(kept, olderCount);
  list.length = kept + THIN_KEEP_NEWEST;
}

/** Drops from the front every sample older than `cutoff`. In place. */
export function dropBefore(list: { t: number }[], cutoff: number): void {
  let first = 0;
  while (first < list.length && (list[first] as { t: number }).t < cutoff) first++;
  if (first > 0) list.splice(0, first);
}

/** Puts the history samples older than the first buffered one in front of the buffer. In place. */
export function prependHistory<T extends { t: number }>(buffer: T[], history: readonly T[]): void {
  if (history.length === 0) return;
  const first = buffer[0]?.t ?? Number.POSITIVE_INFINITY;
  const older = history.filter((s) => s.t < first);
  if (older.length > 0) buffer.unshift(...older);
}

/** The first index whose sample is at or after `t` (binary search over a time-ordered list). */
export function firstAtOrAfter(list: readonly { t: number }[], t: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((list[mid] as { t: number }).t < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
