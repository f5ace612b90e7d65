// Readers for loose exchange values and the display terms of the market
// model: clamped probabilities, route prices, money amounts, order-grid prices.

import { bucketOrderGridPrice, resolveOrderGridTick, roundTo } from '../../ladder/ticks';
import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import type { PriceLevel } from './types';

export { fieldsOf, textOf, type Fields };

/** A finite number (or numeric text) as a number, else undefined. */
export function finite(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value !== 'string') return undefined;
  const n = Number(value);
  if (!Number.isFinite(n)) return undefined;
  // Blank text reads as 0 to Number(); only then is trimming worth its cost.
  return n === 0 && value.trim() === '' ? undefined : n;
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

/** A level from [price, size] or {price, size}; undefined when either part is not finite. */
export function readLevel(value: unknown): PriceLevel | undefined {
  let level: PriceLevel | undefined;
  eachLevel([value], (price, size) => (level = [price, size]));
  return level;
}

/**
 * Calls `visit` with the finite price and size of each readable level of a
 * list, without building the levels: this runs for every level of every book.
 */
export function eachLevel(list: unknown, visit: (price: number, size: number) => void): void {
  if (!Array.isArray(list)) return;
  for (const value of list as unknown[]) {
    let price: unknown;
    let size: unknown;
    if (Array.isArray(value)) {
      price = value[0];
      size = value[1];
    } else {
      const fields = fieldsOf(value);
      if (!fields) continue;
      price = fields.price;
      size = fields.size;
    }
    const p = finite(price);
    const s = finite(size);
    if (p !== undefined && s !== undefined) visit(p, s);
  }
}

/** The readable levels of a list; anything but an array reads as empty. */
export function readLevels(value: unknown): PriceLevel[] {
  const levels: PriceLevel[] = [];
  eachLevel(value, (price, size) => levels.push([price, size]));
  return levels;
}

/** A probability as shown: 0.001 to 0.999, four decimals. */
export function clampPrice(value: unknown): number | undefined {
  const p = finite(value);
  if (p === undefined) return undefined;
  if (p <= 0) return 0.001;
  if (p >= 1) return 0.999;
  return roundTo(p, 4);
}

/** A token price seen on a runner: a "no_token" route shows p as 1 - p. */
export function routePrice(value: unknown, routeType: unknown): number | undefined {
  const p = clampPrice(value);
  if (p === undefined || routeType !== 'no_token') return p;
  return clampPrice(1 - p);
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
