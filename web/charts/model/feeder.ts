// The chart feed of a window that holds market streams: every open charts
// window that asked for it gets, four times a second, one tick per runner of
// its market from this window's market store, and the runner list once a
// second. Charts windows hold no stream of their own.

import { fieldsOf, payloadObject, textOf, type Fields } from '../../streams/catalogue/read';
import {
  CHART_ROSTER_EVENT,
  CHART_TICKS_EVENT,
  readSubscription,
  type ChartRoster,
  type ChartTick,
} from './chart-events';
import { finiteOr, isProbability, validWom } from './samples';

export const FEED_INTERVAL_MS = 250;
export const CLOSING_QUARANTINE_MS = 2_500;
export const SWEEP_EVERY_CYCLES = 20;
export const ROSTER_EVERY_CYCLES = 4;

export interface FeederDeps {
  /** This window's label, sent along so a charts window can tell two feeders apart. */
  label: string;
  chartsLabel: (marketId: string, selectionId: string) => string;
  /** The market store's current map of markets; may throw. */
  snapshot: () => Readonly<Record<string, unknown>> | null | undefined;
  /** A runner's traded total so far. */
  tradedTotal: (runner: unknown) => number;
  emitToWindowIfOpen: (label: string, event: string, payload: unknown) => Promise<unknown>;
  listWindows: () => Promise<string[]>;
  now: () => number;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

interface Accumulator {
  lastTraded: number | undefined;
  cumVol: number;
}

interface Subscription {
  marketId: string;
  windowSelectionId: string;
  label: string;
  runners: Map<string, Accumulator>;
}

const keyOf = (marketId: string, selectionId: string) => `${marketId}::${selectionId}`;
const runnerIdOf = (runner: Fields) => textOf(runner.selectionId) || textOf(runner.id);

/** The last traded price as traded; the model also keeps it bucketed to the display tick. */
export function lastTradedOf(runner: Fields | null | undefined): number | null {
  const raw = runner?.rawLastPriceTraded;
  if (isProbability(raw)) return raw;
  const shown = runner?.lastPriceTraded;
  return isProbability(shown) ? shown : null;
}

function marketIn(snapshot: Readonly<Record<string, unknown>>, marketId: string): Fields | null {
  const direct = fieldsOf(snapshot[marketId]);
  if (direct) return direct;
  for (const value of Object.values(snapshot)) {
    const market = fieldsOf(value);
    if (market && textOf(market.marketId) === marketId) return market;
  }
  return null;
}

export function createChartFeeder(deps: FeederDeps) {
  const subscriptions = new Map<string, Subscription>();
  const closing = new Map<string, number>();
  let timer: unknown = null;
  let cycles = 0;

  const quiet = (send: () => Promise<unknown>) => {
    try {
      void send().catch(() => {});
    } catch {
      /* a refused send loses one message */
    }
  };

  function start() {
    if (timer === null && subscriptions.size > 0) timer = deps.setInterval(cycle, FEED_INTERVAL_MS);
  }

  function stopWhenIdle() {
    if (timer !== null && subscriptions.size === 0) {
      deps.clearInterval(timer);
      timer = null;
    }
  }

  function tickOf(runner: Fields, acc: Accumulator, t: number): ChartTick | null {
    const price = lastTradedOf(runner);
    if (price === null) return null;
    const total = deps.tradedTotal(runner);
    if (typeof total === 'number' && Number.isFinite(total)) {
      if (acc.lastTraded !== undefined && total > acc.lastTraded) acc.cumVol += total - acc.lastTraded;
      acc.lastTraded = total;
    }
    const tick: ChartTick = { selectionId: runnerIdOf(runner), t, price, total: acc.cumVol };
    const best = fieldsOf(runner.best);
    const bb = finiteOr(best?.back);
    const bl = finiteOr(best?.lay);
    if (bb !== undefined && bb > 0) tick.bb = bb;
    if (bl !== undefined && bl > 0) tick.bl = bl;
    const sum = fieldsOf(runner.sum);
    // Crossed on purpose: back money shows as lay-side size and the other way round.
    const ab = finiteOr(sum?.lay);
    const al = finiteOr(sum?.back);
    if (ab !== undefined) tick.ab = ab;
    if (al !== undefined) tick.al = al;
    const wom = validWom(fieldsOf(runner.wom)?.back);
    if (wom !== undefined) tick.womBack = wom;
    return tick;
  }

  function feed(sub: Subscription, market: Fields, t: number, roster: boolean) {
    if (!Array.isArray(market.runners)) return;
    const runners = (market.runners as unknown[]).map(fieldsOf).filter((r): r is Fields => r !== null);
    const ticks: ChartTick[] = [];
    for (const runner of runners) {
      const id = runnerIdOf(runner);
      if (id === '') continue;
      let acc = sub.runners.get(id);
      if (!acc) {
        acc = { lastTraded: undefined, cumVol: 0 };
        sub.runners.set(id, acc);
      }
      const tick = tickOf(runner, acc, t);
      if (tick) ticks.push(tick);
    }
    if (ticks.length > 0) {
      const payload = { marketId: sub.marketId, feeder: deps.label, ticks };
      quiet(() => deps.emitToWindowIfOpen(sub.label, CHART_TICKS_EVENT, payload));
    }
    if (roster) {
      const list: ChartRoster = {
        marketId: sub.marketId,
        runners: runners
          .filter((r) => textOf(r.selectionId) !== '')
          .map((r) => ({
            selectionId: textOf(r.selectionId),
            runnerName: textOf(r.runnerName) || textOf(r.name),
            price: lastTradedOf(r),
          })),
      };
      quiet(() => deps.emitToWindowIfOpen(sub.label, CHART_ROSTER_EVENT, list));
    }
  }

  function sweep() {
    quiet(() =>
      deps.listWindows().then((labels) => {
        const open = new Set(labels);
        for (const [key, sub] of subscriptions) if (!open.has(sub.label)) subscriptions.delete(key);
        stopWhenIdle();
      }),
    );
  }

  function cycle() {
    if (subscriptions.size === 0) {
      stopWhenIdle();
      return;
    }
    // A failing store read or send costs this cycle only; the interval runs on.
    try {
      const snapshot = deps.snapshot();
      if (!snapshot) return;
      cycles += 1;
      if (cycles % SWEEP_EVERY_CYCLES === 0) sweep();
      const roster = cycles % ROSTER_EVERY_CYCLES === 0;
      const t = deps.now();
      for (const sub of [...subscriptions.values()]) {
        const market = marketIn(snapshot, sub.marketId);
        if (market) feed(sub, market, t, roster);
      }
    } catch {
      /* skipped */
    }
  }

  function subscribe(payload: unknown): void {
    const request = readSubscription(payload);
    if (!request) return;
    const label = deps.chartsLabel(request.marketId, request.windowSelectionId);
    const closedAt = closing.get(label);
    if (closedAt !== undefined) {
      if (deps.now() - closedAt < CLOSING_QUARANTINE_MS) return;
      closing.delete(label);
    }
    const key = keyOf(request.marketId, request.windowSelectionId);
    if (!subscriptions.has(key)) subscriptions.set(key, { ...request, label, runners: new Map() });
    start();
  }

  function unsubscribe(payload: unknown): void {
    const request = readSubscription(payload);
    if (!request) return;
    subscriptions.delete(keyOf(request.marketId, request.windowSelectionId));
    stopWhenIdle();
  }

  function windowClosing(payload: unknown): void {
    const label = textOf(payloadObject(payload)?.label);
    if (label === '') return;
    closing.set(label, deps.now());
    for (const [key, sub] of subscriptions) if (sub.label === label) subscriptions.delete(key);
    stopWhenIdle();
  }

  function dispose(): void {
    subscriptions.clear();
    stopWhenIdle();
  }

  return {
    subscribe,
    unsubscribe,
    windowClosing,
    dispose,
    /** The charts labels being fed (for tests and diagnostics). */
    fedLabels: () => [...subscriptions.values()].map((s) => s.label),
  };
}

export type ChartFeeder = ReturnType<typeof createChartFeeder>;
