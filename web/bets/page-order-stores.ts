// The window's own record of its orders and fills: the order registry, the
// display-intent store, the trade ledger (kept in IndexedDB) with its
// writers, the own-fills overlay store, the failed taker orders and the
// signed-in identity the market facade last recorded. One of each per
// window, made at first use so a page that never trades never reads their
// stored copies; every page module that needs one takes it from here.

import { cancelLatches } from '../session/frontdoor/cancel-latches';
import { createCloseLegs, type CloseDeps, type CloseLegs } from './close-legs';
import { createCommittedSells, type CommittedSells } from './committed-sells';
import { createDisplayIntentStore, type DisplayIntentStore } from './display-intents';
import { exchangeBalanceCache } from './exchange-balance-cache';
import { createRejectMarks } from './fill-keys';
import { createSmartClose, type SmartClose } from './smart-close';
import { createLedgerWriters, type LedgerWriters } from './ledger-writers';
import { startLedgerPersistence, type LedgerPersistence } from './ledger-persistence';
import { overlaySharesFor } from './market-inventories';
import { createOrderRegistry, type OrderRegistry } from './order-registry';
import { createOwnFillsOverlayStore, type OwnFillsOverlayStore } from './own-fills-overlay-store';
import { createTradeLedger, type TradeLedger } from './trade-ledger';

/** Who the window trades as: the wallet, and whether an owner key or an address is the user's own. */
export interface PageIdentity {
  wallet: string | null;
  matchesOwner(owner: unknown): boolean;
  matchesUserAddress(address: unknown): boolean;
}

export const SIGNED_OUT: PageIdentity = Object.freeze({
  wallet: null,
  matchesOwner: () => false,
  matchesUserAddress: () => false,
});

export interface PageOrderStores {
  orderRegistry: OrderRegistry;
  displayIntents: DisplayIntentStore;
  tradeLedger: TradeLedger;
  /** Null where the page has no IndexedDB: the ledger then lives only as long as the window. */
  ledgerPersistence: LedgerPersistence | null;
  ledgerWriters: LedgerWriters;
  overlayStore: OwnFillsOverlayStore;
  /** Taker orders of failed trades, a minute each: their stream fills are dropped. */
  failedTakers: ReturnType<typeof createRejectMarks>;
  committedSells: CommittedSells;
  closeLegs: CloseLegs;
  /** The smart-routed close planner over the same sells and balances as the close legs. */
  smartClose: SmartClose;
  identity(): PageIdentity;
  /** The market facade records the identity it was built for; a facade without a wallet signs the window out. */
  setIdentity(identity: PageIdentity | null): void;
  /** The lower-cased wallet of the identity, or null. */
  wallet(): string | null;
}

export interface PageOrderStoresOptions {
  /** The IndexedDB factory; the page's own unless given (tests pass a fake one). */
  indexedDB?: IDBFactory;
  now?: () => number;
}

/** The overlay shares of one side that a close or hedge may sell, checked against the exchange's held balance. */
export function closeOverlayShares(runner: object, key: 'yesShares' | 'noShares', nowMs: number): number {
  return overlaySharesFor(
    runner as never,
    key,
    { now: nowMs, forClose: true },
    { readHeldBalance: (token, opts) => exchangeBalanceCache.readHeldBalance(token, opts) },
  ).shares;
}

/** The window's stores, made for the given IndexedDB; tests build their own "page" with it. */
export function createPageOrderStores(options: PageOrderStoresOptions = {}): PageOrderStores {
  const now = options.now ?? Date.now;
  let identity: PageIdentity = SIGNED_OUT;
  const wallet = () => {
    const text = typeof identity.wallet === 'string' ? identity.wallet.trim().toLowerCase() : '';
    return text === '' ? null : text;
  };
  const orderRegistry = createOrderRegistry();
  const tradeLedger = createTradeLedger({ now });
  const overlayStore = createOwnFillsOverlayStore({ now, ledgerLoaded: () => tradeLedger.isHydrated() });
  const committedSells = createCommittedSells({
    isOwnCancelled: (id) => cancelLatches.isOwnCancelled(id),
    placedAtOf: (id) => orderRegistry.lookupOrder(id)?.placedAtMs,
  });
  const closeDeps: CloseDeps = {
    committed: committedSells,
    balance: exchangeBalanceCache,
    overlayShares: (runner, key) => closeOverlayShares(runner, key, now()),
    now,
  };
  return {
    orderRegistry,
    displayIntents: createDisplayIntentStore({ registry: orderRegistry }),
    tradeLedger,
    ledgerPersistence: startLedgerPersistence(tradeLedger, options.indexedDB ?? globalThis.indexedDB),
    ledgerWriters: createLedgerWriters({ ledger: tradeLedger, now, getWindowWallet: wallet }),
    overlayStore,
    failedTakers: createRejectMarks(now),
    committedSells,
    closeLegs: createCloseLegs(closeDeps),
    smartClose: createSmartClose({ ...closeDeps, committed: committedSells }),
    identity: () => identity,
    setIdentity: (next) => {
      identity = next && typeof next.wallet === 'string' && next.wallet.trim() !== '' ? next : SIGNED_OUT;
    },
    wallet,
  };
}

let stores: PageOrderStores | null = null;

export function pageOrderStores(): PageOrderStores {
  stores ??= createPageOrderStores();
  return stores;
}
