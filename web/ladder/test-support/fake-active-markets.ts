// A stand-in for the window's active-markets store: markets set and patched
// by the test (or the harness page), listeners by key, a change counter, a
// fresh-book flag, and trade batches pushed by hand.

import type { ActiveMarketsStore, StoreMarket, StoreRunner, TradeBatch } from '../ladder-store';
import { runnerOf } from '../ladder-store';

export interface FakeActiveMarkets extends ActiveMarketsStore {
  setMarket(market: StoreMarket): void;
  patchRunner(marketId: string, selectionId: string, patch: Partial<StoreRunner>): void;
  /** A change that rebuilds the store (the counter moves). */
  rebuild(): void;
  setAwaitingFreshBook(marketId: string, awaiting: boolean): void;
  pushTrades(batch: TradeBatch): void;
  listenerCount(): number;
}

export function createFakeActiveMarkets(): FakeActiveMarkets {
  let markets: Record<string, StoreMarket> = {};
  let counter = 0;
  const awaiting = new Set<string>();
  const listeners = new Set<{ listener: () => void; key?: string }>();
  const freshListeners = new Set<() => void>();
  const tradeListeners = new Set<{ callback: (b: TradeBatch) => void; tokens: readonly string[] }>();
  const notify = (marketId: string, selectionId?: string) => {
    for (const { listener, key } of [...listeners]) {
      if (key === undefined || key === marketId || (selectionId !== undefined && key === `${marketId}::${selectionId}`))
        listener();
      else if (selectionId === undefined && key.startsWith(`${marketId}::`)) listener();
    }
  };
  return {
    subscribe(listener, key) {
      const entry = { listener, key };
      listeners.add(entry);
      return () => void listeners.delete(entry);
    },
    getSnapshot: () => markets,
    changeCount: () => counter,
    awaitsFreshBook: (marketId) => awaiting.has(marketId),
    subscribeFreshBook(listener) {
      freshListeners.add(listener);
      return () => void freshListeners.delete(listener);
    },
    subscribeTrades(callback, tokens) {
      const entry = { callback, tokens };
      tradeListeners.add(entry);
      return () => void tradeListeners.delete(entry);
    },
    tradeRows(batch, runner) {
      const rows: [string, number][] = [];
      const token = (runner.backRoute as { tokenId?: string } | undefined)?.tokenId ?? String(runner.selectionId);
      for (const [price, size] of Object.entries(batch[token] ?? {})) rows.push([price, size]);
      return rows;
    },
    offGridOrderPricesKey(marketId, selectionId, _orderTick, displayTick) {
      const runner = runnerOf(markets[marketId], selectionId);
      const prices = (runner?.activeOrders?.unmatched ?? [])
        .map((o) => Number(o.price))
        .filter((p) => p > 0 && p < 1 && Math.abs(p / displayTick - Math.round(p / displayTick)) > 1e-6);
      return [...new Set(prices)].sort((a, b) => a - b).join(',');
    },
    setMarket(market) {
      const id = String(market.marketId ?? market.id);
      markets = { ...markets, [id]: market };
      counter += 1;
      notify(id);
    },
    patchRunner(marketId, selectionId, patch) {
      const market = markets[marketId];
      if (!market) return;
      const runners = (market.runners ?? []).map((r) =>
        String(r.selectionId ?? r.id) === selectionId ? { ...r, ...patch } : r,
      );
      markets = { ...markets, [marketId]: { ...market, runners } };
      notify(marketId, selectionId);
    },
    rebuild() {
      counter += 1;
      for (const id of Object.keys(markets)) notify(id);
    },
    setAwaitingFreshBook(marketId, on) {
      if (on) awaiting.add(marketId);
      else awaiting.delete(marketId);
      freshListeners.forEach((l) => l());
    },
    pushTrades(batch) {
      for (const { callback, tokens } of [...tradeListeners]) if (tokens.some((t) => t in batch)) callback(batch);
    },
    listenerCount: () => listeners.size,
  };
}
