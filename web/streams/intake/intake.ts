// One window's stream intake: payloads split into lines, lines dropped by
// text where they cannot matter, the rest mapped to change messages and
// queued as batches; flushes hand the batches to the worker (main window) or
// reduce them here in short slices (market-view window). The active-markets
// map lives in the caller's reference; this object only reads and replaces it.

import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import { groupStreamChanges } from '../marketChannel/group';
import { allMarketIdsOf } from '../marketIds';
import { coalesce, divertTradePrints, dropRepeatedFullBooks } from './batching';
import {
  dropSupersededBooks,
  isAboutMarketsNotHeld,
  isFullBookText,
  isHeartbeat,
  isOrderBearing,
  isOrderBearingText,
  isOrderOrTradeText,
  markOrderBearing,
  passesEmptyMap,
  splitStreamLines,
} from './lines';
import type { StreamPagePorts } from './ports';
import { offerToTape } from './tape';
import type { MarketsMap } from './store';

export const QUEUE_LIMIT = 4000;
export const SLICE_MS = 8;
export const COMMIT_EVERY_MS = 50;
export const MIN_RUN_GAP_MS = 30;
export const FLUSH_MS = { main: 100, marketView: 30, hidden: 1000 } as const;

export type WindowKind = 'main' | 'marketView' | 'other';

export interface Batch {
  messages: unknown[];
  orderBearing: boolean;
}

export interface UpdateResult {
  updated: MarketsMap;
  actions: readonly unknown[];
}

export interface IntakeDeps {
  kind: WindowKind;
  getMap(): MarketsMap;
  setMap(map: MarketsMap): void;
  currentMarketId(): string | null;
  isHidden(): boolean;
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** The market service's reduction on this thread; absent while there is none. */
  updateMarkets(): ((map: MarketsMap, changes: readonly unknown[]) => UpdateResult) | null;
  pushActions(actions: readonly unknown[]): void;
  /** A re-render of the provider: it publishes the map and notifies the store. */
  requestRender(): void;
  /** Main window: a flush hands its batches to the worker. */
  handOff?(batches: Batch[]): void;
  /** Main window: a removed market is dropped from the worker's pending groups too. */
  onRemoved?(marketId: string): void;
  /**
   * A hidden market window let a full book of a held market go: the socket
   * sends a book only when it is subscribed, so the window's book now waits
   * for a fresh read however short the absence.
   */
  onBookMissedWhileHidden?(): void;
  ports: StreamPagePorts;
  warn?(message: string): void;
  logError?(message: string, error: unknown): void;
}

let commitCount = 0;

/** Commits that applied order-bearing messages: a ladder seeing a new count repaints at once. */
export const orderCommitCount = (): number => commitCount;

/** Every id under which a line may name a held market. */
function knownIdsOf(map: MarketsMap): Set<string> {
  const ids = new Set<string>();
  const add = (value: unknown) => {
    const id = textOf(value).trim();
    if (id !== '') ids.add(id);
  };
  for (const value of Object.values(map)) {
    const market = fieldsOf(value);
    if (!market) continue;
    allMarketIdsOf(market).forEach(add);
    for (const key of ['tokenIds', 'clobTokenIds']) if (Array.isArray(market[key])) market[key].forEach(add);
    for (const runnerValue of Array.isArray(market.runners) ? market.runners : []) {
      const runner = fieldsOf(runnerValue);
      if (!runner) continue;
      [runner.id, runner.selectionId, runner.tokenId, runner.asset_id, runner.conditionId].forEach(add);
      add(fieldsOf(runner.backRoute)?.tokenId);
      add(fieldsOf(runner.layRoute)?.tokenId);
      if (Array.isArray(runner.routeTokenIds)) runner.routeTokenIds.forEach(add);
    }
  }
  return ids;
}

const messageKey = (message: unknown) => {
  const fields = fieldsOf(message);
  return textOf(fields?.marketId ?? fields?.id);
};

/** Whether one of the batch's messages names the market by `id` or `marketId`. */
export const batchNames = (messages: readonly unknown[], marketId: string): boolean =>
  messages.some((message) => {
    const fields = fieldsOf(message);
    return !!fields && (textOf(fields.id) === marketId || textOf(fields.marketId) === marketId);
  });

export function createIntake(deps: IntakeDeps) {
  const { kind, ports } = deps;
  const logError = deps.logError ?? ((message, error) => console.error(message, error));
  let tail = '';
  let queue: Batch[] = [];
  const bookHashes = new Map<string, string>();
  let known: { map: MarketsMap; ids: Set<string> } | null = null;
  let timer: unknown = null;
  let running = false;
  let lastRunStart = -Infinity;
  let lastCommit = -Infinity;
  let waitingOrder = false;
  let orderSinceCommit = false;
  let landed: string[] = [];
  let warnedNoReducer = false;
  let disposed = false;

  /** A window that reduces nothing must not queue: its queue would never drain. */
  const reduces = () => kind === 'main' || (kind === 'marketView' && deps.currentMarketId() !== null);

  function knownIds(map: MarketsMap): Set<string> {
    if (!known || known.map !== map) known = { map, ids: knownIdsOf(map) };
    return known.ids;
  }

  function enqueue(messages: unknown[], orderBearing: boolean): boolean {
    if (!reduces()) {
      if (!warnedNoReducer) {
        warnedNoReducer = true;
        (deps.warn ?? console.warn)('Stream updates ignored: this window reduces no markets');
      }
      return false;
    }
    queue.push({ messages, orderBearing });
    let over = queue.length - QUEUE_LIMIT;
    for (let i = 0; over > 0 && i < queue.length;) {
      if (!(queue[i] as Batch).orderBearing) {
        queue.splice(i, 1);
        over -= 1;
      } else i += 1;
    }
    // Order-bearing batches are kept over the limit, but not without end.
    if (queue.length > 2 * QUEUE_LIMIT) queue.splice(0, queue.length - 2 * QUEUE_LIMIT);
    return true;
  }

  function currentIds(map: MarketsMap): Set<string> | null {
    const current = deps.currentMarketId();
    if (current === null) return null;
    const record = map[current] ?? Object.values(map)[0];
    return new Set([current, ...allMarketIdsOf(record)]);
  }

  function takeFrame(frame: string, map: MarketsMap, hasMarkets: boolean): void {
    if (frame.trim() === '') return;
    if (frame.includes('"_channel":"market"')) ports.noteFeedAlive();
    if (isHeartbeat(frame)) return;
    if ((deps.isHidden() || kind === 'main') && !isOrderOrTradeText(frame)) {
      if (kind === 'marketView' && hasMarkets && isFullBookText(frame) && !isAboutMarketsNotHeld(frame, knownIds(map)))
        deps.onBookMissedWhileHidden?.();
      return;
    }
    if (!hasMarkets && !passesEmptyMap(frame)) return;
    if (isAboutMarketsNotHeld(frame, knownIds(map))) return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(frame);
    } catch {
      return;
    }
    ports.observeSocketFrame(parsed);
    const built = fieldsOf(parsed)?._pb;
    const ahead = Array.isArray(built) ? built : [];
    let messages: unknown[] = [...groupStreamChanges({ streamUpdate: parsed, activeMarkets: map }), ...ahead];
    const at = deps.now();
    messages = divertTradePrints(messages, (token, prints) => ports.recordLivePrints(token, prints, at));
    if (messages.length === 0) return;
    const orderBearing = isOrderBearingText(frame) || ahead.length > 0;
    if (kind === 'marketView' && deps.currentMarketId() !== null) {
      const ids = currentIds(map) as Set<string>;
      messages = messages.filter((message) => ids.has(messageKey(message)));
      if (messages.length === 0) return;
      if (!enqueue(messages, orderBearing)) return;
      if (orderBearing) {
        waitingOrder = true;
        flush(true);
      } else schedule();
      return;
    }
    if (enqueue(messages, orderBearing)) schedule();
  }

  /** One payload of stream text. */
  function addStreamUpdate({ payload }: { payload: unknown }): void {
    let text: string;
    if (typeof payload === 'string') text = payload;
    else if (typeof payload === 'object' && payload !== null) text = `${JSON.stringify(payload)}\r\n`;
    else return;
    if (text === '') return;
    const split = splitStreamLines(tail, text);
    tail = split.tail;
    offerToTape(split.frames);
    const map = deps.getMap();
    const hasMarkets = Object.keys(map).length > 0;
    for (const frame of dropSupersededBooks(split.frames)) takeFrame(frame, map, hasMarkets);
  }

  /** Change messages made in the page: always order-bearing. */
  function queueMarketUpdates(messages: unknown): void {
    const list = (Array.isArray(messages) ? messages : [messages]).filter(Boolean);
    if (list.length === 0) return;
    if (!enqueue(list, true)) return;
    if (kind === 'marketView') waitingOrder = true;
    schedule();
  }

  /**
   * Books read over REST, as one batch that is not order-bearing; a market
   * window keeps only its own market's. Answers the messages queued.
   */
  function queueBooks(messages: readonly unknown[]): unknown[] {
    let list = messages.filter((message) => message !== null && message !== undefined);
    if (kind === 'marketView' && deps.currentMarketId() !== null) {
      const ids = currentIds(deps.getMap()) as Set<string>;
      list = list.filter((message) => ids.has(messageKey(message)));
    }
    if (list.length === 0 || !enqueue(list, false)) return [];
    schedule();
    return list;
  }

  function schedule(): void {
    if (disposed || timer !== null || running) return;
    const delay = deps.isHidden() ? FLUSH_MS.hidden : kind === 'marketView' ? FLUSH_MS.marketView : FLUSH_MS.main;
    timer = deps.setTimer(() => {
      timer = null;
      flush(false);
      if (queue.length > 0 && !running) schedule();
    }, delay);
  }

  function flush(priority: boolean): void {
    if (disposed) return;
    if (kind === 'main') {
      if (queue.length === 0 || !deps.handOff) return;
      const taken = queue;
      queue = [];
      deps.handOff(taken);
      return;
    }
    if (kind === 'marketView' && deps.currentMarketId() !== null) runMarketView(priority);
  }

  const flatten = (batches: readonly Batch[]) =>
    batches.flatMap((batch) =>
      batch.messages
        .filter((m) => m !== null && m !== undefined)
        .map((m) => (batch.orderBearing ? markOrderBearing(m) : m)),
    );

  function commit(): void {
    const map = deps.getMap();
    const at = deps.now();
    for (const value of Object.values(map)) {
      const market = fieldsOf(value);
      if (market && !Object.isFrozen(market)) market._lastUpdateMs = at;
    }
    lastCommit = at;
    if (orderSinceCommit) {
      commitCount += 1;
      orderSinceCommit = false;
    }
    deps.requestRender();
  }

  function runMarketView(priority: boolean): void {
    const update = deps.updateMarkets();
    if (!update || queue.length === 0 || running) return;
    if (!priority && deps.now() - lastRunStart < MIN_RUN_GAP_MS) return;
    lastRunStart = deps.now();
    running = true;
    const taken = queue;
    queue = [];
    waitingOrder = false;
    const orders = taken.filter((batch) => batch.orderBearing);
    const ordered =
      orders.length > 0 && orders.length < taken.length ? [...orders, ...taken.filter((b) => !b.orderBearing)] : taken;
    let list = coalesce(dropRepeatedFullBooks(flatten(ordered), bookHashes));
    const tokens = ports.hasPendingRefreshes() ? ports.fullBookTokenIds(list) : [];
    if (list.length === 0) {
      running = false;
      return;
    }
    let position = 0;
    const slice = () => {
      if (disposed) return;
      const began = deps.now();
      if (waitingOrder) {
        waitingOrder = false;
        const pulled = queue.filter((batch) => batch.orderBearing);
        if (pulled.length > 0) {
          queue = queue.filter((batch) => !batch.orderBearing);
          list = [...list.slice(0, position), ...flatten(pulled), ...list.slice(position)];
        }
      }
      while (position < list.length && deps.now() - began < SLICE_MS) {
        const message = list[position];
        position += 1;
        try {
          const current = deps.updateMarkets() ?? update;
          const result = current(deps.getMap(), [message]);
          deps.setMap(result.updated);
          if (result.actions.length > 0) deps.pushActions(result.actions);
        } catch (error) {
          logError('Error updating markets in undocked window:', error);
        }
        if (isOrderBearing(message)) {
          orderSinceCommit = true;
          if (!isOrderBearing(list[position])) commit();
        }
      }
      if (position < list.length) {
        if (deps.now() - lastCommit >= COMMIT_EVERY_MS) commit();
        deps.setTimer(slice, 0);
        return;
      }
      landed.push(...tokens);
      commit();
      running = false;
      if (queue.length > 0) schedule();
    };
    slice();
  }

  /** Releases the market in place, drops it from the map and from the queue. */
  function removeMarket(marketId: string): void {
    const id = textOf(marketId);
    const map = deps.getMap();
    const record = fieldsOf(map[id]);
    if (record) {
      for (const runnerValue of Array.isArray(record.runners) ? record.runners : []) {
        const runner = fieldsOf(runnerValue);
        if (!runner) continue;
        for (const key of [runner.id, runner.selectionId, runner.tokenId, runner.asset_id])
          if (key !== null && key !== undefined) bookHashes.delete(textOf(key));
      }
      if (!Object.isFrozen(record)) {
        for (const runnerValue of Array.isArray(record.runners) ? record.runners : []) {
          const runner = fieldsOf(runnerValue) as Fields | null;
          if (runner && !Object.isFrozen(runner)) {
            runner.grid = null;
            runner.metadata = null;
            runner.activeOrders = null;
          }
        }
        record.runners = null;
        record.event = null;
        record.marketBalance = null;
        record.marketDefinition = null;
      }
    }
    if (Object.hasOwn(map, id)) {
      const next = { ...map };
      delete next[id];
      deps.setMap(next);
    }
    queue = queue.filter((batch) => !batchNames(batch.messages, id));
    deps.onRemoved?.(id);
  }

  return {
    addStreamUpdate,
    queueMarketUpdates,
    queueBooks,
    removeMarket,
    flush,
    /** Token id → hash of the last full book let through; the staleness marks forget tokens here. */
    bookHashes,
    /** The tokens whose books landed since the last notification; emptied by the caller. */
    takeLanded(): string[] {
      const out = landed;
      landed = [];
      return out;
    },
    noteLanded(tokens: readonly string[]) {
      landed.push(...tokens);
    },
    queued: () => queue.length,
    dispose(): void {
      disposed = true;
      if (timer !== null) deps.clearTimer(timer);
      timer = null;
    },
  };
}

export type Intake = ReturnType<typeof createIntake>;
