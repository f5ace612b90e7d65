// One own-order message to the update of its token: the order in the bet
// record's compact keys, with the display intent it was placed from.

import { pendingIntentKey } from '../../bets/display-intents';
import { fieldsOf, firstPresent, num, textOf, type Fields, type UserChannelDeps } from './deps';
import type { IntentFinder } from './findDisplayIntent';
import { sideCode } from './userSide';
import type { TokenUpdate } from '../marketChannel/types';

const SYNTHETIC = 'synthetic-order';

export const orderPayloadOf = (message: Fields): Fields => fieldsOf(message.order) ?? message;

export interface OrderClassification {
  cancelled: boolean;
  remaining: number;
  status: 'E' | 'EC';
  cancelledSize: number;
}

export function classifyOrder(
  message: Fields,
  order: Fields,
  size: number | undefined,
  matched: number,
): OrderClassification {
  const status = textOf(order.status).trim().toLowerCase();
  const type = textOf(firstPresent(order.type, message.type, message.event_type))
    .trim()
    .toLowerCase();
  const cancelled =
    status === 'canceled' || status === 'cancelled' || type === 'cancellation' || type === 'cancelation';
  const given = num(firstPresent(order.size_remaining, order.remaining_size));
  const remaining = cancelled ? 0 : given !== undefined ? given : size !== undefined ? Math.max(0, size - matched) : 0;
  const complete =
    cancelled ||
    status === 'execution_complete' ||
    (size !== undefined && size > 0 && matched >= size) ||
    remaining <= 0;
  return {
    cancelled,
    remaining,
    status: complete ? 'EC' : 'E',
    cancelledSize: cancelled && size !== undefined ? Math.max(0, size - matched) : 0,
  };
}

/** A number as it is (seconds above 10^12 are ms); a text parsed as a date; else now. */
export function placedTime(value: unknown, now: number): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value > 1e12 ? value : value * 1000;
  if (typeof value === 'string' && value.trim() !== '') {
    const at = Date.parse(value);
    if (!Number.isNaN(at)) return at;
  }
  return now;
}

export function createOrderMapper(
  deps: UserChannelDeps,
  intents: IntentFinder,
  call: <T>(what: string, run: () => T, fallback: T) => T,
) {
  return function mapOrderEvent(rawMessage: unknown): TokenUpdate[] {
    const message = fieldsOf(rawMessage);
    if (!message) return [];
    const order = orderPayloadOf(message);
    const token = textOf(order.asset_id).trim();
    const id = textOf(order.id).trim();
    if (token === '' || id === '') return [];
    const source = textOf(firstPresent(order._source, message._source)) || 'ws-order';
    const synthetic = source === SYNTHETIC;
    call('trace hook', () => deps.trace({ tag: 'ws-user-order', message }), undefined);
    if (!synthetic && call('cancel latches', () => deps.isOrderCancelled(id), false)) return [];
    const side = sideCode(order.side);
    if (!side) return [];

    const price = num(order.price);
    const size = num(firstPresent(order.original_size, order.size));
    const matched = num(firstPresent(order.size_matched, order.matched_amount)) ?? 0;
    const classified = classifyOrder(message, order, size, matched);
    if (classified.cancelled && !synthetic) call('cancel latches', () => deps.markOrderCancelled(id), undefined);

    const rawSide = textOf(order.side).trim().toUpperCase();
    const intent = intents.findDisplayIntent(message, order) ?? intents.cachedIntent(pendingIntentKey(token, rawSide));

    const record: Fields = { id };
    if (price !== undefined) record.p = price;
    if (size !== undefined) record.s = size;
    Object.assign(record, {
      side,
      rawSide,
      _rawTokenId: token,
      status: classified.status,
      pd: placedTime(order.created_at, deps.now()),
      sm: matched,
      sr: classified.remaining,
      sc: classified.cancelledSize,
      sl: 0,
      sv: 0,
      rfo: id,
      _source: source,
      _lifecycleState: textOf(firstPresent(order._lifecycleState, message._lifecycleState)) || 'live',
    });
    if (intent) record._displayIntent = intent;

    const update: TokenUpdate = { id: token };
    if (intent) update._displayIntent = intent;
    update.uo = [record];
    return [update];
  };
}
