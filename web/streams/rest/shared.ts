// What the facade's reads share: their services (all passed in, so a test or
// a worker can give its own), the id lists and the error forms.

import type { RestOptions, RestResult } from '../../session/frontdoor/rest-request';
import type { ActivityParams, PositionsParams, TradesParams } from '../../session/requests/data-api';
import type { GammaRequests } from '../../session/requests/gamma';
import type { DataList, RequestBuilder } from '../../session/requests/query';
import type { DisplayIntent } from '../../bets/display-intent';
import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import type { ClobDescriptors } from './clobDescriptors';

export type Send = (url: string, options?: RestOptions) => Promise<RestResult>;

export interface TradingAuth {
  signerAddress?: string | null;
  funderAddress?: string | null;
  signatureType?: unknown;
}

export interface NormalisedCreds {
  apiKey: string;
  key?: string;
  secret: string;
  passphrase: string;
}

export interface ClientRequest {
  apiCreds?: unknown;
  signatureType?: unknown;
  funderAddress?: string;
  requireBuilderAuth?: boolean;
}

export interface MarketRequestDeps {
  sendRequest: Send;
  gamma: GammaRequests;
  clob: ClobDescriptors;
  data: {
    positions: RequestBuilder<PositionsParams, DataList<Fields> | null>;
    activity: RequestBuilder<ActivityParams, DataList<Fields> | null>;
    trades: RequestBuilder<TradesParams, DataList<Fields> | null>;
  };
  normalizeApiCreds: (creds: unknown) => NormalisedCreds | null;
  createAuthenticatedClobClient: (request: ClientRequest) => Promise<{ client: unknown }>;
  /** True while the stand-down latch is set or the back-off time lies ahead. */
  isReadStandDown: () => boolean;
  armReadBackoff: (status: number, retryAfterMs?: unknown) => unknown;
  clearReadBackoff: () => void;
  latchReadStandDown: () => void;
  signalStandDownSkip: () => void;
  /** True when the value was a region block and the region is now recorded as restricted. */
  reportRegionBlock: (value: unknown, options: { source: string }) => boolean;
  isProxyEgress: () => boolean;
  lookupDisplayIntent: (ref: unknown) => DisplayIntent | null;
  lookupOrderRegistry: (orderId: unknown) => unknown;
  applyActivityUsdcValues: (rows: readonly Fields[], options: { wallet: string }) => unknown;
  bucketOrderGridPrice: (price: unknown, tick?: unknown) => number | null | undefined;
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  /** The page's global object for the window hooks; null in a worker. */
  hookTarget: Record<string, unknown> | null;
  warn: (message: string, ...details: unknown[]) => void;
  /** Told who each facade reads for, as it is made: the page's order stores keep it. */
  recordIdentity?: (identity: {
    wallet: string;
    matchesOwner(owner: unknown): boolean;
    matchesUserAddress(address: unknown): boolean;
  }) => void;
}

export const SYNTHETIC_MARK = '::';
export const isSynthetic = (id: string): boolean => id.includes(SYNTHETIC_MARK);

/** Ids as trimmed text, empties and repeats dropped, the first kept. */
export function uniqueIds(values: readonly unknown[]): string[] {
  const kept: string[] = [];
  for (const value of values) {
    const id = textOf(value).trim();
    if (id !== '' && !kept.includes(id)) kept.push(id);
  }
  return kept;
}

export const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** The text of whatever was thrown, for an Error of our own. */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  const message = fieldsOf(error)?.message;
  if (typeof message === 'string') return message;
  return textOf(error) || String(error);
}

export const asError = (error: unknown): Error => new Error(messageOf(error));

/** A positive HTTP status found on a thrown value, its `statusCode` or its `response`. */
export function statusOfThrown(error: unknown): number | undefined {
  const bag = fieldsOf(error);
  if (!bag) return undefined;
  for (const value of [bag.status, bag.statusCode, fieldsOf(bag.response)?.status]) {
    if (typeof value === 'number' && Number.isFinite(value) && value > 0) return value;
  }
  return undefined;
}

export const BACKOFF_STATUSES: ReadonlySet<number> = new Set([429, 503, 504]);
export const REGION_STATUS = 451;

/**
 * What every user read does with a troubled status: 429, 503 and 504 arm the
 * back-off; 451 goes to the region check, and a block seen while the reads
 * go through the gateway latches the stand-down.
 */
export function noteReadTrouble(deps: MarketRequestDeps, status: unknown, value: unknown): void {
  if (typeof status !== 'number') return;
  if (BACKOFF_STATUSES.has(status)) deps.armReadBackoff(status, fieldsOf(value)?.retryAfterMs);
  else if (status === REGION_STATUS && deps.reportRegionBlock(value, { source: 'read' }) && deps.isProxyEgress())
    deps.latchReadStandDown();
}
