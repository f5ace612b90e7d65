// Sweep protection in a market window: the user's resting orders of the
// window's market are watched by the detection engine, fed the market
// channel's raw lines by the stream intake; when the liquidity in front of
// one side's orders is pulled, that side's orders of the runner are
// cancelled at once and the user is warned. Books the stream has not sent
// whole yet are asked for over REST, backing off while they stay missing.

import {
  createSweepEngine,
  type SweepEngine,
  type SweepEngineOptions,
  type SweepTrigger,
  type TokenPair,
  type WatchInput,
  type WatchOrderInput,
} from './sweep-engine';
import type { TapeListener } from '../../streams/intake/tape';
import { isCryptoUpDownMarket } from '../../settings/presets/market-shape';
import { bagOf, firstNumber, idText as text, numberOf, type Bag } from '../record-fields';

export const SEED_FIRST_MS = 1_000;
export const SEED_BACKOFF_MS = 5_000;
export const SEED_BACKOFF_MAX_MS = 60_000;
export const SEED_RECHECK_MS = 1_000;
export const CRYPTO_WINDOW_MS = 300;
export const MIRROR_SUFFIX = '~mirror';

type DisplaySide = 'back' | 'lay';

export type SweepTextKey = 'market.sweepProtection.firedBack' | 'market.sweepProtection.firedLay';

export interface MarketsStore {
  subscribe(callback: () => void, key?: string): () => void;
  getSnapshot(): Readonly<Record<string, unknown>>;
}

export interface SweepProtectionDeps {
  marketId: string;
  store: MarketsStore;
  isOwnCancelled: (orderId: string) => boolean;
  cancelBet: (request: { bets: unknown[]; marketId: string }) => Promise<unknown>;
  warn: (text: string) => void;
  text: (key: SweepTextKey, runner: string) => string;
  /** The market service's book read; without it nothing is seeded. */
  fetchActiveMarketsInfo?: (request: { tokenIds: string[]; gapFill: false }) => Promise<unknown>;
  setTapeListener: (listener: TapeListener | null) => void;
  setTapeWatching: (flag: boolean) => void;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  createEngine?: (options: SweepEngineOptions) => SweepEngine;
}

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export const runnersOfMarket = (market: unknown): Bag[] => {
  const runners = bagOf(market)?.runners;
  return (Array.isArray(runners) ? runners : Object.values(bagOf(runners) ?? {})).filter(
    (r): r is Bag => bagOf(r) !== undefined,
  );
};
const routeToken = (runner: Bag, route: 'backRoute' | 'layRoute') => text(bagOf(runner[route])?.tokenId);
const runnerIdOf = (runner: Bag) => text(runner.selectionId) || text(runner.id);
export const isClosedMarket = (market: unknown) => {
  const bag = bagOf(market);
  return text(bag?.status).toUpperCase() === 'CLOSED' || bag?.closed === true;
};

export interface SidedOrder {
  side: DisplaySide;
  order: Bag;
  id: string;
  price: number;
  shares: number;
}

/**
 * An unmatched order as the display shows it: its side, display price and
 * shares. A sell of a route's token shows on the other side; a lay-route
 * token's price shows as its complement. Shares read the `raw…` fields
 * first: orders from the REST lists carry dollars in `size`.
 */
export function sidedOrder(runner: Bag, order: unknown): SidedOrder | null {
  const bag = bagOf(order);
  if (!bag) return null;
  const id = text(bag.orderId) || text(bag.betId) || text(bag.id);
  const token = text(bag.tokenId) || text(bag._rawTokenId) || text(bag.asset_id);
  const back = routeToken(runner, 'backRoute');
  const lay = routeToken(runner, 'layRoute');
  const rawSide = (text(bag.rawSide) || text(bag.side)).toUpperCase();
  const closing = bag._isCloseOrder === true || bagOf(bag._displayIntent)?._isCloseOrder === true;
  const selling = rawSide === 'SELL' || (closing && rawSide !== 'BUY');
  const ownSide: DisplaySide | null =
    rawSide === 'BUY' && token === lay && lay
      ? 'lay'
      : rawSide === 'BUY' || rawSide === 'BACK' || rawSide === 'B'
        ? 'back'
        : rawSide === 'LAY' || rawSide === 'L'
          ? 'lay'
          : null;
  const side: DisplaySide | null =
    selling && token === back && back ? 'lay' : selling && token === lay && lay ? 'back' : ownSide;
  const raw = firstNumber(bag, ['rawPrice', 'price']);
  const price =
    raw === undefined
      ? undefined
      : token === back && back
        ? raw
        : token === lay && lay
          ? 1 - raw
          : (numberOf(bag.price) ?? raw);
  const remaining = firstNumber(bag, ['rawSizeRemaining', 'sizeRemaining']);
  const shares =
    remaining ??
    (firstNumber(bag, ['rawSize', 'size']) ?? 0) - (firstNumber(bag, ['rawSizeMatched', 'sizeMatched']) ?? 0);
  if (!id || !side || price === undefined || !(shares > 0)) return null;
  return { side, order: bag, id, price: round4(price), shares };
}

const unmatchedOf = (runner: Bag) => list(bagOf(runner.activeOrders)?.unmatched);

/** The token pairs and watches of one market. */
export function deriveWatches(market: unknown): { pairs: TokenPair[]; watches: WatchInput[] } {
  const bag = bagOf(market);
  const runners = runnersOfMarket(market);
  const pairs: TokenPair[] = [];
  for (const runner of runners) {
    const yes = routeToken(runner, 'backRoute');
    if (yes) pairs.push({ yes, no: routeToken(runner, 'layRoute') });
  }
  const orders = new Map<string, WatchOrderInput[]>();
  const add = (token: string, side: DisplaySide, order: WatchOrderInput) => {
    const key = `${token}|${side}`;
    orders.set(key, [...(orders.get(key) ?? []), order]);
  };
  const byBackToken = new Map(runners.map((r) => [routeToken(r, 'backRoute'), r] as const));
  for (const runner of runners) {
    const back = routeToken(runner, 'backRoute');
    if (!back) continue;
    const lay = routeToken(runner, 'layRoute');
    const other = lay ? byBackToken.get(lay) : undefined;
    for (const raw of unmatchedOf(runner)) {
      const sided = sidedOrder(runner, raw);
      if (!sided) continue;
      add(back, sided.side, { id: sided.id, price: sided.price, shares: sided.shares });
      // Where this runner's lay token is another runner's back token, its orders also stand on that
      // book, on the other side at the complementary price.
      if (other && other !== runner)
        add(lay, sided.side === 'back' ? 'lay' : 'back', {
          id: `${sided.id}${MIRROR_SUFFIX}`,
          sourceId: sided.id,
          price: round4(1 - sided.price),
          shares: sided.shares,
        });
    }
  }
  const windowMs = isCryptoUpDownMarket(market) ? CRYPTO_WINDOW_MS : undefined;
  const watches: WatchInput[] = [];
  for (const runner of runners) {
    const back = routeToken(runner, 'backRoute');
    if (!back) continue;
    for (const side of ['back', 'lay'] as const) {
      const watched = orders.get(`${back}|${side}`);
      if (!watched?.length) continue;
      watches.push({
        tokenId: back,
        bookSide: side === 'back' ? 'bids' : 'asks',
        orders: watched,
        ...(windowMs !== undefined ? { windowMs } : {}),
        meta: {
          marketId: text(bag?.marketId) || text(bag?.id),
          selectionId: runnerIdOf(runner),
          side,
          runnerName: text(runner.runnerName) || text(runner.name),
        },
      });
    }
  }
  return { pairs, watches };
}

/** Starts the protection of one market window's market; the result stops it. */
export function startSweepProtection(deps: SweepProtectionDeps): () => void {
  const now = deps.now ?? Date.now;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  let stopped = false;
  let timer: unknown = null;
  const missingSince = new Map<string, number>();
  const backoff = new Map<string, { at: number; wait: number }>();

  const marketOf = () => deps.store.getSnapshot()[deps.marketId];

  async function respond(trigger: SweepTrigger): Promise<void> {
    try {
      if (stopped) return;
      const market = marketOf();
      const runner = runnersOfMarket(market).find((r) => runnerIdOf(r) === text(trigger.selectionId));
      if (!market || !runner) return;
      const side = trigger.side === 'lay' ? 'lay' : 'back';
      const bets = unmatchedOf(runner)
        .map((order) => sidedOrder(runner, order))
        .filter((s): s is SidedOrder => s !== null && s.side === side && !deps.isOwnCancelled(s.id))
        .map((s) => s.order);
      if (bets.length === 0) return;
      const results = await deps.cancelBet({ bets, marketId: text(bagOf(market)?.marketId) || deps.marketId });
      // The warning says orders were cancelled: only when at least one was. A failed cancel has
      // the bet service's own notice.
      if (!Array.isArray(results) || !results.some((r) => bagOf(r)?.success === true)) return;
      const name = text(trigger.runnerName) || text(runner.runnerName) || text(runner.name);
      deps.warn(
        deps.text(side === 'back' ? 'market.sweepProtection.firedBack' : 'market.sweepProtection.firedLay', name),
      );
    } catch {
      // the protection never breaks the window
    }
  }

  const engine = (deps.createEngine ?? createSweepEngine)({
    isOwnCancelled: (id) => deps.isOwnCancelled(id),
    onTrigger: (trigger) => queueMicrotask(() => void respond(trigger)),
    now,
  });

  function seed(): void {
    if (stopped) return;
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
    const market = marketOf();
    const missing = isClosedMarket(market) ? [] : engine.tokensWithoutBook();
    for (const token of [...missingSince.keys()])
      if (!missing.includes(token)) {
        missingSince.delete(token);
        backoff.delete(token);
      }
    const at = now();
    for (const token of missing) if (!missingSince.has(token)) missingSince.set(token, at);
    const due = missing.filter(
      (token) => at - missingSince.get(token)! >= SEED_FIRST_MS && at >= (backoff.get(token)?.at ?? 0),
    );
    if (due.length && deps.fetchActiveMarketsInfo) {
      for (const token of due) {
        const previous = backoff.get(token)?.wait;
        const wait = previous === undefined ? SEED_BACKOFF_MS : Math.min(previous * 2, SEED_BACKOFF_MAX_MS);
        backoff.set(token, { at: at + wait, wait });
      }
      Promise.resolve()
        .then(() => deps.fetchActiveMarketsInfo!({ tokenIds: due, gapFill: false }))
        .then((books) => {
          if (stopped) return;
          for (const book of list(books)) {
            const bag = bagOf(book);
            const token = text(bag?.asset_id) || text(bag?.tokenId);
            if (bag && token) engine.seedBook(token, bag);
          }
        })
        .catch(() => undefined);
    }
    if (missing.length) timer = setTimer(seed, SEED_RECHECK_MS);
  }

  function rebuild(): void {
    if (stopped) return;
    try {
      const { pairs, watches } = deriveWatches(marketOf());
      engine.setTokens(pairs);
      engine.setWatches(watches);
      deps.setTapeWatching(engine.isWatching());
      seed();
    } catch {
      // a market that cannot be read watches nothing new
    }
  }

  const unsubscribe = deps.store.subscribe(rebuild);
  deps.setTapeListener({
    wants: (line) => engine.wants(line),
    onLevel: (asset, side, price, size, at) => {
      if (side) engine.onLevel(text(asset), side, price, size, at);
    },
    onBook: (asset, bids, asks, at) => engine.onBook(text(asset), bids, asks, at),
    onTrade: (asset, price, size, at) => engine.onTrade(text(asset), price, size, at),
  });
  rebuild();

  return () => {
    if (stopped) return;
    stopped = true;
    if (timer !== null) clearTimer(timer);
    timer = null;
    unsubscribe();
    deps.setTapeListener(null);
    deps.setTapeWatching(false);
    engine.dispose();
  };
}
