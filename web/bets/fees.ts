// Fee formulas of fills.

import type { Shares, TokenPrice, Usd } from '../money/units';
import { num, toNumber } from './conversions';

export const DEFAULT_TAKER_FEE_RATE = 0.05;

const NO_FEE = 0 as Usd;

/** The taker fee of a fill: a rate of the price's distance from both ends, per share. */
export function takerFee(
  shares: Shares,
  price: TokenPrice,
  rate: number | null | undefined,
  traderSide?: unknown,
): Usd {
  if (!(shares > 0) || !(price > 0 && price < 1) || !(typeof rate === 'number' && rate > 0)) return NO_FEE;
  if (typeof traderSide === 'string' && traderSide.toUpperCase() === 'MAKER') return NO_FEE;
  return (shares * rate * price * (1 - price)) as Usd;
}

export function notionalFee(notional: Usd, traderSide?: unknown): Usd {
  if (!(notional > 0)) return NO_FEE;
  const maker = typeof traderSide === 'string' && traderSide.toUpperCase() === 'MAKER';
  return (notional * (maker ? 0.0005 : 0.001)) as Usd;
}

const nonNegative = (...values: unknown[]): number | null => {
  for (const v of values) {
    const n = toNumber(v);
    if (Number.isFinite(n) && n >= 0) return n;
  }
  return null;
};

/** Rate and amount of a trade the exchange reported. */
export function reportedTradeFee(trade: Record<string, unknown>): { rate: number | null; amount: Usd | null } {
  const bps = nonNegative(trade.fee_rate_bps, trade.feeRateBps);
  const rate = bps !== null ? bps / 10_000 : nonNegative(trade.feeRate, trade.fee_rate);
  // A trade report carries dollars paid, shares and the token's price as decimal texts.
  const paid = nonNegative(trade.fees_paid, trade.feesPaid, trade.fee_amount) as Usd | null;
  if (paid !== null) return { rate, amount: paid };
  if (rate === null) return { rate, amount: null };
  const amount = takerFee(
    num(trade.size) as Shares,
    num(trade.price) as TokenPrice,
    rate,
    trade.trader_side ?? trade.traderSide,
  );
  return { rate, amount };
}
