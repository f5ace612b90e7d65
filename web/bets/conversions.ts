// Price and share conversions shared by the bet, inventory and order code.

import { toNumber } from '../ladder/tick-basics';

export { toNumber };

/** A number from a number or numeric text; anything else reads as 0. */
export const num = (value: unknown): number => {
  const n = toNumber(value);
  return Number.isFinite(n) ? n : 0;
};

// The checked conversions between money units live with the units themselves.
export {
  clampProbability4,
  cutToCents,
  displayPriceOfToken,
  floorToDecimals,
  sharesForStake,
  tokenPriceOfDisplay,
  type RouteType,
} from '../money/units';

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
