// What the up/down board reads off a gamma event: its span, whether it fits
// a window, its Up and Down tokens and its published price to beat.

import { fieldsOf, marketsOf, parseList, textOf, type Fields } from '../../../streams/catalogue/read';
import type { Bounds } from '../catalogue';

/** An ISO time in ms; null when it is missing or does not parse. */
export const parseTime = (value: unknown): number | null => {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
};

export const firstMarketOf = (event: unknown): Fields | null => marketsOf(event)[0] ?? null;

/** The event's start and end, or null unless both parse and the end is later. */
export function eventSpan(event: unknown): Bounds | null {
  const fields = fieldsOf(event);
  if (!fields) return null;
  const market = firstMarketOf(event);
  const start = parseTime(fields.startTime) ?? parseTime(market?.eventStartTime);
  const end = parseTime(fields.endDate) ?? parseTime(market?.endDate);
  return start !== null && end !== null && end > start ? { start, end } : null;
}

export const windowMidpoint = (bounds: Bounds): number => bounds.start + Math.floor((bounds.end - bounds.start) / 2);

/** Whether the event's span holds the window's midpoint and its first market has two tokens. */
export function fitsWindow(event: unknown, bounds: Bounds): boolean {
  const span = eventSpan(event);
  const mid = windowMidpoint(bounds);
  if (!span || !(span.start <= mid && mid < span.end)) return false;
  return parseList(firstMarketOf(event)?.clobTokenIds).length >= 2;
}

export interface UpDownTokens {
  up: string;
  down: string;
  /** Index of the "Up" outcome in the market's lists. */
  upIndex: number;
}

/** Index of the outcome of a name (compared trimmed, in lower case); -1 when the market has none. */
export const outcomeIndexOf = (market: unknown, name: string): number =>
  parseList(fieldsOf(market)?.outcomes).findIndex((o) => textOf(o).trim().toLowerCase() === name);

/** Index of the "Up" outcome among the first two, else 0. */
export function upIndexOf(market: unknown): number {
  const found = outcomeIndexOf(market, 'up');
  return found === 0 || found === 1 ? found : 0;
}

/** The Up token (at the "Up" outcome, else the first) and the other of the first two. */
export function upDownTokens(market: unknown): UpDownTokens | null {
  const fields = fieldsOf(market);
  const ids = parseList(fields?.clobTokenIds).map((id) => textOf(id));
  if (ids.length < 2) return null;
  const upIndex = upIndexOf(market);
  return { up: ids[upIndex] ?? '', down: ids[1 - upIndex] ?? '', upIndex };
}

/** The event's published price to beat, when it is a number above 0. */
export function metadataPriceToBeat(event: unknown): number | null {
  const value = fieldsOf(fieldsOf(event)?.eventMetadata)?.priceToBeat;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;
}

/** The market's own price at an outcome index, 0..1, when it has one. */
export function outcomePriceAt(market: unknown, index: number): number | null {
  const raw = parseList(fieldsOf(market)?.outcomePrices)[index];
  const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
  return Number.isFinite(value) && value >= 0 && value <= 1 ? value : null;
}

/** The market's own price of "Up", 0..1, when it has one. */
export const outcomeUpPrice = (market: unknown): number | null => outcomePriceAt(market, upIndexOf(market));

export const slugOfEvent = (event: unknown): string => textOf(fieldsOf(event)?.slug);

/** The slug of the event's series: its `seriesSlug`, else its first series' slug. */
export function seriesSlugOf(event: unknown): string {
  const fields = fieldsOf(event);
  const own = textOf(fields?.seriesSlug);
  if (own !== '') return own;
  const first = Array.isArray(fields?.series) ? fields.series[0] : undefined;
  return textOf(fieldsOf(first)?.slug);
}
