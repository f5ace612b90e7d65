// Price and share conversions shared by the bet, inventory and order code.

import { toNumber } from '../ladder/tick-basics';

export { toNumber };

/** A number from a number or numeric text; anything else reads as 0. */
export const num = (value: unknown): number => {
  const n = toNumber(value);
  return Number.isFinite(n) ? n : 0;
};

const MILLION = 1_000_000;

/** <= 0 reads as 0.001, >= 1 as 0.999, otherwise rounded to 4 decimals. */
export function clampProbability4(price: number): number {
  if (price <= 0) return 0.001;
  if (price >= 1) return 0.999;
  return Math.round(price * 10_000) / 10_000;
}

const clampMilli = (p: number) => Math.min(Math.max(p, 0.001), 0.999);

export type RouteType = 'yes_token' | 'no_token';

/** The lay route holds the complementary token: its price is 1 - p, computed in millionths. */
export function tokenPriceOfDisplay(displayPrice: number, routeType: RouteType): number {
  const p = clampMilli(displayPrice);
  return routeType === 'no_token' ? (MILLION - Math.round(p * MILLION)) / MILLION : p;
}
export const displayPriceOfToken = tokenPriceOfDisplay;

/** Shares that a stake buys at a token price, never falling short of the stake. */
export function sharesForStake(stake: number, price: number): number | null {
  if (!(stake > 0) || !(price > 0)) return null;
  let shares = Math.round((stake / price) * 10_000) / 10_000;
  if (shares * price + 0.00000001 < stake) shares = (Math.floor((stake / price) * 10_000) + 1) / 10_000;
  return shares;
}

/**
 * Floors to `decimals` on integers: the value is first rounded to millionths
 * (or thousandths of the last place at 6+ decimals), so 4.35 stays 4.35 where
 * a plain floor of 4.35 x 100 gives 434.
 */
export function floorToDecimals(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return value;
  if (decimals < 6) {
    const micros = Math.round(value * MILLION);
    const step = 10 ** (6 - decimals);
    return (Math.floor(micros / step) * step) / MILLION;
  }
  const scale = 10 ** decimals;
  return Math.floor(Math.round(value * scale * 1000) / 1000) / scale;
}

/** A value with more than 2 decimals is floored to cents. */
export function cutToCents(value: number): number {
  return Math.round(value * 100) / 100 === value ? value : floorToDecimals(value, 2);
}

export interface RunnerPrices {
  bestBackBid?: number;
  bestLayBid?: number;
  orderGridBest?: { back?: number; lay?: number };
  best?: { back?: number; lay?: number };
  lowest?: { back?: number; lay?: number };
  highest?: { back?: number; lay?: number };
}

const firstPrice = (...values: unknown[]): number | undefined =>
  values.find((v): v is number => typeof v === 'number' && Number.isFinite(v));

export const bestBackPrice = (r: RunnerPrices) =>
  firstPrice(r.bestBackBid, r.orderGridBest?.back, r.best?.back, r.lowest?.back);
export const bestLayPrice = (r: RunnerPrices) =>
  firstPrice(r.bestLayBid, r.orderGridBest?.lay, r.best?.lay, r.highest?.lay);

/** Whether a display price on a side would trade against the other side at once. */
export function crossesBook(side: 'back' | 'lay', price: number, runner: RunnerPrices): boolean {
  if (side === 'back') {
    const lay = bestLayPrice(runner);
    return lay !== undefined && price >= lay - 0.000000001;
  }
  const back = bestBackPrice(runner);
  return back !== undefined && price <= back + 0.000000001;
}
