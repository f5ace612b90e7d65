// Readers for loose exchange values and the display terms of the market
// model: clamped probabilities, route prices, money amounts, order-grid prices.

import { bucketOrderGridPrice, resolveOrderGridTick } from '../../ladder/ticks';
import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import type { PriceLevel } from './types';

export { fieldsOf, textOf, type Fields };

// Books repeat the same few prices and sizes as text line after line, and a
// look-up of a short text costs less than reading it as a number again.
const TEXT_CACHE_LIMIT = 4096;
const TEXT_CACHE_MAX_LENGTH = 16;
const textNumbers = new Map<string, number | undefined>();

function numberOfText(value: string): number | undefined {
  const n = Number(value);
  if (!Number.isFinite(n)) return undefined;
  // Blank text reads as 0 to Number(); only then is trimming worth its cost.
  return n === 0 && value.trim() === '' ? undefined : n;
}

/** A finite number (or numeric text) as a number, else undefined. */
export function finite(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value !== 'string') return undefined;
  if (value.length > TEXT_CACHE_MAX_LENGTH) return numberOfText(value);
  const cached = textNumbers.get(value);
  if (cached !== undefined || textNumbers.has(value)) return cached;
  const n = numberOfText(value);
  if (textNumbers.size >= TEXT_CACHE_LIMIT) textNumbers.clear();
  textNumbers.set(value, n);
  return n;
}

/** Trimmed text of an id, or '' when it has none. */
export const idText = (value: unknown): string => textOf(value).trim();

/** The first of the values that reads as a non-blank id, or null. */
export function firstId(...values: unknown[]): string | null {
  for (const value of values) {
    const id = idText(value);
    if (id !== '') return id;
  }
  return null;
}

export function listOf(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The finite price and size of one level, read without building the level. */
export interface LevelParts {
  price: number;
  size: number;
}

/**
 * Reads a level from [price, size] or {price, size} into `into`; false when
 * either part is not finite. This runs for every level of every book, so it
 * neither allocates nor takes a callback.
 */
export function readLevelInto(value: unknown, into: LevelParts): boolean {
  let price: unknown;
  let size: unknown;
  if (Array.isArray(value)) {
    price = value[0];
    size = value[1];
  } else {
    const fields = fieldsOf(value);
    if (!fields) return false;
    price = fields.price;
    size = fields.size;
  }
  const p = finite(price);
  if (p === undefined) return false;
  const s = finite(size);
  if (s === undefined) return false;
  into.price = p;
  into.size = s;
  return true;
}

/** A price and a size as a level; undefined when either is not finite. */
export function levelOf(price: unknown, size: unknown): PriceLevel | undefined {
  const p = finite(price);
  const s = finite(size);
  return p === undefined || s === undefined ? undefined : [p, s];
}

const scratch: LevelParts = { price: 0, size: 0 };

/** A level from [price, size] or {price, size}; undefined when either part is not finite. */
export function readLevel(value: unknown): PriceLevel | undefined {
  return readLevelInto(value, scratch) ? [scratch.price, scratch.size] : undefined;
}

/** The readable levels of a list; anything but an array reads as empty. */
export function readLevels(value: unknown): PriceLevel[] {
  const levels: PriceLevel[] = [];
  if (!Array.isArray(value)) return levels;
  for (const entry of value as unknown[]) {
    if (readLevelInto(entry, scratch)) levels.push([scratch.price, scratch.size]);
  }
  return levels;
}

/**
 * Four decimals, halves up, -0 as 0: the same value as the ladder's
 * `roundTo(value, 4)`, with the factor fixed so that the per-level loops
 * get a small function the compiler inlines.
 */
export function round4(value: number): number {
  const rounded = Math.round(value * 10_000) / 10_000;
  return rounded === 0 ? 0 : rounded;
}

/** A probability as shown: 0.001 to 0.999, four decimals. */
export function clampPrice(value: unknown): number | undefined {
  const p = finite(value);
  return p === undefined ? undefined : clampNumber(p);
}

/** `clampPrice` of a number already read: the ladders call it once per level. */
export function clampNumber(p: number): number {
  if (p <= 0) return 0.001;
  if (p >= 1) return 0.999;
  return round4(p);
}

/** A token price seen on a runner: a "no_token" route shows p as 1 - p. */
export function routePrice(value: unknown, routeType: unknown): number | undefined {
  const p = finite(value);
  return p === undefined ? undefined : routeNumber(p, routeType);
}

/** `routePrice` of a number already read. */
export function routeNumber(p: number, routeType: unknown): number {
  const shown = clampNumber(p);
  return routeType === 'no_token' ? clampNumber(1 - shown) : shown;
}

const positiveTick = (value: unknown): number | undefined => {
  const tick = finite(value);
  return tick !== undefined && tick > 0 ? tick : undefined;
};

/** The order-grid tick of a runner: the finer of the market's and runner's ticks. */
export function displayTickOf(market: Fields | null, runner: Fields | null): number {
  const ticks = [positiveTick(market?.tickSize), positiveTick(runner?.tickSize)].filter((t) => t !== undefined);
  return resolveOrderGridTick(ticks.length > 0 ? Math.min(...ticks) : undefined);
}

export function orderGridPrice(price: number | undefined, tick: number): number | undefined {
  return price === undefined ? undefined : (bucketOrderGridPrice(price, tick) ?? undefined);
}
