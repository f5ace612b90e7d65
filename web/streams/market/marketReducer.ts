// One market record per active market: built from market data, then brought
// forward one change at a time (newer market data, a change message of the
// market channel, an order snapshot). Runners go to the runner reducer;
// records are never changed in place, every update returns new objects.

import { pnl as pagePnl, type Pnl } from '../../bets/pnl';
import { createMarketInventories } from '../../bets/market-inventories';
import { createRunnerInventory, type RunnerInventoryCalculator } from '../../bets/runner-inventory';
import { fieldsOf, parseList, uniqueTexts, type Fields } from '../catalogue/read';
import { routeRunnerChanges } from '../marketChannel/route';
import type { TokenUpdate } from '../marketChannel/types';
import { finite, idText } from '../marketChannel/values';
import type { RunnerAction, RunnerReducer } from '../runner';
import { toDisplayCurrency, type CurrencySettings } from '../runner/shared';
import { createFeeRateCache, type FeeRateCache } from './feeRateCache';
import { createMarketBalance, type BalanceDeps } from './marketBalance';
import { normaliseMarketData } from './normalise';

export type MarketRecord = Fields & {
  id: string;
  marketId: string;
  runners: Fields[];
  marketBalance: ReturnType<ReturnType<typeof createMarketBalance>['calculateMarketBalance']>;
};

export interface MarketAction {
  scope: 'market';
  type: 'market_became_suspended' | 'market_became_open' | 'market_became_closed' | 'market_became_live';
  marketId: string;
}

export interface MarketSettings extends CurrencySettings {
  betCommission?: number;
  [setting: string]: unknown;
}

export type AttachRunnerInventories = (
  runners: readonly Fields[],
  context: { feeRate: number | undefined; marketData: Fields },
) => Fields[];

export interface MarketReducerDeps extends Omit<BalanceDeps, 'pnl'> {
  runners: RunnerReducer;
  pnl?: Pnl;
  /** Every runner with its inventory; by default computed without a ledger (as in the worker). */
  attachRunnerInventories?: AttachRunnerInventories;
  /** The runner inventory calculation, offered on the reducer as it is. */
  inventory?: RunnerInventoryCalculator;
  feeRates?: FeeRateCache;
  /** Diagnostic trace points; the market model reports nothing else. */
  trace?: (record: { tag: string; error: unknown }) => void;
  registerV2?: (tokenIds: readonly string[], version: string) => void;
}

const TRANSIENT = new Set(['rc', 'orc', 'img', 'fullImage', 'tv', 'marketDefinition', '_pending_bet_instructions']);

const STREAM_DATA_KEYS = [
  'inplay',
  'marketId',
  'conditionId',
  'tokenIds',
  'clobTokenIds',
  'outcomes',
  'outcomePrices',
  'orderPriceMinTickSize',
  'asset_id',
  'bids',
  'asks',
  'market',
];
const TICK_KEYS = ['tickSize', 'orderPriceMinTickSize', 'tick_size', 'minimum_tick_size'];

const STATUS_ACTIONS: Readonly<Record<string, MarketAction['type']>> = {
  SUSPENDED: 'market_became_suspended',
  OPEN: 'market_became_open',
  CLOSED: 'market_became_closed',
  LIVE: 'market_became_live',
};

const given = (value: unknown) => value !== undefined && value !== null;
const isStreamKind = (data: Fields) => given(data.rc) || given(data.orc) || given(data.marketDefinition);
const isDataKind = (data: Fields) => STREAM_DATA_KEYS.some((key) => given(data[key]));
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const runnerKey = (runner: Fields) => idText(runner.selectionId) || idText(runner.id);
const inPlay = (market: Fields) => Boolean(market.inplay ?? market.inPlay);

function withoutTransient(data: Fields): Fields {
  const out: Fields = {};
  for (const [key, value] of Object.entries(data)) if (!TRANSIENT.has(key)) out[key] = value;
  return out;
}

const rateFields = (rate: number) => ({ feeRate: rate, feeRateBps: Math.round(rate * 10_000) });

/** Two order changes of one runner as one: lists of fills add up, the later's other fields win. */
function mergeOrderChanges(earlier: Fields, later: Fields): Fields {
  const out: Fields = { ...earlier, ...later };
  for (const key of ['mb', 'ml', '_ownTrd', '_matchedStatusPatches']) {
    if (Array.isArray(earlier[key]) || Array.isArray(later[key]))
      out[key] = [...listOf(earlier[key]), ...listOf(later[key])];
  }
  const deltas = [
    ...listOf(earlier._userPositionDeltas),
    earlier._userPositionDelta,
    ...listOf(later._userPositionDeltas),
    later._userPositionDelta,
  ].filter((delta, index, all) => fieldsOf(delta) !== null && all.indexOf(delta) === index);
  if (deltas.length > 1) out._userPositionDeltas = deltas;
  return out;
}

/** Changes keyed by runner id in first-seen order; a later change's fields over an earlier one's. */
function mergeById(lists: readonly (readonly unknown[])[], merge = (a: Fields, b: Fields) => ({ ...a, ...b })) {
  const byId = new Map<string, Fields>();
  for (const list of lists) {
    for (const value of list) {
      const change = fieldsOf(value);
      if (!change) continue;
      const id = runnerKey(change);
      if (id === '') continue;
      const before = byId.get(id);
      byId.set(id, before ? merge(before, change) : change);
    }
  }
  return [...byId.values()];
}

export function makeMarketReducer(deps: MarketReducerDeps) {
  const runnerReducer = deps.runners;
  const pnl = deps.pnl ?? pagePnl;
  const feeRates = deps.feeRates ?? createFeeRateCache();
  const balance = createMarketBalance({ ...deps, pnl });
  const calculator = deps.inventory ?? createRunnerInventory({});
  const trace = deps.trace ?? (() => undefined);
  const attach: AttachRunnerInventories =
    deps.attachRunnerInventories ??
    (() => {
      const { applyMarketInventories } = createMarketInventories({ calculator });
      return (runners, { feeRate, marketData }) =>
        applyMarketInventories(runners as never[], { ...marketData, feeRate }) as unknown as Fields[];
    })();
  const normalise = (data: unknown, fallbackStatus: string | undefined) =>
    normaliseMarketData(data, { fallbackStatus, registerV2: deps.registerV2 });

  const idsOf = (market: Fields) => [
    market.marketId,
    market.id,
    market.conditionId,
    ...parseList(market.sourceConditionIds),
  ];

  function storedBalance(runners: Fields[], feeRate: number | undefined, settings: MarketSettings) {
    // Over the runners alone, as stored on the record: it knows no binary mirror and no condition fee.
    // The market windows compute the balance again from the whole record.
    return balance.calculateMarketBalance(
      { runners, feeRate },
      { hedge: true, betCommission: settings.betCommission ?? 0.05 },
    );
  }

  function createOne(data: Fields, raw: Fields, settings: MarketSettings): MarketRecord | null {
    let normal = data;
    const id = idText(normal.marketId) || idText(normal.id);
    if (id === '') return null;
    const definition = fieldsOf(normal.marketDefinition);
    const stream = isStreamKind(normal);
    let sources = (Array.isArray(normal.runners) ? normal.runners : listOf(normal.rc))
      .map(fieldsOf)
      .filter((runner): runner is Fields => runner !== null);
    if (definition) {
      normal = { ...normal, ...withoutTransient(definition) };
      const defined = listOf(definition.runners)
        .map(fieldsOf)
        .filter((runner): runner is Fields => runner !== null);
      if (sources.length === 0 && stream) sources = defined;
      else
        sources = sources.map((source) => {
          const base = defined.find((runner) => runnerKey(runner) === runnerKey(source));
          return base ? { ...base, ...source } : source;
        });
    }
    let runners: Fields[];
    if (stream || isDataKind(normal)) {
      runners = [];
      for (const source of sources) {
        if (runnerKey(source) === '') continue;
        const made = runnerReducer.create(source, { ...raw, ...normal }, settings);
        if (made) runners.push(made.updated);
      }
    } else runners = listOf(normal.runners) as Fields[];

    const givenRate = finite(normal.feeRate);
    const feeRate = givenRate ?? feeRates.lookup(idsOf(normal));
    feeRates.remember([normal.conditionId, ...parseList(normal.sourceConditionIds)], feeRate);
    runners = attach(runners, { feeRate, marketData: normal });
    const record: Fields = {
      ...withoutTransient(normal),
      id: idText(normal.id) || id,
      marketId: idText(normal.marketId) || id,
      runners,
      marketBalance: storedBalance(runners, feeRate, settings),
      _internalShouldLoad: true,
    };
    if (feeRate !== undefined) Object.assign(record, rateFields(feeRate));
    const tv = finite(normal.tv);
    if (tv !== undefined) record.totalMatched = toDisplayCurrency(tv, settings);
    return record as MarketRecord;
  }

  function create(data: unknown, settings: MarketSettings = {}): { updated?: MarketRecord } {
    try {
      const [first, ...rest] = normalise(data, 'OPEN');
      const raw = fieldsOf(Array.isArray(data) ? data[0] : data) ?? {};
      const made = first ? createOne(first, raw, settings) : null;
      if (!made) return {};
      return { updated: rest.length > 0 ? (update(made, rest, settings).updated as MarketRecord) : made };
    } catch (error) {
      trace({ tag: 'market-create-failed', error });
      return {};
    }
  }

  function runnerChangesOf(market: Fields, change: Fields): Fields[] {
    if (isStreamKind(change)) {
      const orders = routeRunnerChanges({
        market,
        updates: listOf(change.orc) as TokenUpdate[],
        kind: 'orc',
      }) as unknown[];
      const books = routeRunnerChanges({
        market,
        updates: listOf(change.rc) as TokenUpdate[],
        kind: 'rc',
      }) as unknown[];
      const defined = listOf(fieldsOf(change.marketDefinition)?.runners);
      return mergeById([mergeById([orders], mergeOrderChanges), books, defined]);
    }
    if (isDataKind(change) || Array.isArray(change.runners)) return mergeById([listOf(change.runners)]);
    return [];
  }

  function marketDataFor(market: Fields, change: Fields): Fields {
    const data: Fields = { ...change };
    if (!TICK_KEYS.some((key) => given(change[key]))) {
      const tick = TICK_KEYS.map((key) => market[key]).find(given);
      if (tick !== undefined) data.tickSize = tick;
    }
    const conditions = uniqueTexts(listOf(market.runners).map((runner) => idText(fieldsOf(runner)?.conditionId)));
    if (conditions.length > 1 && listOf(change.sourceConditionIds).length <= 1) data.sourceConditionIds = conditions;
    return data;
  }

  function updateOne(market: MarketRecord, change: Fields, settings: MarketSettings, checkers: readonly unknown[]) {
    const stream = isStreamKind(change);
    const changes = runnerChangesOf(market, change);
    const marketData = marketDataFor(market, change);
    const runners = [...market.runners];
    const runnerActions: RunnerAction[] = [];
    for (const runnerChange of changes) {
      const id = runnerKey(runnerChange);
      if (id === '') continue;
      const at = runners.findIndex((runner) => runnerKey(runner) === id);
      if (at >= 0) {
        const result = runnerReducer.update(runners[at], runnerChange, marketData, settings, checkers);
        runners[at] = result.updated;
        runnerActions.push(...result.actions);
      } else {
        const made = runnerReducer.create(runnerChange, marketData, settings);
        if (made) runners.push(made.updated);
      }
    }

    let merged: Fields = { ...market, ...change };
    const definition = stream ? fieldsOf(change.marketDefinition) : null;
    if (definition) merged = { ...merged, ...definition };
    merged.sourceConditionIds = uniqueTexts([
      ...parseList(market.sourceConditionIds),
      ...parseList(change.sourceConditionIds),
    ]);

    const actions: (MarketAction | RunnerAction)[] = [];
    const marketId = market.marketId;
    const status = merged.status;
    const action = typeof status === 'string' ? STATUS_ACTIONS[status] : undefined;
    if (action && status !== market.status) actions.push({ scope: 'market', type: action, marketId });
    if (inPlay(merged) && !inPlay(market)) actions.push({ scope: 'market', type: 'market_became_live', marketId });

    const rateOf = [merged.feeRate, market.feeRate, change.feeRate].map(finite).find((rate) => rate !== undefined);
    const feeRate = rateOf ?? feeRates.lookup(idsOf(merged)) ?? feeRates.lookup(idsOf(market));
    feeRates.remember(idsOf(merged), feeRate);
    const withInventories = attach(runners, { feeRate, marketData: merged });

    const record: Fields = {
      ...withoutTransient(merged),
      id: market.id,
      marketId: market.marketId,
      runners: withInventories,
      marketBalance: storedBalance(withInventories, feeRate, settings),
    };
    const known = feeRate ?? feeRates.lookup(idsOf(record));
    if (known !== undefined) Object.assign(record, rateFields(known));
    const tv = finite(change.tv);
    if (tv !== undefined) record.totalMatched = toDisplayCurrency(tv, settings);
    if (given(change.img) || given(change.fullImage)) record._internalShouldLoad = false;
    return { updated: record as MarketRecord, actions: [...actions, ...runnerActions] };
  }

  function update(
    marketValue: unknown,
    changeValue: unknown,
    settings: MarketSettings = {},
    runnerCheckers: readonly unknown[] = [],
  ) {
    const original = marketValue;
    let current = marketValue as MarketRecord;
    const actions: (MarketAction | RunnerAction)[] = [];
    const raws = Array.isArray(changeValue) ? changeValue.flat(Infinity) : [changeValue];
    for (const raw of raws) {
      try {
        const fallback = given(current.status) ? undefined : 'OPEN';
        for (const change of normalise(raw, fallback)) {
          const result = updateOne(current, change, settings, runnerCheckers);
          current = result.updated;
          actions.push(...result.actions);
        }
      } catch (error) {
        // A malformed change never takes the record down: it is skipped.
        trace({ tag: 'market-update-failed', error });
      }
    }
    return { original, updated: current, actions };
  }

  function reprojectDisplay(marketValue: unknown): unknown {
    const market = fieldsOf(marketValue);
    if (!market || !Array.isArray(market.runners)) return marketValue;
    let changed = false;
    const runners = market.runners.map((runner: unknown) => {
      const next = runnerReducer.reprojectDisplay(runner, { marketData: market });
      if (next !== runner) changed = true;
      return next;
    });
    return changed ? { ...market, runners } : marketValue;
  }

  return Object.freeze({
    create,
    update,
    mapMarketOrders: balance.mapMarketOrders,
    calculateMarketBalance: balance.calculateMarketBalance,
    calculateExposureAndTrade: balance.calculateExposureAndTrade,
    calculateTrades: balance.calculateTrades,
    calculateRunnerInventory: calculator.calculateRunnerInventory,
    reprojectDisplay,
  });
}

export type MarketReducer = ReturnType<typeof makeMarketReducer>;
