// The numbers of an up/down row: which feed keys price it, the start price
// the board captures itself, the open price read from the web site when it
// cannot, and the Up and Down cents from the token quotes.

import { fieldsOf } from '../../../streams/catalogue/read';
import type { RestOptions, RestResult } from '../../../session/frontdoor/rest-request';
import { averagedKey, cryptoWindow, type CryptoCoin } from '../catalogue';
import type { TokenQuote } from '../token-quotes';
import { outcomeUpPrice } from './events';

export const CAPTURE_WITHIN_MS = 150_000;
export const REMEMBERED_PRICES = 64;

export interface RowFeedKeys {
  live: string;
  /** None for an exchange-settled window of a coin without an exchange price. */
  start: string | null;
  /** Seconds of the averaged key both keys are, when they are one. */
  averaged: number | null;
  /** The averaging seconds of the row's start price, when it has one. */
  lookback: number | null;
}

/** The averaging seconds of a market, else (no market) of the window; null for none. */
export function averagingSeconds(windowId: unknown, market: unknown): number | null {
  if (market === null || market === undefined) return cryptoWindow(windowId).averagedSeconds;
  const config = fieldsOf(fieldsOf(market)?.cryptoMarketConfig);
  const seconds = config?.twapLookbackSeconds;
  return config?.twapEnabled === true && typeof seconds === 'number' && seconds > 0 ? seconds : null;
}

export function rowFeedKeys(coin: CryptoCoin, windowId: unknown, market: unknown): RowFeedKeys {
  const window = cryptoWindow(windowId);
  const lookback = averagingSeconds(windowId, market);
  if (window.feed !== 'exchange' && coin.oracle && lookback === 60) {
    const key = averagedKey(coin.oracle, 60);
    return { live: key, start: key, averaged: 60, lookback };
  }
  const exchange = window.feed === 'exchange';
  return {
    live: exchange && coin.exchange ? coin.exchange : coin.oracle,
    start: exchange ? coin.exchange : coin.oracle,
    averaged: null,
    lookback,
  };
}

export interface PriceReads {
  priceAt: (key: string, ts: number, tolerance?: number) => number | null;
  averageBefore: (key: string, end: number, length: number) => number | null;
}

/**
 * The feed's price at a moment of the window (its start or its end): the
 * averaged sample exactly then, else the mean over the lookback before it,
 * else the first sample at or after it within 2 s; null when none fits.
 */
export function feedPriceAt(keys: RowFeedKeys, at: number, feed: PriceReads): number | null {
  if (keys.start === null) return null;
  if (keys.averaged !== null) return feed.priceAt(keys.start, at, 0);
  if (keys.lookback !== null) return feed.averageBefore(keys.start, at, keys.lookback * 1000);
  return feed.priceAt(keys.start, at);
}

/** The start price the board can record itself at `now`, or null. */
export function capturedStartPrice(keys: RowFeedKeys, start: number, now: number, feed: PriceReads): number | null {
  if (now < start || now - start > CAPTURE_WITHIN_MS) return null;
  return feedPriceAt(keys, start, feed);
}

/** A map that keeps its newest entries. */
export class BoundedMap<V> {
  private readonly map = new Map<string, V>();
  constructor(private readonly limit: number) {}
  get(key: string): V | undefined {
    return this.map.get(key);
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value as string);
  }
  delete(key: string): void {
    this.map.delete(key);
  }
  entries(): IterableIterator<[string, V]> {
    return this.map.entries();
  }
}

/** Start prices the boards captured, by event slug; the first value written stays. */
export function createCapturedPrices(limit = REMEMBERED_PRICES) {
  const prices = new BoundedMap<number>(limit);
  return {
    get: (slug: string): number | undefined => prices.get(slug),
    /** Whether the value was new. */
    offer(slug: string, price: number): boolean {
      if (prices.get(slug) !== undefined) return false;
      prices.set(slug, price);
      return true;
    },
  };
}

export interface OpenPriceQuery {
  symbol: string;
  eventStartTime: string;
  endDate: string;
  variant: string;
  lookbackSeconds: number | null;
}

export type SiteRequest = (url: string, options: RestOptions) => Promise<RestResult>;

/** The web site's open price of an event; null when it has none yet. Fails on another status than 200. */
export async function readOpenPrice(
  request: SiteRequest,
  site: string,
  q: OpenPriceQuery,
  signal?: AbortSignal,
): Promise<number | null> {
  const params = new URLSearchParams();
  const add = (name: string, value: string) => {
    if (value !== '') params.set(name, value);
  };
  add('symbol', q.symbol);
  add('eventStartTime', q.eventStartTime);
  add('endDate', q.endDate);
  add('variant', q.variant);
  if (q.lookbackSeconds !== null) {
    params.set('twapEnabled', 'true');
    params.set('twapLookbackSeconds', String(q.lookbackSeconds));
  }
  const answer = await request(`${site.replace(/\/+$/, '')}/api/crypto/crypto-price?${params.toString()}`, {
    ...(signal ? { signal } : {}),
  });
  if (answer.status !== 200) throw new Error(`crypto-price ${answer.status}`);
  const price = fieldsOf(answer.data)?.openPrice;
  const value = typeof price === 'number' ? price : typeof price === 'string' ? Number(price) : NaN;
  return Number.isFinite(value) && value > 0 ? value : null;
}

export const MAX_OPEN_PRICE_ATTEMPTS = 8;
export const OPEN_PRICE_RETRY_MS = 10_000;

export interface OpenPriceRecord {
  price: number | null;
  attempts: number;
  lastAt: number;
  busy: boolean;
  until: number;
}

/** The open-price records, by event slug; a record goes once its window has ended. */
export function createOpenPrices(now: () => number, limit = REMEMBERED_PRICES) {
  const records = new BoundedMap<OpenPriceRecord>(limit);
  return {
    record(slug: string, until: number): OpenPriceRecord {
      const known = records.get(slug);
      if (known && known.until > now()) return known;
      const fresh: OpenPriceRecord = { price: null, attempts: 0, lastAt: 0, busy: false, until };
      records.set(slug, fresh);
      return fresh;
    },
    price(slug: string): number | null {
      const known = records.get(slug);
      return known && known.until > now() ? known.price : null;
    },
  };
}

export type OpenPrices = ReturnType<typeof createOpenPrices>;

/** Ms until the record's next attempt, or null when none is due (known, busy or out of attempts). */
export function nextAttemptIn(record: OpenPriceRecord, now: number): number | null {
  if (record.price !== null || record.busy || record.attempts >= MAX_OPEN_PRICE_ATTEMPTS) return null;
  if (record.attempts === 0) return 0;
  return Math.max(0, record.lastAt + OPEN_PRICE_RETRY_MS - now);
}

export const MAX_MID_SPREAD = 0.1;

/** A token's price, 0..1: the quote's mid within a tight spread, else its last price, else `own` (the market's). */
export function quotedPrice(quote: TokenQuote | undefined, own: () => number | null): number | null {
  if (!quote) return own();
  const { bid, ask, last } = quote;
  if (bid !== null && ask !== null && ask >= bid) {
    const mid = (bid + ask) / 2;
    return ask - bid <= MAX_MID_SPREAD + 1e-9 ? mid : (last ?? mid);
  }
  return last ?? own();
}

/** The Up price, 0..1, of the Up token's quote, else the market's own. */
export const upPrice = (quote: TokenQuote | undefined, market: unknown): number | null =>
  quotedPrice(quote, () => outcomeUpPrice(market));

/** A price 0..1 in whole cents, rounded on the decimal cents, so 0.575 reads 58, not the 57 its binary value gives. */
export const wholeCents = (p: number): number => Math.min(100, Math.max(0, Math.round(Number((p * 100).toFixed(6)))));

/** Up and Down in whole cents, adding to 100; null when no price is known. */
export function upDownCents(quote: TokenQuote | undefined, market: unknown): { up: number; down: number } | null {
  const p = upPrice(quote, market);
  if (p === null) return null;
  const up = wholeCents(p);
  return { up, down: 100 - up };
}
