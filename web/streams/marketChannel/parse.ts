// Stream lines to stream event records: split, unwrap envelopes, name the
// event and find the market, token and time it speaks of.

import { fieldsOf, firstId, textOf, type Fields } from './values';
import type { Message, StreamEventRecord } from './types';

const EVENT_NAMES: Readonly<Record<string, string>> = {
  BOOK: 'book',
  PRICE_CHANGE: 'price_change',
  LAST_TRADE_PRICE: 'last_trade_price',
  TICK_SIZE_CHANGE: 'tick_size_change',
  BEST_BID_ASK: 'best_bid_ask',
  NEW_MARKET: 'new_market',
  MARKET_RESOLVED: 'market_resolved',
  ORDER_SNAPSHOT: 'order_snapshot',
  ORDER: 'order',
  PLACEMENT: 'order',
  UPDATE: 'order',
  CANCELLATION: 'order',
  CANCELATION: 'order',
  TRADE: 'trade',
  ORDERS_SNAPSHOT: 'orders_snapshot',
  INVENTORY_SNAPSHOT: 'inventory_snapshot',
  ORDERS_RESET: 'orders_reset',
};

const KNOWN_EVENT_TYPES: ReadonlySet<string> = new Set(Object.values(EVENT_NAMES));

const STREAM_NAME = 'ridivedaza';

function parseText(text: string): unknown[] {
  const values: unknown[] = [];
  for (const piece of text.split('\r\n')) {
    if (piece.trim() === '') continue;
    try {
      values.push(JSON.parse(piece));
    } catch {
      // A torn or foreign piece costs only itself.
    }
  }
  return values;
}

function isEnvelope(value: Fields): boolean {
  return value._stream === STREAM_NAME && Object.hasOwn(value, 'payload');
}

/** The messages of a value: lists flattened, envelopes opened, falsy entries dropped. */
function collectMessages(value: unknown, out: unknown[]): void {
  if (Array.isArray(value)) {
    for (const entry of value) collectMessages(entry, out);
    return;
  }
  if (!value) return;
  const fields = fieldsOf(value);
  if (!fields || !isEnvelope(fields)) {
    out.push(value);
    return;
  }
  const front: Fields = { _stream: fields._stream };
  if (fields._channel) front._channel = fields._channel;
  const payload = Array.isArray(fields.payload) ? fields.payload : [fields.payload];
  for (const entry of payload) {
    if (!entry) continue;
    const message = fieldsOf(entry);
    out.push(message ? { ...front, ...message } : entry);
  }
}

const presentValue = (value: unknown) => value !== undefined && value !== null && value !== '';

function eventNameOf(message: Fields): string | null {
  for (const candidate of [message.event_type, message.type]) {
    const name = textOf(candidate).trim();
    if (name !== '') return name;
  }
  return null;
}

/** A member that is an object (not a list), else the message itself. */
const partOf = (message: Fields, member: string): Fields => fieldsOf(message[member]) ?? message;

export function recordOf(value: unknown): StreamEventRecord {
  const message = fieldsOf(value);
  if (!message) {
    return { eventType: null, rawEventType: null, isKnownEventType: false, marketId: null, assetId: null, timestamp: null, raw: value };
  }
  const rawEventType = eventNameOf(message);
  const eventType = rawEventType === null ? null : (EVENT_NAMES[rawEventType.toUpperCase()] ?? rawEventType.toLowerCase());
  const order = partOf(message, 'order');
  const trade = partOf(message, 'trade');
  const makers = trade.maker_orders;
  const maker: Fields = (Array.isArray(makers) ? fieldsOf(makers[0]) : null) ?? {};
  const snapshot: Fields = fieldsOf(message.snapshot) ?? {};
  const timestamp = [message.timestamp, message.created_at, order.created_at, trade.timestamp, trade.created_at].find(presentValue);
  return {
    eventType,
    rawEventType,
    isKnownEventType: eventType !== null && KNOWN_EVENT_TYPES.has(eventType),
    marketId: firstId(
      message.market,
      message.condition_id,
      snapshot.conditionId,
      snapshot.marketId,
      order.market,
      order.condition_id,
      trade.market,
      trade.condition_id,
      maker.market,
      maker.condition_id,
    ),
    assetId: firstId(message.asset_id, order.asset_id, trade.asset_id, maker.asset_id),
    timestamp: timestamp ?? null,
    raw: value,
  };
}

/** One stream line (text) or already parsed messages, as event records in order. */
export function parseStreamEvents(update: unknown): StreamEventRecord[] {
  const values = typeof update === 'string' ? parseText(update) : [update];
  const messages: unknown[] = [];
  for (const value of values) collectMessages(value, messages);
  return messages.map(recordOf);
}

/** Lines of the user channel, whatever the case of the channel name. */
export function isUserChannel(raw: unknown): boolean {
  const channel = (fieldsOf(raw) as Message | null)?._channel;
  return typeof channel === 'string' && channel.toLowerCase() === 'user';
}
