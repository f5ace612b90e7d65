// Order books of yes tokens as the sweep engine sees them, and the queue
// record that estimates how many others' shares stand in front of an own
// order at one price.

export type BookSide = 'bids' | 'asks';

/** Amounts below this are zero: stream sizes carry float noise. */
export const EPS = 1e-9;
/** Size tolerance when a level rise or a cancel is matched to an own order. */
export const SIZE_TOLERANCE = 0.01;
export const BUFFER_LIMIT = 2000;
export const RISE_KEEP_MS = 2000;
export const QUEUE_MATCH_MS = 2000;

export function round4(price: number): number {
  return Math.round(price * 10000) / 10000;
}

/** Map key of a price: the integer price × 10,000, so 1 − 0.7 and 0.3 meet. */
export function priceKey(price: number): number {
  return Math.round(price * 10000);
}

export function keyPrice(key: number): number {
  return key / 10000;
}

/** What the other side would pay for these shares. */
export function sideMoney(side: BookSide, price: number, shares: number): number {
  return side === 'bids' ? price * shares : (1 - price) * shares;
}

/** True when price a is at or better than b on the side. */
export function atOrBetter(side: BookSide, a: number, b: number): boolean {
  return side === 'bids' ? a >= b : a <= b;
}

/** Timestamps below 10^12 are seconds; a missing one is read as `now`. */
export function toMs(ts: unknown, now: number): number {
  const n = typeof ts === 'string' ? Number(ts) : typeof ts === 'number' ? ts : NaN;
  if (!Number.isFinite(n) || n <= 0) return now;
  return n < 1e12 ? n * 1000 : n;
}

export interface BufferedLevel {
  bookSide: BookSide;
  price: number;
  size: number;
  ms: number;
}

export interface Rise {
  key: number;
  by: number;
  before: number;
  /** The fallen total at this price when the rise happened. */
  fell: number;
  at: number;
  claimed: boolean;
}

export interface SideState {
  levels: Map<number, number>;
  /** The level keys in ascending order, so the best levels are found without sorting. */
  sorted: number[];
  rises: Rise[];
  fallen: Map<number, number>;
}

export interface SweepBook {
  yes: string;
  whole: boolean;
  buffer: BufferedLevel[];
  sides: Record<BookSide, SideState>;
}

function emptySide(): SideState {
  return { levels: new Map(), sorted: [], rises: [], fallen: new Map() };
}

export function createBook(yes: string): SweepBook {
  return { yes, whole: false, buffer: [], sides: { bids: emptySide(), asks: emptySide() } };
}

export function bufferLevel(book: SweepBook, entry: BufferedLevel): void {
  book.buffer.push(entry);
  if (book.buffer.length > BUFFER_LIMIT) book.buffer.splice(0, book.buffer.length - BUFFER_LIMIT);
}

/** Records a level change for the queue estimates (fallen totals and rises). */
export function recordChange(side: SideState, key: number, before: number, after: number, at: number): void {
  const fell = side.fallen.get(key) ?? 0;
  if (after < before - EPS) {
    side.fallen.set(key, fell + (before - after));
  } else if (after > before + EPS) {
    pruneRises(side, at);
    side.rises.push({ key, by: after - before, before, fell, at, claimed: false });
  }
}

export function pruneRises(side: SideState, at: number): void {
  let drop = 0;
  while (drop < side.rises.length && at - (side.rises[drop]?.at ?? at) > RISE_KEEP_MS) drop++;
  if (drop > 0) side.rises.splice(0, drop);
}

function lowerBound(sorted: readonly number[], key: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid]! < key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function setLevel(side: SideState, key: number, size: number): number {
  const before = side.levels.get(key);
  if (size > EPS) {
    if (before === undefined) side.sorted.splice(lowerBound(side.sorted, key), 0, key);
    side.levels.set(key, size);
  } else if (before !== undefined) {
    side.levels.delete(key);
    side.sorted.splice(lowerBound(side.sorted, key), 1);
  }
  return before ?? 0;
}

export function replaceLevels(side: SideState, levels: Map<number, number>): void {
  side.levels = levels;
  side.sorted = [...levels.keys()].sort((a, b) => a - b);
}

/** The i-th best level key of a side (bids from the highest price, asks from the lowest). */
export function bestKey(bookSide: BookSide, side: SideState, i: number): number | undefined {
  return bookSide === 'bids' ? side.sorted[side.sorted.length - 1 - i] : side.sorted[i];
}

/** Others' shares in front of the own orders at one price. */
export interface QueueRecord {
  ahead: number;
  /** Own orders still looking for the level rise that placed them, with their shares. */
  waiting: Map<string, number>;
  deadline: number;
  firstRise: Rise | null;
}

export function createQueue(): QueueRecord {
  return { ahead: 0, waiting: new Map(), deadline: 0, firstRise: null };
}

function claimRise(side: SideState, queue: QueueRecord, key: number, shares: number, at: number): boolean {
  for (const rise of side.rises) {
    if (rise.claimed || rise.key !== key || at - rise.at > QUEUE_MATCH_MS) continue;
    if (Math.abs(rise.by - shares) > SIZE_TOLERANCE) continue;
    rise.claimed = true;
    if (!queue.firstRise || rise.at < queue.firstRise.at) queue.firstRise = rise;
    return true;
  }
  return false;
}

function settleAhead(side: SideState, queue: QueueRecord, key: number): void {
  if (queue.waiting.size > 0 || !queue.firstRise) return;
  const fallenSince = (side.fallen.get(key) ?? 0) - queue.firstRise.fell;
  queue.ahead = Math.max(0, queue.firstRise.before - fallenSince);
}

/**
 * Places new own orders at a price in the queue. Only when every own order
 * there is new can a recent level rise of the same size tell where they stand;
 * otherwise the front counts as 0.
 */
export function placeNewOrders(
  side: SideState,
  queue: QueueRecord,
  key: number,
  fresh: ReadonlyArray<{ id: string; shares: number }>,
  allNew: boolean,
  whole: boolean,
  at: number,
): void {
  if (!whole || !allNew) return;
  queue.ahead = 0;
  queue.firstRise = null;
  queue.waiting.clear();
  pruneRises(side, at);
  for (const order of fresh) {
    if (!claimRise(side, queue, key, order.shares, at)) queue.waiting.set(order.id, order.shares);
  }
  queue.deadline = at + QUEUE_MATCH_MS;
  settleAhead(side, queue, key);
}

/** Applies a level change at the queue's price. */
export function queueChange(
  side: SideState,
  queue: QueueRecord,
  key: number,
  before: number,
  after: number,
  at: number,
): void {
  if (after < before - EPS) {
    queue.ahead = Math.max(0, queue.ahead - (before - after));
    return;
  }
  if (after <= before + EPS || queue.waiting.size === 0) return;
  if (at > queue.deadline) {
    queue.waiting.clear();
    return;
  }
  for (const [id, shares] of queue.waiting) {
    if (claimRise(side, queue, key, shares, at)) {
      queue.waiting.delete(id);
      break;
    }
  }
  settleAhead(side, queue, key);
}
