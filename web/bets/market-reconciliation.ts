// What the active-markets provider starts in the main window and in
// market-view windows: the inventory watchdog with its consistency check at
// rate 100, and merge healing 12 s after the markets change.

import { createConsistencyCheck, type ConsistencyCheck } from './inventory-checks';
import { startInventoryWatchdog, type WatchdogDeps } from './inventory-watchdog';
import { installMergeHealing, type MergeHealer } from './merge-heal';

export const CONSISTENCY_RATE = 100;

export interface MarketReconciliationDeps extends Omit<WatchdogDeps, 'consistency'> {
  healer: MergeHealer;
  consistency?: ConsistencyCheck;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export function installMarketReconciliation(deps: MarketReconciliationDeps) {
  const consistency = deps.consistency ?? createConsistencyCheck();
  consistency.enable(CONSISTENCY_RATE);
  const stopWatchdog = startInventoryWatchdog({ ...deps, consistency });
  const healing = installMergeHealing({
    heal: deps.healer.healMergeShortfall,
    getActiveMarkets: deps.getActiveMarkets,
    getWallet: deps.getWallet,
    setTimer: deps.setTimer,
    clearTimer: deps.clearTimer,
  });
  return {
    consistency,
    /** Call after every change of the active markets or of the window's market. */
    marketsChanged: healing.marketsChanged,
    stop() {
      stopWatchdog();
      healing.stop();
    },
  };
}
