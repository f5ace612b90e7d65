// How the account pages write money, prices, odds, share counts and times.
// Money, shares and dates follow the browser's own locale (not the interface
// language); cents and odds always use a point and no grouping. Nothing here
// throws: a missing value is "—".

import { timeMsOf } from '../statement/statement-bet';

export const MISSING = '—';

export interface LocaleOption {
  /** The locale to write in; the browser's default when absent. */
  locale?: string;
}

/** The number a value stands for, or undefined when it is missing or not finite. */
export function numberOrMissing(value: unknown): number | undefined {
  if (value === null || value === undefined || typeof value === 'boolean') return undefined;
  if (typeof value === 'string' && value.trim() === '') return undefined;
  if (typeof value !== 'number' && typeof value !== 'string' && typeof value !== 'bigint') return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}

const formatters = new Map<string, Intl.NumberFormat>();
function numberFormat(locale: string | undefined, min: number, max: number): Intl.NumberFormat {
  const key = `${locale ?? ''}|${min}|${max}`;
  let format = formatters.get(key);
  if (!format) {
    try {
      format = new Intl.NumberFormat(locale, { minimumFractionDigits: min, maximumFractionDigits: max });
    } catch {
      format = new Intl.NumberFormat(undefined, { minimumFractionDigits: min, maximumFractionDigits: max });
    }
    formatters.set(key, format);
  }
  return format;
}

/** "$1,234.50"; with `sign` also "+" above 0. A value that rounds to zero keeps its sign: "-$0.00". */
export function formatUsd(value: unknown, { sign = false, locale }: { sign?: boolean } & LocaleOption = {}): string {
  const n = numberOrMissing(value);
  if (n === undefined) return MISSING;
  const mark = n < 0 ? '-' : sign && n > 0 ? '+' : '';
  return `${mark}$${numberFormat(locale, 2, 2).format(Math.abs(n))}`;
}

/** A probability as cents: 0.535 → "53.5¢". */
export function formatCents(price: unknown): string {
  const n = numberOrMissing(price);
  return n === undefined ? MISSING : `${(n * 100).toFixed(1)}¢`;
}

/** Decimal odds of a probability: 0.4 → "2.50", whole from 10 (0.09 → "11"). */
export function formatOdds(price: unknown): string {
  const n = numberOrMissing(price);
  if (n === undefined || n <= 0) return MISSING;
  const odds = 1 / n;
  return odds >= 10 ? String(Math.round(odds)) : odds.toFixed(2);
}

/** A share count with at most two decimals. */
export function formatShares(count: unknown, { locale }: LocaleOption = {}): string {
  const n = numberOrMissing(count);
  return n === undefined ? MISSING : numberFormat(locale, 0, 2).format(n);
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "Just now", "5m ago", "3h ago", "2d ago", else a short date. */
export function formatAgo(time: unknown, { now = Date.now(), locale }: { now?: number } & LocaleOption = {}): string {
  // Up to ten integer digits are seconds, as the archive reads them (1715000000.5 is seconds).
  const at = timeMsOf(time);
  if (at === null) return MISSING;
  const age = now - at;
  if (age < MINUTE) return 'Just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)}d ago`;
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: 'numeric' };
  try {
    return new Date(at).toLocaleDateString(locale, options);
  } catch {
    return new Date(at).toLocaleDateString(undefined, options);
  }
}

export type Tone = 'positive' | 'negative' | 'neutral';

/** The colour of a value's sign: neutral for 0 or a missing value. */
export function signTone(value: unknown): Tone {
  const n = numberOrMissing(value);
  return n === undefined || n === 0 ? 'neutral' : n > 0 ? 'positive' : 'negative';
}
