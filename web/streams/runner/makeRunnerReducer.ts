// One runner's record: its ladder at raw prices and folded for display, the
// summary the ladder draws, best bids on the order grid, the last traded
// price with its history, and the user's bets. Every call returns new
// records; what did not change is shared with the record before.

import {
  applyLevels,
  applyVirtualLevels,
  carriesLevels,
  emptyState,
  ladderFromLevels,
  NO_VIRTUAL_BETS,
  sideExtremesOf,
  withVirtualLevels,
  type LadderCell,
  type LadderState,
  type VirtualBets,
} from './ladderState';
import { foldState, foldVirtualBets } from './folding';
import { withQueueEstimates } from './queueEstimate';
import { applyStatusPatches } from './runnerBets';
import { createSeenFills } from '../../bets/fill-keys';
import type { BetRecord } from '../../bets/bet-record';
import { placedMillis } from '../../bets/bet-list';
import { betsOfChange } from './runnerBets';
import { findLastTradedPrice, lastTradedOf, type ChangeKind } from './lastTraded';
import { displayPriceOf, orderGridPriceOf, runnerTicksOf, type RunnerTicks } from './runnerTicks';
import { calculateHelpers, probabilityOrientation, type LadderSummary } from './summary';
import {
  fieldsOf,
  finite,
  hasBothTokens,
  listOf,
  textOf,
  toDisplayCurrency,
  type CurrencySettings,
  type Fields,
  type RunnerTicksModel,
} from './shared';

/** The levels, prices, volume and bets a stream change carries. */
const STREAM_CONTENT = [
  'bdatl',
  'bdatb',
  'atb',
  'atl',
  'trd',
  'ltp',
  'tv',
  'uo',
  'mb',
  'ml',
  'spn',
  'spf',
  'spl',
  'spb',
];

/** Keys of a change that describe what changed, never kept on the record. */
export const TRANSIENT_KEYS: ReadonlySet<string> = new Set([
  ...STREAM_CONTENT,
  'img',
  'fullImage',
  'ex',
  'orders',
  'rc',
  'orc',
  '_internal_bets',
  '_action',
]);

const STREAM_KEYS = [...STREAM_CONTENT, 'fullImage', 'img', 'id'];
const DATA_KEYS = ['ex', 'orders', 'lastPriceTraded', 'totalMatched', 'selectionId'];

const isStreamKind = (change: Fields) =>
  change._pending_bets === undefined && STREAM_KEYS.some((key) => change[key] !== undefined);
const isDataKind = (change: Fields) => DATA_KEYS.some((key) => change[key] !== undefined);

export interface ActiveOrders {
  all: readonly unknown[];
  matched: readonly unknown[];
  unmatched: readonly unknown[];
  pending: readonly unknown[];
}

export const NO_ORDERS: ActiveOrders = Object.freeze({ all: [], matched: [], unmatched: [], pending: [] });

export interface RunnerAction {
  scope: 'runner';
  type: string;
  fromValue: unknown;
  toValue: unknown;
  selectionId: string;
  marketId?: unknown;
  [field: string]: unknown;
}

export type RunnerRecord = Fields & {
  id: string;
  selectionId: string;
  rawState: LadderState;
  state: LadderState;
  fullState: LadderState;
  rawFullState: LadderState;
  rawVirtualBets: VirtualBets;
  virtualBets: VirtualBets;
  activeOrders: ActiveOrders;
};

export interface BetStep {
  /** Merges the change's bets into the runner's bets; returns the new active orders. */
  (input: {
    runner: Fields;
    change: Fields;
    market: Fields | null;
    atCreate: boolean;
    /** A display price put on the runner's order grid. */
    gridPrice: (price: number) => number | undefined;
  }): ActiveOrders;
}

/** The user's position on the runner (kept by the own-fill overlay); the identity until it is given. */
export type PositionStep = (input: {
  record: RunnerRecord;
  previous: Fields | null;
  change: Fields;
  market: Fields | null;
}) => RunnerRecord;

/** The fills already announced, for the whole page: a fill raises its action once. */
const pageSeenFills = createSeenFills();

export interface RunnerReducerOptions {
  ticks: RunnerTicksModel;
  seenFills?: ReturnType<typeof createSeenFills>;
  bets?: BetStep;
  position?: PositionStep;
  logError?: (message: string, error: unknown) => void;
}

const sameCell = (a: LadderCell | undefined, b: LadderCell | undefined) =>
  a === b ||
  (!!a && !!b && a.lay === b.lay && a.back === b.back && a.traded === b.traded && a.ownTraded === b.ownTraded);

/** The previous display state when the new one holds the same amounts; else the new one, sharing equal cells. */
function keepEqual(previous: LadderState | undefined, next: LadderState): LadderState {
  if (!previous || previous === next) return next;
  const keys = Object.keys(next);
  let changed = keys.length !== Object.keys(previous).length;
  let shared: Record<string, LadderCell> | null = null;
  for (const key of keys) {
    const before = previous[key];
    const after = next[key];
    if (sameCell(before, after)) {
      if (before !== after) {
        shared ??= { ...next };
        shared[key] = before as LadderCell;
      }
    } else changed = true;
  }
  if (!changed) return previous;
  return shared ?? next;
}

const summaries = new WeakMap<LadderState, LadderSummary>();
const orientedSummaries = new WeakMap<LadderSummary, LadderSummary>();

export function makeRunnerReducer({
  ticks,
  bets,
  position,
  seenFills = pageSeenFills,
  logError = console.error,
}: RunnerReducerOptions) {
  function createRunnerState({
    marketData,
    runnerData,
    currentState,
  }: {
    marketData?: unknown;
    runnerData?: unknown;
    currentState?: LadderState | null;
  }): LadderState {
    const rt = runnerTicksOf(ticks, marketData, runnerData, currentState);
    const prices = ticks.getLadderTicks({
      tickSize: rt.gridTick,
      state: currentState ?? {},
      view: 'fullRange',
    }) as readonly (number | string)[];
    return emptyState(prices);
  }

  function summaryOf(state: LadderState): LadderSummary {
    let summary = summaries.get(state);
    if (!summary) {
      summary = calculateHelpers(state, ticks.default as readonly number[]);
      summaries.set(state, summary);
    }
    return summary;
  }

  interface Display {
    state: LadderState;
    virtualBets: VirtualBets;
    fullState: LadderState;
  }

  function displayOf(
    rt: RunnerTicks,
    raw: { state: LadderState; virtual: VirtualBets; full: LadderState },
    previous: Fields | null,
  ): Display {
    const state = keepEqual(previous?.state as LadderState | undefined, foldState(ticks, rt, raw.state));
    const virtualBets = foldVirtualBets(ticks, rt, raw.virtual);
    const fullState =
      raw.full === raw.state
        ? state
        : keepEqual(previous?.fullState as LadderState | undefined, foldState(ticks, rt, raw.full));
    return { state, virtualBets, fullState };
  }

  function orientedSummaryOf(state: LadderState): LadderSummary {
    const summary = summaryOf(state);
    let oriented = orientedSummaries.get(summary);
    if (!oriented) {
      oriented = probabilityOrientation(summary);
      orientedSummaries.set(summary, oriented);
    }
    return oriented;
  }

  /** The fields derived from the raw ladder and the last price, written into `out`. */
  function derived(
    out: Fields,
    rt: RunnerTicks,
    runner: Fields,
    display: Display,
    raw: { state: LadderState; full: LadderState },
    last: { rawPrice: number | undefined; history: readonly number[] },
  ): Fields {
    const summary = hasBothTokens(runner) ? orientedSummaryOf(display.fullState) : summaryOf(display.fullState);
    const shown = (price: number | undefined) => (price === undefined ? undefined : displayPriceOf(ticks, rt, price));
    const onGrid = (price: number | undefined) =>
      price === undefined ? undefined : orderGridPriceOf(ticks, rt, price);
    const rawBestBackBid = finite(runner.rawBestBackBid);
    const rawBestLayBid = finite(runner.rawBestLayBid);
    // Written field by field into the record: a spread of a summary and then of the whole record costs more.
    for (const key in summary) out[key] = summary[key as keyof LadderSummary];
    out.rawBestBackBid = rawBestBackBid;
    out.rawBestLayBid = rawBestLayBid;
    out.bestBackBid = onGrid(rawBestBackBid);
    out.bestLayBid = onGrid(rawBestLayBid);
    out.rawLastPriceTraded = last.rawPrice;
    out.lastPriceTraded = shown(last.rawPrice);
    out.rawLastTradedHistory = last.history;
    out.lastTradedHistory = last.history.map(shown).filter((price) => price !== undefined);
    if (hasBothTokens(runner) && rt.orderGrid === 0.001) {
      // The raw state's extremes first: the full state is made from it, so its own follow from a few cells.
      if (raw.full !== raw.state) sideExtremesOf(raw.state);
      const { back, lay } = sideExtremesOf(raw.full);
      const grid = (price: number | undefined) =>
        price === undefined ? null : (ticks.bucketOrderGridPrice(price, 0.001) ?? null);
      out.orderGridBest = { back: grid(back), lay: grid(lay) };
    } else if (runner.orderGridBest !== undefined) out.orderGridBest = null;
    return out;
  }

  function stripTransient(change: Fields): Fields {
    const kept: Fields = {};
    for (const [key, value] of Object.entries(change)) if (!TRANSIENT_KEYS.has(key)) kept[key] = value;
    return kept;
  }

  function record(
    base: Fields,
    id: string,
    market: Fields | null,
    rt: RunnerTicks,
    raw: { state: LadderState; virtual: VirtualBets; full: LadderState },
    display: Display,
    last: { rawPrice: number | undefined; volume: unknown; history: readonly number[] },
    activeOrders: ActiveOrders,
  ): RunnerRecord {
    const out = derived({ ...base }, rt, base, display, raw, last);
    out.id = id;
    out.selectionId = id;
    out.marketId = market?.id ?? market?.marketId ?? base.marketId;
    out.rawState = raw.state;
    out.rawVirtualBets = raw.virtual;
    out.rawFullState = raw.full;
    out.state = display.state;
    out.virtualBets = display.virtualBets;
    out.fullState = display.fullState;
    out.totalMatched = last.volume;
    out.tickSize = rt.tickSize;
    out.activeOrders = activeOrders;
    return out as RunnerRecord;
  }

  /** The runner with the change's lasting fields laid over it; routed best bids become the raw ones. */
  function overlay(runner: Fields, change: Fields): Fields {
    const next: Fields = { ...runner, ...stripTransient(change) };
    if (change.bestBackBid !== undefined) next.rawBestBackBid = finite(change.bestBackBid);
    if (change.bestLayBid !== undefined) next.rawBestLayBid = finite(change.bestLayBid);
    return next;
  }

  /** The unmatched bets with their queue estimates; the same orders when none moved. */
  function estimated(orders: ActiveOrders, before: LadderState | undefined, after: LadderState): ActiveOrders {
    const unmatched = withQueueEstimates(orders.unmatched, before, after);
    if (unmatched === orders.unmatched) return orders;
    const moved = new Map<unknown, unknown>();
    orders.unmatched.forEach((bet, index) => {
      if (unmatched[index] !== bet) moved.set(bet, unmatched[index]);
    });
    return { ...orders, unmatched, all: orders.all.map((bet) => moved.get(bet) ?? bet) };
  }

  /** The order with a matched size placed first, not counting fill records. */
  function firstMatchedOf(list: readonly unknown[]): unknown {
    let first: Fields | undefined;
    let firstAt = Infinity;
    for (const entry of list) {
      const bet = fieldsOf(entry);
      if (!bet || bet._fullMatched === true || !((finite(bet.sizeMatched) ?? 0) > 0)) continue;
      const at = placedMillis(bet.placedDate ?? bet._placedDate);
      const when = Number.isFinite(at) ? at : Infinity;
      if (!first || when < firstAt) {
        first = bet;
        firstAt = when;
      }
    }
    return first;
  }

  const matchedTotal = (orders: ActiveOrders): number =>
    orders.matched.reduce((sum: number, bet) => sum + (finite(fieldsOf(bet)?.sizeMatched) ?? 0), 0);

  function takeFills(runner: RunnerRecord) {
    const { matched, unmatched } = runner.activeOrders;
    return seenFills.take(matched as BetRecord[], {
      selectionId: runner.id,
      orders: unmatched as BetRecord[],
      allFills: matched as BetRecord[],
    });
  }

  function ordersOf(runner: Fields | null): ActiveOrders {
    const orders = fieldsOf(runner?.activeOrders);
    return orders ? (orders as unknown as ActiveOrders) : NO_ORDERS;
  }

  function create(runnerData: unknown, marketData: unknown, settings: CurrencySettings = {}) {
    const data = fieldsOf(runnerData);
    const id = textOf(data?.selectionId ?? data?.id).trim();
    if (!data || id === '') return null;
    const market = fieldsOf(marketData);
    const convert = (amount: number) => toDisplayCurrency(amount, settings);
    const stream = isStreamKind(data);
    const base = createRunnerState({ marketData: market, runnerData: data });
    const rawState = stream && carriesLevels(data) ? ladderFromLevels(base, data, null, convert) : base;
    const virtual = stream ? applyVirtualLevels(NO_VIRTUAL_BETS, data, convert) : NO_VIRTUAL_BETS;
    const raw = { state: rawState, virtual, full: withVirtualLevels(rawState, virtual) };
    const rt = runnerTicksOf(ticks, market, data, rawState);
    const display = displayOf(rt, raw, null);
    const last = lastTradedOf('create', data, null);
    const kept = stripTransient(data);
    kept.rawBestBackBid = finite(data.rawBestBackBid ?? data.bestBackBid);
    kept.rawBestLayBid = finite(data.rawBestLayBid ?? data.bestLayBid);
    const gridPrice = (price: number) => orderGridPriceOf(ticks, rt, price);
    const withBets = stream && ['mb', 'ml', 'uo', 'fullImage'].some((key) => data[key] !== undefined);
    const given =
      bets && withBets
        ? bets({ runner: kept, change: { ...data, fullImage: true }, market, atCreate: true, gridPrice })
        : ordersOf(data);
    const activeOrders = stream ? estimated(given, undefined, display.fullState) : given;
    if (!stream && isDataKind(data) && Array.isArray(data.orders)) {
      const first = firstMatchedOf(data.orders);
      if (first !== undefined) kept._firstMatchedBet = first;
    }
    let updated = record(kept, id, market, rt, raw, display, last, activeOrders);
    updated._matchedSoundTotal = matchedTotal(activeOrders);
    // Fills present at creation are known already: they never raise an action.
    takeFills(updated);
    if (position) updated = position({ record: updated, previous: null, change: data, market });
    return { updated, actions: [] as RunnerAction[] };
  }

  function runChecker(
    checker: unknown,
    next: RunnerRecord,
    previous: Fields,
    market: Fields | null,
    settings: unknown,
    logged: Set<unknown>,
  ): RunnerAction | null {
    if (typeof checker !== 'function') return null;
    try {
      const found = fieldsOf((checker as (...args: unknown[]) => unknown)(next, previous, market, settings));
      if (!found) return null;
      const property = textOf(found.property);
      const valueText = (value: unknown) =>
        value === undefined || value === null || value === '' ? 'null' : String(value);
      return {
        ...found,
        scope: 'runner',
        type: textOf(found.type),
        fromValue: valueText(previous[property]),
        toValue: valueText(next[property]),
        marketId: market?.id,
        selectionId: next.id,
      };
    } catch (error) {
      if (!logged.has(checker)) {
        logged.add(checker);
        logError('runner checker failed:', error);
      }
      return null;
    }
  }

  const failedCheckers = new Set<unknown>();

  function update(
    runnerValue: unknown,
    changeValue: unknown,
    marketData: unknown,
    settings: CurrencySettings = {},
    runnerCheckers: readonly unknown[] = [],
  ) {
    const runner = (fieldsOf(runnerValue) ?? {}) as Fields;
    const change = fieldsOf(changeValue) ?? {};
    const market = fieldsOf(marketData);
    const id = textOf(runner.selectionId ?? runner.id ?? change.selectionId ?? change.id).trim();
    const convert = (amount: number) => toDisplayCurrency(amount, settings);
    const stream = isStreamKind(change);
    const plain = change.status !== undefined || change.runnerName !== undefined;

    let working: Fields = runner;
    const changeTick = finite(change.tickSize);
    if (changeTick !== undefined && ticks.isProbabilityTickSize(changeTick) && changeTick !== runner.tickSize)
      working = { ...runner, tickSize: ticks.normalizeProbabilityTickSize(changeTick) };

    let rawState =
      (runner.rawState as LadderState | undefined) ?? createRunnerState({ marketData: market, runnerData: runner });
    let virtual = (runner.rawVirtualBets as VirtualBets | undefined) ?? NO_VIRTUAL_BETS;
    let kind: ChangeKind = 'data';
    let activeOrders = ordersOf(runner);

    if (stream) {
      kind = 'stream';
      if (bets && ['mb', 'ml', 'uo', 'fullImage'].some((key) => change[key] !== undefined)) {
        const before = runnerTicksOf(ticks, market, working, rawState);
        activeOrders = bets({
          runner: working,
          change,
          market,
          atCreate: false,
          gridPrice: (price) => orderGridPriceOf(ticks, before, price),
        });
        if (working._firstMatchedBet === undefined) {
          // Fill records never count here, so the clock that dates them does not matter.
          const first = firstMatchedOf(betsOfChange(change, working, () => 0));
          if (first !== undefined) working = { ...working, _firstMatchedBet: first };
        }
      }
      activeOrders = applyStatusPatches(activeOrders, change);
      if (market?.img !== undefined && carriesLevels(change)) {
        const base = createRunnerState({ marketData: market, runnerData: { ...working, ...change } });
        rawState = ladderFromLevels(base, change, rawState, convert);
      } else if (carriesLevels(change)) rawState = applyLevels(rawState, change, convert);
      virtual = applyVirtualLevels(virtual, change, convert);
      // Only a change of the runner's own fields brings its other plain fields along.
      if (plain) working = overlay(runner, change);
    } else {
      working = overlay(runner, change);
      if (runner._firstMatchedBet === undefined && Array.isArray(change.orders)) {
        const first = firstMatchedOf(change.orders);
        if (first !== undefined) working._firstMatchedBet = first;
      }
    }

    const raw = {
      state: rawState,
      virtual,
      full:
        rawState === runner.rawState && virtual === runner.rawVirtualBets
          ? (runner.rawFullState as LadderState)
          : withVirtualLevels(rawState, virtual),
    };
    const rt = runnerTicksOf(ticks, market, working, rawState, {
      atb: change.atb,
      atl: change.atl,
      trd: change.trd,
      ltp: change.ltp ?? working.ltp,
    });
    const display = displayOf(rt, raw, runner);
    if (stream && (carriesLevels(change) || activeOrders !== ordersOf(runner)))
      activeOrders = estimated(
        activeOrders,
        (runner.fullState ?? runner.state) as LadderState | undefined,
        display.fullState,
      );
    const last = lastTradedOf(kind, change, runner);
    const made = record(working, id, market, rt, raw, display, last, activeOrders);
    let updated = position ? position({ record: made, previous: runner, change, market }) : made;
    if (market?.status === 'CLOSED' && updated.activeOrders.pending.length > 0)
      updated = { ...updated, activeOrders: { ...updated.activeOrders, pending: [] } };

    const actions: RunnerAction[] = [];
    const total = matchedTotal(updated.activeOrders);
    // The record made here is this call's own to finish; one a hook handed back is copied.
    if (updated === made) updated._matchedSoundTotal = total;
    else updated = { ...updated, _matchedSoundTotal: total };
    const { verdict } = takeFills(updated);
    if (verdict !== null && runner._matchedSoundTotal !== undefined) {
      actions.push({
        scope: 'runner',
        type: verdict === 'partial' ? 'bet_partially_matched' : 'bet_matched',
        fromValue: runner._matchedSoundTotal,
        toValue: total,
        marketId: market?.id,
        selectionId: id,
      });
    }
    if (runner.status !== undefined && updated.status !== undefined && runner.status !== updated.status) {
      actions.push({
        scope: 'runner',
        type: 'runner_status_change',
        fromValue: runner.status,
        toValue: updated.status,
        marketId: market?.id,
        selectionId: id,
      });
    }
    for (const checker of listOf(runnerCheckers)) {
      const action = runChecker(checker, updated, runner, market, settings, failedCheckers);
      if (action) actions.push(action);
    }
    return { original: runnerValue, updated, actions };
  }

  function reprojectDisplay(runnerValue: unknown, { marketData }: { marketData?: unknown } = {}) {
    const runner = fieldsOf(runnerValue);
    if (!runner) return runnerValue;
    const rawState = runner.rawState as LadderState | undefined;
    if (!rawState) return runner;
    const rt = runnerTicksOf(ticks, marketData, runner, rawState);
    if (!rt.probability || !(ticks.resolveDisplayTickSize(rt.gridTick, { centsFold: false }) < 0.01)) return runner;
    const raw = {
      state: rawState,
      virtual: (runner.rawVirtualBets as VirtualBets | undefined) ?? NO_VIRTUAL_BETS,
      full: (runner.rawFullState as LadderState | undefined) ?? rawState,
    };
    const display = displayOf(rt, raw, runner);
    const history = listOf(runner.rawLastTradedHistory) as number[];
    const fresh = derived({}, rt, runner, display, raw, { rawPrice: finite(runner.rawLastPriceTraded), history });
    delete fresh.orderGridBest;
    const next = { ...runner, ...fresh, ...display };
    const same =
      display.state === runner.state &&
      display.fullState === runner.fullState &&
      fresh.lastPriceTraded === runner.lastPriceTraded;
    return same ? runner : next;
  }

  return Object.freeze({
    create,
    update,
    createRunnerState,
    calculateHelpers: (state: LadderState) => calculateHelpers(state, ticks.default as readonly number[]),
    findLastTradedPrice: (runner: unknown, reverse = false) => findLastTradedPrice(ticks, fieldsOf(runner), reverse),
    reprojectDisplay,
  });
}

export type RunnerReducer = ReturnType<typeof makeRunnerReducer>;
