// The My bets page's pure rules: which tab a navigation asks for, which
// positions still count as open, which orders are shown and cancellable, how
// orders group per market for a cancel, and where a card leads.

import { isDisplayMappedOrder } from '../../bets/bets';
import type { BetRecord } from '../../bets/bet-record';

type Fields = Record<string, unknown>;

export const TAB_KEYS = ['positions', 'orders', 'history', 'rewards', 'tier'] as const;
export type TabKey = (typeof TAB_KEYS)[number];
export const DEFAULT_TAB: TabKey = 'history';

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

const finite = (v: unknown): number | undefined => {
  if (v === null || v === undefined || v === '') return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
};

/** The tab a navigation state names, when it names one of ours. */
export function tabOfState(state: unknown): TabKey | undefined {
  const tab = fieldsOf(state)?.tab;
  return TAB_KEYS.find((key) => key === tab);
}

// ---- positions

/**
 * A position the exchange has settled: redeemable, or held shares that are
 * worth exactly nothing at a price of exactly 0 (an unknown price is not 0).
 */
export function isSettledPosition(position: Fields): boolean {
  if (position.redeemable === true) return true;
  const size = finite(position.size) ?? 0;
  const price = finite(position.curPrice);
  const value = finite(position.currentValue) ?? 0;
  return size > 0 && price === 0 && value === 0;
}

export function shownPositions(positions: readonly Fields[]): Fields[] {
  return positions.filter((p) => !isSettledPosition(p));
}

// ---- cards' targets

export interface CardTarget extends Fields {
  marketId: string;
  conditionId: string;
}

export function positionTarget(position: Fields): CardTarget | null {
  const conditionId = text(position.conditionId);
  if (!conditionId) return null;
  return { marketId: conditionId, conditionId, slug: position.slug };
}

export function orderTarget(order: BetRecord, market: Fields | undefined): CardTarget | null {
  const z = text(market?.conditionId) || text(market?.marketId) || text(order.marketId);
  if (!z) return null;
  if (!market) return { marketId: z, conditionId: z };
  return { ...market, marketId: text(market.marketId) || z, conditionId: z };
}

// ---- open orders

/** The order's key: its order id, else bet id, else id. */
export function orderKey(order: BetRecord): string | undefined {
  for (const value of [order.orderId, order.betId, order.id]) {
    const key = text(value);
    if (key) return key;
  }
  return undefined;
}

export type MarketLookup = ReadonlyMap<string, Fields>;

/** Every market under its market id, condition id and source condition ids. */
export function marketLookup(markets: readonly Fields[]): MarketLookup {
  const lookup = new Map<string, Fields>();
  for (const market of markets) {
    const sources = Array.isArray(market.sourceConditionIds) ? market.sourceConditionIds : [];
    for (const id of [market.marketId, market.conditionId, ...sources]) {
      const key = text(id);
      if (key) lookup.set(key, market);
    }
  }
  return lookup;
}

export const marketOfOrder = (order: BetRecord, lookup: MarketLookup): Fields | undefined =>
  lookup.get(text(order.marketId));

/**
 * The orders to list: a cancel registered for an order hides it, unless the
 * cancel is this page's own and still on its way.
 */
export function shownOrders(
  orders: readonly BetRecord[],
  cancelling: ReadonlySet<string>,
  isCancelMarked: (key: string) => boolean,
): BetRecord[] {
  return orders.filter((order) => {
    const key = orderKey(order);
    return key === undefined || cancelling.has(key) || !isCancelMarked(key);
  });
}

export function cancellableOrders(shown: readonly BetRecord[], cancelling: ReadonlySet<string>): BetRecord[] {
  return shown.filter((order) => {
    const key = orderKey(order);
    return key !== undefined && !cancelling.has(key);
  });
}

export interface CancelCapable {
  cancelBet?: unknown;
  isReadOnly?: boolean;
}

export const canCancel = (service: CancelCapable | null | undefined): boolean =>
  typeof service?.cancelBet === 'function' && service.isReadOnly !== true;

export interface OrderGroup {
  marketId?: string;
  bets: BetRecord[];
}

export function groupOrdersByMarket(orders: readonly BetRecord[], lookup: MarketLookup): OrderGroup[] {
  const groups = new Map<string, OrderGroup>();
  for (const order of orders) {
    if (orderKey(order) === undefined) continue;
    const id = text(marketOfOrder(order, lookup)?.marketId) || text(order.marketId);
    let group = groups.get(id);
    if (!group) {
      group = id ? { marketId: id, bets: [] } : { bets: [] };
      groups.set(id, group);
    }
    group.bets.push(order);
  }
  return [...groups.values()];
}

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** "3 orders in 2 markets". */
export function describeOrderGroups(groups: readonly OrderGroup[]): string {
  const orders = groups.reduce((sum, g) => sum + g.bets.length, 0);
  return `${counted(orders, 'order')} in ${counted(groups.length, 'market')}`;
}

export const cancelAllConfirmText = (n: number) => `Cancel ${counted(n, 'order')}`;
export const openOrdersTitle = (n: number) => counted(n, 'open order');

// ---- one order's figures

export interface OrderFigures {
  side: string;
  size: number;
  matched: number;
  remaining: number;
  /** Percent of the size that matched. */
  filledShare: number;
  /** USDC: the remaining stake of a display-form order, else the remaining shares at the limit price. */
  value: number;
}

export function orderFigures(order: BetRecord): OrderFigures {
  const side = (text(order.side) || text(order._displayIntent?.displaySide)).toUpperCase();
  const size = finite(order.size) ?? 0;
  const matched = finite(order.sizeMatched) ?? 0;
  const remaining = Math.max(size - matched, 0);
  const filledShare = size > 0 ? (matched / size) * 100 : 0;
  const value = isDisplayMappedOrder(order) ? remaining : (finite(order.price) ?? 0) * remaining;
  return { side, size, matched, remaining, filledShare, value };
}
