// The last known fee rate per market id, record id and condition id, so that
// a record rebuilt from data without a rate (a stream change, a catalogue
// market) keeps the rate an earlier read found. One cache per window.

import { idText } from '../marketChannel/values';

export const FEE_RATE_CACHE_LIMIT = 1000;

export function createFeeRateCache(limit = FEE_RATE_CACHE_LIMIT) {
  const rates = new Map<string, number>();

  /** Stores the rate under every id given; the newest ids stay, the oldest beyond the limit go. */
  function remember(ids: readonly unknown[], rate: unknown): void {
    if (typeof rate !== 'number' || !Number.isFinite(rate)) return;
    for (const value of ids) {
      const id = idText(value);
      if (id === '') continue;
      rates.delete(id);
      rates.set(id, rate);
    }
    while (rates.size > limit) {
      const oldest = rates.keys().next();
      if (oldest.done) break;
      rates.delete(oldest.value);
    }
  }

  /** The rate of the first id that has one. */
  function lookup(ids: readonly unknown[]): number | undefined {
    for (const value of ids) {
      const rate = rates.get(idText(value));
      if (rate !== undefined) return rate;
    }
    return undefined;
  }

  return { remember, lookup, clear: () => rates.clear(), size: () => rates.size };
}

export type FeeRateCache = ReturnType<typeof createFeeRateCache>;
