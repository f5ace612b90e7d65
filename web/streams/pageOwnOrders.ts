// The user's own orders, fills and positions in this window: the user-channel
// mapping on the page's order stores (registered as the market channel's
// "order" and "trade" branches, so every user line that reaches the intake
// moves the market model), the REST snapshot's services, the window's fee
// rates and the runner reducer's bet-merge and position steps.

import { pageOrderStores, type PageOrderStores } from '../bets/page-order-stores';
import { overlayLedgerOf } from '../bets/position-overlay';
import { projectOntoMarket } from '../bets/projection';
import { createRestSnapshot, type RestSnapshot, type RestSnapshotDeps } from '../bets/rest-snapshot';
import { exchangeBalanceCache } from '../bets/exchange-balance-cache';
import { takerCostRate } from '../bets/taker-cost-rates';
import { bucketOrderGridPrice, ticks } from '../ladder/ticks';
import { cancelLatches } from '../session/frontdoor/cancel-latches';
import { createFeeRateCache, type FeeRateCache } from './market/feeRateCache';
import { makeBetMerge, makePositionStep, makeRunnerReducer, type RunnerReducer } from './runner';
import { createUserChannelMapping, registerUserChannelBranches, type UserChannelDeps } from './userChannel';
import { tokenKeyedCheck } from '../bets/inventory-checks';

/** The window's fee rates: what one read found stays with the market when later data has none. */
export const pageFeeRates: FeeRateCache = createFeeRateCache();

/** The REST snapshot's services on the page's stores: own orders' intents, REST trades into the ledger. */
export function pageRestSnapshotDeps(stores: PageOrderStores = pageOrderStores()): RestSnapshotDeps {
  return {
    findDisplayIntent: (orderId) => stores.displayIntents.findDisplayIntent(orderId),
    wasCancelledRecently: (orderId) => cancelLatches.isOwnCancelled(orderId),
    appendRestTrade: (input) => stores.ledgerWriters.appendRestTrade(input),
    storeMarketFeeRate: (marketKey, rate) => pageFeeRates.remember([marketKey], rate),
    takerCostRate,
    held: exchangeBalanceCache,
    wallet: () => stores.wallet(),
    tokenKeyed: tokenKeyedCheck,
  };
}

/** The user-channel mapping's services on the page's stores. */
export function pageUserChannelDeps(
  stores: PageOrderStores = pageOrderStores(),
  snapshot: RestSnapshot = createRestSnapshot(pageRestSnapshotDeps(stores)),
): UserChannelDeps {
  const writers = stores.ledgerWriters;
  return {
    now: Date.now,
    trace: () => undefined,
    logError: (message, error) => console.error(message, error),
    lookupDisplayIntent: (ref) => stores.displayIntents.getDisplayIntent(ref),
    lookupOrderRegistry: (orderId) => stores.orderRegistry.lookupOrder(orderId),
    isOrderCancelled: (orderId) => cancelLatches.isOwnCancelled(orderId),
    markOrderCancelled: (orderId) => cancelLatches.noteCancelConfirmed(orderId),
    noteFailedTaker: (takerOrderId) => stores.failedTakers.mark(takerOrderId),
    markLedgerTradeFailed: (input) => writers.markTradeFailed(input),
    markLedgerTradeMined: (input) => writers.markTradeMined(input),
    appendLedgerTrade: (input) => writers.appendStreamTrade(input),
    ledgerEntriesForToken: ({ conditionId, tokenId }) =>
      writers.tokenEntriesOfScope({ conditionId, tokenId }) as unknown as readonly Record<string, unknown>[],
    noteChainFill: (tokenId, at, fill) => exchangeBalanceCache.recordOwnFill(tokenId, at, fill),
    feeRateFor: (...ids) => pageFeeRates.lookup(ids) ?? null,
    matchesOwner: (owner) => stores.identity().matchesOwner(owner),
    matchesUserAddress: (address) => stores.identity().matchesUserAddress(address),
    projectToDisplay: (entry, market) => projectOntoMarket(entry, market),
    bucketOrderGridPrice,
    buildOrderSnapshot: (input) => snapshot.buildOrderSnapshot(input as never) as Record<string, unknown> | null,
  };
}

let registered = false;

/** Installs the page's user-channel mapping as the market channel's branches, once per window. */
export function registerPageUserChannel(): void {
  if (registered) return;
  registered = true;
  registerUserChannelBranches(createUserChannelMapping(pageUserChannelDeps()));
}

/** The page's runner reducer: the user's bets merged into each runner and its position kept by the overlay. */
export function makePageRunnerReducer(stores: PageOrderStores = pageOrderStores()): RunnerReducer {
  return makeRunnerReducer({
    ticks,
    bets: makeBetMerge({
      now: Date.now,
      lookupDisplayIntent: (ref) => stores.displayIntents.findDisplayIntent(ref),
      isOrderConfirmedCancelled: (orderId) => cancelLatches.isCancelConfirmed(orderId),
      rejectedTakers: () => stores.failedTakers.live(),
    }),
    position: makePositionStep({
      now: Date.now,
      walletAddress: () => stores.wallet(),
      ledgerOf: ({ wallet, conditionId }) =>
        overlayLedgerOf(stores.tradeLedger, { wallet, marketKey: conditionId.toLowerCase() }),
      store: stores.overlayStore,
    }),
  });
}
