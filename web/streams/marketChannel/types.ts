// Shapes of the market-channel mapping: stream event records, per-token
// updates, per-market change messages and per-runner changes.

/** [price, size], both finite. */
export type PriceLevel = [number, number];

export type Message = Record<string, unknown>;

export interface StreamEventRecord {
  eventType: string | null;
  rawEventType: string | null;
  isKnownEventType: boolean;
  marketId: string | null;
  assetId: string | null;
  timestamp: unknown;
  /** The message object as read; never modified. */
  raw: unknown;
}

/** One token's part of one message. User-channel fields are carried loosely. */
export interface TokenUpdate {
  id: string;
  atb?: PriceLevel[];
  atl?: PriceLevel[];
  bestBid?: number;
  bestAsk?: number;
  ltp?: number;
  trd?: PriceLevel[];
  tickSize?: number;
  __pmFullBook?: boolean;
  __pmBookHash?: string;
  [field: string]: unknown;
}

export interface MarketChangeMessage {
  marketId: string;
  conditionId?: string | null;
  rc?: TokenUpdate[];
  orc?: TokenUpdate[];
  tickSize?: number;
  status?: string;
  [field: string]: unknown;
}

export type ClearStateKey = 'back' | 'lay';

export interface RunnerChange {
  id: string;
  atb?: PriceLevel[];
  atl?: PriceLevel[];
  trd?: PriceLevel[];
  bestBackBid?: number;
  bestLayBid?: number;
  ltp?: number;
  tickSize?: number;
  __pmClearStateKeys?: ClearStateKey[];
  [field: string]: unknown;
}

/** The active-markets map: market key → market record. */
export type ActiveMarkets = Readonly<Record<string, unknown>>;
