// Stream lines to stream event records: split, unwrap envelopes, name the
// event and find the market, token and time it speaks of.

import { fieldsOf, idText, textOf, type Fields } from './values';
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

// The names as they arrive (lower case on the wire, or already upper case),
// so a line's name is looked up without making an upper-case copy of it.
const EVENT_SPELLINGS: ReadonlyMap<string, string> = new Map(
  Object.entries(EVENT_NAMES).flatMap(([name, eventType]) => [
    [name, eventType],
    [name.toLowerCase(), eventType],
  ]),
);

function eventTypeOf(rawEventType: string): string {
  return EVENT_SPELLINGS.get(rawEventType) ?? EVENT_NAMES[rawEventType.toUpperCase()] ?? rawEventType.toLowerCase();
}

const STREAM_NAME = 'ridivedaza';

function parseText(text: string): unknown[] {
  const values: unknown[] = [];
  // Most lines hold one message: no need to split them.
  const pieces = text.includes('\r\n') ? text.split('\r\n') : [text];
  for (const piece of pieces) {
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
  const name = textOf(message.event_type).trim();
  if (name !== '') return name;
  const other = textOf(message.type).trim();
  return other !== '' ? other : null;
}

/** A member that is an object (not a list), else the message itself. */
const partOf = (message: Fields, member: string): Fields => fieldsOf(message[member]) ?? message;

// Every line is named and placed here, so the look-ups below stop at the
// first member that answers and allocate nothing on the way.

/** A non-blank id, or null. */
function idOrNull(value: unknown): string | null {
  const id = idText(value);
  return id === '' ? null : id;
}

function firstMakerOf(trade: Fields): Fields | null {
  const makers = trade.maker_orders;
  return Array.isArray(makers) ? fieldsOf(makers[0]) : null;
}

function marketIdOf(message: Fields, order: Fields, trade: Fields): string | null {
  const own = idOrNull(message.market) ?? idOrNull(message.condition_id);
  if (own !== null) return own;
  const snapshot = fieldsOf(message.snapshot);
  const maker = firstMakerOf(trade);
  return (
    idOrNull(snapshot?.conditionId) ??
    idOrNull(snapshot?.marketId) ??
    idOrNull(order.market) ??
    idOrNull(order.condition_id) ??
    idOrNull(trade.market) ??
    idOrNull(trade.condition_id) ??
    idOrNull(maker?.market) ??
    idOrNull(maker?.condition_id)
  );
}

function assetIdOf(message: Fields, order: Fields, trade: Fields): string | null {
  return (
    idOrNull(message.asset_id) ??
    idOrNull(order.asset_id) ??
    idOrNull(trade.asset_id) ??
    idOrNull(firstMakerOf(trade)?.asset_id)
  );
}

function timestampOf(message: Fields, order: Fields, trade: Fields): unknown {
  if (presentValue(message.timestamp)) return message.timestamp;
  if (presentValue(message.created_at)) return message.created_at;
  if (presentValue(order.created_at)) return order.created_at;
  if (presentValue(trade.timestamp)) return trade.timestamp;
  if (presentValue(trade.created_at)) return trade.created_at;
  return null;
}

export function recordOf(value: unknown): StreamEventRecord {
  const message = fieldsOf(value);
  if (!message) {
    return {
      eventType: null,
      rawEventType: null,
      isKnownEventType: false,
      marketId: null,
      assetId: null,
      timestamp: null,
      raw: value,
    };
  }
  const rawEventType = eventNameOf(message);
  const eventType = rawEventType === null ? null : eventTypeOf(rawEventType);
  const order = partOf(message, 'order');
  const trade = partOf(message, 'trade');
  return {
    eventType,
    rawEventType,
    isKnownEventType: eventType !== null && KNOWN_EVENT_TYPES.has(eventType),
    marketId: marketIdOf(message, order, trade),
    assetId: assetIdOf(message, order, trade),
    timestamp: timestampOf(message, order, trade),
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
