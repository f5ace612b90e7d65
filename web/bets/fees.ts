// Fee formulas of fills.

import { num, toNumber } from './conversions';

export const DEFAULT_TAKER_FEE_RATE = 0.05;

export function takerFee(shares: number, price: number, rate: number | null | undefined, traderSide?: unknown): number {
  if (!(shares > 0) || !(price > 0 && price < 1) || !(typeof rate === 'number' && rate > 0)) return 0;
  if (typeof traderSide === 'string' && traderSide.toUpperCase() === 'MAKER') return 0;
  return shares * rate * price * (1 - price);
}

export function notionalFee(notional: number, traderSide?: unknown): number {
  if (!(notional > 0)) return 0;
  const maker = typeof traderSide === 'string' && traderSide.toUpperCase() === 'MAKER';
  return notional * (maker ? 0.0005 : 0.001);
}

const nonNegative = (...values: unknown[]): number | null => {
  for (const v of values) {
    const n = toNumber(v);
    if (Number.isFinite(n) && n >= 0) return n;
  }
  return null;
};

/** Rate and amount of a trade the exchange reported. */
export function reportedTradeFee(trade: Record<string, unknown>): { rate: number | null; amount: number | null } {
  const bps = nonNegative(trade.fee_rate_bps, trade.feeRateBps);
  const rate = bps !== null ? bps / 10_000 : nonNegative(trade.feeRate, trade.fee_rate);
  const paid = nonNegative(trade.fees_paid, trade.feesPaid, trade.fee_amount);
  if (paid !== null) return { rate, amount: paid };
  if (rate === null) return { rate, amount: null };
  const amount = takerFee(num(trade.size), num(trade.price), rate, trade.trader_side ?? trade.traderSide);
  return { rate, amount };
}
