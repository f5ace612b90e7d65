// Watches the books of tokens with resting own orders and fires when, within a
// short window, most of the money others showed in front of them on the
// user's side was pulled rather than traded. Pure: the clock and the timer are
// options, and nothing here touches React, the store or the bridge.

import {
  bufferLevel,
  createBook,
  createQueue,
  EPS,
  placeNewOrders,
  priceKey,
  queueChange,
  recordChange,
  replaceLevels,
  round4,
  setLevel,
  SIZE_TOLERANCE,
  toMs,
  type BookSide,
  type QueueRecord,
  type SideState,
  type SweepBook,
} from './sweep-book';
import {
  account,
  age,
  attribute,
  cancelDoubts,
  createReading,
  forget,
  freshAccount,
  ownReduction,
  ownShares,
  prune,
  takeSnapshot,
  testReading,
  type Figures,
  type OwnOrder,
  type PendingDecrease,
  type Reading,
  type TriggerRules,
} from './sweep-reading';

export type { BookSide } from './sweep-book';

export const LINGER_MS = 5000;
export const LINGER_CANCELLING_MS = 20000;

export interface TokenPair {
  yes: string;
  no: string;
}

export interface WatchOrderInput {
  id: string;
  sourceId?: string;
  price: number;
  shares: number;
}

export interface WatchInput {
  tokenId: string;
  bookSide: BookSide;
  orders: WatchOrderInput[];
  windowMs?: number;
  meta?: Record<string, unknown>;
}

export interface LevelInput {
  price: unknown;
  size: unknown;
}

export interface BookSeed {
  bids?: LevelInput[];
  buys?: LevelInput[];
  asks?: LevelInput[];
  sells?: LevelInput[];
  timestamp?: unknown;
}

export type SweepTrigger = Record<string, unknown> & {
  tokenId: string;
  bookSide: BookSide;
  money: number;
  traded: number;
  pulled: number;
  othersFirst: Figures;
};

export interface SweepEngineOptions {
  onTrigger: (trigger: SweepTrigger) => void;
  now?: () => number;
  isOwnCancelled?: (orderId: string) => boolean;
  schedule?: (fn: () => void, delayMs: number) => () => void;
  windowMs?: number;
  share?: number;
  levels?: number;
  minMoney?: number;
  holdMs?: number;
}

export interface SweepEngine {
  setTokens(pairs: readonly TokenPair[]): void;
  setWatches(watches: readonly WatchInput[]): void;
  wants(line: string): boolean;
  isWatching(): boolean;
  tokensWithoutBook(): string[];
  seedBook(tokenId: string, snapshot: BookSeed): boolean;
  onBook(tokenId: string, bids: unknown, asks: unknown, timestamp?: unknown): void;
  onLevel(tokenId: string, bookSide: BookSide, price: unknown, size: unknown, timestamp?: unknown): void;
  onTrade(tokenId: string, price: unknown, size: unknown, timestamp?: unknown): void;
  dispose(): void;
}

interface Watch {
  key: string;
  tokenId: string;
  bookSide: BookSide;
  windowMs: number | undefined;
  meta: Record<string, unknown>;
  orders: Map<string, OwnOrder>;
  queues: Map<number, QueueRecord>;
  readings: [Reading, Reading];
}

function defaultSchedule(fn: () => void, delayMs: number): () => void {
  const handle = setTimeout(fn, delayMs);
  return () => clearTimeout(handle);
}

function readNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

/** Reads a side of a book message; bad levels are skipped, a missing side is empty. */
function readLevels(raw: unknown): Map<number, number> {
  const out = new Map<number, number>();
  if (!Array.isArray(raw)) return out;
  for (const level of raw as unknown[]) {
    if (typeof level !== 'object' || level === null) continue;
    const { price, size } = level as LevelInput;
    const p = readNumber(price);
    const s = readNumber(size);
    if (!Number.isFinite(p) || !Number.isFinite(s) || s < 0) continue;
    if (s > EPS) out.set(priceKey(p), s);
  }
  return out;
}

export function createSweepEngine(options: SweepEngineOptions): SweepEngine {
  const now = options.now ?? (() => Date.now());
  const isOwnCancelled = options.isOwnCancelled ?? (() => false);
  const schedule = options.schedule ?? defaultSchedule;
  const holdMs = options.holdMs ?? 40;
  const rules: TriggerRules = {
    windowMs: options.windowMs ?? 1000,
    share: options.share ?? 0.9,
    levels: options.levels ?? 5,
    minMoney: options.minMoney ?? 200,
  };

  const books = new Map<string, SweepBook>();
  const yesOfNo = new Map<string, string>();
  let knownIds: string[] = [];
  const watches = new Map<string, Watch>();
  let seq = 0;
  let disposed = false;
  let timer: { cancel: () => void; dueAt: number } | null = null;
  let triggers: SweepTrigger[] = [];
  let depth = 0;
  let lastAgedAt = Number.NaN;

  const nextSeq = (): number => ++seq;

  function watchesOf(tokenId: string): Watch[] {
    const out: Watch[] = [];
    for (const w of watches.values()) if (w.tokenId === tokenId) out.push(w);
    return out;
  }

  function ordersAt(w: Watch, key: number, beforeSeq: number): OwnOrder[] {
    const out: OwnOrder[] = [];
    for (const o of w.orders.values()) if (o.key === key && o.seenSeq < beforeSeq) out.push(o);
    return out;
  }

  const noSide = createBook('').sides.bids;
  function sideOf(w: Watch): SideState {
    return books.get(w.tokenId)?.sides[w.bookSide] ?? noSide;
  }

  function windowOf(w: Watch): number {
    return w.windowMs ?? rules.windowMs;
  }

  function snapshot(w: Watch, reading: Reading, at: number): void {
    takeSnapshot(reading, w.bookSide, sideOf(w), w.orders.values(), rules.levels, seq, at);
  }

  /** Resolves pending decreases of a reading: `asTrade` records the others' part as traded, else it was pulled. */
  function resolve(
    w: Watch,
    reading: Reading,
    which: (p: PendingDecrease) => boolean,
    asTrade: boolean,
    at: number,
  ): boolean {
    if (reading.pending.length === 0) return false;
    const keep: PendingDecrease[] = [];
    const done: PendingDecrease[] = [];
    for (const p of reading.pending) (which(p) ? done : keep).push(p);
    if (done.length === 0) return false;
    reading.pending = keep;
    for (const p of done) {
      const entry = asTrade ? { seq: p.seq, key: p.key, shares: 0 } : null;
      const { others } = attribute(reading, ordersAt(w, p.key, p.seq), p.shares, p.before, p.front, true, at, entry);
      if (entry && others > EPS) {
        entry.shares = others;
        reading.traded.push(entry);
      }
    }
    return true;
  }

  function hasListedOwn(w: Watch): boolean {
    for (const o of w.orders.values()) if (o.listed && o.id === o.sourceId) return true;
    return false;
  }

  function testTrigger(w: Watch, at: number): boolean {
    const book = books.get(w.tokenId);
    if (!book?.whole || !hasListedOwn(w)) return false;
    const levels = book.sides[w.bookSide];
    const orders = [...w.orders.values()];
    const seqOf = (o: OwnOrder): number => o.seenSeq;
    for (const r of w.readings) prune(r, windowOf(w), at);
    const early = testReading(w.readings[0], w.bookSide, levels, orders, rules, seqOf);
    if (!early) return false;
    const late = testReading(w.readings[1], w.bookSide, levels, orders, rules, seqOf);
    if (!late) return false;
    for (const r of w.readings) {
      forget(r, false);
      snapshot(w, r, at);
    }
    triggers.push({
      ...w.meta,
      tokenId: w.tokenId,
      bookSide: w.bookSide,
      money: early.money,
      traded: early.traded,
      pulled: early.pulled,
      othersFirst: late,
    });
    return true;
  }

  function resetAccount(w: Watch, order: OwnOrder): void {
    for (const r of w.readings) r.accounts.set(order.id, freshAccount());
  }

  /** The overdue pending checks and the aging that every event starts with. */
  function timeChecks(at: number): void {
    // Nothing recorded at this instant can have aged yet.
    const aging = at !== lastAgedAt;
    lastAgedAt = at;
    for (const w of watches.values()) {
      let concerned = false;
      for (const r of w.readings) {
        if (resolve(w, r, (p) => at - p.at >= holdMs, false, at)) concerned = true;
        if (aging) age(r, w.orders, at, nextSeq);
      }
      for (const o of w.orders.values()) {
        if (o.consumedAtSeq !== null) {
          if (!o.listed) {
            o.consumedAtSeq = null;
          } else if (!isOwnCancelled(o.sourceId)) {
            // The cancel did not happen: the drop was not ours after all.
            const from = o.consumedAtSeq;
            o.consumedAtSeq = null;
            resetAccount(w, o);
            for (const r of w.readings) r.snapshots = r.snapshots.filter((s) => s.seq < from);
            concerned = true;
          }
        }
        if (!o.listed) {
          const counted = w.readings.some((r) => ownShares(r, o) > EPS);
          if (at >= o.lingerUntil || !counted) {
            w.orders.delete(o.id);
            for (const r of w.readings) r.accounts.delete(o.id);
          }
        }
      }
      if (concerned) {
        testTrigger(w, at);
        for (const r of w.readings) if (r.snapshots.length === 0) snapshot(w, r, at);
      }
    }
  }

  function oldestPending(): number | null {
    let oldest: number | null = null;
    for (const w of watches.values()) {
      for (const r of w.readings) for (const p of r.pending) if (oldest === null || p.at < oldest) oldest = p.at;
    }
    return oldest;
  }

  function reschedule(): void {
    const oldest = disposed ? null : oldestPending();
    if (oldest === null) {
      timer?.cancel();
      timer = null;
      return;
    }
    const dueAt = oldest + holdMs;
    if (timer && timer.dueAt === dueAt) return;
    timer?.cancel();
    const at = now();
    const cancel = schedule(
      () => {
        if (timer?.cancel !== cancel) return;
        timer = null;
        step(() => undefined);
      },
      Math.max(0, dueAt - at),
    );
    timer = { cancel, dueAt };
  }

  /**
   * Runs one event: the time checks first, then the event, then the timer.
   * Triggers are handed out only once the step is complete, so a callback that
   * changes the watches or disposes never sees half-updated readings.
   */
  function step(body: (at: number) => void): void {
    if (disposed) return;
    depth++;
    try {
      const at = now();
      timeChecks(at);
      body(at);
    } finally {
      depth--;
    }
    if (depth > 0) return;
    reschedule();
    while (triggers.length > 0 && !disposed) {
      const batch = triggers;
      triggers = [];
      for (const t of batch) {
        if (disposed) break;
        options.onTrigger(t);
      }
    }
    triggers = [];
  }

  function applySnapshot(
    book: SweepBook,
    bids: Map<number, number>,
    asks: Map<number, number>,
    ms: number,
    at: number,
  ): void {
    const first = !book.whole;
    const eventSeq = nextSeq();
    const list = watchesOf(book.yes);
    if (first) {
      for (const w of list) for (const r of w.readings) forget(r, true);
    } else {
      for (const w of list) for (const r of w.readings) resolve(w, r, (p) => p.ts === ms, true, at);
    }
    for (const side of ['bids', 'asks'] as const) {
      const state = book.sides[side];
      const next = side === 'bids' ? bids : asks;
      const keys = new Set<number>([...state.levels.keys(), ...next.keys()]);
      for (const key of keys) {
        const before = state.levels.get(key) ?? 0;
        const after = next.get(key) ?? 0;
        if (Math.abs(after - before) <= EPS) continue;
        if (!first) {
          recordChange(state, key, before, after, at);
          for (const w of list) {
            if (w.bookSide !== side) continue;
            const queue = w.queues.get(key);
            const front = queue?.ahead ?? 0;
            if (queue) queueChange(state, queue, key, before, after, at);
            if (after >= before) continue;
            // A snapshot cannot tell pulls from trades: every decrease counts as traded.
            for (const r of w.readings) {
              const entry = { seq: eventSeq, key, shares: 0 };
              const { others } = attribute(
                r,
                ordersAt(w, key, eventSeq),
                before - after,
                before,
                front,
                true,
                at,
                entry,
              );
              if (others > EPS) {
                entry.shares = others;
                r.traded.push(entry);
              }
            }
          }
        }
      }
      replaceLevels(state, next);
    }
    book.whole = true;
    book.buffer = [];
    for (const w of list) {
      for (const r of w.readings) resolve(w, r, (p) => p.ts < ms, false, at);
      testTrigger(w, at);
      for (const r of w.readings) {
        prune(r, windowOf(w), at);
        snapshot(w, r, at);
      }
    }
  }

  /** Own orders being cancelled (or no longer listed) explain a decrease before anything else. */
  function explainByOwnCancels(w: Watch, key: number, drop: number, eventSeq: number): [number, number] {
    const candidates: Array<{ order: OwnOrder; remaining: number; took: number; taken: boolean }> = [];
    for (const o of w.orders.values()) {
      if (o.key !== key || o.seenSeq >= eventSeq) continue;
      if (o.listed && !isOwnCancelled(o.sourceId)) continue;
      if (w.readings.some((r) => r.accounts.get(o.id)?.done)) continue;
      const [early, late] = w.readings.map((r) => ownShares(r, o)) as [number, number];
      // One reading may already count the order as filled; the other still holds its shares.
      if (Math.max(early, late) > EPS)
        candidates.push({ order: o, remaining: Math.min(early, late), took: 0, taken: false });
    }
    if (candidates.length === 0) return [drop, drop];
    let left = drop;
    const exact = candidates.findIndex((c) => Math.abs(c.remaining - drop) <= SIZE_TOLERANCE);
    if (exact > 0) candidates.unshift(...candidates.splice(exact, 1));
    for (const c of candidates) {
      if (left >= c.remaining - SIZE_TOLERANCE) {
        c.taken = true;
        c.took = Math.min(left, c.remaining);
        left -= c.took;
      }
    }
    for (const c of candidates) {
      if (!c.taken) continue;
      const extra = Math.min(left, c.remaining - c.took);
      if (extra > 0) {
        c.took += extra;
        left -= extra;
      }
    }
    const rest: [number, number] = [left, left];
    w.readings.forEach((r, i) => {
      for (const c of candidates) {
        if (!c.taken) continue;
        const acc = account(r, c.order.id);
        const absorbed = Math.min(rest[i] ?? 0, Math.max(0, ownShares(r, c.order) - c.took));
        rest[i] = (rest[i] ?? 0) - absorbed;
        const total = c.took + absorbed;
        if (total >= c.remaining - SIZE_TOLERANCE) {
          // The order is gone, so no own report can confirm its assumed fills any more: they count as others' trades.
          const fills = acc.fills.reduce((a, f) => a + f.shares, 0);
          if (fills > EPS) r.traded.push({ seq: eventSeq, key, shares: fills });
        } else {
          cancelDoubts(r, c.order.id, c.remaining - total);
        }
        acc.fills = [];
        acc.reductions = [];
        acc.doubts = [];
        acc.done = true;
      }
    });
    for (const c of candidates) if (c.taken && c.order.listed) c.order.consumedAtSeq = eventSeq;
    return rest;
  }

  function levelEvent(
    tokenId: string,
    side: BookSide,
    priceRaw: unknown,
    sizeRaw: unknown,
    tsRaw: unknown,
    at: number,
  ): void {
    const book = books.get(tokenId);
    if (!book || (side !== 'bids' && side !== 'asks')) return;
    const price = readNumber(priceRaw);
    const size = readNumber(sizeRaw);
    if (!Number.isFinite(price) || !Number.isFinite(size) || size < 0) return;
    const ms = toMs(tsRaw, at);
    if (!book.whole) {
      bufferLevel(book, { bookSide: side, price: round4(price), size, ms });
      return;
    }
    const list = watchesOf(tokenId);
    for (const w of list) {
      let pulled = false;
      for (const r of w.readings) if (resolve(w, r, (p) => p.ts < ms, false, at)) pulled = true;
      if (pulled) testTrigger(w, at);
    }
    const eventSeq = nextSeq();
    const key = priceKey(price);
    const state = book.sides[side];
    const before = setLevel(state, key, size);
    const after = size > EPS ? size : 0;
    recordChange(state, key, before, after, at);
    const drop = before - after;
    for (const w of list) {
      if (w.bookSide !== side) continue;
      const queue = w.queues.get(key);
      const front = queue?.ahead ?? 0;
      if (queue) queueChange(state, queue, key, before, after, at);
      if (drop > EPS) {
        const rest = explainByOwnCancels(w, key, drop, eventSeq);
        w.readings.forEach((r, i) => {
          const shares = rest[i] ?? 0;
          if (shares > EPS) r.pending.push({ seq: eventSeq, key, shares, before, ts: ms, at, front });
        });
      }
      if (!testTrigger(w, at)) {
        for (const r of w.readings) {
          prune(r, windowOf(w), at);
          snapshot(w, r, at);
        }
      }
    }
  }

  function tradeEvent(tokenId: string, priceRaw: unknown, tsRaw: unknown, at: number): void {
    let yes = tokenId;
    let price = readNumber(priceRaw);
    if (!Number.isFinite(price)) return;
    const mapped = yesOfNo.get(tokenId);
    if (mapped !== undefined) {
      yes = mapped;
      price = 1 - price;
    } else if (!books.has(tokenId)) {
      return;
    }
    const key = priceKey(price);
    const ms = toMs(tsRaw, at);
    for (const w of watchesOf(yes)) {
      for (const r of w.readings) resolve(w, r, (p) => p.key === key || p.ts === ms, true, at);
    }
  }

  function normaliseOrders(input: WatchInput): Map<string, WatchOrderInput & { sourceId: string }> {
    const out = new Map<string, WatchOrderInput & { sourceId: string }>();
    for (const o of Array.isArray(input.orders) ? input.orders : []) {
      const price = readNumber(o?.price);
      const shares = readNumber(o?.shares);
      if (typeof o?.id !== 'string' || !Number.isFinite(price) || !Number.isFinite(shares) || shares <= EPS) continue;
      out.set(o.id, {
        id: o.id,
        sourceId: typeof o.sourceId === 'string' ? o.sourceId : o.id,
        price: round4(price),
        shares,
      });
    }
    return out;
  }

  function updateWatches(inputs: readonly WatchInput[], at: number): void {
    const byKey = new Map<string, WatchInput>();
    for (const input of inputs) {
      if (!input || typeof input.tokenId !== 'string' || (input.bookSide !== 'bids' && input.bookSide !== 'asks'))
        continue;
      const key = `${input.tokenId}\u0000${input.bookSide}`;
      const prev = byKey.get(key);
      byKey.set(key, prev ? { ...input, orders: [...prev.orders, ...input.orders] } : input);
    }
    for (const key of new Set([...watches.keys(), ...byKey.keys()])) {
      const input = byKey.get(key);
      let w = watches.get(key);
      const existing = w !== undefined;
      if (!w) {
        if (!input) continue;
        w = {
          key,
          tokenId: input.tokenId,
          bookSide: input.bookSide,
          windowMs: undefined,
          meta: {},
          orders: new Map(),
          queues: new Map(),
          readings: [createReading(true), createReading(false)],
        };
      }
      if (input) {
        w.windowMs = typeof input.windowMs === 'number' && input.windowMs > 0 ? input.windowMs : undefined;
        w.meta = input.meta && typeof input.meta === 'object' ? input.meta : {};
      }
      const wanted = input ? normaliseOrders(input) : new Map<string, WatchOrderInput & { sourceId: string }>();
      let reset = false;
      const fresh: OwnOrder[] = [];
      for (const o of wanted.values()) {
        const known = w.orders.get(o.id);
        const orderKey = priceKey(o.price);
        if (!known || !known.listed || known.key !== orderKey) {
          const order: OwnOrder = {
            id: o.id,
            sourceId: o.sourceId,
            price: o.price,
            key: orderKey,
            shares: o.shares,
            seenSeq: known && known.key === orderKey ? known.seenSeq : nextSeq(),
            listed: true,
            lingerUntil: 0,
            consumedAtSeq: null,
          };
          w.orders.set(o.id, order);
          resetAccount(w, order);
          fresh.push(order);
          if (existing) reset = true;
        } else {
          if (o.shares < known.shares - EPS) {
            for (const r of w.readings) ownReduction(r, known.id, known.shares - o.shares, at);
          }
          known.shares = o.shares;
          known.sourceId = o.sourceId;
        }
      }
      for (const o of w.orders.values()) {
        if (!o.listed || wanted.has(o.id)) continue;
        o.listed = false;
        if (isOwnCancelled(o.sourceId)) {
          o.lingerUntil = at + LINGER_CANCELLING_MS;
        } else {
          for (const r of w.readings) ownReduction(r, o.id, o.shares, at);
          o.shares = 0;
          o.lingerUntil = at + LINGER_MS;
        }
      }
      if (reset) for (const r of w.readings) forget(r, false);
      const book = books.get(w.tokenId);
      const freshKeys = new Set(fresh.map((o) => o.key));
      for (const k of freshKeys) {
        const atPrice = [...w.orders.values()].filter((o) => o.key === k);
        const allNew = atPrice.every((o) => fresh.includes(o));
        let queue = w.queues.get(k);
        if (!queue) {
          queue = createQueue();
          w.queues.set(k, queue);
        }
        if (book) placeNewOrders(book.sides[w.bookSide], queue, k, atPrice, allNew, book.whole, at);
      }
      for (const k of [...w.queues.keys()]) {
        if (![...w.orders.values()].some((o) => o.key === k)) w.queues.delete(k);
      }
      if (![...w.orders.values()].some((o) => o.listed)) {
        watches.delete(key);
        continue;
      }
      watches.set(key, w);
      for (const r of w.readings) if (r.snapshots.length === 0) snapshot(w, r, at);
    }
  }

  return {
    setTokens(pairs) {
      step(() => {
        const yes = new Set<string>();
        yesOfNo.clear();
        const ids: string[] = [];
        for (const pair of Array.isArray(pairs) ? pairs : []) {
          if (!pair || typeof pair.yes !== 'string' || pair.yes === '') continue;
          yes.add(pair.yes);
          ids.push(pair.yes);
          if (typeof pair.no === 'string' && pair.no !== '') {
            yesOfNo.set(pair.no, pair.yes);
            ids.push(pair.no);
          }
        }
        for (const id of [...books.keys()]) if (!yes.has(id)) books.delete(id);
        for (const id of yes) if (!books.has(id)) books.set(id, createBook(id));
        knownIds = ids;
      });
    },
    setWatches(list) {
      step((at) => updateWatches(Array.isArray(list) ? list : [], at));
    },
    wants(line) {
      if (disposed || typeof line !== 'string') return false;
      for (const id of knownIds) if (line.includes(id)) return true;
      return false;
    },
    isWatching() {
      return watches.size > 0;
    },
    tokensWithoutBook() {
      const out = new Set<string>();
      for (const w of watches.values()) {
        const book = books.get(w.tokenId);
        if (book && !book.whole) out.add(w.tokenId);
      }
      return [...out];
    },
    seedBook(tokenId, seed) {
      let completed = false;
      step((at) => {
        const book = books.get(tokenId);
        if (!book || book.whole || !seed || typeof seed !== 'object') return;
        const ms = toMs(seed.timestamp, at);
        const sides = { bids: readLevels(seed.bids ?? seed.buys), asks: readLevels(seed.asks ?? seed.sells) };
        for (const update of book.buffer) {
          if (update.ms < ms) continue;
          const key = priceKey(update.price);
          if (update.size > EPS) sides[update.bookSide].set(key, update.size);
          else sides[update.bookSide].delete(key);
        }
        applySnapshot(book, sides.bids, sides.asks, ms, at);
        completed = true;
      });
      return completed;
    },
    onBook(tokenId, bids, asks, timestamp) {
      step((at) => {
        const book = books.get(tokenId);
        if (!book) return;
        applySnapshot(book, readLevels(bids), readLevels(asks), toMs(timestamp, at), at);
      });
    },
    onLevel(tokenId, bookSide, price, size, timestamp) {
      step((at) => levelEvent(tokenId, bookSide, price, size, timestamp, at));
    },
    onTrade(tokenId, price, _size, timestamp) {
      step((at) => tradeEvent(tokenId, price, timestamp, at));
    },
    dispose() {
      disposed = true;
      watches.clear();
      books.clear();
      knownIds = [];
      timer?.cancel();
      timer = null;
      triggers = [];
    },
  };
}
