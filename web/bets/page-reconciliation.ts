// The window's reconciliation over its own stores: the inventory watchdog on
// the window's active markets, the merge healer over the trade ledger and the
// exchange balance cache, and (outside release builds) the console hooks of
// the self-checks. The active-markets provider of the main window and of
// market-view windows starts it and stops it on unmount.

import { cancelLatches } from '../session/frontdoor/cancel-latches';
import { committedSellsReader } from './committed-sells';
import { exchangeBalanceCache, type ExchangeBalanceCache } from './exchange-balance-cache';
import {
  createTokenKeyedCheck,
  installInventoryHooks,
  inventoryFlags,
  tokenKeyedCheck,
  type InventoryFlagStore,
} from './inventory-checks';
import type { ActiveMarkets, WatchedMarket } from './inventory-watchdog';
import type { LedgerEntry } from './ledger-entry';
import { installMarketReconciliation, type MarketReconciliation } from './market-reconciliation';
import { createMergeHealer, type MergeHealer } from './merge-heal';
import { pageOrderStores, type PageOrderStores } from './page-order-stores';

export interface PageReconciliationOptions {
  getActiveMarkets: () => ActiveMarkets | null | undefined;
  /** The repaired map becomes the window's map, and the window re-renders. */
  setActiveMarkets: (markets: Record<string, WatchedMarket>) => void;
  stores?: PageOrderStores;
  balance?: ExchangeBalanceCache;
  wasCancelledRecently?: (tokenOrMarket: string) => boolean;
  /** The last positions read the open-bets reads published; undefined until one was read. */
  latestPositions?: () => unknown;
  flags?: InventoryFlagStore;
  /** Release builds keep the flags' defaults: no console hooks there. */
  release: boolean;
  /** Where the console hooks go: the page's global object by default. */
  hookTarget?: Record<string, unknown>;
  intervalMs?: number;
}

export interface PageReconciliation {
  reconcileChainHoldings: MarketReconciliation['reconcileChainHoldings'];
  stop(): void;
}

const healers = new WeakMap<PageOrderStores, MergeHealer>();

/** "Empty" only for a read that listed nothing; "unknown" until a read has been published. */
export function positionsKnownEmpty(positions: unknown): boolean | 'unknown' {
  return Array.isArray(positions) ? positions.length === 0 : 'unknown';
}

const published = () => (globalThis as { __pmLatestPositions?: unknown }).__pmLatestPositions;

const feeRateOf = (market: WatchedMarket) =>
  typeof market.feeRate === 'number' && Number.isFinite(market.feeRate) ? market.feeRate : 0;

export function startPageReconciliation(options: PageReconciliationOptions): PageReconciliation {
  const stores = options.stores ?? pageOrderStores();
  const balance = options.balance ?? exchangeBalanceCache;
  const flags = options.flags ?? inventoryFlags;
  const latestPositions = options.latestPositions ?? published;
  const wasCancelledRecently = options.wasCancelledRecently ?? ((key) => cancelLatches.wasCancelledRecently(key));
  // One healer per window: its cool-down outlives a provider that mounts again.
  let healer = healers.get(stores);
  if (!healer) {
    healer = createMergeHealer({
      ledger: stores.tradeLedger,
      writers: stores.ledgerWriters,
      balance,
      wasCancelledRecently,
      committedSells: committedSellsReader(stores.committedSells),
    });
    healers.set(stores, healer);
  }
  // The window's own check, which the REST snapshots also count into, unless other flags are given.
  const tokenKeyed = options.flags ? createTokenKeyedCheck(flags) : tokenKeyedCheck;
  const reconciliation = installMarketReconciliation({
    getActiveMarkets: options.getActiveMarkets,
    setActiveMarkets: options.setActiveMarkets,
    getFeeRate: feeRateOf,
    intervalMs: options.intervalMs,
    ledger: stores.tradeLedger,
    getWallet: stores.wallet,
    readHeldBalance: (token) => balance.readHeldBalance(token),
    requestHeldRefresh: (token, reason) => {
      balance.requestHeldRefresh(token, reason);
    },
    restKnownEmpty: () => positionsKnownEmpty(latestPositions()),
    flags,
    tokenKeyed,
    healer,
  });
  const { consistency } = reconciliation;
  const unhook = installInventoryHooks(options.hookTarget ?? (globalThis as unknown as Record<string, unknown>), {
    release: options.release,
    flags,
    tokenKeyed,
    shadow: {
      enable: (rate?: number) => consistency.enable(rate),
      disable: () => consistency.disable(),
      reset: () => consistency.reset(),
      summary: () => consistency.summary(),
    },
    validate: (args?: unknown) => {
      const { runnerKey, runner, entries, feeRate } = (args ?? {}) as {
        runnerKey?: string;
        runner?: object;
        entries?: readonly LedgerEntry[];
        feeRate?: number;
      };
      if (!runner || !Array.isArray(entries)) return null;
      return tokenKeyed.check(runnerKey ?? 'console', runner, entries, { force: true, feeRate });
    },
  });
  return {
    reconcileChainHoldings: reconciliation.reconcileChainHoldings,
    stop() {
      reconciliation.stop();
      unhook();
    },
  };
}
