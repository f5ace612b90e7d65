// Orders the user has just cancelled, so that stream, order and
// reconciliation code does not show them again before the exchange confirms.

const REQUESTED_MS = 45_000;
const RECENT_MS = 45_000;
const CONFIRMED_LIMIT = 4_000;

const keyOf = (value: unknown): string | undefined => {
  if (typeof value !== 'string' && typeof value !== 'number') return undefined;
  const key = String(value).trim();
  return key === '' ? undefined : key;
};

export function createCancelLatches({ now = Date.now }: { now?: () => number } = {}) {
  const requested = new Map<string, number>();
  const confirmed = new Map<string, number>();
  const recent = new Map<string, number>();

  /** A timed entry that still counts; a stale one is removed as it is read. */
  const fresh = (map: Map<string, number>, key: string, lifeMs: number): boolean => {
    const at = map.get(key);
    if (at === undefined) return false;
    if (now() - at < lifeMs) return true;
    map.delete(key);
    return false;
  };

  return {
    noteCancelRequested(orderId: unknown): void {
      const key = keyOf(orderId);
      if (key !== undefined) requested.set(key, now());
    },
    noteCancelConfirmed(orderId: unknown): void {
      const key = keyOf(orderId);
      if (key === undefined) return;
      requested.delete(key);
      confirmed.delete(key);
      confirmed.set(key, now());
      while (confirmed.size > CONFIRMED_LIMIT) {
        const oldest = confirmed.keys().next();
        if (oldest.done) break;
        confirmed.delete(oldest.value);
      }
    },
    forgetCancel(orderId: unknown): void {
      const key = keyOf(orderId);
      if (key === undefined) return;
      requested.delete(key);
      confirmed.delete(key);
    },
    isOwnCancelled(orderId: unknown): boolean {
      const key = keyOf(orderId);
      return key !== undefined && (confirmed.has(key) || fresh(requested, key, REQUESTED_MS));
    },
    isCancelConfirmed(orderId: unknown): boolean {
      const key = keyOf(orderId);
      return key !== undefined && confirmed.has(key);
    },
    noteMarketCancel(marketOrToken: unknown): void {
      const key = keyOf(marketOrToken);
      if (key !== undefined) recent.set(key, now());
    },
    wasCancelledRecently(marketOrToken: unknown): boolean {
      const key = keyOf(marketOrToken);
      return key !== undefined && fresh(recent, key, RECENT_MS);
    },
    /** At sign-out. */
    clearCancelLatches(): void {
      requested.clear();
      confirmed.clear();
      recent.clear();
    },
  };
}

export type CancelLatches = ReturnType<typeof createCancelLatches>;

export const cancelLatches: CancelLatches = createCancelLatches();
