// The main window's side of the reducer worker: flushed batches wait as
// groups, one request is in flight at a time, replies are written back into
// the active-markets map record by record, and a failing worker is restarted.
//
// Beyond the bare protocol this side guards the map: a reply never brings
// back a market removed after its request was sent, never overwrites a record
// the page changed meanwhile (that market's messages go again instead), and a
// failed request's batches are sent once more before they are given up. After
// five failures in a row the window stops relying on the worker and reduces
// on its own thread.

import { fieldsOf, textOf } from '../catalogue/read';
import { batchNames, type Batch } from '../intake/intake';
import { MARKET_REMOVED, REMOVE_MARKET, type MarketReducerReply, type ReductionRequest } from './protocol';

export const SEND_EVERY_MS = 100;
export const RENDER_EVERY_MS = 100;
export const MAX_RESTARTS = 5;

export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessageerror: ((event: unknown) => void) | null;
}

export interface Projection {
  tickView: string;
  force99: boolean;
}

export interface HandoffDeps {
  createWorker(): WorkerLike | null;
  getMap(): Record<string, unknown>;
  settings(): Record<string, unknown>;
  takerFeeFor(id: string): number | undefined | null;
  /** The window's ladder projection now. */
  projection(): Projection;
  reproject?(updated: Record<string, unknown>): Record<string, unknown> | null | undefined;
  /** The reduction on this thread, used once the worker has failed too often. */
  localReduce(request: ReductionRequest): MarketReducerReply;
  pushActions(actions: readonly unknown[]): void;
  requestRender(): void;
  noteLanded(tokens: readonly string[]): void;
  fullBookTokenIds?(messages: readonly unknown[]): string[];
  hasPendingRefreshes?(): boolean;
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  logError?(message: string, error: unknown): void;
}

export const projectionOf = (settings: Record<string, unknown>): Projection => {
  const global = fieldsOf(settings.marketGlobal);
  const view = global?.tickView;
  return {
    tickView: view === 'standard' || view === 'fullRange' ? view : 'standard',
    force99: global?.force99TickLadder === true,
  };
};

interface InFlight {
  request: ReductionRequest;
  groups: Batch[][];
  projection: Projection;
  tokens: string[];
  /** The record object sent under each key. */
  sent: Map<string, unknown>;
  /** Each key's removal generation at sending. */
  generations: Map<string, number>;
  retried: boolean;
}

export function createWorkerHandoff(deps: HandoffDeps) {
  const logError = deps.logError ?? ((message, error) => console.error(message, error));
  let worker: WorkerLike | null = null;
  let pending: Batch[][] = [];
  let inFlight: InFlight | null = null;
  let failures = 0;
  let local = false;
  let disposed = false;
  let lastRender = -Infinity;
  let renderTimer: unknown = null;
  const generations = new Map<string, number>();
  // Groups that already failed once go back with this mark, so that a second failure drops them.
  const retriedGroups = new WeakSet<Batch[]>();

  function start(): void {
    const next = deps.createWorker();
    worker = next;
    if (!next) return;
    next.onmessage = (event) => {
      if (worker === next) onReply(event.data);
    };
    next.onerror = (event) => onFailure(next, event);
    next.onmessageerror = (event) => onFailure(next, event);
  }

  const idsOf = (market: unknown): string[] => {
    const fields = fieldsOf(market);
    if (!fields) return [];
    const runners = Array.isArray(fields.runners) ? fields.runners : [];
    return [
      fields.conditionId,
      fields.marketId,
      ...(Array.isArray(fields.sourceConditionIds) ? fields.sourceConditionIds : []),
      ...runners.map((runner) => fieldsOf(runner)?.conditionId),
    ]
      .map((id) => textOf(id).trim())
      .filter((id) => id !== '');
  };

  function takerFees(map: Record<string, unknown>): Record<string, number> {
    const out: Record<string, number> = {};
    for (const market of Object.values(map))
      for (const id of idsOf(market)) {
        const rate = deps.takerFeeFor(id);
        if (typeof rate === 'number' && Number.isFinite(rate)) out[id.toLowerCase()] = rate;
      }
    return out;
  }

  /** The 100 ms tick: one request with every pending group, when none is in flight. */
  function send(): void {
    if (disposed || inFlight || pending.length === 0) return;
    if (!worker && !local) return;
    const groups = pending;
    pending = [];
    const incomingBatchData = groups.flatMap((group) => group.map((batch) => batch.messages));
    const map = deps.getMap();
    const settings = deps.settings();
    const request: ReductionRequest = {
      currentActiveMarkets: map,
      incomingBatchData,
      settings,
      takerFees: takerFees(map),
    };
    const tokens = deps.hasPendingRefreshes?.() ? (deps.fullBookTokenIds?.(incomingBatchData.flat()) ?? []) : [];
    inFlight = {
      request,
      groups,
      projection: projectionOf(settings),
      tokens,
      sent: new Map(Object.entries(map)),
      generations: new Map(Object.keys(map).map((key) => [key, generations.get(key) ?? 0])),
      retried: groups.some((group) => retriedGroups.has(group)),
    };
    if (local) {
      let reply: MarketReducerReply;
      try {
        reply = deps.localReduce(request);
      } catch (error) {
        logError('Market reduction failed on the page thread:', error);
        inFlight = null;
        return;
      }
      onReply(reply);
      return;
    }
    try {
      worker?.postMessage(request);
    } catch (error) {
      onFailure(worker, error);
    }
  }

  function render(): void {
    const at = deps.now();
    if (at - lastRender >= RENDER_EVERY_MS) {
      lastRender = at;
      deps.requestRender();
      return;
    }
    if (renderTimer !== null) return;
    renderTimer = deps.setTimer(
      () => {
        renderTimer = null;
        lastRender = deps.now();
        deps.requestRender();
      },
      RENDER_EVERY_MS - (at - lastRender),
    );
  }

  function onReply(data: unknown): void {
    failures = 0;
    const flight = inFlight;
    if (!flight) return;
    const reply = fieldsOf(data) ?? {};
    if (reply.type === MARKET_REMOVED) return;
    let updated = (fieldsOf(reply.updated) ?? {}) as Record<string, unknown>;
    const now = deps.projection();
    if (now.tickView !== flight.projection.tickView || now.force99 !== flight.projection.force99) {
      updated = deps.reproject?.(updated) ?? updated;
    }
    const map = deps.getMap();
    const again: string[] = [];
    const at = deps.now();
    for (const [key, record] of Object.entries(updated)) {
      // A market removed since the request went out stays removed.
      if ((generations.get(key) ?? 0) !== flight.generations.get(key) || !Object.hasOwn(map, key)) continue;
      // The page changed the record meanwhile: its messages are reduced again on the new record.
      if (map[key] !== flight.sent.get(key)) {
        again.push(key);
        continue;
      }
      const fields = fieldsOf(record);
      if (!fields) continue;
      if (Array.isArray(fields.runners))
        fields.runners = fields.runners.map((runner) => {
          const runnerFields = fieldsOf(runner);
          return runnerFields
            ? { ...runnerFields, _updateCount: (Number(runnerFields._updateCount) || 0) + 1 }
            : runner;
        });
      fields._lastUpdateMs = at;
      map[key] = fields;
    }
    if (again.length > 0) {
      const retry = flight.groups
        .map((group) =>
          group
            .map((batch) => ({
              ...batch,
              messages: batch.messages.filter((m) => again.some((key) => batchNames([m], key))),
            }))
            .filter((batch) => batch.messages.length > 0),
        )
        .filter((group) => group.length > 0);
      pending = [...retry, ...pending];
    }
    deps.noteLanded(flight.tokens);
    const actions = Array.isArray(reply.actions) ? reply.actions : [];
    if (actions.length > 0) deps.pushActions(actions);
    render();
    inFlight = null;
  }

  function onFailure(failed: WorkerLike | null, error: unknown): void {
    if (disposed) return;
    const flight = inFlight;
    inFlight = null;
    if (flight && !flight.retried) {
      // The failed request's batches go again once, ahead of what came after them.
      flight.groups.forEach((group) => retriedGroups.add(group));
      pending = [...flight.groups, ...pending];
    }
    if (failed !== worker) return;
    failures += 1;
    if (failures <= MAX_RESTARTS) {
      try {
        failed?.terminate();
      } catch {
        /* already gone */
      }
      start();
      deps.setTimer(send, 0);
      return;
    }
    if (!local) {
      local = true;
      logError('Market reducer worker failed repeatedly; reducing on the page thread:', error);
      try {
        failed?.terminate();
      } catch {
        /* already gone */
      }
      worker = null;
      deps.setTimer(send, 0);
    }
  }

  start();
  if (!worker) local = true;

  return {
    /** One flush's batches as one group. */
    enqueueGroup(batches: Batch[]): void {
      if (batches.length > 0) pending.push(batches);
    },
    send,
    /** Removal: whole groups naming only the market go, and the worker is told. */
    removeMarket(marketId: string): void {
      const id = textOf(marketId);
      generations.set(id, (generations.get(id) ?? 0) + 1);
      pending = pending.filter((group) => !group.every((batch) => batchNames(batch.messages, id)));
      if (worker) worker.postMessage({ type: REMOVE_MARKET, marketId: id });
    },
    failures: () => failures,
    isLocal: () => local,
    pendingGroups: () => pending.length,
    dispose(): void {
      disposed = true;
      if (renderTimer !== null) deps.clearTimer(renderTimer);
      worker?.terminate();
      worker = null;
    },
  };
}

export type WorkerHandoff = ReturnType<typeof createWorkerHandoff>;
