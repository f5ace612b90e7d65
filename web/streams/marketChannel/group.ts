// Event records to one change message per market: market lookup by key or
// condition id, tick changes, and the merging of token updates within a list.

import { mapStreamEvent } from './mapEvent';
import { isUserChannel, parseStreamEvents } from './parse';
import { fieldsOf, finite, firstId, idText, listOf, textOf, type Fields } from './values';
import type { ActiveMarkets, MarketChangeMessage, StreamEventRecord, TokenUpdate } from './types';

// One index per map object: a new map (a new object) gets a new index.
const conditionIndexes = new WeakMap<object, Map<string, string>>();

function conditionIndexOf(activeMarkets: ActiveMarkets): Map<string, string> {
  let index = conditionIndexes.get(activeMarkets);
  if (index) return index;
  const built = new Map<string, string>();
  const claim = (id: unknown, key: string) => {
    const text = idText(id);
    if (text !== '' && !built.has(text)) built.set(text, key);
  };
  for (const [key, value] of Object.entries(activeMarkets)) {
    const market = fieldsOf(value);
    if (!market) continue;
    claim(market.conditionId, key);
    for (const id of listOf(market.sourceConditionIds)) claim(id, key);
    for (const source of listOf(market.sourceMarkets)) claim(fieldsOf(source)?.conditionId, key);
    for (const runner of listOf(market.runners)) claim(fieldsOf(runner)?.conditionId, key);
  }
  index = built;
  conditionIndexes.set(activeMarkets, index);
  return index;
}

function findMarketKey(marketId: string | null, activeMarkets: ActiveMarkets): string | undefined {
  if (marketId === null) return undefined;
  if (Object.hasOwn(activeMarkets, marketId)) return marketId;
  return conditionIndexOf(activeMarkets).get(marketId);
}

/** Union of both sides' position deltas, the earlier first, each once. */
function unionDeltas(earlier: TokenUpdate, later: TokenUpdate): unknown[] {
  const all = [
    ...listOf(earlier._userPositionDeltas),
    earlier._userPositionDelta,
    ...listOf(later._userPositionDeltas),
    later._userPositionDelta,
  ];
  return [...new Set(all.filter((delta) => delta !== undefined && delta !== null))];
}

const CONCATENATED = ['mb', 'ml', '_ownTrd'] as const;

/** A later update of a token laid over an earlier one; neither is changed. */
export function mergeTokenUpdates(earlier: TokenUpdate, later: TokenUpdate): TokenUpdate {
  const merged: TokenUpdate = { ...earlier };
  for (const [field, value] of Object.entries(later)) {
    if (value !== undefined) merged[field] = value;
  }
  for (const field of CONCATENATED) {
    if (Array.isArray(earlier[field]) && Array.isArray(later[field])) {
      merged[field] = [...(earlier[field] as unknown[]), ...(later[field] as unknown[])];
    }
  }
  if (earlier._userPositionDelta !== undefined && later._userPositionDelta !== undefined) {
    merged._userPositionDeltas = unionDeltas(earlier, later);
  }
  if (earlier.__pmFullBook === true || later.__pmFullBook === true) merged.__pmFullBook = true;
  return merged;
}

/**
 * Updates priced on the display (own fills, already on the order grid) and
 * updates in token prices never merge: a raw price on a display-priced entry
 * would skip its conversion to the runner's side.
 */
const mergeKeyOf = (update: TokenUpdate): string =>
  update._displayPriced === true ? `${update.id}\u0000display` : update.id;

/** A list of token updates with the position of each token's latest entry. */
class UpdateList {
  readonly entries: TokenUpdate[] = [];
  private latest: Map<string, number> | null = null;
  /** Entries before this one are in `latest`. */
  private indexed = 0;

  /**
   * Adds one message's updates. A token seen in an earlier message is merged
   * into its entry; two updates of one token from the same message stay apart.
   */
  addMessage(updates: readonly TokenUpdate[]): void {
    const { entries } = this;
    // Earlier messages' tokens are indexed only once a later message needs
    // them: most lines carry one message, which then needs no index at all.
    if (this.indexed < entries.length) {
      const latest = (this.latest ??= new Map());
      for (; this.indexed < entries.length; this.indexed++) {
        latest.set(mergeKeyOf(entries[this.indexed] as TokenUpdate), this.indexed);
      }
    }
    const { latest } = this;
    for (const update of updates) {
      const at = latest?.get(mergeKeyOf(update));
      if (at === undefined) entries.push(update);
      else entries[at] = mergeTokenUpdates(entries[at] as TokenUpdate, update);
    }
  }
}

interface Building {
  message: MarketChangeMessage;
  rc: UpdateList;
  orc: UpdateList;
}

function snapshotMessage(event: StreamEventRecord, key: string, market: Fields): MarketChangeMessage | null {
  const snapshot = fieldsOf(fieldsOf(event.raw)?.snapshot);
  if (!snapshot) return null;
  const conditionId = [snapshot.conditionId, event.marketId, market.conditionId, key]
    .map(textOf)
    .find((id) => id !== '');
  return { ...snapshot, marketId: key, conditionId: conditionId ?? key };
}

function sourceConditionCount(market: Fields): number {
  return new Set(
    listOf(market.sourceConditionIds)
      .map(idText)
      .filter((id) => id !== ''),
  ).size;
}

/** A tick change of one condition of a multi-condition market reaches that condition's runners. */
function tickChangeUpdates(conditionId: string | null, tickSize: number, market: Fields): TokenUpdate[] {
  const updates: TokenUpdate[] = [];
  for (const runnerValue of listOf(market.runners)) {
    const runner = fieldsOf(runnerValue);
    if (!runner || idText(runner.conditionId) !== conditionId) continue;
    const id = idText(runner.selectionId ?? runner.id);
    if (id !== '') updates.push({ id, tickSize });
  }
  return updates;
}

export interface GroupInput {
  streamUpdate: unknown;
  activeMarkets: ActiveMarkets | null | undefined;
}

/** Per-market change messages of a stream line, in order of first mention, then order snapshots. */
export function groupStreamChanges({ streamUpdate, activeMarkets }: GroupInput): MarketChangeMessage[] {
  if (!activeMarkets) return [];
  const building = new Map<string, Building>();
  const snapshots: MarketChangeMessage[] = [];
  const messageFor = (key: string, event: StreamEventRecord): Building => {
    let entry = building.get(key);
    if (!entry) {
      const rc = new UpdateList();
      const orc = new UpdateList();
      entry = { message: { marketId: key, conditionId: event.marketId, rc: rc.entries, orc: orc.entries }, rc, orc };
      building.set(key, entry);
    }
    return entry;
  };

  for (const event of parseStreamEvents(streamUpdate)) {
    const key = findMarketKey(event.marketId, activeMarkets);
    if (key === undefined) continue;
    const market = fieldsOf(activeMarkets[key]) ?? {};
    if (event.eventType === 'order_snapshot') {
      const snapshot = snapshotMessage(event, key, market);
      if (snapshot) snapshots.push(snapshot);
      continue;
    }
    if (event.eventType === 'tick_size_change') {
      const raw = fieldsOf(event.raw);
      const tickSize = finite(raw?.new_tick_size ?? raw?.tick_size);
      if (tickSize === undefined) continue;
      const entry = messageFor(key, event);
      if (sourceConditionCount(market) <= 1) entry.message.tickSize = tickSize;
      else entry.rc.addMessage(tickChangeUpdates(event.marketId, tickSize, market));
      continue;
    }
    const updates = mapStreamEvent({ eventType: event.eventType, raw: event.raw, market: activeMarkets[key] });
    const resolved = event.eventType === 'market_resolved';
    if (updates.length === 0 && !resolved) continue;
    const entry = messageFor(key, event);
    if (resolved) entry.message.status = 'CLOSED';
    (isUserChannel(event.raw) ? entry.orc : entry.rc).addMessage(updates);
  }

  const messages: MarketChangeMessage[] = [];
  for (const { message } of building.values()) messages.push(message);
  for (const snapshot of snapshots) messages.push(snapshot);
  return messages;
}

export interface BooksInput {
  books: unknown;
  activeMarkets: ActiveMarkets | null | undefined;
}

/** REST order books as change messages, through the same path as streamed books. */
export function booksToChanges({ books, activeMarkets }: BooksInput): MarketChangeMessage[] {
  const events: Fields[] = [];
  for (const value of listOf(books)) {
    const book = fieldsOf(value);
    if (!book) continue;
    const assetId = firstId(book.asset_id, book.assetId, book.tokenId);
    const market = firstId(book.market, book.conditionId);
    if (assetId === null || market === null) continue;
    events.push({ ...book, event_type: 'book', market, asset_id: assetId });
  }
  return events.length === 0 ? [] : groupStreamChanges({ streamUpdate: events, activeMarkets });
}
