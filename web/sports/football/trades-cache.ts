// The public trades of a market's last day, read once per condition and page:
// the data API's pages, newest first, until a page reaches back a day. A
// failed page fails the read; after three empty failed reads the empty answer
// stays, so a market without a trade feed stops asking.

import { restRequest } from '../../session/frontdoor/rest-request';
import { tradesRequest } from '../../session/requests/data-api';

export interface TradeRow {
  tokenId: string;
  price: number;
  size: number;
  time: number;
}

export interface TradesAnswer {
  status: number;
  data: unknown;
}

export interface TradesCacheDeps {
  request: (url: string) => Promise<TradesAnswer>;
  now: () => number;
}

export const TRADES_PAGE_LIMIT = 1_000;
export const TRADES_MAX_PAGES = 20;
export const TRADES_MAX_FAILURES = 3;
const DAY_MS = 86_400_000;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const num = (v: unknown): number => (typeof v === 'number' ? v : typeof v === 'string' && v !== '' ? Number(v) : NaN);

/** A condition id trades can be read for: non-empty, not a composite "::" key. */
export const usableConditionId = (id: string): boolean => id !== '' && !id.includes('::');

const stampMs = (v: unknown): number => {
  const t = num(v);
  return t < 1e12 ? t * 1_000 : t;
};

export function createTradesCache(deps: TradesCacheDeps) {
  const cache = new Map<string, TradeRow[]>();
  const inFlight = new Map<string, Promise<TradeRow[]>>();
  const failures = new Map<string, number>();

  async function read(conditionId: string): Promise<TradeRow[]> {
    const since = deps.now() - DAY_MS;
    const rows: TradeRow[] = [];
    const seen = new Set<string>();
    let failed = false;
    let cursor: string | undefined;
    for (let page = 0; page < TRADES_MAX_PAGES; page++) {
      let list: ReturnType<typeof tradesRequest.parse> = null;
      try {
        const { url } = tradesRequest.get({ conditionId, limit: TRADES_PAGE_LIMIT, takerOnly: true, cursor });
        const answer = await deps.request(url);
        list = answer.status === 200 ? tradesRequest.parse(answer.data) : null;
      } catch {
        list = null;
      }
      if (!list) {
        failed = true;
        break;
      }
      let lastTime = Infinity;
      for (const trade of list) {
        const tokenId = text(trade.asset);
        const key = [
          text(trade.transactionHash),
          tokenId,
          text(trade.timestamp),
          text(trade.price),
          text(trade.size),
        ].join('|');
        const time = stampMs(trade.timestamp);
        lastTime = time;
        if (seen.has(key)) continue;
        seen.add(key);
        if (time >= since) rows.push({ tokenId, price: num(trade.price), size: num(trade.size), time });
      }
      if (list.length === 0 || lastTime <= since || !list.nextCursor) break;
      cursor = list.nextCursor;
    }
    if (rows.length > 0 || !failed) {
      cache.set(conditionId, rows);
      return rows;
    }
    const count = (failures.get(conditionId) ?? 0) + 1;
    failures.set(conditionId, count);
    if (count >= TRADES_MAX_FAILURES) cache.set(conditionId, rows);
    return rows;
  }

  /** The condition's trades of the last day: cached, the read under way, or a new read. Never rejects. */
  function loadMarketTrades(conditionId: string): Promise<TradeRow[]> {
    if (!usableConditionId(conditionId)) return Promise.resolve([]);
    const cached = cache.get(conditionId);
    if (cached) return Promise.resolve(cached);
    const running = inFlight.get(conditionId);
    if (running) return running;
    const started = read(conditionId).finally(() => inFlight.delete(conditionId));
    inFlight.set(conditionId, started);
    return started;
  }

  /** The cached rows, or null while none are. */
  const cachedTrades = (conditionId: string): TradeRow[] | null =>
    usableConditionId(conditionId) ? (cache.get(conditionId) ?? null) : [];

  return { loadMarketTrades, cachedTrades };
}

export type TradesCache = ReturnType<typeof createTradesCache>;

/** The page's cache, shared by every football panel of the page. */
export const pageTradesCache: TradesCache = createTradesCache({
  request: async (url) => {
    const answer = await restRequest(url);
    return { status: answer.status, data: answer.data };
  },
  now: () => Date.now(),
});

export const loadMarketTrades = pageTradesCache.loadMarketTrades;
