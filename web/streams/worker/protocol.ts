// The messages between the main window and its market reducer worker, and the
// worker's reduction of one request. The worker keeps no market between
// requests: every request carries the whole map.

import { fieldsOf, textOf } from '../catalogue/read';
import type { MarketReducer } from '../market';

export const REMOVE_MARKET = 'REMOVE_MARKET';
export const MARKET_REMOVED = 'MARKET_REMOVED';
export const TAKER_FEE_LIMIT = 2000;
export const MAX_TAKER_FEE = 0.25;

export interface ReductionRequest {
  currentActiveMarkets: Record<string, unknown>;
  incomingBatchData: unknown[];
  settings: Record<string, unknown>;
  takerFees: Record<string, number>;
}

export interface RemovalNotice {
  type: typeof REMOVE_MARKET;
  marketId: string;
}

export type MarketReducerRequest = ReductionRequest | RemovalNotice;

export interface ReductionReply {
  updated: Record<string, unknown>;
  actions: unknown[];
}

export interface RemovalReply {
  type: typeof MARKET_REMOVED;
  marketId: string;
}

export type MarketReducerReply = ReductionReply | RemovalReply;

/** Lower-case condition id → taker fee rate, newest last, at most 2,000. */
export function createTakerFeeRegistry(limit = TAKER_FEE_LIMIT) {
  const rates = new Map<string, number>();
  return {
    merge(fees: unknown): boolean {
      let changed = false;
      for (const [id, rate] of Object.entries(fieldsOf(fees) ?? {})) {
        if (typeof rate !== 'number' || !Number.isFinite(rate) || rate < 0 || rate > MAX_TAKER_FEE) continue;
        const key = id.toLowerCase();
        if (rates.get(key) === rate) continue;
        rates.delete(key);
        rates.set(key, rate);
        changed = true;
      }
      while (rates.size > limit) {
        const oldest = rates.keys().next();
        if (oldest.done) break;
        rates.delete(oldest.value);
      }
      return changed;
    },
    rateOf: (id: unknown): number | undefined => rates.get(textOf(id).trim().toLowerCase()),
    size: () => rates.size,
  };
}

export type TakerFeeRegistry = ReturnType<typeof createTakerFeeRegistry>;

/** The messages of the request's entries, by market key in order of first appearance. */
export function groupByMarket(entries: readonly unknown[]): Map<string, unknown[]> {
  const groups = new Map<string, unknown[]>();
  const add = (message: unknown) => {
    if (message === undefined || message === null) return;
    const fields = fieldsOf(message);
    const key = textOf(fields?.marketId ?? fields?.id);
    if (key === '' || key === 'undefined') return;
    const list = groups.get(key);
    if (list) list.push(message);
    else groups.set(key, [message]);
  };
  const addAll = (value: unknown) => (Array.isArray(value) ? value.forEach(add) : add(value));
  for (const entry of entries) {
    if (typeof entry === 'string') {
      let parsed: unknown;
      try {
        parsed = JSON.parse(entry);
      } catch {
        continue;
      }
      const fields = fieldsOf(parsed);
      if (!fields) continue;
      if (fields.op === 'mcm' && fields.mc !== undefined) addAll(fields.mc);
      else if (fields.op === 'ocm' && fields.oc !== undefined) addAll(fields.oc);
      else if (fields._pb !== undefined) addAll(fields._pb);
      else if (fields.marketId !== undefined || fields.id !== undefined) add(fields);
    } else if (Array.isArray(entry)) entry.forEach(add);
    else add(entry);
  }
  return groups;
}

/** One reduction request: every held market's messages applied in order. */
export function reduceRequest(reducer: MarketReducer, request: ReductionRequest): ReductionReply {
  const settings = {
    currencyCode: 'GBP',
    currencyExchangeRates: {},
    ...(fieldsOf(request.settings) ?? {}),
  };
  const markets = fieldsOf(request.currentActiveMarkets) ?? {};
  const updated: Record<string, unknown> = {};
  const actions: unknown[] = [];
  for (const [key, messages] of groupByMarket(
    Array.isArray(request.incomingBatchData) ? request.incomingBatchData : [],
  )) {
    if (!Object.hasOwn(markets, key)) continue;
    let record = markets[key];
    for (const message of messages) {
      const result = reducer.update({ ...(fieldsOf(record) ?? {}) }, message, settings, []);
      if (result.updated) record = result.updated;
      actions.push(...result.actions);
    }
    updated[key] = record;
  }
  return { updated, actions };
}

/** The worker's answer to any request. */
export function handleRequest(reducer: MarketReducer, fees: TakerFeeRegistry, request: unknown): MarketReducerReply {
  const fields = fieldsOf(request) ?? {};
  if (fields.type === REMOVE_MARKET) return { type: MARKET_REMOVED, marketId: textOf(fields.marketId) };
  fees.merge(fields.takerFees);
  return reduceRequest(reducer, fields as unknown as ReductionRequest);
}
