// The start prices a page captured itself and the open prices it read from
// the web site, by event slug: one store per page, shared by the up/down
// board and the market windows' crypto panel, so a price found once stays.

import { cryptoWindow, type Bounds, type CryptoCoin, type WindowId } from '../catalogue';
import { metadataPriceToBeat } from './events';
import {
  createCapturedPrices,
  createOpenPrices,
  nextAttemptIn,
  readOpenPrice,
  type OpenPrices,
  type RowFeedKeys,
  type SiteRequest,
} from './price';

/** What an open-price read needs of a window's event. */
export interface OpenPriceRow {
  coin: CryptoCoin;
  event: unknown;
  span: Bounds;
  slug: string;
  keys: RowFeedKeys;
}

// Start and open prices outlive a board, so a board shown again keeps them.
export const capturedPrices = createCapturedPrices();
export const openPrices: OpenPrices = createOpenPrices(() => Date.now());

export interface OpenPriceTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  now: () => number;
}

/**
 * Reads the open price of every row that needs one, up to the attempt limit,
 * 10 s apart; `redraw` is called when a price arrives. Returns the stop that
 * clears timers, aborts reads and gives back the attempts still in flight.
 */
export function fetchOpenPrices(
  rows: readonly OpenPriceRow[],
  windowId: WindowId,
  deps: { request: SiteRequest; site: string; timers: OpenPriceTimers; prices: OpenPrices; redraw: () => void },
): () => void {
  const timers = new Set<unknown>();
  const running = new Map<string, AbortController>();
  let stopped = false;
  const variant = cryptoWindow(windowId).siteVariant;

  const plan = (row: OpenPriceRow) => {
    if (stopped || capturedPrices.get(row.slug) !== undefined) return;
    const record = deps.prices.record(row.slug, row.span.end);
    const wait = nextAttemptIn(record, deps.timers.now());
    if (wait === null) return;
    const handle = deps.timers.setTimeout(() => {
      timers.delete(handle);
      attempt(row);
    }, wait);
    timers.add(handle);
  };

  const attempt = (row: OpenPriceRow) => {
    if (stopped || capturedPrices.get(row.slug) !== undefined) return;
    const record = deps.prices.record(row.slug, row.span.end);
    record.attempts += 1;
    record.busy = true;
    record.lastAt = deps.timers.now();
    const abort = new AbortController();
    running.set(row.slug, abort);
    readOpenPrice(
      deps.request,
      deps.site,
      {
        symbol: row.coin.ticker,
        eventStartTime: new Date(row.span.start).toISOString(),
        endDate: new Date(row.span.end).toISOString(),
        variant,
        lookbackSeconds: row.keys.lookback,
      },
      abort.signal,
    )
      .catch(() => null)
      .then((price) => {
        if (abort.signal.aborted) return;
        running.delete(row.slug);
        record.busy = false;
        if (price !== null) {
          record.price = price;
          deps.redraw();
        } else plan(row);
      });
  };

  for (const row of rows) if (metadataPriceToBeat(row.event) === null) plan(row);

  return () => {
    stopped = true;
    for (const handle of timers) deps.timers.clearTimeout(handle);
    for (const [slug, abort] of running) {
      abort.abort();
      const record = deps.prices.record(slug, 0);
      if (record.busy) {
        record.busy = false;
        record.attempts = Math.max(0, record.attempts - 1);
      }
    }
  };
}

export const pageOpenPriceTimers: OpenPriceTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

/** The row's price to beat: published, else (running window) captured, else fetched. */
export function priceToBeat(row: OpenPriceRow, running: boolean): number | null {
  const published = metadataPriceToBeat(row.event);
  if (published !== null) return published;
  if (!running) return null;
  return capturedPrices.get(row.slug) ?? openPrices.price(row.slug);
}
