// How much has traded per token, by price and by time. The intake feeds it
// the channel's trade prints, the market service seeds it from the REST trade
// history; ladders, charts and market windows read it per runner in ladder
// prices. Bounded everywhere: 256 tokens, an hour of 2 s buckets and 26 hours
// of 1 min buckets per token, 128 waiting prints per token, 512 cached views.

import { clampProbability, complementProbability, ticks as pageTicks, type Ticks } from '../../ladder/ticks';
import { roundTo } from '../../ladder/tick-basics';

export const MAX_TOKENS = 256;
export const MAX_WAITING_PRINTS = 128;
export const MAX_VIEWS = 512;
export const FINE_BUCKET_MS = 2_000;
export const FINE_BUCKETS = 1_800;
export const COARSE_BUCKET_MS = 60_000;
export const COARSE_BUCKETS = 1_560;
export const DEFAULT_TARGET_BARS = 64;

/** One print or level: [price, size]. */
export type Print = [number, number];
export type PrintsByToken = ReadonlyMap<string, readonly Print[]>;

export interface TradedView {
  byPrice: Map<string, number>;
  total: number;
  max: number;
}

export interface BarWindow {
  windowStart: number;
  windowEnd: number;
  targetBars?: number;
}

export type TradedSubscriber = (prints: Map<string, Print[]> | null) => void;
export type TokenFilter = (() => Iterable<unknown> | null | undefined) | Iterable<unknown> | null | undefined;

export type TradedTicks = Pick<Ticks, 'bucketProbabilityDisplayPrice' | 'tickCacheKey'>;

export interface TradedStoreOptions {
  ticks?: TradedTicks;
  requestFrame?: ((fn: () => void) => unknown) | null;
  setTimer?: (fn: () => void, ms: number) => unknown;
}

interface Entry {
  byRaw: Map<string, number>;
  fine: Map<number, number>;
  coarse: Map<number, number>;
  version: number;
}

interface Route {
  token: string;
  invert: boolean;
}

interface Subscriber {
  fn: TradedSubscriber;
  tokens: Set<string> | (() => Iterable<unknown> | null | undefined) | null;
}

type Fields = Record<string, unknown>;

const round4 = (value: number): number => roundTo(value, 4);

const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

const tokenText = (value: unknown): string => {
  const text = typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';
  return text;
};

const numberOf = (value: unknown): number =>
  typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;

/** A valid [price, size]: 0 < price < 1 and size > 0. */
function printOf(value: unknown): Print | null {
  if (!Array.isArray(value) || value.length < 2) return null;
  const price = numberOf(value[0]);
  const size = numberOf(value[1]);
  return price > 0 && price < 1 && size > 0 && Number.isFinite(size) ? [price, size] : null;
}

const validTick = (tick: unknown): number =>
  typeof tick === 'number' && Number.isFinite(tick) && tick > 0 && tick < 1 ? tick : 0.01;

/** The routes a runner's traded volume comes from, and whether it counts money or shares. */
export function runnerRoutes(runner: unknown): { money: boolean; routes: Route[] } {
  const fields = fieldsOf(runner);
  const back = fieldsOf(fields?.backRoute);
  const lay = fieldsOf(fields?.layRoute);
  const backToken = tokenText(back?.tokenId);
  const layToken = tokenText(lay?.tokenId);
  if (backToken !== '' && layToken !== '') {
    return {
      money: true,
      routes: [
        { token: backToken, invert: back?.routeType === 'no_token' },
        { token: layToken, invert: lay?.routeType === 'no_token' },
      ],
    };
  }
  const token = [fields?.selectionId, fields?.id, back?.tokenId].map(tokenText).find((t) => t !== '');
  return { money: false, routes: token === undefined ? [] : [{ token, invert: false }] };
}

function addToBuckets(entry: Entry, at: number, notional: number): void {
  if (!(Number.isFinite(at) && at > 0) || !(notional > 0)) return;
  addBucket(entry.fine, Math.floor(at / FINE_BUCKET_MS) * FINE_BUCKET_MS, notional, FINE_BUCKETS);
  addBucket(entry.coarse, Math.floor(at / COARSE_BUCKET_MS) * COARSE_BUCKET_MS, notional, COARSE_BUCKETS);
}

function addBucket(series: Map<number, number>, start: number, amount: number, limit: number): void {
  series.set(start, round4((series.get(start) ?? 0) + amount));
  while (series.size > limit) {
    let oldest = Number.POSITIVE_INFINITY;
    for (const key of series.keys()) if (key < oldest) oldest = key;
    series.delete(oldest);
  }
}

const emptyView = (): TradedView => ({ byPrice: new Map(), total: 0, max: 0 });

export function createTradedStore({
  ticks = pageTicks,
  requestFrame = typeof requestAnimationFrame === 'function' ? (fn) => requestAnimationFrame(fn) : null,
  setTimer = (fn, ms) => setTimeout(fn, ms),
}: TradedStoreOptions = {}) {
  const entries = new Map<string, Entry>();
  const waiting = new Map<string, Print[]>();
  let dirty = new Set<string>();
  let broadcast = false;
  let scheduled = false;
  let versions = 0;
  const subscribers = new Set<Subscriber>();
  const views = new Map<string, { versions: number[]; view: TradedView }>();

  function entryFor(token: string): Entry {
    let entry = entries.get(token);
    if (entry) return entry;
    if (entries.size >= MAX_TOKENS) {
      const earliest = entries.keys().next().value;
      if (earliest !== undefined) entries.delete(earliest);
    }
    entry = { byRaw: new Map(), fine: new Map(), coarse: new Map(), version: ++versions };
    entries.set(token, entry);
    return entry;
  }

  function schedule(): void {
    if (scheduled) return;
    scheduled = true;
    if (requestFrame) requestFrame(notify);
    else setTimer(notify, 16);
  }

  function markDirty(token?: string): void {
    if (token === undefined) for (const key of entries.keys()) dirty.add(key);
    else dirty.add(token);
    schedule();
  }

  function filterOf(subscriber: Subscriber): Set<string> | null {
    const { tokens } = subscriber;
    if (typeof tokens !== 'function') return tokens;
    const list = [...(tokens() ?? [])].map(tokenText).filter((t) => t !== '');
    return list.length === 0 ? null : new Set(list);
  }

  function notify(): void {
    scheduled = false;
    const changed = dirty;
    const all = broadcast;
    const prints = new Map(waiting);
    dirty = new Set();
    broadcast = false;
    waiting.clear();
    for (const subscriber of [...subscribers]) {
      try {
        const filter = all ? null : filterOf(subscriber);
        if (filter && ![...filter].some((token) => changed.has(token))) continue;
        const delivered = new Map<string, Print[]>();
        for (const [token, list] of prints) if (!filter || filter.has(token)) delivered.set(token, list);
        subscriber.fn(delivered.size > 0 ? delivered : null);
      } catch {
        // one reader's fault must not keep the others from hearing
      }
    }
  }

  function addLevels(token: unknown, levels: unknown, replacing: boolean, at?: number): boolean {
    const id = tokenText(token);
    if (id === '' || !Array.isArray(levels) || levels.length === 0) return false;
    let entry: Entry | undefined;
    let counted = 0;
    for (const item of levels) {
      const print = printOf(item);
      if (!print) continue;
      const [price, size] = print;
      entry ??= entryFor(id);
      const key = String(price);
      entry.byRaw.set(key, replacing ? round4(size) : round4((entry.byRaw.get(key) ?? 0) + size));
      if (!replacing) {
        if (at !== undefined) addToBuckets(entry, at, price * size);
        let list = waiting.get(id);
        if (!list) waiting.set(id, (list = []));
        list.push(print);
        if (list.length > MAX_WAITING_PRINTS) list.splice(0, list.length - MAX_WAITING_PRINTS);
      }
      counted += 1;
    }
    if (!entry || counted === 0) return false;
    entry.version = ++versions;
    if (replacing) broadcast = true;
    markDirty(id);
    return true;
  }

  const amountAt = (rawPrice: number, invert: boolean, size: number, money: boolean, tick: number) => {
    let price = clampProbability(rawPrice);
    if (price === undefined) return null;
    if (invert) price = clampProbability(complementProbability(price));
    if (price === undefined) return null;
    const amount = round4(money ? price * size : size);
    if (!(amount > 0)) return null;
    const row = ticks.bucketProbabilityDisplayPrice(price, tick);
    return row === undefined || row === null ? null : ([String(row), amount] as const);
  };

  const store = {
    recordLivePrints(token: unknown, prints: unknown, at?: number | null): boolean {
      return addLevels(token, prints, false, at ?? undefined);
    },

    seedTradedVolume(token: unknown, levels: unknown): boolean {
      return addLevels(token, levels, true);
    },

    seedTradedHistory(token: unknown, series: unknown): boolean {
      const id = tokenText(token);
      if (id === '' || !Array.isArray(series) || series.length === 0) return false;
      const entry = entryFor(id);
      entry.fine.clear();
      entry.coarse.clear();
      let counted = 0;
      for (const item of series) {
        if (!Array.isArray(item)) continue;
        const at = numberOf(item[0]);
        const notional = numberOf(item[1]);
        if (!(Number.isFinite(at) && at > 0 && Number.isFinite(notional) && notional > 0)) continue;
        addToBuckets(entry, at, notional);
        counted += 1;
      }
      if (counted === 0) return false;
      entry.version = ++versions;
      broadcast = true;
      markDirty(id);
      return true;
    },

    tradedByPrice(runner: unknown, tick: unknown = 0.01): TradedView {
      const { money, routes } = runnerRoutes(runner);
      if (routes.length === 0) return emptyView();
      const useTick = validTick(tick);
      const key = [
        ticks.tickCacheKey(useTick),
        money ? 'm' : 's',
        ...routes.map((r) => `${r.token}${r.invert ? '~' : ''}`),
      ].join('|');
      const current = routes.map((route) => entries.get(route.token)?.version ?? -1);
      const cached = views.get(key);
      if (cached && cached.versions.every((version, i) => version === current[i])) return cached.view;

      const byPrice = new Map<string, number>();
      let total = 0;
      let max = 0;
      for (const route of routes) {
        for (const [priceText, size] of entries.get(route.token)?.byRaw ?? []) {
          const cell = amountAt(Number(priceText), route.invert, size, money, useTick);
          if (!cell) continue;
          const [row, amount] = cell;
          const sum = round4((byPrice.get(row) ?? 0) + amount);
          byPrice.set(row, sum);
          total += amount;
          if (sum > max) max = sum;
        }
      }
      const view: TradedView = { byPrice, total: round4(total), max };
      if (!cached && views.size >= MAX_VIEWS) {
        const earliest = views.keys().next().value;
        if (earliest !== undefined) views.delete(earliest);
      }
      views.set(key, { versions: current, view });
      return view;
    },

    tradedTotal(runner: unknown): number {
      return store.tradedByPrice(runner).total;
    },

    livePrintCells(
      runner: unknown,
      prints: PrintsByToken | null | undefined,
      tick: unknown = 0.01,
    ): [string, number][] {
      const cells: [string, number][] = [];
      if (!prints || prints.size === 0) return cells;
      const { money, routes } = runnerRoutes(runner);
      const useTick = validTick(tick);
      for (const route of routes) {
        for (const [price, size] of prints.get(route.token) ?? []) {
          const cell = amountAt(price, route.invert, size, money, useTick);
          if (cell) cells.push([cell[0], cell[1]]);
        }
      }
      return cells;
    },

    tradedBars(
      runner: unknown,
      { windowStart, windowEnd, targetBars = DEFAULT_TARGET_BARS }: BarWindow,
    ): [number, number][] {
      const { routes } = runnerRoutes(runner);
      if (routes.length === 0 || !Number.isFinite(windowStart) || !Number.isFinite(windowEnd)) return [];
      if (windowEnd <= windowStart) return [];
      const held = routes.map((route) => entries.get(route.token)).filter((e): e is Entry => e !== undefined);
      if (held.length === 0) return [];
      const oldest = (series: Map<number, number>) => Math.min(...series.keys());
      const coarse = held.some((e) => e.fine.size >= FINE_BUCKETS && oldest(e.fine) > windowStart);
      const bucket = coarse ? COARSE_BUCKET_MS : FINE_BUCKET_MS;
      const wanted = Math.ceil((windowEnd - windowStart) / Math.max(1, targetBars));
      const barMs = Math.max(bucket, Math.ceil(wanted / bucket) * bucket);
      const bars = new Map<number, number>();
      for (const entry of held) {
        for (const [start, amount] of coarse ? entry.coarse : entry.fine) {
          if (start < windowStart || start > windowEnd) continue;
          const bar = Math.floor(start / barMs) * barMs;
          bars.set(bar, (bars.get(bar) ?? 0) + amount);
        }
      }
      return [...bars].sort((a, b) => a[0] - b[0]).map(([start, amount]) => [start, round4(amount)]);
    },

    subscribeTraded(fn: unknown, tokens: TokenFilter = null): () => void {
      if (typeof fn !== 'function') return () => {};
      let filter: Subscriber['tokens'] = null;
      if (typeof tokens === 'function') filter = tokens as () => Iterable<unknown>;
      else if (tokens && typeof (tokens as Iterable<unknown>)[Symbol.iterator] === 'function') {
        const list = [...(tokens as Iterable<unknown>)].map(tokenText).filter((t) => t !== '');
        if (list.length > 0) filter = new Set(list);
      }
      const subscriber: Subscriber = { fn: fn as TradedSubscriber, tokens: filter };
      subscribers.add(subscriber);
      return () => subscribers.delete(subscriber);
    },

    pruneTradedTokens(keep: ReadonlySet<string> | Iterable<unknown>): void {
      if (entries.size === 0) return;
      const wanted = keep instanceof Set ? (keep as ReadonlySet<unknown>) : new Set([...(keep ?? [])].map(tokenText));
      let dropped = false;
      for (const token of [...entries.keys()]) {
        if (!wanted.has(token)) {
          entries.delete(token);
          dropped = true;
        }
      }
      if (!dropped) return;
      views.clear();
      markDirty();
    },
  };
  return store;
}

export type TradedStore = ReturnType<typeof createTradedStore>;

/** This window's store. */
export const pageTradedStore: TradedStore = createTradedStore();

export const recordLivePrints = pageTradedStore.recordLivePrints;
export const seedTradedVolume = pageTradedStore.seedTradedVolume;
export const seedTradedHistory = pageTradedStore.seedTradedHistory;
export const tradedByPrice = pageTradedStore.tradedByPrice;
export const tradedTotal = pageTradedStore.tradedTotal;
export const livePrintCells = pageTradedStore.livePrintCells;
export const tradedBars = pageTradedStore.tradedBars;
export const subscribeTraded = pageTradedStore.subscribeTraded;
export const pruneTradedTokens = pageTradedStore.pruneTradedTokens;
