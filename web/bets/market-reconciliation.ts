// What the active-markets provider starts in the main window and in
// market-view windows: the inventory watchdog with its consistency check at
// rate 100, and the merge healer the provider's settle timer offers every
// two-token runner to.

import { createConsistencyCheck, type ConsistencyCheck } from './inventory-checks';
import { startInventoryWatchdog, type WatchdogDeps } from './inventory-watchdog';
import type { HealRequest, HealResult, MergeHealer } from './merge-heal';

export const CONSISTENCY_RATE = 100;

export interface MarketReconciliationDeps extends Omit<WatchdogDeps, 'consistency'> {
  healer: MergeHealer;
  consistency?: ConsistencyCheck;
}

export function installMarketReconciliation(deps: MarketReconciliationDeps) {
  const consistency = deps.consistency ?? createConsistencyCheck();
  consistency.enable(CONSISTENCY_RATE);
  const stopWatchdog = startInventoryWatchdog({ ...deps, consistency });
  return {
    consistency,
    /** One runner's merge check; the wallet is the window's unless the request names one. */
    reconcileChainHoldings(request: Omit<HealRequest, 'wallet'> & { wallet?: string | null }): HealResult {
      return deps.healer.healMergeShortfall({ ...request, wallet: request.wallet ?? deps.getWallet() });
    },
    stop: stopWatchdog,
  };
}

export type MarketReconciliation = ReturnType<typeof installMarketReconciliation>;
