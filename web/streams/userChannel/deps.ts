// The services the user-channel mapping calls. All are passed in: the bets
// subsystem's intent cache, order registry, trade ledger and chain-fill note,
// the front door's cancel latches and fee rates, the facade's identity
// predicates, the clock and the trace hook.

import type { DisplayIntent } from '../../bets/display-intent';
import type { DisplayProjection, ProjectionMarket } from '../../bets/projection';
import type { TradeInput } from '../../bets/ledger-writers';

export type Fields = Record<string, unknown>;

export interface TraceRecord {
  tag: string;
  [field: string]: unknown;
}

export interface UserChannelDeps {
  now: () => number;
  trace: (record: TraceRecord) => void;
  /** Faults of the injected services: logged, never thrown on. */
  logError: (message: string, error: unknown) => void;
  lookupDisplayIntent: (ref: unknown) => DisplayIntent | null;
  lookupOrderRegistry: (orderId: unknown) => { side?: unknown } | null;
  isOrderCancelled: (orderId: unknown) => boolean;
  markOrderCancelled: (orderId: unknown) => void;
  /** The taker order of a failed trade, remembered for a minute. */
  noteFailedTaker: (takerOrderId: string) => void;
  markLedgerTradeFailed: (input: LedgerTradeRef) => unknown;
  /** A trade the chain has taken (MINED, CONFIRMED): its ledger fills are settled. */
  markLedgerTradeMined: (input: LedgerTradeRef) => unknown;
  appendLedgerTrade: (input: TradeInput) => unknown;
  ledgerEntriesForToken: (input: { conditionId: string; tokenId: string }) => readonly Fields[];
  noteChainFill: (tokenId: string, at: number, fill: { side: 'B' | 'L'; size: number }) => void;
  feeRateFor: (...ids: unknown[]) => number | null;
  matchesOwner: (owner: unknown) => boolean;
  matchesUserAddress: (address: unknown) => boolean;
  projectToDisplay: (entry: Fields, market: ProjectionMarket) => DisplayProjection | null;
  bucketOrderGridPrice: (price: unknown, tick?: unknown) => number | null | undefined;
  /** The bets subsystem's snapshot of one market's own orders, fills and positions. */
  buildOrderSnapshot: (input: OrderSnapshotInput) => Fields | null;
}

export interface LedgerTradeRef {
  conditionId: string;
  rawTradeId: string | null;
  takerOrderId: string;
}

export interface OrderSnapshotInput {
  market: unknown;
  openBets?: readonly unknown[];
  matchedTrades?: readonly unknown[];
  positions?: readonly unknown[];
  fullImage?: boolean;
  authoritativeReset?: boolean;
  positionsOnly?: boolean;
}

/** One rule for every number of a message: finite or absent; empty text and null read 0. */
export function num(value: unknown): number | undefined {
  if (value === undefined) return undefined;
  if (value === null || value === '') return 0;
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : undefined;
}

export const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

export const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export const textOf = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'bigint' ? String(value) : '';

export const present = (value: unknown): boolean => value !== undefined && value !== null && value !== '';

export function firstPresent(...values: unknown[]): unknown {
  return values.find(present);
}

/** Runs an injected service; its fault is logged once per kind and the mapping goes on. */
export function guarded<T>(deps: UserChannelDeps, what: string, run: () => T, fallback: T, logged: Set<string>): T {
  try {
    return run();
  } catch (error) {
    if (!logged.has(what)) {
      logged.add(what);
      deps.logError(`user-channel ${what} failed:`, error);
    }
    return fallback;
  }
}
