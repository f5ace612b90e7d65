// Repeated trade statuses are dropped for a minute: the pair of raw trade id
// and status keeps the time it was first seen; the oldest entries are swept
// first, stopping at the first younger one.

export const TRADE_STATUS_MEMORY_MS = 60_000;

export function createTradeStatusMemory(now: () => number, keepMs = TRADE_STATUS_MEMORY_MS) {
  const seen = new Map<string, number>();
  return {
    /** True the first time within the window; a trade without an id is always new. */
    isFirst(rawTradeId: string, status: string): boolean {
      const at = now();
      for (const [key, first] of seen) {
        if (at - first < keepMs) break;
        seen.delete(key);
      }
      if (rawTradeId === '') return true;
      const key = `${rawTradeId}:${status.toLowerCase() || 'matched'}`;
      if (seen.has(key)) return false;
      seen.set(key, at);
      return true;
    },
    clear: () => seen.clear(),
  };
}

export type TradeStatusMemory = ReturnType<typeof createTradeStatusMemory>;
