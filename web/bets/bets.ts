// The bet factory that the runner reducer receives.

import { ticks as defaultTicks, type Ticks } from '../ladder/ticks';
import type { BetRecord } from './bet-record';
import { num } from './conversions';

export type DisplayMode = 'remaining' | 'matched' | 'total';
export type DisplayRule = 'cost' | 'stake';

const positive = (v: unknown): number | undefined => {
  const n = num(v);
  return n > 0 ? n : undefined;
};

/** Whether the order's sizes are stakes in USDC (an order mapped for display) rather than shares. */
export function isDisplayMappedOrder(bet: BetRecord): boolean {
  const rawSide = typeof bet.rawSide === 'string' ? bet.rawSide.toUpperCase() : '';
  return (
    rawSide === 'BUY' || rawSide === 'SELL' || bet.rawPrice !== undefined || Boolean(bet._displayIntent?.displaySide)
  );
}

export function makeBets(ticks: Ticks = defaultTicks) {
  function getDisplayAmount({
    bet,
    mode = 'remaining',
    rule = 'cost',
  }: {
    bet: BetRecord;
    mode?: DisplayMode;
    rule?: DisplayRule;
  }): number {
    const shares =
      mode === 'matched' ? num(bet.sizeMatched) : mode === 'total' ? num(bet.size) : num(bet.sizeRemaining ?? bet.size);
    const intent = bet._displayIntent;
    const rawSide = typeof bet.rawSide === 'string' ? bet.rawSide.toUpperCase() : '';
    if (!isDisplayMappedOrder(bet)) return shares;

    if (rule === 'stake' && mode !== 'matched') {
      const price = [bet._displayPrice, intent?.displayPrice, bet.price, bet.rawPrice].find(
        (v) => v !== undefined && v !== null,
      );
      const value = num(price) * shares;
      return value > 0 ? value : shares;
    }
    const size = num(bet.size);
    // Proportional forms need a positive size; without one they would divide by zero.
    const proportional = (amount: number | undefined) =>
      amount !== undefined && size > 0 ? (amount * shares) / size : undefined;
    const stake = proportional(
      positive(bet.displayStakeValue) ?? positive(intent?.displayStakeValue) ?? positive(bet.orderValue),
    );
    const typed = proportional(positive(intent?.displayTypedValue));
    const first = mode === 'matched' ? stake : rawSide === 'SELL' ? (typed ?? stake) : (stake ?? typed);
    if (first !== undefined) return first;
    const rawPrice = positive(bet.rawPrice);
    return rawPrice !== undefined ? rawPrice * shares : shares;
  }

  const displayRow = (price: unknown) => {
    const p = num(price);
    return ticks.isProbabilityPrice(p) ? ticks.bucketProbabilityDisplayPrice(p) : p;
  };

  return Object.freeze({
    create(bet: BetRecord, marketDefinitions?: unknown): Readonly<BetRecord> {
      if (!bet || !num(bet.size) || !num(bet.price) || !bet.side) {
        throw new Error('must be provided a side a size, and a price');
      }
      return Object.freeze({ ...bet, marketDefinitions });
    },
    getDisplayAmount,
    sumOrdersByOdd({
      orders,
      center,
      rule = 'cost',
    }: {
      orders: readonly BetRecord[];
      center: number;
      rule?: DisplayRule;
    }): number {
      if (!orders || orders.length === 0) return 0;
      const target = displayRow(center);
      let sum = 0;
      for (const order of orders) {
        if (displayRow(order._displayPrice ?? order.price) === target) sum += getDisplayAmount({ bet: order, rule });
      }
      return Math.round(sum * 100) / 100;
    },
  });
}

export const bets = makeBets();
