// What a ladder reads of the window's market data, its market window and the
// services. The stream intake and the market windows provide the real ones;
// the ladder depends only on these shapes (and tests on their fakes).

import type { LadderRunner } from './ladder-rows';
import type { BetRecord } from '../bets/bet-record';
import type { GestureBetService } from './gestures/ladder-clicks';

export interface StoreRunner extends LadderRunner {
  selectionId?: string;
  id?: string;
  runnerName?: string;
  name?: string;
  tickSize?: number;
  lastTradedHistory?: number[];
  wom?: { back?: number; lay?: number };
  sum?: { back?: number; lay?: number };
  runnerInventory?: {
    yesShares?: number;
    noShares?: number;
    avgYesEntry?: number;
    avgNoEntry?: number;
    realizedPnl?: number;
  } | null;
  _firstMatchedBet?: BetRecord | null;
}

export interface StoreMarket {
  marketId?: string;
  id?: string;
  status?: string;
  tickSize?: number;
  feeRate?: number;
  runners?: StoreRunner[];
  runnerBySelectionId?: Record<string, StoreRunner>;
  _stale?: boolean;
  _lastUpdateMs?: number;
}

/** Traded sizes of one batch, by token and raw price. */
export type TradeBatch = Readonly<Record<string, Readonly<Record<string, number>>>>;

export interface ActiveMarketsStore {
  /** Calls the listener after every change; the key is a market id or "<market>::<selection>". */
  subscribe(listener: () => void, key?: string): () => void;
  getSnapshot(): Readonly<Record<string, StoreMarket>>;
  /** Grows with every rebuild of the store. */
  changeCount(): number;
  awaitsFreshBook(marketId: string): boolean;
  subscribeFreshBook(listener: () => void): () => void;
  subscribeTrades(callback: (batch: TradeBatch) => void, tokens: readonly string[]): () => void;
  /** A batch as [display price text, size] pairs for a runner at a display tick. */
  tradeRows(batch: TradeBatch, runner: StoreRunner, tick: number): [string, number][];
  /** Prices of the runner's resting orders on the order grid but off the display grid, ascending, comma-joined. */
  offGridOrderPricesKey(marketId: string, selectionId: string, orderTick: number, displayTick: number): string;
}

export const runnerKey = (marketId: string, selectionId: string) => `${marketId}::${selectionId}`;

export function runnerOf(market: StoreMarket | undefined, selectionId: string): StoreRunner | undefined {
  if (!market) return undefined;
  const direct = market.runnerBySelectionId?.[selectionId];
  if (direct) return direct;
  return market.runners?.find((r) => String(r.selectionId ?? r.id) === selectionId);
}

/** The ladder's view of the services context. */
export interface LadderServices {
  betService?: {
    /** Starts the placement caches for the runner's ids (selection and route tokens); never throws. */
    warmOrderPlacement?: (request: { tokenIds: string[] }) => unknown;
  } & GestureBetService;
  soundService?: unknown;
  locationService?: {
    formatNumber?: (value: number) => string;
    formatNumberOverwrite?: (value: number, digits: number) => string;
  };
}

/** What a ladder reads of its market window. */
export interface LadderMarket {
  marketId: string;
  tickSize?: number;
  marketDefinitions?: Record<string, unknown>;
  isCryptoUpDown?: boolean;
}

export const WINDOW_CLOSING_EVENT = 'zv-window-closing';
