// The window's active-markets store as the ladders read it. The stream
// intake's store gives the snapshot and the keyed change calls; the change
// counter moves with every change it announces. Fresh-book waits and trade
// prints come with their own stores once those are joined to the window:
// until then a ladder sees no pending refresh and no prints.

import type { ActiveMarketsStore as LadderStore, StoreMarket } from '../ladder/ladder-store';
import { runnerOf } from '../ladder/ladder-store';
import type { ActiveMarketsStore as IntakeStore } from '../streams/intake/store';
import { ALL_KEY } from '../streams/intake/store';

export function ladderStoreOf(intake: IntakeStore): LadderStore & { dispose(): void } {
  let counter = 0;
  const stopCounting = intake.subscribe(() => {
    counter += 1;
  }, ALL_KEY);
  const snapshot = () => intake.getSnapshot() as Readonly<Record<string, StoreMarket>>;
  return {
    subscribe: (listener, key) => intake.subscribe(listener, key ?? ALL_KEY),
    getSnapshot: snapshot,
    changeCount: () => counter,
    awaitsFreshBook: () => false,
    subscribeFreshBook: () => () => undefined,
    subscribeTrades: () => () => undefined,
    tradeRows: () => [],
    offGridOrderPricesKey(marketId, selectionId, _orderTick, displayTick) {
      const runner = runnerOf(snapshot()[marketId], selectionId);
      const prices = (runner?.activeOrders?.unmatched ?? [])
        .map((o) => Number(o.price))
        .filter((p) => p > 0 && p < 1 && Math.abs(p / displayTick - Math.round(p / displayTick)) > 1e-6);
      return [...new Set(prices)].sort((a, b) => a - b).join(',');
    },
    dispose: stopCounting,
  };
}
