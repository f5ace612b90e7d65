// One market-channel event to its per-token updates. The user channel's
// "order" and "trade" branches are registered by their own module.

import { fieldsOf, finite, idText, levelOf, listOf, readLevels, type Fields } from './values';
import type { PriceLevel, TokenUpdate } from './types';

export interface MapEventInput {
  eventType: string | null;
  raw: unknown;
  market?: unknown;
}

export type EventBranch = (input: MapEventInput) => TokenUpdate[];

const registeredBranches = new Map<string, EventBranch>();

/** Installs the mapping of a user-channel event type ("order" or "trade"). */
export function registerEventBranch(eventType: 'order' | 'trade', branch: EventBranch): void {
  registeredBranches.set(eventType, branch);
}

function bookUpdate(id: string, raw: Fields): TokenUpdate {
  const update: TokenUpdate = {
    id,
    atb: readLevels(raw.bids ?? raw.buys),
    atl: readLevels(raw.asks ?? raw.sells),
    __pmFullBook: true,
  };
  if (raw.hash !== undefined && raw.hash !== null) update.__pmBookHash = String(raw.hash);
  // REST books carry the token's tick.
  const tick = finite(raw.tick_size);
  if (tick !== undefined) update.tickSize = tick;
  return update;
}

function bestBidAskUpdate(id: string, raw: Fields): TokenUpdate[] {
  const update: TokenUpdate = { id };
  const bid = finite(raw.best_bid);
  const ask = finite(raw.best_ask);
  if (bid !== undefined) update.bestBid = bid;
  if (ask !== undefined) update.bestAsk = ask;
  return bid === undefined && ask === undefined ? [] : [update];
}

function lastTradeUpdate(id: string, raw: Fields): TokenUpdate[] {
  const level = levelOf(raw.price, raw.size);
  const price = finite(raw.price);
  if (price === undefined) return [];
  const update: TokenUpdate = { id, ltp: price };
  if (level) update.trd = [level];
  return [update];
}

interface Gathered {
  update: TokenUpdate;
  atb: PriceLevel[];
  atl: PriceLevel[];
}

function priceChangeUpdates(raw: Fields): TokenUpdate[] {
  const entries = raw.price_changes;
  if (!Array.isArray(entries)) return [];
  const byToken = new Map<string, Gathered>();
  for (const entryValue of entries as unknown[]) {
    const entry = fieldsOf(entryValue);
    if (!entry) continue;
    const id = idText(entry.asset_id);
    if (id === '') continue;
    const level = levelOf(entry.price, entry.size);
    if (!level) continue;
    let token = byToken.get(id);
    if (!token) {
      token = { update: { id }, atb: [], atl: [] };
      byToken.set(id, token);
    }
    const { side } = entry;
    const buy = side === 'BUY' || (typeof side === 'string' && side.toUpperCase() === 'BUY');
    (buy ? token.atb : token.atl).push(level);
    const bid = finite(entry.best_bid);
    const ask = finite(entry.best_ask);
    if (bid !== undefined) token.update.bestBid = bid;
    if (ask !== undefined) token.update.bestAsk = ask;
  }
  const updates: TokenUpdate[] = [];
  for (const { update, atb, atl } of byToken.values()) {
    if (atb.length > 0) update.atb = atb;
    if (atl.length > 0) update.atl = atl;
    updates.push(update);
  }
  return updates;
}

/** The token updates of one event; an unhandled event type gives none. */
export function mapStreamEvent(input: MapEventInput): TokenUpdate[] {
  const { eventType } = input;
  if (eventType === null) return [];
  const registered = registeredBranches.get(eventType);
  if (registered) return registered(input);
  const raw = fieldsOf(input.raw);
  if (!raw) return [];
  // Price changes name their tokens per entry.
  if (eventType === 'price_change') return priceChangeUpdates(raw);
  const id = idText(raw.asset_id);
  if (id === '') return [];
  switch (eventType) {
    case 'book':
      return [bookUpdate(id, raw)];
    case 'best_bid_ask':
      return bestBidAskUpdate(id, raw);
    case 'last_trade_price':
      return lastTradeUpdate(id, raw);
    default:
      return [];
  }
}
