// One market-channel event to its per-token updates. The user channel's
// "order" and "trade" branches are registered by their own module.

import { fieldsOf, finite, idText, listOf, readLevel, readLevels, type Fields } from './values';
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
  const level = readLevel([raw.price, raw.size]);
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
  const byToken = new Map<string, Gathered>();
  for (const entryValue of listOf(raw.price_changes)) {
    const entry = fieldsOf(entryValue);
    if (!entry) continue;
    const id = idText(entry.asset_id);
    const level = readLevel([entry.price, entry.size]);
    if (id === '' || !level) continue;
    let gathered = byToken.get(id);
    if (!gathered) {
      gathered = { update: { id }, atb: [], atl: [] };
      byToken.set(id, gathered);
    }
    const side = typeof entry.side === 'string' ? entry.side.toUpperCase() : '';
    (side === 'BUY' ? gathered.atb : gathered.atl).push(level);
    const bid = finite(entry.best_bid);
    const ask = finite(entry.best_ask);
    if (bid !== undefined) gathered.update.bestBid = bid;
    if (ask !== undefined) gathered.update.bestAsk = ask;
  }
  return [...byToken.values()].map(({ update, atb, atl }) => {
    if (atb.length > 0) update.atb = atb;
    if (atl.length > 0) update.atl = atl;
    return update;
  });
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
