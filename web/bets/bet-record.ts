// The exchange-style bet record, its compact stream form, and the tests that
// decide whether an order is still open or a bet is matched.

import type { Shares } from '../money/units';
import { num } from './conversions';
import type { DisplayIntent } from './display-intent';

export type { DisplayIntent };

export type LifecycleState = 'live' | 'pending-place' | 'pending-match' | 'pending-cancel' | 'error';

export interface BetRecord {
  betId?: string;
  price?: number;
  size?: number;
  side?: string;
  status?: string;
  persistenceType?: string;
  orderType?: string;
  placedDate?: string | number;
  sizeMatched?: number;
  sizeRemaining?: number;
  sizeLapsed?: number;
  sizeCancelled?: number;
  sizeVoided?: number;
  avgPriceMatched?: number;
  bspLiability?: number;
  regulatorCode?: string;
  customerOrderRef?: string;
  customerStrategyRefs?: string;
  orderId?: string;
  tradeId?: string;
  takerOrderId?: string;
  _userMakerOrderId?: string;
  _shadowTradeId?: string;
  _rawTradeId?: string;
  _clobTradeId?: string;
  _fillTxHash?: string;
  transactionHash?: string;
  tokenId?: string;
  _rawTokenId?: string;
  rawSide?: string;
  rawPrice?: number;
  rawSize?: number;
  rawSizeMatched?: number;
  rawSizeRemaining?: number;
  selectionId?: string;
  marketId?: string;
  conditionId?: string;
  runnerName?: string;
  displaySize?: number;
  displaySizeMatched?: number;
  displaySizeRemaining?: number;
  displayStakeValue?: number;
  displayStakeFee?: number;
  displayStakeBase?: number;
  orderValue?: number;
  fillValue?: number;
  usdcValue?: number;
  _displayIntent?: DisplayIntent;
  _displayPrice?: number;
  _displaySide?: string;
  _source?: string;
  _lifecycleState?: LifecycleState | string;
  _lifecycleStatus?: string;
  _fullMatched?: boolean;
  _placedDate?: string | number;
  timestamp?: number | string;
  traderSide?: string;
  _lastSeenInRestAt?: number;
  _pendingListing?: boolean;
  _isCloseOrder?: boolean;
  [extra: string]: unknown;
}

const UO_KEYS: Readonly<Record<string, keyof BetRecord>> = {
  id: 'betId',
  p: 'price',
  s: 'size',
  side: 'side',
  status: 'status',
  pt: 'persistenceType',
  ot: 'orderType',
  pd: 'placedDate',
  sm: 'sizeMatched',
  sr: 'sizeRemaining',
  sl: 'sizeLapsed',
  sc: 'sizeCancelled',
  sv: 'sizeVoided',
  avp: 'avgPriceMatched',
  bsp: 'bspLiability',
  rc: 'regulatorCode',
  rfo: 'customerOrderRef',
  rfs: 'customerStrategyRefs',
};

const CODE_TABLES: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  side: { B: 'BACK', L: 'LAY' },
  status: { E: 'EXECUTABLE', EC: 'EXECUTION_COMPLETE' },
  orderType: { L: 'LIMIT', MOC: 'MARKET_ON_CLOSE', LOC: 'LIMIT_ON_CLOSE' },
  persistenceType: { L: 'LAPSE', P: 'PERSIST', MOC: 'MARKET_ON_CLOSE' },
};

const CARRIED_KEYS = [
  'tokenId',
  '_rawTokenId',
  '_displayIntent',
  '_displaySide',
  '_displayPrice',
  'rawPrice',
  'rawSide',
  '_source',
  '_lifecycleState',
  '_lastSeenInRestAt',
] as const;

/** Expands an open order of a runner change (`uo`). */
export function expandCompactOrder(compact: Record<string, unknown>): BetRecord {
  const out: Record<string, unknown> = {};
  for (const [short, long] of Object.entries(UO_KEYS)) {
    if (!Object.hasOwn(compact, short)) continue;
    const value = compact[short];
    const table = CODE_TABLES[long];
    out[long] = table && typeof value === 'string' && Object.hasOwn(table, value) ? table[value] : value;
  }
  for (const key of CARRIED_KEYS) if (Object.hasOwn(compact, key)) out[key] = compact[key];
  return out as BetRecord;
}

/** Milliseconds from a timestamp that may be in seconds (below 10^12). */
export const toMillis = (ts: number): number => (ts < 1e12 ? ts * 1000 : ts);

/** Expands a matched bet of `mb`/`ml`: a [price, size] pair or an object. */
export function expandCompactMatched(entry: unknown, side: 'BACK' | 'LAY', now: () => number): BetRecord | null {
  let fields: Record<string, unknown>;
  if (Array.isArray(entry)) fields = { price: entry[0], size: entry[1] };
  else if (typeof entry === 'object' && entry !== null) fields = { ...(entry as Record<string, unknown>) };
  else return null;
  const price = num(fields.price);
  const size = num(fields.size);
  const ts = num(fields.timestamp);
  const placed =
    fields.pd !== undefined ? fields.pd : ts > 0 ? new Date(toMillis(ts)).toISOString() : new Date(now()).toISOString();
  delete fields.pd;
  return {
    ...fields,
    side,
    price,
    size,
    status: 'EXECUTION_COMPLETE',
    sizeMatched: size,
    avgPriceMatched: fields.avgPriceMatched !== undefined ? num(fields.avgPriceMatched) : price,
    placedDate: placed as string,
    _placedDate: placed as string,
    _fullMatched: true,
  };
}

/** False for a missing remainder and for the dust of a mostly filled order. */
export function isOpenOrderMeaningful(order: Record<string, unknown>): boolean {
  const remaining = num(order.sizeRemaining ?? order.size_remaining);
  if (remaining < 0.01) return false;
  const total = num(order.sizeMatched ?? order.size_matched) + remaining;
  return !(total > 0 && remaining < 5 && remaining <= total * 0.01);
}

export function isMatchedBet(bet: BetRecord): boolean {
  if (bet._lifecycleStatus === 'failed') return false;
  if (bet._fullMatched)
    return num(bet.sizeMatched) > 0 || (bet.bspLiability !== undefined && bet.bspLiability !== null);
  const voided = num(bet.sizeVoided);
  const accounted = num(bet.sizeMatched) + voided + num(bet.sizeLapsed) + num(bet.sizeCancelled);
  return (
    voided > 0 &&
    Math.abs(accounted - num(bet.size)) < 1e-9 &&
    num(bet.sizeRemaining) === 0 &&
    (bet.status === 'EC' || bet.status === 'EXECUTION_COMPLETE')
  );
}

const lower = (side: unknown) => (typeof side === 'string' ? side.toLowerCase() : '');
export const isBackSide = (side: unknown) => lower(side) === 'back' || lower(side) === 'buy';
export const isLaySide = (side: unknown) => lower(side) === 'lay' || lower(side) === 'sell';

/** Status of an order from a user-channel order event, whose sizes are shares. */
export function orderStatusFromEvent(event: Record<string, unknown>): {
  cancelled: boolean;
  sizeRemaining: Shares;
  sizeCancelled: Shares;
  status: 'EC' | 'E';
} {
  const status = lower(event.status);
  const type = typeof event.type === 'string' ? event.type.toUpperCase() : '';
  const cancelled =
    status === 'canceled' || status === 'cancelled' || type === 'CANCELLATION' || type === 'CANCELATION';
  const size = num(event.original_size ?? event.size);
  const matched = num(event.size_matched);
  const remaining = cancelled
    ? 0
    : event.size_remaining !== undefined
      ? num(event.size_remaining)
      : Math.max(0, size - matched);
  const complete = cancelled || status === 'execution_complete' || (size > 0 && matched >= size) || remaining <= 0;
  return {
    cancelled,
    sizeRemaining: remaining as Shares,
    sizeCancelled: (cancelled ? Math.max(0, size - matched) : 0) as Shares,
    status: complete ? 'EC' : 'E',
  };
}

const LIFECYCLE_PRIORITY: Readonly<Record<string, number>> = {
  live: 0,
  'pending-place': 1,
  'pending-match': 2,
  'pending-cancel': 3,
  error: 4,
};
const priorityOf = (state: unknown) =>
  typeof state === 'string' && Object.hasOwn(LIFECYCLE_PRIORITY, state) ? (LIFECYCLE_PRIORITY[state] as number) : 0;

/**
 * The record that wins when the same order arrives twice: the higher lifecycle
 * state (with the source that carried it), the newer one on a tie.
 */
export function mergeLifecycle(older: BetRecord, newer: BetRecord): BetRecord {
  const a = priorityOf(older._lifecycleState);
  const b = priorityOf(newer._lifecycleState);
  if (a > b) return { ...newer, _lifecycleState: older._lifecycleState, _source: older._source };
  return newer;
}

const TERMINAL_STATUS = new Set(['EXECUTION_COMPLETE', 'CANCELLED', 'CANCELED', 'FAILED', 'EXPIRED', 'REJECTED']);
const TERMINAL_LIFECYCLE = new Set(['matched', 'failed', 'cancelled', 'canceled', 'expired', 'rejected']);

export function isTerminalOrder(order: BetRecord): boolean {
  const status = typeof order.status === 'string' ? order.status.toUpperCase() : '';
  return TERMINAL_STATUS.has(status) || TERMINAL_LIFECYCLE.has(lower(order._lifecycleStatus ?? order._lifecycleState));
}
