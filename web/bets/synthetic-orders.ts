// User-channel order lines that the order service injects right after it
// posts, replaces or cancels an order, so the change shows before the stream
// confirms it.

import type { DisplayIntent } from './bet-record';
import { num } from './conversions';

export interface SyntheticOrderInput {
  orderId?: string;
  marketId?: string;
  tokenId?: string;
  side?: string;
  price?: number | string;
  size?: number | string;
  sizeMatched?: number | string;
  sizeRemaining?: number | string;
  lifecycleState?: string;
  status?: string;
  displayIntent?: DisplayIntent | null;
  createdAt?: string;
}

const SIDES: Readonly<Record<string, 'BUY' | 'SELL'>> = {
  BUY: 'BUY',
  BACK: 'BUY',
  B: 'BUY',
  SELL: 'SELL',
  LAY: 'SELL',
  L: 'SELL',
};

function base(type: string, input: SyntheticOrderInput, now: () => number) {
  const side = typeof input.side === 'string' ? SIDES[input.side.toUpperCase()] : undefined;
  if (!input.orderId || !input.marketId || !input.tokenId || !side) return null;
  const createdAt = input.createdAt ?? new Date(now()).toISOString();
  return {
    _stream: 'ridivedaza',
    _channel: 'user',
    _source: 'synthetic-order',
    event_type: 'order',
    type,
    id: input.orderId,
    market: input.marketId,
    asset_id: input.tokenId,
    side,
    ...(input.price !== undefined ? { price: String(input.price) } : {}),
    ...(input.size !== undefined ? { original_size: String(input.size) } : {}),
    created_at: createdAt,
    timestamp: createdAt,
    ...(input.displayIntent ? { _displayIntent: { ...input.displayIntent } } : {}),
  };
}

const remainderOf = (input: SyntheticOrderInput) => Math.max(0, num(input.size) - num(input.sizeMatched));

export function syntheticOrderPlacement(input: SyntheticOrderInput, now: () => number = Date.now) {
  const line = base('PLACEMENT', input, now);
  if (!line) return null;
  return {
    ...line,
    status: input.status ?? 'live',
    _lifecycleState: input.lifecycleState ?? 'pending-place',
    size_matched: String(num(input.sizeMatched)),
    size_remaining: String(remainderOf(input)),
  };
}

export function syntheticOrderUpdate(input: SyntheticOrderInput, now: () => number = Date.now) {
  const line = base('UPDATE', input, now);
  if (!line || !input.lifecycleState) return null;
  const remaining = input.sizeRemaining !== undefined ? num(input.sizeRemaining) : remainderOf(input);
  const status = input.status ?? (input.lifecycleState === 'live' && remaining <= 0 ? 'matched' : 'live');
  return {
    ...line,
    status,
    _lifecycleState: input.lifecycleState,
    size_matched: String(num(input.sizeMatched)),
    size_remaining: String(remaining),
  };
}

export function syntheticOrderCancellation(input: SyntheticOrderInput, now: () => number = Date.now) {
  const line = base('CANCELLATION', input, now);
  if (!line) return null;
  return {
    ...line,
    status: 'canceled',
    _lifecycleState: 'pending-cancel',
    size_matched: String(num(input.sizeMatched)),
    size_remaining: '0',
  };
}
