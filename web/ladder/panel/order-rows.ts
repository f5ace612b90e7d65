// The runner's orders as the panel's pills show them: resting orders grouped by
// runner, side and price, one row per matched fill, and a fingerprint that lets
// the panel skip regrouping while nothing about the orders changed.

import { isBackSide, isLaySide, type BetRecord } from '../../bets/bet-record';
import { isCloseOrder, placedMillis } from '../../bets/bet-list';
import { bets, type DisplayRule } from '../../bets/bets';
import { num } from '../../bets/conversions';

export type PillSideName = 'back' | 'lay' | 'close';

export interface OrderGroup {
  key: string;
  side: PillSideName;
  price: number;
  amount: number;
  /** Matched rows only: the fee and the amount before it, in proportion to the matched part. */
  fee?: number;
  base?: number;
  date: string | number | undefined;
  bets: BetRecord[];
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const idOf = (bet: BetRecord) => text(bet.orderId) || text(bet.betId) || text(bet.tradeId);

export function pillSide(bet: BetRecord): PillSideName {
  if (isCloseOrder(bet)) return 'close';
  return isBackSide(bet.side) ? 'back' : isLaySide(bet.side) ? 'lay' : 'close';
}

// A fill reported on the other token carries the complement of the price the
// trader chose; the display price is then the one to show.
const COMPLEMENT_NEAR = 0.005;
const OWN_PRICE_FAR = 0.02;

/** The price a matched pill shows for a fill. */
export function fillDisplayPrice(bet: BetRecord): number {
  const average = num(bet.avgPriceMatched);
  const shown = bet._displayPrice ?? bet._displayIntent?.displayPrice;
  const display = shown === undefined || shown === null ? undefined : num(shown);
  if (!(average > 0)) return display !== undefined && display > 0 ? display : num(bet.price);
  if (
    display !== undefined &&
    display > 0 &&
    Math.abs(average - (1 - display)) <= COMPLEMENT_NEAR &&
    Math.abs(average - display) > OWN_PRICE_FAR
  )
    return display;
  return average;
}

const later = (a: string | number | undefined, b: string | number | undefined) =>
  placedMillis(b) > placedMillis(a) ? b : a;

/** Pills of a runner's orders: resting ones grouped, matched ones one per fill. */
export function groupOrderRows(
  orders: readonly BetRecord[],
  { matched = false, rule = 'cost' }: { matched?: boolean; rule?: DisplayRule } = {},
): OrderGroup[] {
  const groups: OrderGroup[] = [];
  const byKey = new Map<string, OrderGroup>();
  orders.forEach((bet, index) => {
    const side = pillSide(bet);
    const amount = bets.getDisplayAmount({ bet, mode: matched ? 'matched' : 'remaining', rule });
    if (matched) {
      const size = num(bet.size);
      const share = size > 0 ? num(bet.sizeMatched) / size : 0;
      groups.push({
        key: `${idOf(bet) || 'fill'}#${index}`,
        side,
        price: fillDisplayPrice(bet),
        amount,
        fee: num(bet.displayStakeFee) * share,
        base: num(bet.displayStakeBase) * share,
        date: bet._placedDate,
        bets: [bet],
      });
      return;
    }
    const price = num(bet.price);
    const key = `${text(bet.runnerName) || text(bet.selectionId)}|${side}|${Math.round(price * 1e6)}`;
    const group = byKey.get(key);
    if (group) {
      group.amount += amount;
      group.date = later(group.date, bet.placedDate);
      group.bets.push(bet);
      return;
    }
    const created: OrderGroup = { key, side, price, amount, date: bet.placedDate, bets: [bet] };
    byKey.set(key, created);
    groups.push(created);
  });
  return groups;
}

/** Resting orders for the pills: one per order id (the later entry wins), newest first, ties by id. */
export function restingOrdersForPills(orders: readonly BetRecord[]): BetRecord[] {
  const byId = new Map<string, BetRecord>();
  const loose: BetRecord[] = [];
  for (const order of orders) {
    const id = idOf(order);
    if (id) {
      byId.delete(id);
      byId.set(id, order);
    } else loose.push(order);
  }
  return [...byId.values(), ...loose]
    .map((bet) => ({ bet, at: placedMillis(bet.placedDate), id: idOf(bet) }))
    .sort((a, b) => (a.at === b.at ? (a.id < b.id ? -1 : a.id > b.id ? 1 : 0) : b.at > a.at ? 1 : -1))
    .map((x) => x.bet);
}

const field = (v: unknown) => (v === undefined || v === null ? '' : String(v));

/** What the pills draw of a list of orders: ids, sizes, prices and state. */
export function ordersFingerprint(orders: readonly BetRecord[]): string {
  return orders
    .map((o) =>
      [
        idOf(o),
        o.size,
        o.sizeRemaining,
        o.sizeMatched,
        o.price,
        o.avgPriceMatched,
        o._displayPrice,
        o._displayIntent?.displayPrice,
        o.status,
        o._lifecycleStatus,
        o.placedDate,
        o._placedDate,
        o.side,
        isCloseOrder(o),
        o._fillTxHash,
      ]
        .map(field)
        .join(','),
    )
    .join('|');
}
