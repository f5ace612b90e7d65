// The tick model: which prices exist, which display row a price falls into,
// the order grid a price snaps to, and steps on the decimal-odds ladder.
// Pure computation with bounded caches; the user's view and cents fold come
// from the settings object the tick model is built with, and the standalone
// functions take them as arguments (the standard view, no fold, when left out).

import {
  DECIMAL_LADDER,
  DECIMAL_LADDER_TEXT,
  MAX_ODDS,
  MIN_ODDS,
  ODDS_BANDS,
  buildDecimalLadder,
  decimalsOf,
  isMilliTick,
  makeTickSettings,
  roundTo,
  toNumber,
  validTickView,
  type TickSettings,
  type TickView,
} from './tick-basics';
import type { DisplayPrice, Odds } from '../money/units';
import {
  americanOdds,
  displayOdds,
  displayOddsWithType,
  fractionedOdds,
  percentageOdds,
  type DisplayOptions,
} from './price-format';

export { roundTo, isMilliTick, makeTickSettings } from './tick-basics';
export type { TickSettings, TickView } from './tick-basics';

export const DISPLAY_PROBABILITY_TICK_SIZE = 0.01;
const LOWER_CLAMP = 0.001;
const UPPER_CLAMP = 0.999;
const FINE_TICKS = [0.005, 0.0025] as const;
const KNOWN_TICK_SIZES = [0.1, 0.01, 0.005, 0.0025, 0.001, 0.0001] as const;
const FALLBACK_TICK_SIZES = [0.1, 0.01, 0.001, 0.0001] as const;

export function matchFineTick(value: unknown): number | undefined {
  if (typeof value !== 'number') return undefined;
  return FINE_TICKS.find((tick) => Math.abs(value - tick) < tick / 1000);
}

/** A probability price read from a number or text: 0 or less reads as 0.001, 1 or more as 0.999. */
export function clampProbability(price: unknown): DisplayPrice | undefined {
  const p = toNumber(price);
  if (!Number.isFinite(p)) return undefined;
  if (p <= 0) return LOWER_CLAMP as DisplayPrice;
  if (p >= 1) return UPPER_CLAMP as DisplayPrice;
  return p as DisplayPrice;
}

/** 1 - p computed in millionths, so the result carries no binary noise. */
export function complementProbability(price: unknown): number | undefined {
  const p = toNumber(price);
  if (!Number.isFinite(p)) return undefined;
  return (1_000_000 - Math.round(p * 1_000_000)) / 1_000_000;
}

export const tickViewOf = (marketGlobal: unknown): TickView =>
  validTickView((marketGlobal as { tickView?: unknown } | null | undefined)?.tickView);
export const centsFoldOf = (marketGlobal: unknown): boolean =>
  (marketGlobal as { force99TickLadder?: unknown } | null | undefined)?.force99TickLadder === true;

// ---- milli grids -------------------------------------------------------

interface MilliGrid {
  key: 'x109' | 'x171';
  lowLastMilli: number;
  highFirstMilli: number;
  centsFrom: number;
  centsTo: number;
  numbers: readonly number[];
  texts: readonly string[];
}

function buildMilliGrid(
  key: MilliGrid['key'],
  lowLastMilli: number,
  highFirstMilli: number,
  centsFrom: number,
  centsTo: number,
): MilliGrid {
  const numbers: number[] = [];
  const texts: string[] = [];
  const milli = (k: number) => {
    numbers.push(k / 1000);
    texts.push((k / 1000).toFixed(k % 10 === 0 ? 2 : 3));
  };
  for (let k = 1; k <= lowLastMilli; k++) milli(k);
  for (let k = centsFrom; k <= centsTo; k++) {
    numbers.push(k / 100);
    texts.push((k / 100).toFixed(2));
  }
  for (let k = highFirstMilli; k <= 999; k++) milli(k);
  return Object.freeze({
    key,
    lowLastMilli,
    highFirstMilli,
    centsFrom,
    centsTo,
    numbers: Object.freeze(numbers),
    texts: Object.freeze(texts),
  });
}

const MILLI_GRIDS = {
  standard: buildMilliGrid('x109', 9, 999, 1, 99),
  fullRange: buildMilliGrid('x171', 39, 961, 4, 96),
} as const;

const milliGridOf = (view: unknown) => MILLI_GRIDS[validTickView(view)];

export function milliGridList(view: unknown, asText = false): readonly number[] | readonly string[] {
  const grid = milliGridOf(view);
  return asText ? grid.texts : grid.numbers;
}

export function tickCacheKey(tick: number, view: unknown = 'standard'): string {
  return isMilliTick(tick) ? `${String(tick)}:${milliGridOf(view).key}` : String(tick);
}

// ---- bucketing ---------------------------------------------------------

const BUCKET_CACHE_LIMIT = 16_384;
// Every value held is a display row.
const bucketCaches = new Map<string, Map<unknown, DisplayPrice | undefined>>();
let lastGrid: { tick: number; view: TickView; cache: Map<unknown, DisplayPrice | undefined> } | null = null;

/** Empties every bucket cache (benchmarks measure cold bucketing with it). */
export function clearBucketCaches(): void {
  bucketCaches.clear();
  lastGrid = null;
}

// Runs of lookups on one grid skip building the grid's key.
function bucketCacheFor(tick: number, view: TickView) {
  if (lastGrid !== null && lastGrid.tick === tick && (lastGrid.view === view || !isMilliTick(tick)))
    return lastGrid.cache;
  const key = tickCacheKey(tick, view);
  let cache = bucketCaches.get(key);
  if (!cache) bucketCaches.set(key, (cache = new Map()));
  lastGrid = { tick, view, cache };
  return cache;
}

const validTick = (tick: unknown): number =>
  typeof tick === 'number' && Number.isFinite(tick) && tick > 0 && tick < 1 ? tick : DISPLAY_PROBABILITY_TICK_SIZE;

/** The display row at or below the price (within a thousandth of a step), or undefined. */
export function bucketProbabilityDisplayPrice(
  price: unknown,
  tickSize: unknown = 0.01,
  view: unknown = 'standard',
): DisplayPrice | undefined {
  const tick = validTick(tickSize);
  const cacheable = typeof price === 'number' || typeof price === 'string';
  const gridView = validTickView(view);
  const cache = bucketCacheFor(tick, gridView);
  if (cacheable && cache.has(price)) return cache.get(price);

  const p = clampProbability(price);
  if (p === undefined) return undefined;
  let row: number;
  if (isMilliTick(tick)) {
    const grid = MILLI_GRIDS[gridView];
    const m = Math.floor((p + 0.000001) / 0.001);
    // The tail bands are cheap and unbounded in inputs; they bypass the cache.
    if (m <= grid.lowLastMilli) return (Math.max(1, m) / 1000) as DisplayPrice;
    if (m >= grid.highFirstMilli) return (Math.min(999, m) / 1000) as DisplayPrice;
    const c = Math.min(Math.max(Math.floor((p + 0.00001) / 0.01), grid.centsFrom), grid.centsTo);
    row = roundTo(c / 100, 2);
  } else if (tick === 0.01) {
    const n = Math.round(p * 100);
    if (Math.abs(p * 100 - n) <= 0.001 && n >= 1 && n <= 99) row = n / 100;
    else row = Math.min(Math.max(Math.floor((p + 0.00001) / 0.01), 1), 99) / 100;
  } else {
    const c = Math.min(Math.max(Math.floor((p + tick / 1000) / tick), 1), Math.round((1 - tick) / tick));
    row = roundTo(c * tick, decimalsOf(tick));
  }
  const display = row as DisplayPrice;
  if (cacheable) {
    if (cache.size >= BUCKET_CACHE_LIMIT) cache.clear();
    cache.set(price, display);
  }
  return display;
}

export const bucketOrderGridPrice = (price: unknown, tickSize: unknown = 0.01) =>
  bucketProbabilityDisplayPrice(price, tickSize, 'fullRange');

/** The order-grid row of a probability price; a price that fits no grid stays as it is. */
export function snapToOrderGrid(price: number, tick: number): DisplayPrice {
  if (!(tick > 0) || !Number.isFinite(price)) return price as DisplayPrice;
  return bucketOrderGridPrice(price, tick) ?? (price as DisplayPrice);
}

export function isOnOrderGrid(price: unknown, tick: unknown): boolean {
  const bucket = bucketOrderGridPrice(price, tick);
  return bucket !== undefined && Math.abs(bucket - toNumber(price)) < 1e-9;
}

interface FoldOption {
  centsFold?: boolean;
}

export function resolveDisplayTickSize(tick: unknown, { centsFold = false }: FoldOption = {}): number {
  if (isMilliTick(tick)) return 0.001;
  const fine = matchFineTick(tick);
  return fine !== undefined && !centsFold ? fine : DISPLAY_PROBABILITY_TICK_SIZE;
}

/** The order grid of a market tick follows the same rule as its display tick. */
export const resolveOrderGridTick = (tick: unknown, options: FoldOption = {}) => resolveDisplayTickSize(tick, options);

/** The finer tick implied by a price in the tails that is off the cents grid. */
export function inferTailTick(price: unknown): number | undefined {
  const p = toNumber(price);
  if (!Number.isFinite(p) || p <= 0 || p >= 1 || (p >= 0.04 && p <= 0.96)) return undefined;
  if (isOnOrderGrid(p, 0.01)) return undefined;
  if (isOnOrderGrid(p, 0.005)) return 0.005;
  if (isOnOrderGrid(p, 0.0025)) return 0.0025;
  return 0.001;
}

const given = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface PriceDisplayTickInput extends FoldOption {
  price?: number;
  intentTick?: number;
  runnerTick?: number;
  marketTick?: number;
}

export function resolvePriceDisplayTick({
  price,
  intentTick,
  runnerTick,
  marketTick,
  centsFold = false,
}: PriceDisplayTickInput): number {
  const source = [intentTick, runnerTick, marketTick].find(given);
  const grid = resolveOrderGridTick(source, { centsFold });
  if (given(price) && source !== undefined && isOnOrderGrid(price, grid)) return grid;
  const tail = inferTailTick(price);
  if (tail === undefined) return grid;
  const folded = resolveOrderGridTick(tail, { centsFold });
  if (folded !== tail && matchFineTick(source) === undefined && isOnOrderGrid(price, 0.001)) return 0.001;
  return folded;
}

export function resolveSubCentTick(
  bet: unknown,
  price: unknown,
  { centsFold = false }: FoldOption = {},
): number | undefined {
  const p = toNumber(price);
  if (!Number.isFinite(p) || Math.abs(100 * p - Math.round(100 * p)) <= 1e-9) return undefined;
  const intent = (bet as { _displayIntent?: { displayTick?: unknown } } | null | undefined)?._displayIntent;
  const displayTick = intent?.displayTick;
  if (typeof displayTick === 'number' && displayTick > 0) return isMilliTick(displayTick) ? 0.001 : 0.0025;
  const tailOnMilli = (p < 0.04 || p > 0.96) && isOnOrderGrid(p, 0.001);
  return tailOnMilli || isMilliTick(resolvePriceDisplayTick({ price: p, centsFold })) ? 0.001 : 0.0025;
}

// ---- uniform grids -----------------------------------------------------

const LIST_CACHE_LIMIT = 64;

function uniformGrid(tick: number, asText: boolean, round: (v: number, d?: number) => number) {
  const d = decimalsOf(tick);
  const count = Math.round((1 - tick) / tick);
  const out: Array<number | string> = [];
  for (let k = 1; k <= count; k++) {
    const value = round(k * tick, d);
    out.push(asText ? value.toFixed(d) : value);
  }
  return Object.freeze(out);
}

function listCache() {
  const lists = new Map<number, readonly (number | string)[]>();
  return (tick: number, asText: boolean, build: () => readonly (number | string)[]) => {
    const key = asText ? -tick : tick;
    let list = lists.get(key);
    if (!list) {
      if (lists.size >= LIST_CACHE_LIMIT) lists.clear();
      lists.set(key, (list = build()));
    }
    return list;
  };
}

const displayLists = listCache();
const probabilityLists = listCache();

export interface ProbabilityTicksOptions {
  withFixed?: boolean;
  tickSize?: number;
  view?: unknown;
}

export function createDisplayProbabilityTicks({
  withFixed = false,
  tickSize = 0.01,
  view = 'standard',
}: ProbabilityTicksOptions = {}): readonly (number | string)[] {
  if (isMilliTick(tickSize)) return milliGridList(view, withFixed);
  const tick = validTick(tickSize);
  return displayLists(tick, withFixed, () => uniformGrid(tick, withFixed, roundTo));
}

// ---- the ticks object --------------------------------------------------

export interface LadderTicksOptions {
  tickSize?: number;
  state?: Record<string, unknown> | null;
  reverse?: boolean;
  withFixed?: boolean;
  view?: unknown;
}

const isProbability = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0 && v < 1;

function impliedTickOfKeys(keys: readonly number[]): number | undefined {
  const probabilities = keys.filter(isProbability);
  if (probabilities.length === 0) return undefined;
  const digits = Math.max(...probabilities.map(decimalsOf));
  return digits <= 1 ? 0.1 : digits === 2 ? 0.01 : digits === 3 ? 0.001 : 0.0001;
}

export function makeTicks(
  round: (value: number, decimals?: number) => number,
  settings: TickSettings = makeTickSettings(),
) {
  const ladder = DECIMAL_LADDER;
  const ladderText = DECIMAL_LADDER_TEXT;
  const reverse = Object.freeze([...ladder].reverse());
  const reverseStr = Object.freeze([...ladderText].reverse());
  const defaultObj: Readonly<Record<string, true>> = Object.freeze(
    Object.fromEntries(ladder.map((v) => [String(v), true as const])),
  );

  const closestIndex = (odds: number): number => {
    let lo = 0;
    let hi = ladder.length - 1;
    if (odds <= (ladder[0] as number)) return 0;
    if (odds >= (ladder[hi] as number)) return hi;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if ((ladder[mid] as number) <= odds) lo = mid;
      else hi = mid;
    }
    const below = odds - (ladder[lo] as number);
    const above = (ladder[hi] as number) - odds;
    return below <= above + 1e-12 ? lo : hi;
  };

  const normalizeProbabilityTickSize = (tick: unknown): number => {
    if (!isProbability(tick)) return 0.01;
    const known = KNOWN_TICK_SIZES.find((size) => Math.abs(tick - size) < size / 1000);
    if (known !== undefined) return known;
    return FALLBACK_TICK_SIZES.find((size) => size <= tick) ?? 0.0001;
  };

  const createProbability = ({
    tickSize = 0.01,
    withFixed = false,
    view = settings.getTickView(),
  }: ProbabilityTicksOptions = {}) => {
    const tick = normalizeProbabilityTickSize(tickSize);
    if (isMilliTick(tick)) return milliGridList(view, withFixed);
    return probabilityLists(tick, withFixed, () => uniformGrid(tick, withFixed, round));
  };

  const clampToGrid = (value: number, tick: number) => {
    const d = decimalsOf(tick);
    return Math.min(Math.max(round(value, d), tick), round(1 - tick, d)) as DisplayPrice;
  };

  const getProbabilityTick = (price: unknown, offset = 0, tickSize: unknown = 0.01): DisplayPrice => {
    const tick = normalizeProbabilityTickSize(tickSize);
    const p = toNumber(price);
    if (!Number.isFinite(p)) return tick as DisplayPrice;
    return clampToGrid(Math.round(p / tick) * tick + offset * tick, tick);
  };

  const getLadderTicks = ({
    tickSize,
    state,
    reverse: reversed = false,
    withFixed = false,
    view = settings.getTickView(),
  }: LadderTicksOptions = {}) => {
    const keys = Object.keys(state ?? {}).map(Number);
    if (isProbability(tickSize) || keys.some(isProbability)) {
      // The book's key decimals may refine the market's tick, never coarsen it:
      // a coarser ladder would hide rows the market trades on.
      const base = isProbability(tickSize) ? tickSize : 0.01;
      const implied = impliedTickOfKeys(keys);
      const tick = matchFineTick(tickSize) ?? (implied !== undefined && implied < base ? implied : base);
      const rows = createProbability({ tickSize: tick, withFixed, view });
      return reversed ? [...rows].reverse() : rows;
    }
    if (withFixed) return reversed ? reverseStr : ladderText;
    return reversed ? reverse : ladder;
  };

  const fold = (options: FoldOption) => ({ centsFold: options.centsFold ?? settings.getCentsFold() });
  const displayBucket = (price: unknown, tickSize: unknown = 0.01, view: unknown = settings.getTickView()) =>
    bucketProbabilityDisplayPrice(price, tickSize, view);

  return Object.freeze({
    displayProbabilityTickSize: DISPLAY_PROBABILITY_TICK_SIZE,
    resolveDisplayTickSize: (tick: unknown, options: FoldOption = {}) => resolveDisplayTickSize(tick, fold(options)),
    resolveOrderGridTick: (tick: unknown, options: FoldOption = {}) => resolveOrderGridTick(tick, fold(options)),
    resolvePriceDisplayTick: (input: PriceDisplayTickInput) => resolvePriceDisplayTick({ ...input, ...fold(input) }),
    resolveSubCentTick: (bet: unknown, price: unknown, options: FoldOption = {}) =>
      resolveSubCentTick(bet, price, fold(options)),
    tickCacheKey: (tick: number, view: unknown = settings.getTickView()) => tickCacheKey(tick, view),
    bucketProbabilityDisplayPrice: displayBucket,
    bucketOrderGridPrice,
    createDisplayProbabilityTicks: (options: ProbabilityTicksOptions = {}) =>
      createDisplayProbabilityTicks({ ...options, view: options.view ?? settings.getTickView() }),
    create: (asText = false) => buildDecimalLadder(asText, round),
    default: ladder,
    defaultObj,
    defaultStr: ladderText,
    reverse,
    reverseStr,
    config: ODDS_BANDS,
    getMaxTick: () => MAX_ODDS,
    getMinTick: () => MIN_ODDS,
    getTick: (odds: number, offset = 0): Odds => {
      if (odds > MAX_ODDS) return MAX_ODDS;
      if (odds < MIN_ODDS) return MIN_ODDS;
      const index = closestIndex(round(odds, 2));
      const target = Math.min(Math.max(index + (offset || 0), 0), ladder.length - 1);
      return ladder[target] as Odds;
    },
    getClosestTick: (odds: number): Odds => ladder[closestIndex(odds)] as Odds,
    getIncrement: (odds: number): number | false =>
      ODDS_BANDS.find((band) => band.from <= odds && odds < band.to)?.increment ?? false,
    displayOdds,
    getTickDifference: (a: number, b: number): number => Math.abs(closestIndex(a) - closestIndex(b)),
    getProbabilityTick,
    getProbabilityDisplayTick: (price: unknown, offset = 0, tickSize = 0.01): DisplayPrice => {
      const bucket = displayBucket(price, tickSize) ?? tickSize;
      return clampToGrid(bucket + offset * tickSize, tickSize);
    },
    getProbabilityTickDifference: (a: unknown, b: unknown, tickSize: unknown = 0.01): number => {
      const tick = normalizeProbabilityTickSize(tickSize);
      return Math.abs(Math.round((getProbabilityTick(a, 0, tick) - getProbabilityTick(b, 0, tick)) / tick));
    },
    createProbability,
    getLadderTicks,
    getLadderTickLookup: (options: LadderTicksOptions = {}) => new Set<number | string>(getLadderTicks(options)),
    isProbabilityPrice: isProbability,
    isProbabilityTickSize: isProbability,
    normalizeProbabilityTickSize,
    americanOdds,
    percentageOdds,
    displayOddsWithType: (price: unknown, type?: string | null, gridTick?: number, options: DisplayOptions = {}) =>
      displayOddsWithType(price, type, gridTick, { ...options, view: options.view ?? settings.getTickView() }),
    fractionedOdds,
  });
}

export type Ticks = ReturnType<typeof makeTicks>;

export const ticks: Ticks = makeTicks(roundTo);
