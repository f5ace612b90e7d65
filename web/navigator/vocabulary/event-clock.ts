// When an event starts and ends, whether it is a match or a future, whether it
// is live, and which day window it falls in. Every view asks these same
// questions, so they live here once. Times are milliseconds since the epoch.

import { fieldsOf } from './records';

export const LIVE_WINDOW_MS = 21_600_000;
export const SUSPENDED_PERIOD = 'SUS';

export type DayWindowName = 'today' | 'tomorrow' | 'after' | 'all';
export const dayWindowNames: readonly DayWindowName[] = Object.freeze(['today', 'tomorrow', 'after', 'all']);

export interface DayWindow {
  readonly min: number;
  /** null when the window has no end. */
  readonly max: number | null;
}

/** Milliseconds of a number, a Date or a date text; null for anything else. */
export function parseTime(value: unknown): number | null {
  let ms: number;
  if (typeof value === 'number') ms = value;
  else if (value instanceof Date) ms = value.getTime();
  else if (typeof value === 'string') {
    const text = value.trim();
    if (text === '') return null;
    ms = Date.parse(text);
  } else return null;
  return Number.isFinite(ms) ? ms : null;
}

function currentMs(now: unknown): number {
  const ms = parseTime(now);
  return ms ?? Date.now();
}

const SLUG_DATE = /-(\d{4})-(\d{2})-(\d{2})\b/;

function slugDateMs(slug: unknown): number | null {
  if (typeof slug !== 'string') return null;
  const match = SLUG_DATE.exec(slug);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const ms = Date.UTC(year, month - 1, day, 12, 0, 0);
  const date = new Date(ms);
  // A slug such as "-2025-13-45" names no day; do not roll it into another.
  if (date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return ms;
}

function earliestMarketStart(markets: unknown): number | null {
  if (!Array.isArray(markets)) return null;
  let earliest: number | null = null;
  for (const market of markets) {
    const ms = parseTime(fieldsOf(market)?.gameStartTime);
    if (ms !== null && (earliest === null || ms < earliest)) earliest = ms;
  }
  return earliest;
}

export function eventStartMs(event: unknown): number | null {
  const fields = fieldsOf(event);
  if (!fields) return null;
  return (
    earliestMarketStart(fields.markets) ??
    parseTime(fields.gameStartTime) ??
    parseTime(fieldsOf(fields.sports)?.startTime) ??
    slugDateMs(fields.slug)
  );
}

export function eventEndMs(event: unknown): number | null {
  return parseTime(fieldsOf(event)?.endDate);
}

const VERSUS = /\bvs?\.?\b/i;

/** Whether a title (or an event's title) names two sides with "v" or "vs". */
export function hasVersusTitle(titleOrEvent: unknown): boolean {
  const title = typeof titleOrEvent === 'string' ? titleOrEvent : fieldsOf(titleOrEvent)?.title;
  return typeof title === 'string' && VERSUS.test(title);
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** A match is a game between sides; anything else is a future. */
export function isMatchEvent(event: unknown): boolean {
  const fields = fieldsOf(event);
  if (!fields) return false;
  if (hasVersusTitle(fields.title) || present(fields.gameStartTime)) return true;
  return Array.isArray(fields.markets) && fields.markets.some((market) => present(fieldsOf(market)?.gameStartTime));
}

export function isLiveFlagged(event: unknown): boolean {
  return fieldsOf(event)?.live === true;
}

export function isLiveEvent(event: unknown, now?: number): boolean {
  const fields = fieldsOf(event);
  if (!fields) return false;
  const period = typeof fields.period === 'string' ? fields.period.trim().toUpperCase() : '';
  if (period === SUSPENDED_PERIOD) return false;
  if (fields.live === true) return true;
  if (fields.ended === true || fields.closed === true || !hasVersusTitle(fields.title)) {
    return false;
  }
  const start = eventStartMs(fields);
  if (start === null) return false;
  const at = currentMs(now);
  return start <= at && at - start < LIVE_WINDOW_MS;
}

/** Local midnight `days` calendar days after the day of `ms`. */
function localMidnight(ms: number, days: number): number {
  const date = new Date(ms);
  date.setHours(0, 0, 0, 0);
  // Calendar days, not 24-hour steps: a day across a clock change is 23 or 25 hours.
  date.setDate(date.getDate() + days);
  return date.getTime();
}

export function dayWindow(name: unknown, now?: number): DayWindow | null {
  const at = currentMs(now);
  switch (name) {
    case 'today':
      return { min: localMidnight(at, 0), max: localMidnight(at, 1) };
    case 'tomorrow':
      return { min: localMidnight(at, 1), max: localMidnight(at, 2) };
    case 'after':
      return { min: localMidnight(at, 2), max: null };
    case 'all':
      return { min: localMidnight(at, 0), max: null };
    default:
      return null;
  }
}

export function inDayWindow(event: unknown, name: unknown, now?: number): boolean {
  if (name === null || name === undefined || name === '' || name === 'all') return true;
  const start = eventStartMs(event);
  if (start === null) return false;
  const window = dayWindow(name, now);
  if (!window) return true;
  return window.min <= start && (window.max === null || start < window.max);
}

/**
 * Whether a game belongs on a day board: its start falls in the window, or, on
 * "today", it is in play now — a match that kicked off before midnight is still
 * today's to trade.
 */
export function onDayBoard(event: unknown, name: unknown, now?: number): boolean {
  return inDayWindow(event, name, now) || (name === 'today' && isLiveEvent(event, now));
}

export function msToNextMidnight(now?: number): number {
  const at = currentMs(now);
  return localMidnight(at, 1) - at;
}

export function localDateKey(now?: number): string {
  const date = new Date(currentMs(now));
  const pad = (n: number): string => String(n).padStart(2, '0');
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
