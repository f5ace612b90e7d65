// What every navigator card and row shows of an event: its status line,
// money amounts, decimal odds coloured by likelihood, and image sizes.

import { eventEndMs, eventStartMs, isLiveEvent } from '../vocabulary/event-clock';
import { liveScoreLine, type LiveScore } from '../vocabulary/live-score';
import { fieldsOf } from '../vocabulary/records';

export const IMAGE_SIZES = Object.freeze({ crest: 64, header: 128, backdrop: 480 });
export type ImageSize = (typeof IMAGE_SIZES)[keyof typeof IMAGE_SIZES];

export const ODDS_WHITE = '#ffffff';
export const ODDS_GREEN = '#22c55e';
export const ODDS_YELLOW = '#facc15';
export const ODDS_RED = '#b91c1c';

const HOUR_MS = 3_600_000;

export function oddsColour(odds: unknown): string {
  const d = typeof odds === 'number' ? odds : Number.NaN;
  if (!(d > 0)) return ODDS_WHITE;
  if (d <= 2) return ODDS_GREEN;
  if (d < 5) return ODDS_YELLOW;
  return ODDS_RED;
}

export function priceColour(price: unknown): string {
  const p = typeof price === 'number' ? price : Number.NaN;
  return p > 0 ? oddsColour(1 / p) : ODDS_WHITE;
}

export function decimalOdds(price: unknown): string {
  const p = typeof price === 'number' ? price : Number.NaN;
  if (!(Number.isFinite(p) && p > 0 && p < 1)) return '—';
  const odds = 1 / p;
  return odds >= 100 ? String(Math.round(odds)) : odds.toFixed(2);
}

export function favouriteIndex(prices: readonly unknown[]): number {
  let best = -1;
  prices.forEach((price, i) => {
    if (typeof price !== 'number' || !Number.isFinite(price)) return;
    if (best < 0 || price > (prices[best] as number)) best = i;
  });
  return best;
}

export function formatVolume(amount: unknown): string {
  const n = typeof amount === 'number' ? amount : Number.NaN;
  if (!(n > 0)) return '$0';
  if (n >= 1e9) return `$${(n / 1e9).toFixed(1)}B`;
  if (n >= 1e6) return `$${(n / 1e6).toFixed(1)}M`;
  if (n >= 1e3) return `$${(n / 1e3).toFixed(0)}K`;
  return `$${n.toFixed(0)}`;
}

const dateFormat = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

export function formatDate(date: unknown): string {
  const ms =
    date instanceof Date
      ? date.getTime()
      : typeof date === 'number' || typeof date === 'string'
        ? new Date(date).getTime()
        : NaN;
  return Number.isFinite(ms) ? dateFormat.format(ms) : '';
}

export function formatDuration(ms: unknown): string {
  const n = typeof ms === 'number' && Number.isFinite(ms) ? ms : 0;
  const minutes = Math.floor(Math.max(0, n) / 60_000);
  if (minutes < 1) return '<1m';
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}h` : `${hours}h ${rest}m`;
}

export type StatusRole = 'live' | 'soon' | 'other';

export interface EventStatus {
  text: string;
  role: StatusRole;
  line?: LiveScore;
}

export function eventStatus(event: unknown, now: number = Date.now()): EventStatus {
  const fields = fieldsOf(event) ?? {};
  const start = eventStartMs(fields);
  const end = eventEndMs(fields);
  if (fields.live === true) {
    const line = liveScoreLine(fields);
    if (line) return { text: line.text, role: 'live', line };
    const score = typeof fields.score === 'string' ? fields.score.trim() : '';
    return { text: score === '' ? 'Live' : `Live ${score}`, role: 'live' };
  }
  if (start !== null && start > now && start - now < 24 * HOUR_MS)
    return { text: `in ${formatDuration(start - now)}`, role: 'soon' };
  if (isLiveEvent(fields, now)) return { text: 'Live', role: 'live' };
  if (start !== null && start <= now && end !== null && end > now && end - now < 48 * HOUR_MS)
    return { text: `Ends in ${formatDuration(end - now)}`, role: 'other' };
  if (end !== null && end <= now && now - end < 24 * HOUR_MS)
    return { text: `Ended ${formatDuration(now - end)} ago`, role: 'other' };
  const date = (start !== null ? formatDate(start) : '') || (end !== null ? formatDate(end) : '');
  return { text: date, role: 'other' };
}

/** The event's volume: `volume`, else `volume24hr`, as a number (0 when neither reads). */
export function eventVolume(event: unknown): number {
  const fields = fieldsOf(event) ?? {};
  for (const value of [fields.volume, fields.volume24hr]) {
    const n =
      typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
    if (Number.isFinite(n)) return n;
  }
  return 0;
}

export const HOT_VOLUME = 1_000_000;
export const WARM_VOLUME = 500_000;
