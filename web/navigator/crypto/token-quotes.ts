// Bid, ask and last price of the outcome tokens the crypto boards show, read
// from the CLOB in rounds: the book prices every round, the last trades every
// third. A failed book read backs off to 30 s; an aborted one (the set
// changed, the view went) leaves the delay as it was.

import type { RestOptions, RestResult } from '../../session/frontdoor/rest-request';

export const QUOTE_DELAY_MS = 3_000;
export const QUOTE_MAX_DELAY_MS = 30_000;
/** Rounds 0, 3, 6 … also read the last trades. */
export const LAST_TRADES_EVERY = 3;

export interface TokenQuote {
  bid: number | null;
  ask: number | null;
  last: number | null;
}

export type TokenQuotes = Readonly<Record<string, TokenQuote>>;

export type QuoteRequest = (url: string, options: RestOptions) => Promise<RestResult>;

export interface QuoteTimers {
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

/** The distinct, non-empty token ids, sorted. */
export function tokenSet(ids: readonly unknown[] | null | undefined): string[] {
  const set = new Set<string>();
  for (const id of ids ?? []) if (typeof id === 'string' && id.trim() !== '') set.add(id.trim());
  return [...set].sort();
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const priceOf = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

export const isAbortError = (error: unknown): boolean =>
  isRecord(error) || error instanceof Error
    ? (error as { name?: unknown }).name === 'AbortError' || (error as { name?: unknown }).name === 'CanceledError'
    : false;

/** Bid and ask per token from a `/prices` answer, or null when the answer is not an object. */
export function readBookPrices(data: unknown, ids: readonly string[]): Map<string, Omit<TokenQuote, 'last'>> | null {
  if (!isRecord(data)) return null;
  const out = new Map<string, Omit<TokenQuote, 'last'>>();
  for (const id of ids) {
    const entry = data[id];
    out.set(id, isRecord(entry) ? { bid: priceOf(entry.BUY), ask: priceOf(entry.SELL) } : { bid: null, ask: null });
  }
  return out;
}

/** The last price per token from a `/last-trades-prices` answer: prices above 0 of the set's tokens. */
export function readLastTrades(data: unknown, ids: readonly string[]): Map<string, number> {
  const out = new Map<string, number>();
  if (!Array.isArray(data)) return out;
  const wanted = new Set(ids);
  for (const entry of data) {
    if (!isRecord(entry) || typeof entry.token_id !== 'string' || !wanted.has(entry.token_id)) continue;
    const price = priceOf(entry.price);
    if (price !== null && price > 0) out.set(entry.token_id, price);
  }
  return out;
}

export interface QuotePollerDeps {
  ids: readonly string[];
  clobHost: string;
  request: QuoteRequest;
  timers: QuoteTimers;
  publish: (quotes: TokenQuotes) => void;
}

/** Polls the quotes of one token set until stopped; the first round runs at once. */
export function startQuotePoller(deps: QuotePollerDeps): () => void {
  const { ids, timers } = deps;
  const host = deps.clobHost.replace(/\/+$/, '');
  let stopped = false;
  let round = 0;
  let delay = QUOTE_DELAY_MS;
  let timer: unknown;
  let controller: AbortController | undefined;
  let lastPublished = '';
  const lastPrices = new Map<string, number>();

  const post = async (path: string, body: unknown, signal: AbortSignal): Promise<unknown> => {
    const answer = await deps.request(`${host}${path}`, { method: 'POST', body, signal });
    if (answer.status !== 200) throw new Error(`${path.slice(1)} ${answer.status}`);
    return answer.data;
  };

  const runRound = async () => {
    timer = undefined;
    controller = new AbortController();
    const { signal } = controller;
    const readsLast = round % LAST_TRADES_EVERY === 0;
    const [book, trades] = await Promise.allSettled([
      post(
        '/prices',
        ids.flatMap((token_id) => [
          { token_id, side: 'BUY' },
          { token_id, side: 'SELL' },
        ]),
        signal,
      ),
      readsLast
        ? post(
            '/last-trades-prices',
            ids.map((token_id) => ({ token_id })),
            signal,
          )
        : Promise.resolve(undefined),
    ]);
    if (stopped) return;
    if (readsLast && trades.status === 'fulfilled') {
      for (const [id, price] of readLastTrades(trades.value, ids)) lastPrices.set(id, price);
    }
    const prices = book.status === 'fulfilled' ? readBookPrices(book.value, ids) : null;
    if (prices) {
      delay = QUOTE_DELAY_MS;
      const quotes: Record<string, TokenQuote> = {};
      for (const id of ids) {
        const side = prices.get(id) ?? { bid: null, ask: null };
        quotes[id] = { ...side, last: lastPrices.get(id) ?? null };
      }
      const json = JSON.stringify(quotes);
      if (json !== lastPublished) {
        lastPublished = json;
        deps.publish(quotes);
      }
    } else if (book.status === 'fulfilled' || !isAbortError(book.reason)) {
      // A failed read, or an answer that is not the book prices: the quotes stay as they were.
      delay = Math.min(QUOTE_MAX_DELAY_MS, delay * 2);
    }
    round += 1;
    timer = timers.setTimer(() => void runRound(), delay);
  };

  if (ids.length > 0) void runRound();
  return () => {
    stopped = true;
    controller?.abort();
    if (timer !== undefined) timers.clearTimer(timer);
    timer = undefined;
  };
}
