// Price texts: every price the interface shows goes through displayOddsWithType.

import {
  DECIMAL_LADDER,
  DECIMAL_LADDER_TEXT,
  MAX_ODDS,
  MIN_ODDS,
  decimalLadderIndex,
  decimalsOf,
  isMilliTick,
  roundTo,
  toNumber,
} from './tick-basics';
import type { Odds } from '../money/units';

export type PriceDisplayType =
  'impliedOdds' | 'decimal' | 'probability' | 'percentage' | 'cents' | 'american' | 'fractional' | 'decimalPercentage';

export interface DisplayOptions {
  view?: string;
  maxSigFigs?: boolean;
}

export function americanText(odds: Odds): string {
  const raw = odds < 2 ? -100 / (odds - 1) : (odds - 1) * 100;
  return String(roundTo(raw + Number.EPSILON, 1));
}

export function fractionText(odds: Odds): string {
  const x = odds - 1;
  if (x === 0) return '0/1';
  let [h1, h2, k1, k2] = [1, 0, 0, 1];
  let rest = Math.abs(x);
  for (let step = 0; step < 10000; step++) {
    const a = Math.floor(rest);
    [h1, h2] = [a * h1 + h2, h1];
    [k1, k2] = [a * k1 + k2, k1];
    const remainder = rest - a;
    if (Math.abs(Math.abs(x) - h1 / k1) <= Math.abs(x) * 1e-9 || remainder === 0) break;
    rest = 1 / remainder;
  }
  return `${h1}/${k1}`;
}

const oddsPercentText = (odds: number) => `${(100 / odds).toFixed(2)}%`;

export interface OddsTexts {
  american: string;
  percentage: string;
  fractional: string;
  decimal: string;
}

export const displayOdds: ReadonlyMap<Odds, Readonly<OddsTexts>> = new Map(
  DECIMAL_LADDER.map((odds, i) => [
    odds,
    Object.freeze({
      american: americanText(odds),
      percentage: oddsPercentText(odds),
      fractional: fractionText(odds),
      decimal: DECIMAL_LADDER_TEXT[i] as string,
    }),
  ]),
);
const tableTexts = (pick: keyof OddsTexts) =>
  Object.freeze(DECIMAL_LADDER.map((odds) => (displayOdds.get(odds) as OddsTexts)[pick]));
export const americanOdds = tableTexts('american');
export const percentageOdds = tableTexts('percentage');
export const fractionedOdds = tableTexts('fractional');

const onCentsGrid = (p: number) => Math.abs(100 * p - Math.round(100 * p)) <= 1e-9;

function probabilityOddsText(p: number, gridTick: unknown, view: string, maxSigFigs: boolean): string {
  const fine = isMilliTick(gridTick) && p >= 0.96 - 1e-9 && (view === 'fullRange' || !onCentsGrid(p));
  const odds = 1 / p;
  if (!maxSigFigs) {
    const decimals = p >= 0.999 || fine ? 3 : 2;
    return roundTo(odds, decimals).toFixed(decimals);
  }
  const decimals = p >= 0.999 || fine ? 3 : odds >= 1000 ? 0 : odds >= 100 ? 1 : 2;
  const factor = 10 ** decimals;
  const cut = Math.floor(odds * factor + 1e-9) / factor;
  return Number.isInteger(cut) ? String(cut) : cut.toFixed(decimals);
}

function formatProbability(p: number, type: string, gridTick: unknown, view: string, maxSigFigs: boolean) {
  const d = Math.min(Math.max(decimalsOf(p), 1), 4);
  const q = Math.max(d - 2, 0);
  switch (type) {
    case 'probability':
      return p.toFixed(d);
    case 'percentage':
      return `${(p * 100).toFixed(q)}%`;
    case 'cents':
      return `${(p * 100).toFixed(q)}¢`;
    case 'impliedOdds':
    case 'decimal':
      return probabilityOddsText(p, gridTick, view, maxSigFigs);
    case 'decimalPercentage':
      return `${probabilityOddsText(p, gridTick, view, maxSigFigs)} (${(p * 100).toFixed(q)}%)`;
    default:
      return undefined;
  }
}

function decimalOddsText(odds: Odds): string | undefined {
  const i = decimalLadderIndex(odds);
  if (i >= 0) return DECIMAL_LADDER_TEXT[i];
  if (odds < MIN_ODDS || odds > MAX_ODDS) return undefined;
  return odds.toFixed(odds >= 100 ? 0 : odds >= 10 ? 1 : 2);
}

function formatDecimalOdds(odds: Odds, type: string): string | undefined {
  const row = displayOdds.get(odds);
  switch (type) {
    case 'decimal':
    case 'impliedOdds':
      return decimalOddsText(odds);
    case 'percentage':
      return row?.percentage ?? (odds > 1 ? oddsPercentText(odds) : undefined);
    case 'cents':
      return odds > 1 ? `${(100 / odds).toFixed(0)}¢` : undefined;
    case 'american':
      return row?.american ?? (odds > 1 ? americanText(odds) : undefined);
    case 'fractional':
      return row?.fractional ?? (odds > 1 ? fractionText(odds) : undefined);
    case 'decimalPercentage': {
      const text = decimalOddsText(odds);
      if (text === undefined) return undefined;
      const percent = row?.percentage ?? (odds > 1 ? oddsPercentText(odds) : undefined);
      return percent === undefined ? text : `${text} (${percent})`;
    }
    default:
      return undefined;
  }
}

const DISPLAY_CACHE_LIMIT = 5000;
const displayCache = new Map<string, string | undefined>();

/** Empties the display cache (benchmarks measure cold formatting with it). */
export function clearDisplayCache(): void {
  displayCache.clear();
}

/**
 * The text of a price in a display type, or undefined when it cannot be shown.
 * Probabilities (0..1) and decimal odds are told apart by value.
 */
export function displayOddsWithType(
  price: unknown,
  type?: string | null,
  gridTick?: number,
  options: DisplayOptions = {},
): string | undefined {
  const kind = type ? type : 'decimal';
  const view = options.view ?? 'standard';
  const maxSigFigs = options.maxSigFigs === true;
  const key = `${String(price)}|${kind}|${String(gridTick)}|${maxSigFigs ? 1 : 0}|${isMilliTick(gridTick) && view === 'fullRange' ? 'F' : ''}`;
  if (displayCache.has(key)) return displayCache.get(key);

  const value = toNumber(price);
  let text: string | undefined;
  if (!Number.isFinite(value)) text = undefined;
  else if (value > 0 && value < 1) {
    text = formatProbability(value, kind, gridTick, view, maxSigFigs) ?? String(price);
  } else if (kind === 'probability' || !KNOWN_TYPES.has(kind)) text = String(price);
  else text = formatDecimalOdds(value as Odds, kind);

  if (displayCache.size >= DISPLAY_CACHE_LIMIT) {
    const oldest = displayCache.keys().next();
    if (!oldest.done) displayCache.delete(oldest.value);
  }
  displayCache.set(key, text);
  return text;
}

const KNOWN_TYPES: ReadonlySet<string> = new Set([
  'impliedOdds',
  'decimal',
  'percentage',
  'cents',
  'american',
  'fractional',
  'decimalPercentage',
]);

/** The display cache's keys, oldest first (for tests of its eviction). */
export const displayCacheKeys = (): string[] => [...displayCache.keys()];
