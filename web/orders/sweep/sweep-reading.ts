// One reading of a watch: the book seen with the own orders either right after
// the shares known to be in front of them (early) or after every other share
// at their price (late). A watch fires only when both readings agree.

import { atOrBetter, bestKey, EPS, keyPrice, sideMoney, type BookSide, type SideState } from './sweep-book';

/** An assumed own fill that no own reduction confirmed turns into others' trading after this. */
export const SETTLE_MS = 1500;
export const SNAPSHOT_MERGE_MS = 50;

export interface OwnOrder {
  id: string;
  sourceId: string;
  price: number;
  key: number;
  shares: number;
  seenSeq: number;
  listed: boolean;
  lingerUntil: number;
  /** Sequence of the level event that consumed this order while it was listed. */
  consumedAtSeq: number | null;
}

export interface Snapshot {
  seq: number;
  createdAt: number;
  money: number;
  worst: number;
}

export interface PendingDecrease {
  seq: number;
  key: number;
  shares: number;
  before: number;
  ts: number;
  at: number;
  front: number;
}

export interface TradedEntry {
  seq: number;
  key: number;
  shares: number;
}

interface Timed {
  shares: number;
  at: number;
}

interface Doubt extends Timed {
  entry: TradedEntry | null;
}

export interface OwnAccount {
  consumed: number;
  fills: Timed[];
  reductions: Timed[];
  doubts: Doubt[];
  done: boolean;
}

export interface Reading {
  early: boolean;
  snapshots: Snapshot[];
  pending: PendingDecrease[];
  traded: TradedEntry[];
  accounts: Map<string, OwnAccount>;
}

export interface Figures {
  money: number;
  traded: number;
  pulled: number;
}

export interface TriggerRules {
  windowMs: number;
  share: number;
  levels: number;
  minMoney: number;
}

export function createReading(early: boolean): Reading {
  return { early, snapshots: [], pending: [], traded: [], accounts: new Map() };
}

export function freshAccount(): OwnAccount {
  return { consumed: 0, fills: [], reductions: [], doubts: [], done: false };
}

export function account(reading: Reading, id: string): OwnAccount {
  let acc = reading.accounts.get(id);
  if (!acc) {
    acc = freshAccount();
    reading.accounts.set(id, acc);
  }
  return acc;
}

const sum = (list: readonly Timed[]): number => list.reduce((total, item) => total + item.shares, 0);

/** Shares this reading still counts in the book for one own order. */
export function ownShares(reading: Reading, order: OwnOrder): number {
  const acc = reading.accounts.get(order.id);
  if (!acc) return order.shares;
  if (acc.done) return 0;
  return Math.max(0, order.shares + sum(acc.reductions) - acc.consumed - sum(acc.fills));
}

/** Shares of the order that could still be filled (its reductions left aside). */
function fillable(reading: Reading, order: OwnOrder): number {
  const acc = reading.accounts.get(order.id);
  if (!acc) return order.shares;
  if (acc.done) return 0;
  return Math.max(0, order.shares - acc.consumed - sum(acc.fills));
}

export function ownByKey(reading: Reading, orders: Iterable<OwnOrder>): Map<number, number> {
  const out = new Map<number, number>();
  for (const order of orders) {
    const shares = ownShares(reading, order);
    if (shares > EPS) out.set(order.key, (out.get(order.key) ?? 0) + shares);
  }
  return out;
}

export function forget(reading: Reading, pendingToo: boolean): void {
  reading.snapshots.length = 0;
  reading.traded.length = 0;
  if (pendingToo) reading.pending.length = 0;
}

/** Takes the others' money of the best levels on the watched side. */
export function takeSnapshot(
  reading: Reading,
  side: BookSide,
  book: SideState,
  orders: Iterable<OwnOrder>,
  maxLevels: number,
  seq: number,
  at: number,
): void {
  const own = ownByKey(reading, orders);
  const kept: number[] = [];
  let money = 0;
  for (let i = 0; kept.length < maxLevels; i++) {
    const key = bestKey(side, book, i);
    if (key === undefined) break;
    const others = (book.levels.get(key) ?? 0) - (own.get(key) ?? 0);
    if (others <= EPS) continue;
    kept.push(key);
    money += sideMoney(side, keyPrice(key), others);
  }
  const last = kept[kept.length - 1];
  const worst = last === undefined ? (side === 'bids' ? 1 : 0) : keyPrice(last);
  const snap: Snapshot = { seq, createdAt: at, money, worst };
  const prev = reading.snapshots[reading.snapshots.length - 1];
  if (reading.snapshots.length >= 2 && prev && at - prev.createdAt < SNAPSHOT_MERGE_MS) {
    reading.snapshots[reading.snapshots.length - 1] = snap;
  } else {
    reading.snapshots.push(snap);
  }
}

/** Keeps the newest snapshot older than the window and every newer one. */
export function prune(reading: Reading, windowMs: number, at: number): void {
  let newestOld = -1;
  for (let i = 0; i < reading.snapshots.length; i++) {
    const snap = reading.snapshots[i];
    if (snap && at - snap.createdAt > windowMs) newestOld = i;
  }
  if (newestOld > 0) reading.snapshots.splice(0, newestOld);
  const oldest = reading.snapshots[0];
  if (!oldest) return;
  reading.traded = reading.traded.filter((entry) => entry.seq > oldest.seq);
}

export interface Attribution {
  others: number;
  fills: Array<[OwnOrder, number]>;
}

/** Own shares that pending decreases are provisionally taken to have removed, per order. */
export type Provisional = Map<string, { reduced: number; filled: number }>;
const NOTHING_TAKEN = { reduced: 0, filled: 0 } as const;

/**
 * Splits a decrease of `shares` at one price, whose level was `before` with
 * `front` others' shares known in front, into others' shares and assumed own
 * fills. With `commit` the known own reductions it explains are used up and the
 * fills and doubts are recorded; without, nothing changes and the own part is
 * added to `provisional` instead, so that later decreases and the current book
 * see it as gone.
 */
export function attribute(
  reading: Reading,
  ordersAtPrice: readonly OwnOrder[],
  shares: number,
  before: number,
  front: number,
  commit: boolean,
  at: number,
  entry: TradedEntry | null,
  provisional?: Provisional,
): Attribution {
  if (ordersAtPrice.length === 0) return { others: shares, fills: [] };
  const taken = (order: OwnOrder) => provisional?.get(order.id) ?? NOTHING_TAKEN;
  let ownTotal = 0;
  for (const order of ordersAtPrice) {
    const t = taken(order);
    ownTotal += Math.max(0, ownShares(reading, order) - t.reduced - t.filled);
  }
  const othersBefore = Math.max(0, before - ownTotal);
  let left = shares;
  for (const order of ordersAtPrice) {
    if (left <= EPS) break;
    const acc = reading.accounts.get(order.id);
    if (!acc || acc.done) continue;
    const t = taken(order);
    const explained = Math.min(left, Math.max(0, sum(acc.reductions) - t.reduced));
    left -= explained;
    if (!commit) {
      if (provisional && explained > EPS) provisional.set(order.id, { ...t, reduced: t.reduced + explained });
    } else {
      takeOldest(acc.reductions, explained);
    }
  }
  const firstOthers = Math.min(left, othersBefore, reading.early ? front : Infinity);
  left -= firstOthers;
  const fills: Array<[OwnOrder, number]> = [];
  const room = ordersAtPrice.map((order) => Math.max(0, fillable(reading, order) - taken(order).filled));
  for (let i = 0; i < ordersAtPrice.length && left > EPS; i++) {
    const fill = Math.min(left, room[i] ?? 0);
    if (fill <= EPS) continue;
    fills.push([ordersAtPrice[i]!, fill]);
    left -= fill;
  }
  const others = Math.max(0, firstOthers + left);
  if (!commit) {
    for (const [order, fill] of fills) {
      const t = taken(order);
      provisional?.set(order.id, { ...t, filled: t.filled + fill });
    }
    return { others, fills };
  }
  for (const [order, fill] of fills) account(reading, order.id).fills.push({ shares: fill, at });
  if (others > EPS) {
    const weights = room.map((r) => Math.max(r, EPS));
    const total = weights.reduce((a, b) => a + b, 0);
    ordersAtPrice.forEach((order, i) => {
      const part = (others * (weights[i] ?? 0)) / total;
      if (part > EPS) account(reading, order.id).doubts.push({ shares: part, at, entry });
    });
  }
  return { others, fills };
}

/** Takes up to `shares` from the oldest items of a list on; returns what is left untaken. */
function takeOldest<T extends Timed>(list: T[], shares: number, onTake?: (item: T, used: number) => void): number {
  let left = shares;
  while (left > EPS && list.length > 0) {
    const item = list[0]!;
    const used = Math.min(item.shares, left);
    item.shares -= used;
    left -= used;
    onTake?.(item, used);
    if (item.shares <= EPS) list.shift();
  }
  return left;
}

const shrinkEntry = (doubt: Doubt, used: number): void => {
  if (doubt.entry) doubt.entry.shares = Math.max(0, doubt.entry.shares - used);
};

/** An own order reported smaller: first undo assumed fills, then doubts, then remember the rest. */
export function ownReduction(reading: Reading, id: string, shares: number, at: number): void {
  const acc = account(reading, id);
  const left = cancelDoubts(reading, id, takeOldest(acc.fills, shares));
  if (left > EPS) acc.reductions.push({ shares: left, at });
}

/** Takes back doubts of an order, shrinking the traded entries they inflated; returns what is left. */
export function cancelDoubts(reading: Reading, id: string, shares: number): number {
  return takeOldest(account(reading, id).doubts, shares, shrinkEntry);
}

/**
 * Ages the accounts: assumed fills that no own reduction confirmed become
 * others' trades; old doubts and reductions are dropped. `nextSeq` gives the
 * one sequence number of this pass.
 */
export function age(reading: Reading, orders: ReadonlyMap<string, OwnOrder>, at: number, nextSeq: () => number): void {
  let passSeq = 0;
  // Every list is in time order, so only its head can be old.
  for (const [id, acc] of reading.accounts) {
    let stale = 0;
    while (acc.fills.length > 0 && at - acc.fills[0]!.at >= SETTLE_MS) stale += acc.fills.shift()!.shares;
    const order = orders.get(id);
    if (order && stale > EPS) {
      if (passSeq === 0) passSeq = nextSeq();
      reading.traded.push({ seq: passSeq, key: order.key, shares: stale });
    }
    while (acc.doubts.length > 0 && at - acc.doubts[0]!.at >= SETTLE_MS) acc.doubts.shift();
    while (acc.reductions.length > 0 && at - acc.reductions[0]!.at >= SETTLE_MS) acc.reductions.shift();
  }
}

/** Fires with the figures of the first snapshot whose others' money was mostly pulled. */
export function testReading(
  reading: Reading,
  side: BookSide,
  book: SideState,
  orders: readonly OwnOrder[],
  rules: TriggerRules,
  seqOf: (order: OwnOrder) => number,
): Figures | null {
  // Pending decreases are already gone from the book: their others' part counts
  // as traded for now, and their own part no longer stands in the level.
  const provisional: TradedEntry[] = [];
  const ownGone: Provisional = new Map();
  for (const p of reading.pending) {
    const atPrice = orders.filter((o) => o.key === p.key && seqOf(o) < p.seq);
    const { others } = attribute(reading, atPrice, p.shares, p.before, p.front, false, 0, null, ownGone);
    if (others > EPS) provisional.push({ seq: p.seq, key: p.key, shares: others });
  }
  const own = ownByKey(reading, orders);
  for (const order of orders) {
    const gone = ownGone.get(order.id);
    if (gone) own.set(order.key, Math.max(0, (own.get(order.key) ?? 0) - gone.reduced - gone.filled));
  }
  // Snapshots mostly share their worst price: the current money is summed once per worst price.
  const nowByWorst = new Map<number, number>();
  const currentMoney = (worst: number): number => {
    let now = nowByWorst.get(worst);
    if (now !== undefined) return now;
    now = 0;
    for (let i = 0; ; i++) {
      const key = bestKey(side, book, i);
      if (key === undefined) break;
      const price = keyPrice(key);
      if (!atOrBetter(side, price, worst)) break;
      const others = (book.levels.get(key) ?? 0) - (own.get(key) ?? 0);
      if (others > EPS) now += sideMoney(side, price, others);
    }
    nowByWorst.set(worst, now);
    return now;
  };
  for (const snap of reading.snapshots) {
    if (snap.money < rules.minMoney) continue;
    let traded = 0;
    for (const list of [reading.traded, provisional]) {
      for (const entry of list) {
        const price = keyPrice(entry.key);
        if (entry.seq > snap.seq && atOrBetter(side, price, snap.worst)) traded += sideMoney(side, price, entry.shares);
      }
    }
    const base = snap.money - traded;
    if (base <= EPS || base < rules.minMoney) continue;
    const pulled = base - currentMoney(snap.worst);
    // The tolerance lets an exact 90 % pull fire whatever the binary rounding.
    if (pulled >= rules.share * base - EPS) return { money: snap.money, traded, pulled };
  }
  return null;
}
