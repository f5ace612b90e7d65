// Whether a ladder shows its market's feed as stale, and the age text of the
// banner. The market model flags a market stale; the banner waits until its
// last update is more than 45 s old.

export const STALE_AFTER_MS = 45_000;

export interface StaleMarket {
  _stale?: unknown;
  _lastUpdateMs?: unknown;
}

export function staleAgeText(ageMs: number): string {
  const seconds = Math.max(0, Math.floor(ageMs / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

export interface StaleOverlayState {
  /** The dim layer shows. */
  shown: boolean;
  /** The banner's age text, when the banner shows. */
  age?: string;
}

export function staleOverlayState(
  market: StaleMarket | null | undefined,
  { now, awaitingFreshBook = false }: { now: number; awaitingFreshBook?: boolean },
): StaleOverlayState {
  const last = Number(market?._lastUpdateMs);
  if (market?._stale === true && Number.isFinite(last) && now - last > STALE_AFTER_MS)
    return { shown: true, age: staleAgeText(now - last) };
  return { shown: awaitingFreshBook };
}
