// Rounding, the tick settings and the decimal-odds ladder: the parts of the
// tick model that the price formats build on.

import type { Odds } from '../money/units';

/** Half up (towards +infinity) at `decimals`; the binary value decides, and -0 reads as 0. */
export function roundTo(value: number, decimals = 2): number {
  const factor = 10 ** decimals;
  const rounded = Math.round(value * factor) / factor;
  return rounded === 0 ? 0 : rounded;
}

/** Digits after the point in the number's shortest text (1e-7 has 7). */
export function decimalsOf(value: number): number {
  const text = String(Math.abs(value));
  const exp = text.indexOf('e-');
  if (exp >= 0) {
    const mantissa = text.slice(0, exp);
    const point = mantissa.indexOf('.');
    return Number(text.slice(exp + 2)) + (point >= 0 ? mantissa.length - point - 1 : 0);
  }
  const point = text.indexOf('.');
  return point >= 0 ? text.length - point - 1 : 0;
}

/** Prices and sizes arrive as numbers or numeric texts; anything else is NaN. */
export function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

export function isMilliTick(tick: unknown): boolean {
  return typeof tick === 'number' && Number.isFinite(tick) && tick > 0 && tick <= 0.001;
}

export type TickView = 'standard' | 'fullRange';

export const validTickView = (view: unknown): TickView => (view === 'fullRange' ? 'fullRange' : 'standard');

/**
 * The user's tick view and cents fold. One object is owned by whoever starts
 * the interface and handed to the tick model it builds (`makeTicks`); tests
 * build their own, so no setting leaks from one caller into another.
 */
export interface TickSettings {
  getTickView(): TickView;
  setTickView(view: unknown): void;
  getCentsFold(): boolean;
  setCentsFold(flag: unknown): void;
}

export function makeTickSettings({ view, centsFold }: { view?: unknown; centsFold?: unknown } = {}): TickSettings {
  let currentView = validTickView(view);
  let fold = centsFold === true;
  return {
    getTickView: () => currentView,
    setTickView(next: unknown) {
      currentView = validTickView(next);
    },
    getCentsFold: () => fold,
    setCentsFold(flag: unknown) {
      fold = flag === true;
    },
  };
}

// ---- decimal-odds ladder ----------------------------------------------

export interface OddsBand {
  from: number;
  to: number;
  increment: number;
  decimals: number;
}

export const ODDS_BANDS: readonly OddsBand[] = Object.freeze(
  (
    [
      [1.01, 2, 0.01, 2],
      [2, 3, 0.02, 2],
      [3, 4, 0.05, 2],
      [4, 6, 0.1, 1],
      [6, 10, 0.2, 1],
      [10, 20, 0.5, 1],
      [20, 30, 1, 0],
      [30, 50, 2, 0],
      [50, 100, 5, 0],
      [100, 1000, 10, 0],
    ] as const
  ).map(([from, to, increment, decimals]) => Object.freeze({ from, to, increment, decimals })),
);

export const MIN_ODDS = 1.01 as Odds;
export const MAX_ODDS = 1000 as Odds;

export function buildDecimalLadder(asText: boolean, round: (v: number, d?: number) => number = roundTo) {
  const out: Array<number | string> = [];
  for (const band of ODDS_BANDS) {
    // The band widths are exact multiples of the increment; rounding the count absorbs binary noise.
    const count = Math.round((band.to - band.from) / band.increment);
    for (let k = 0; k < count; k++) {
      const value = round(band.from + k * band.increment, 2);
      out.push(asText ? value.toFixed(band.decimals) : value);
    }
  }
  out.push(asText ? String(MAX_ODDS) : MAX_ODDS);
  return out;
}

export const DECIMAL_LADDER: readonly Odds[] = Object.freeze(buildDecimalLadder(false) as Odds[]);
export const DECIMAL_LADDER_TEXT: readonly string[] = Object.freeze(buildDecimalLadder(true) as string[]);
const LADDER_INDEX = new Map(DECIMAL_LADDER.map((v, i) => [v, i]));

/** Position of the odds in the decimal ladder, or -1 when it is not a ladder tick. */
export const decimalLadderIndex = (odds: number): number => LADDER_INDEX.get(odds as Odds) ?? -1;
