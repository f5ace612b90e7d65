// Readers for loose exchange values and the display terms of the market
// model: clamped probabilities, route prices, money amounts, order-grid prices.

import { bucketOrderGridPrice, resolveOrderGridTick, roundTo } from '../../ladder/ticks';
import { fieldsOf, numberOf, textOf, type Fields } from '../catalogue/read';
import type { PriceLevel } from './types';

export { fieldsOf, textOf, type Fields };

/** A finite number (or numeric text) as a number, else undefined. */
export function finite(value: unknown): number | undefined {
  const n = numberOf(value);
  return Number.isNaN(n) ? undefined : n;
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
  let price: unknown;
  let size: unknown;
  if (Array.isArray(value)) [price, size] = value as unknown[];
  else {
    const fields = fieldsOf(value);
    if (!fields) return undefined;
    ({ price, size } = fields);
  }
  const p = finite(price);
  const s = finite(size);
  return p === undefined || s === undefined ? undefined : [p, s];
}

/** The readable levels of a list; anything but an array reads as empty. */
export function readLevels(value: unknown): PriceLevel[] {
  const levels: PriceLevel[] = [];
  for (const entry of listOf(value)) {
    const level = readLevel(entry);
    if (level) levels.push(level);
  }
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

/** A level in display terms: route price and money at that price. */
export function displayLevel([price, size]: PriceLevel, routeType: unknown): PriceLevel | undefined {
  const p = routePrice(price, routeType);
  return p === undefined ? undefined : [p, roundTo(p * size, 4)];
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
