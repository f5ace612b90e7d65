// The REST side of the bet model for one reading window: it reads the
// user's open orders, trades and positions through the market service,
// decides which answers to trust, and sends the projected `order_snapshot`
// lines into the stream path in one batch per round, so every window's
// market model sees them. The React provider around it only wires the
// window's facts and events in.

import { pageTimers, type BackgroundTimers } from './background-timers';
import { createBurstScheduler } from './burst-scheduler';
import {
  acceptList,
  createReadSequencer,
  openOrdersSignature,
  positionsSignature,
  scopeHold,
  snapshotSignature,
  tradesSignature,
} from './open-bets-rules';
import { placementWatch as pageWatch, type PlacementWatch } from './placement-watch';
import type { BetRecord } from './bet-record';
import type { RestSnapshot, SnapshotMarket } from './rest-snapshot';

type Bag = Record<string, unknown>;
type List = readonly Bag[] & { errored?: boolean; partial?: boolean };

/** The four reads of the market service this controller uses. */
export interface OpenBetsReads {
  getOpenBets(): Promise<unknown>;
  fetchUserMatchedTrades(query: { conditionIds: string[] }): Promise<unknown>;
  fetchUserPositions(query: { conditionIds: string[] }): Promise<unknown>;
  fetchMarketCatalogueByIds(query: { marketIds: string[] }): Promise<unknown>;
}

const READ_NAMES = [
  'getOpenBets',
  'fetchUserMatchedTrades',
  'fetchUserPositions',
  'fetchMarketCatalogueByIds',
] as const;

/** The four reads of a window's market service; null while it has none or lacks one of them. */
export function openBetsReadsOf(service: unknown): OpenBetsReads | null {
  if (typeof service !== 'object' || service === null) return null;
  const bag = service as Record<string, unknown>;
  if (!READ_NAMES.every((name) => typeof bag[name] === 'function')) return null;
  const call = (name: (typeof READ_NAMES)[number]) => (query?: unknown) =>
    (bag[name] as (query?: unknown) => Promise<unknown>).call(service, query);
  return {
    getOpenBets: () => call('getOpenBets')(),
    fetchUserMatchedTrades: call('fetchUserMatchedTrades'),
    fetchUserPositions: call('fetchUserPositions'),
    fetchMarketCatalogueByIds: call('fetchMarketCatalogueByIds'),
  };
}

export type StreamEmit = (payload: string) => Promise<{ emitted: boolean; error?: unknown }>;

export const READ_LOCK_MS = 30_000;
export const FILL_READ_DELAY_MS = 1_500;
export const ACTIVE_CHANGE_READS_MS = [0, 500, 1_500, 3_000] as const;
export const RECONNECT_GAP_MS = 5_000;
export const RECONNECT_RETRY_MS = 5_000;
export const RECONNECT_RETRIES = 8;

export type ReadKind = 'orders' | 'trades' | 'positions';

export interface OpenBetsControllerDeps {
  reads: () => OpenBetsReads | null;
  snapshot: Pick<RestSnapshot, 'buildOrderSnapshot' | 'projectOpenOrder'>;
  emit: StreamEmit;
  activeMarkets: () => readonly SnapshotMarket[];
  publishPositions?: (positions: readonly Bag[]) => void;
  onChange?: () => void;
  watch?: PlacementWatch;
  now?: () => number;
  timers?: BackgroundTimers;
  log?: (message: string, error?: unknown) => void;
}

const text = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';
const asList = (value: unknown): List | null => (Array.isArray(value) ? (value as List) : null);
const flagged = (value: unknown, flag: 'errored' | 'partial'): boolean =>
  typeof value === 'object' && value !== null && (value as Bag)[flag] === true;

export function conditionIdsOf(market: SnapshotMarket): string[] {
  const own = (market.sourceConditionIds ?? []).map(text).filter(Boolean);
  const ids = own.length > 0 ? own : [text(market.conditionId)].filter(Boolean);
  return [...new Set(ids)];
}

const marketKeyOf = (market: SnapshotMarket): string =>
  text(market.marketId) || text(market.id) || text(market.conditionId);

export function createOpenBetsController(deps: OpenBetsControllerDeps) {
  const now = deps.now ?? Date.now;
  const timers = deps.timers ?? pageTimers;
  const watch = deps.watch ?? pageWatch;
  const log = deps.log ?? ((message: string, error?: unknown) => console.warn(message, error));
  const sequencer = createReadSequencer<ReadKind | 'catalogue'>();

  let wallet: string | null = null;
  let orders: List | null = null;
  let clobTrades: List | null = null;
  let cashouts: List | null = null;
  let positions: List | null = null;
  let positionsRead = false;
  let openBets: BetRecord[] = [];
  let catalogue: Bag[] = [];
  let catalogueIds = '';
  const emptyStreak: Record<string, number> = {};
  const scopeStreak: Record<string, number> = {};
  const signatures: Partial<Record<ReadKind, string>> = {};
  const emitted = new Map<string, string>();
  const locks = new Map<ReadKind, number>();
  let activeIds = '';
  let conditionKey = '';
  let fillTimer: unknown = null;
  const scheduled = new Set<unknown>();
  let lastReconnectRead = -Infinity;
  let disposed = false;

  const changed = (): void => deps.onChange?.();

  /** Runs a read under its kind's lock; false when one is already running (and not stuck). */
  function locked(kind: ReadKind, run: () => Promise<unknown>): boolean {
    const since = locks.get(kind);
    if (since !== undefined && now() - since < READ_LOCK_MS) return false;
    const at = now();
    locks.set(kind, at);
    run()
      .catch((error: unknown) => log(`open bets: ${kind} read failed`, error))
      .finally(() => {
        if (locks.get(kind) === at) locks.delete(kind);
      });
    return true;
  }

  const scope = (): Set<string> => new Set(deps.activeMarkets().flatMap(conditionIdsOf));

  async function read<T>(kind: ReadKind, call: () => Promise<T>): Promise<{ value: T | null; current: boolean }> {
    const ticket = sequencer.begin(kind);
    let value: T | null = null;
    try {
      value = await call();
    } catch (error) {
      log(`open bets: ${kind} read failed`, error);
    }
    return { value, current: !disposed && sequencer.accept(ticket) };
  }

  // --- emitting ---------------------------------------------------------------

  async function send(lines: { key: string; line: Bag; signature: string }[]): Promise<void> {
    if (lines.length === 0) return;
    // Taken as sent at once, so that a read finishing meanwhile does not send the same lines again.
    const previous = lines.map(({ key, signature }) => {
      const before = emitted.get(key);
      emitted.set(key, signature);
      return { key, signature, before };
    });
    const payload = lines.map(({ line }) => `${JSON.stringify(line)}\r\n`).join('');
    let sent: { emitted: boolean; error?: unknown };
    try {
      sent = await deps.emit(payload);
    } catch (error) {
      sent = { emitted: false, error };
    }
    if (sent.emitted) return;
    // not kept, so that the next round sends them again
    log('open bets: snapshot emit failed', sent.error);
    for (const { key, signature, before } of previous) {
      if (emitted.get(key) !== signature) continue;
      if (before === undefined) emitted.delete(key);
      else emitted.set(key, before);
    }
  }

  function snapshotLines({
    positionsOnly = false,
    only,
    force = false,
    reset = false,
  }: { positionsOnly?: boolean; only?: string; force?: boolean; reset?: boolean } = {}) {
    const out: { key: string; line: Bag; signature: string }[] = [];
    for (const market of deps.activeMarkets()) {
      const id = marketKeyOf(market);
      if (!id || (only !== undefined && id !== only)) continue;
      const line = deps.snapshot.buildOrderSnapshot({
        market,
        openBets: reset ? [] : [...(orders ?? [])],
        matchedTrades: reset ? [] : [...(clobTrades ?? []), ...(cashouts ?? [])],
        positions: reset || !positionsRead ? null : [...(positions ?? [])],
        fullImage: !positionsOnly,
        authoritativeReset: reset,
        positionsOnly,
      });
      if (!line) continue;
      const key = `${positionsOnly ? 'positions' : 'full'}:${id}`;
      const signature = snapshotSignature(line);
      if (!force && emitted.get(key) === signature) continue;
      out.push({ key, line, signature });
    }
    return out;
  }

  const emitSnapshots = (options: Parameters<typeof snapshotLines>[0] = {}) => send(snapshotLines(options));

  // --- the three reads ----------------------------------------------------------

  function accept(kind: string, previous: List | null, value: unknown, allowPartialHold = false): List | null {
    const list = asList(value);
    const result = acceptList(
      previous,
      { list, errored: flagged(value, 'errored'), partial: flagged(value, 'partial') },
      emptyStreak[kind] ?? 0,
      { allowPartialHold },
    );
    emptyStreak[kind] = result.emptyStreak;
    return result.accepted ? (list as List) : previous;
  }

  async function readCatalogue(reads: OpenBetsReads, list: List): Promise<void> {
    const ids = [...new Set(list.map((o) => text(o.marketId) || text(o.market)).filter(Boolean))].sort();
    const key = ids.join('|');
    if (key === catalogueIds && catalogue.length > 0) return;
    const ticket = sequencer.begin('catalogue');
    let records: unknown = null;
    try {
      records = ids.length > 0 ? await reads.fetchMarketCatalogueByIds({ marketIds: ids }) : [];
    } catch (error) {
      log('open bets: catalogue read failed', error);
      return;
    }
    if (!sequencer.accept(ticket) || !Array.isArray(records)) return;
    const byMarket = new Map<string, Bag>();
    for (const record of records as Bag[]) {
      const id = text(record?.marketId) || text(record?.id) || text(record?.conditionId);
      if (!id) continue;
      const held = byMarket.get(id);
      if (!held) {
        byMarket.set(id, { ...record });
        continue;
      }
      for (const field of ['sourceConditionIds', 'tokenIds', 'clobTokenIds']) {
        const union = new Set([...((held[field] as unknown[]) ?? []), ...((record[field] as unknown[]) ?? [])]);
        if (union.size > 0) held[field] = [...union];
      }
      if (!(Array.isArray(held.runners) && held.runners.length > 0) && Array.isArray(record.runners))
        held.runners = record.runners;
    }
    catalogue = [...byMarket.values()];
    catalogueIds = key;
  }

  function marketOfOrder(order: Bag): SnapshotMarket | undefined {
    const keys = [text(order.marketId), text(order.market), text(order.conditionId)].filter(Boolean);
    const all = [...deps.activeMarkets(), ...(catalogue as SnapshotMarket[])];
    return all.find(
      (m) =>
        keys.includes(text(m.marketId)) ||
        keys.includes(text(m.id)) ||
        keys.includes(text(m.conditionId)) ||
        (m.sourceConditionIds ?? []).some((id) => keys.includes(text(id))),
    );
  }

  async function fetchOpenBets(): Promise<BetRecord[]> {
    const reads = deps.reads();
    if (!wallet || !reads) {
      orders = null;
      openBets = [];
      changed();
      return [];
    }
    const { value, current } = await read('orders', () => reads.getOpenBets());
    if (!current) return openBets;
    orders = accept('orders', orders, value);
    watch.clear((asList(value) ?? []).map((o) => o.id ?? o.orderId ?? o.orderID));
    const list = orders ?? [];
    const signature = openOrdersSignature(list);
    if (list.length > 0 && signature === signatures.orders) {
      // unchanged, but a snapshot whose emit failed goes out again
      await emitSnapshots();
      return openBets;
    }
    signatures.orders = signature;
    await readCatalogue(reads, list);
    openBets = list.flatMap((order) => {
      const market = marketOfOrder(order);
      return market ? deps.snapshot.projectOpenOrder(order, market) : [];
    });
    changed();
    await emitSnapshots();
    return openBets;
  }

  async function readTrades(): Promise<void> {
    const reads = deps.reads();
    if (!wallet || !reads) return;
    const inScope = scope();
    if (inScope.size === 0) return;
    const held = scopeHold([...(clobTrades ?? []), ...(cashouts ?? [])], inScope, scopeStreak.trades ?? 0);
    scopeStreak.trades = held.mismatchStreak;
    if (held.hold) return;
    const { value, current } = await read('trades', () => reads.fetchUserMatchedTrades({ conditionIds: [...inScope] }));
    if (!current) return;
    const bag = (value ?? {}) as Bag;
    const clob = Array.isArray(value) ? value : (bag.clobTrades ?? (value === null ? null : []));
    clobTrades = accept('clobTrades', clobTrades, value === null ? null : clob);
    if (value !== null && !Array.isArray(value)) cashouts = accept('cashouts', cashouts, bag.activityCashouts ?? []);
    const combined = [...(clobTrades ?? []), ...(cashouts ?? [])];
    watch.clear(
      combined.flatMap((t) => [
        t.taker_order_id ?? t.takerOrderId,
        ...(((t.maker_orders ?? t.makerOrders) as Bag[] | undefined) ?? []).map((m) => m?.order_id ?? m?.orderId),
        t._userMakerOrderId,
      ]),
    );
    signatures.trades = tradesSignature(combined);
    // unchanged lists give unchanged snapshots, which are not sent twice
    await emitSnapshots();
  }

  async function readPositions(): Promise<void> {
    const reads = deps.reads();
    const inScope = scope();
    if (inScope.size === 0) return;
    if (!wallet || !reads) {
      positions = [];
      positionsRead = true;
      await emitSnapshots({ positionsOnly: true });
      return;
    }
    const held = scopeHold(positions, inScope, scopeStreak.positions ?? 0);
    scopeStreak.positions = held.mismatchStreak;
    if (held.hold) return;
    const { value, current } = await read('positions', () => reads.fetchUserPositions({ conditionIds: [...inScope] }));
    if (!current) return;
    const next = accept('positions', positions, value, true);
    if (next === null) return;
    const kept = next === positions && positionsRead;
    const signature = positionsSignature(next);
    positions = next;
    if (kept || (signature === signatures.positions && positionsRead)) {
      await emitSnapshots({ positionsOnly: true });
      return;
    }
    signatures.positions = signature;
    positionsRead = true;
    deps.publishPositions?.(positions);
    await emitSnapshots({ positionsOnly: true });
  }

  /** Starts the three reads; gives the kinds that were busy. */
  function readAll(): ReadKind[] {
    const busy: ReadKind[] = [];
    if (!locked('orders', fetchOpenBets)) busy.push('orders');
    if (!locked('trades', readTrades)) busy.push('trades');
    if (!locked('positions', readPositions)) busy.push('positions');
    return busy;
  }

  const burst = createBurstScheduler({ onPoll: () => void readAll(), now, timers });

  function later(ms: number, run: () => void): void {
    const handle = timers.setTimeout(() => {
      scheduled.delete(handle);
      if (!disposed) run();
    }, ms);
    scheduled.add(handle);
  }

  function resetSignatures(): void {
    for (const key of Object.keys(signatures)) delete signatures[key as ReadKind];
    emitted.clear();
  }

  const unregisterWatch = watch.register({
    readAll: () => void readAll(),
    resync: () => {
      resetSignatures();
      readAll();
    },
  });

  const readers: Record<ReadKind, () => Promise<unknown>> = {
    orders: fetchOpenBets,
    trades: readTrades,
    positions: readPositions,
  };

  return {
    fetchOpenBets,
    readAll,
    /** One kind's read under its lock, for the slow polls; false when it is busy. */
    read: (kind: ReadKind): boolean => locked(kind, readers[kind]),

    /** A sign-in, a wallet change (compared in lower case) or a logout (null). */
    setWallet(next: string | null | undefined): void {
      const normal = text(next).toLowerCase() || null;
      if (normal === wallet) return;
      const hadSomeone = wallet !== null;
      wallet = normal;
      if (hadSomeone) {
        sequencer.reset();
        orders = clobTrades = cashouts = positions = null;
        positionsRead = false;
        openBets = [];
        catalogue = [];
        catalogueIds = '';
        for (const key of Object.keys(emptyStreak)) delete emptyStreak[key];
        for (const key of Object.keys(scopeStreak)) delete scopeStreak[key];
        resetSignatures();
        locks.clear();
        changed();
        void emitSnapshots({ reset: true, force: true });
      }
      if (wallet) readAll();
    },

    /** The window's active markets changed. */
    activeMarketsChanged(): void {
      const markets = deps.activeMarkets();
      const ids = markets.map(marketKeyOf).sort().join('|');
      const conditions = [...new Set(markets.flatMap(conditionIdsOf))].sort().join('|');
      if (conditions !== conditionKey) {
        conditionKey = conditions;
        delete scopeStreak.trades;
        delete scopeStreak.positions;
        resetSignatures();
        void emitSnapshots();
      }
      if (ids !== activeIds) {
        activeIds = ids;
        resetSignatures();
        for (const ms of ACTIVE_CHANGE_READS_MS) later(ms, () => void readAll());
      }
    },

    /** User-channel events of this window's stream data. */
    userEvents(events: readonly { eventType?: string; raw?: unknown }[]): void {
      for (const event of events) {
        if (event.eventType === 'trade') {
          if (fillTimer !== null) timers.clearTimeout(fillTimer);
          fillTimer = timers.setTimeout(() => {
            fillTimer = null;
            if (!disposed) readAll();
          }, FILL_READ_DELAY_MS);
          burst.arm();
        } else if (
          event.eventType === 'order' &&
          text((event.raw as Bag | undefined)?.type).toUpperCase() === 'PLACEMENT'
        ) {
          burst.arm({ force: true });
        }
      }
    },

    /** The stream of this window came back; busy reads are tried again a few times. */
    reconnected(): void {
      const at = now();
      if (at - lastReconnectRead < RECONNECT_GAP_MS) return;
      lastReconnectRead = at;
      let pending = readAll();
      let tries = 0;
      const retry = () => {
        if (pending.length === 0 || tries >= RECONNECT_RETRIES) return;
        tries += 1;
        later(RECONNECT_RETRY_MS, () => {
          pending = pending.filter(
            (kind) => !locked(kind, kind === 'orders' ? fetchOpenBets : kind === 'trades' ? readTrades : readPositions),
          );
          retry();
        });
      };
      retry();
    },

    /** A market window is ready: it gets the full snapshot of its market now. */
    marketWindowReady(marketId: string): Promise<void> {
      return emitSnapshots({ only: text(marketId), force: true });
    },

    state: () => ({ openBets, openBetsMarkets: catalogue, positions, positionsRead }),

    dispose(): void {
      disposed = true;
      burst.stop();
      if (fillTimer !== null) timers.clearTimeout(fillTimer);
      for (const handle of scheduled) timers.clearTimeout(handle);
      scheduled.clear();
      unregisterWatch();
    },
  };
}

export type OpenBetsController = ReturnType<typeof createOpenBetsController>;
