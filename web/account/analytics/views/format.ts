// The page's fixed text forms: percentages, dates and the names a grouped
// row's full market name is cut into. Money goes through the location
// service; these are the forms that do not.

import { dayStartOf, toneOf, type Tone } from '../computations';

/** Rounded to `digits` decimals, halves upward, trailing zeros not written, −0 as 0. */
export function roundedText(value: number, digits: number): string {
  if (!Number.isFinite(value)) return '0';
  const scale = 10 ** digits;
  // toPrecision first, so that 1.005 (stored as 1.00499…) still rounds up.
  const rounded = Math.floor(Number((value * scale).toPrecision(12)) + 0.5) / scale;
  return String(rounded === 0 ? 0 : rounded);
}

/** A share of stakes in percent with two decimals, or "0%" without stakes. */
export function roiOfStakes(amount: number, stakes: number): string {
  return stakes ? `${((amount / stakes) * 100).toFixed(2)}%` : '0%';
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** A date as dd/mm/yyyy in local time; null when it cannot be read. */
export function ddmmyyyy(value: unknown): string | null {
  if (typeof value !== 'string' && typeof value !== 'number' && !(value instanceof Date)) return null;
  if (value === '') return null;
  const d = new Date(value);
  if (!Number.isFinite(d.getTime())) return null;
  return `${pad2(d.getDate())}/${pad2(d.getMonth() + 1)}/${d.getFullYear()}`;
}

const parts = (fullMarketName: string): string[] => fullMarketName.split('/');

/** The event (or competition) of a full market name: its second part when it has more than two. */
export function eventPartOf(fullMarketName: string | undefined, fallback: string): string {
  const list = parts(fullMarketName ?? '');
  const part = (list.length > 2 ? list[1] : list[0])?.trim();
  return part || fallback;
}

/** The market of a full market name: its last part. */
export function marketPartOf(fullMarketName: string | undefined, fallback: string): string {
  const list = parts(fullMarketName ?? '');
  return list[list.length - 1]?.trim() || fallback;
}

/** Green, red or white for an amount; amounts that show as 0.00 are white. */
export const toneClass = (value: unknown): string => `zv-an-${toneOf(value)}`;

/** The tone of a figure that is green at 0 and above (rates, bars). */
export const signTone = (value: number): Tone => (value >= 0 ? 'pos' : 'neg');

/** A day key in the interface language, in the given form; null for no valid key. */
export function dayKeyText(key: string | null | undefined, language: string, options: Intl.DateTimeFormatOptions) {
  const day = dayStartOf(key);
  return day ? new Intl.DateTimeFormat(language, options).format(day) : null;
}
