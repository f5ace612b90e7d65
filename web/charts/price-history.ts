// A token's recent price history from the exchange's data API, as chart
// samples: read once per page and token, shared by every chart that asks.
// A failed read is retried only when asked again, and after the third
// failure the token's history is taken as empty.

import { restRequest } from '../session/frontdoor/rest-request';
import { priceHistoryRequest } from '../session/requests/data-api';
import type { ChartSample } from './model/samples';

export const HISTORY_MAX_POINTS = 1_500;
export const HISTORY_MAX_FAILURES = 3;

export interface HistoryAnswer {
  status: number;
  data: unknown;
}

export interface PriceHistoryDeps {
  request: (url: string) => Promise<HistoryAnswer>;
}

/** Stamps in seconds or ms, prices strictly in (0, 1), one point per stamp, in time order, at most 1,500. */
export function historySamples(points: readonly { t: number; p: number }[]): ChartSample[] {
  const byStamp = new Map<number, number>();
  for (const { t, p } of points) {
    if (!(p > 0 && p < 1) || !Number.isFinite(t)) continue;
    byStamp.set(t < 1e12 ? t * 1_000 : t, p);
  }
  let sorted = [...byStamp].sort((a, b) => a[0] - b[0]);
  if (sorted.length > HISTORY_MAX_POINTS) {
    const last = sorted.length - 1;
    sorted = Array.from(
      { length: HISTORY_MAX_POINTS },
      (_, i) => sorted[Math.round((i * last) / (HISTORY_MAX_POINTS - 1))] as [number, number],
    );
  }
  return sorted.map(([t, p]) => ({ t, odds: 1 / p, total: 0 }));
}

export function createPriceHistory(deps: PriceHistoryDeps) {
  const cache = new Map<string, ChartSample[]>();
  const inFlight = new Map<string, Promise<ChartSample[]>>();
  const failures = new Map<string, number>();
  const subscribers = new Set<() => void>();

  const wake = () => {
    for (const fn of [...subscribers]) {
      try {
        fn();
      } catch {
        /* one subscriber's fault stays its own */
      }
    }
  };

  const settle = (tokenId: string, samples: ChartSample[]) => {
    cache.set(tokenId, samples);
    wake();
    return samples;
  };

  async function read(tokenId: string): Promise<ChartSample[]> {
    try {
      const answer = await deps.request(priceHistoryRequest.get({ tokenId, interval: '1d', fidelity: 1 }).url);
      const parsed = answer.status === 200 ? priceHistoryRequest.parse(answer.data) : null;
      if (parsed) return settle(tokenId, historySamples(parsed.history));
    } catch {
      /* counted below */
    }
    const failed = (failures.get(tokenId) ?? 0) + 1;
    failures.set(tokenId, failed);
    return failed >= HISTORY_MAX_FAILURES ? settle(tokenId, []) : [];
  }

  /** The token's samples: cached, the read under way, or a new read. Never rejects. */
  function loadPriceHistory(tokenId: string): Promise<ChartSample[]> {
    const cached = cache.get(tokenId);
    if (cached) return Promise.resolve(cached);
    const running = inFlight.get(tokenId);
    if (running) return running;
    const next = read(tokenId).finally(() => inFlight.delete(tokenId));
    inFlight.set(tokenId, next);
    return next;
  }

  return {
    loadPriceHistory,
    cachedPriceHistory: (tokenId: string): ChartSample[] | undefined => cache.get(tokenId),
    subscribePriceHistory(fn: () => void): () => void {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
  };
}

export type PriceHistory = ReturnType<typeof createPriceHistory>;

export const pagePriceHistory: PriceHistory = createPriceHistory({
  request: async (url) => {
    const answer = await restRequest(url);
    return { status: answer.status, data: answer.data };
  },
});

export const loadPriceHistory = pagePriceHistory.loadPriceHistory;
