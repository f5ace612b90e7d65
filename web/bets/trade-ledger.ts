// The window's own record of the user's fills, per wallet and market. Replaying
// it gives holdings that do not wait for the lagging REST positions.

import { isValidLedgerEntry, type LedgerEntry } from './ledger-entry';

export const LEDGER_STORE_CAP = 5_000;
export const LEDGER_MAX_STORES = 50;
const STALE_STORE_MS = 30 * 60 * 1000;
const BYTES_PER_ENTRY = 1024;

export type LedgerEventType = 'append' | 'markFailed' | 'markMined' | 'usdcValue';

export interface LedgerEvent {
  type: LedgerEventType;
  wallet: string;
  marketKey: string;
  added?: number;
  updated: number;
}

export interface LedgerScope {
  wallet: string;
  marketKey: string;
}

interface Store extends LedgerScope {
  byId: Map<string, LedgerEntry>;
  list: LedgerEntry[];
  lastAccessMs: number;
  version: number;
  seq: number;
  tokenCache: Map<string, { version: number; list: LedgerEntry[] }>;
}

export const storeKeyOf = (wallet: string, marketKey: string) => `${wallet.toLowerCase()}::${marketKey.toLowerCase()}`;

/** The wallet and market of a store key, or null when it does not split into both. */
export function splitStoreKey(key: unknown): LedgerScope | null {
  if (typeof key !== 'string') return null;
  const at = key.indexOf('::');
  if (at <= 0 || at + 2 >= key.length) return null;
  return { wallet: key.slice(0, at), marketKey: key.slice(at + 2) };
}

const byOrder = (a: LedgerEntry, b: LedgerEntry) =>
  a.ts - b.ts || (a._seq ?? 0) - (b._seq ?? 0) || (a.tradeId < b.tradeId ? -1 : a.tradeId > b.tradeId ? 1 : 0);

const positive = (v: unknown) => typeof v === 'number' && v > 0;

/** One trade of one wallet and market. */
export interface TradeRef extends LedgerScope {
  rawTradeId?: string | null;
  takerOrderId?: string | null;
}

export interface TradeLedgerOptions {
  now?: () => number;
  logger?: Pick<Console, 'error'>;
}

export function createTradeLedger({ now = Date.now, logger = console }: TradeLedgerOptions = {}) {
  const stores = new Map<string, Store>();
  const listeners = new Set<(event: LedgerEvent) => void>();
  let hydrated = true;

  function emit(event: LedgerEvent) {
    for (const listener of [...listeners]) {
      try {
        listener(event);
      } catch (err) {
        logger.error('[tradeLedger] subscriber threw:', err instanceof Error ? err.message : String(err));
      }
    }
  }

  function find(wallet: unknown, marketKey: unknown, touch = true): Store | undefined {
    if (typeof wallet !== 'string' || typeof marketKey !== 'string' || !wallet || !marketKey) return undefined;
    const store = stores.get(storeKeyOf(wallet, marketKey));
    if (store && touch) store.lastAccessMs = now();
    return store;
  }

  function create(wallet: string, marketKey: string): Store {
    if (stores.size >= LEDGER_MAX_STORES) {
      let stalest: string | undefined;
      let at = Infinity;
      for (const [key, s] of stores) {
        if (s.lastAccessMs < at) {
          at = s.lastAccessMs;
          stalest = key;
        }
      }
      if (stalest !== undefined) stores.delete(stalest);
    }
    const store: Store = {
      wallet: wallet.toLowerCase(),
      marketKey: marketKey.toLowerCase(),
      byId: new Map(),
      list: [],
      lastAccessMs: now(),
      version: 0,
      seq: 0,
      tokenCache: new Map(),
    };
    stores.set(storeKeyOf(wallet, marketKey), store);
    return store;
  }

  function replaceInList(store: Store, old: LedgerEntry, next: LedgerEntry) {
    const i = store.list.indexOf(old);
    if (i >= 0) store.list[i] = next;
    store.byId.set(next.tradeId, next);
  }

  function changed(store: Store) {
    store.version++;
    store.tokenCache.clear();
  }

  /** The fills of one trade: by the trade's id (as the user channel or the REST trades gave it), else its taker order. */
  function mark({ wallet, marketKey, rawTradeId, takerOrderId }: TradeRef, status: 'failed' | 'mined') {
    const store = find(wallet, marketKey);
    if (!store || (!rawTradeId && !takerOrderId)) return { updated: 0 };
    let updated = 0;
    for (const entry of [...store.list]) {
      const hit = rawTradeId
        ? entry._rawTradeId === rawTradeId || entry._clobTradeId === rawTradeId
        : entry._takerOrderId === takerOrderId;
      if (!hit || entry.lifecycleStatus === 'failed' || entry.lifecycleStatus === status) continue;
      const next: LedgerEntry = { ...entry, lifecycleStatus: status };
      if (status === 'failed') next.failedAt = entry.failedAt ?? now();
      replaceInList(store, entry, next);
      updated++;
    }
    if (updated) {
      changed(store);
      emit({
        type: status === 'failed' ? 'markFailed' : 'markMined',
        wallet: store.wallet,
        marketKey: store.marketKey,
        updated,
      });
    }
    return { updated };
  }

  return {
    append({ wallet, marketKey, entries }: { wallet: string; marketKey: string; entries: readonly unknown[] }) {
      if (!wallet || !marketKey) return { added: 0, updated: 0 };
      const store = find(wallet, marketKey) ?? create(wallet, marketKey);
      let added = 0;
      let updated = 0;
      let unordered = false;
      for (const candidate of entries ?? []) {
        if (!isValidLedgerEntry(candidate)) continue;
        const incoming = { ...candidate };
        const stored = store.byId.get(incoming.tradeId);
        if (stored) {
          const lifecycle = (incoming.lifecycleStatus ?? 'matched') !== (stored.lifecycleStatus ?? 'matched');
          const fillValue = positive(incoming.fillValue) && !positive(stored.fillValue);
          const basis = positive(incoming._unledgeredBasis) && !positive(stored._unledgeredBasis);
          if (!lifecycle && !fillValue && !basis) continue;
          const next: LedgerEntry = { ...stored, ...incoming, _seq: stored._seq };
          if (next.lifecycleStatus === 'failed' && next.failedAt === undefined) next.failedAt = now();
          if (next.ts !== stored.ts) unordered = true;
          replaceInList(store, stored, next);
          updated++;
          continue;
        }
        incoming._seq = ++store.seq;
        const last = store.list[store.list.length - 1];
        if (last && byOrder(last, incoming) > 0) unordered = true;
        store.list.push(incoming);
        store.byId.set(incoming.tradeId, incoming);
        added++;
      }
      if (unordered) store.list.sort(byOrder);
      while (store.list.length > LEDGER_STORE_CAP) {
        const dropped = store.list.shift() as LedgerEntry;
        store.byId.delete(dropped.tradeId);
      }
      if (added || updated) {
        changed(store);
        emit({ type: 'append', wallet: store.wallet, marketKey: store.marketKey, added, updated });
      }
      return { added, updated };
    },

    markFailed(input: TradeRef) {
      return mark(input, 'failed');
    },

    /** A later status of a matched trade: settled on chain. A failed fill stays failed. */
    markMined(input: TradeRef) {
      return mark(input, 'mined');
    },

    setUsdcValues({
      wallet,
      marketKey,
      values,
    }: {
      wallet: string;
      marketKey: string;
      values: readonly { tradeId: string; usdcValue: number }[];
    }) {
      const store = find(wallet, marketKey);
      if (!store) return { updated: 0 };
      let updated = 0;
      for (const { tradeId, usdcValue } of values ?? []) {
        const entry = store.byId.get(tradeId);
        if (!entry || !positive(usdcValue) || !Number.isFinite(usdcValue) || entry.usdcValue === usdcValue) continue;
        replaceInList(store, entry, { ...entry, usdcValue });
        updated++;
      }
      if (updated) {
        changed(store);
        emit({ type: 'usdcValue', wallet: store.wallet, marketKey: store.marketKey, updated });
      }
      return { updated };
    },

    getEntries({ wallet, marketKey }: { wallet: string; marketKey: string }): LedgerEntry[] {
      return [...(find(wallet, marketKey)?.list ?? [])];
    },

    getEntriesForToken({
      wallet,
      marketKey,
      tokenId,
    }: {
      wallet: string;
      marketKey: string;
      tokenId: string;
    }): LedgerEntry[] {
      const store = find(wallet, marketKey);
      if (!store) return [];
      const hit = store.tokenCache.get(tokenId);
      if (hit && hit.version === store.version) return hit.list;
      const list = store.list.filter((e) => e.tokenId === tokenId);
      store.tokenCache.set(tokenId, { version: store.version, list });
      return list;
    },

    getRecentEntriesForWallet({ wallet, sinceTs = 0 }: { wallet: string; sinceTs?: number }): LedgerEntry[] {
      const w = typeof wallet === 'string' ? wallet.toLowerCase() : '';
      const out: LedgerEntry[] = [];
      for (const store of stores.values()) {
        if (store.wallet !== w) continue;
        for (let i = store.list.length - 1; i >= 0; i--) {
          const e = store.list[i] as LedgerEntry;
          if (e.ts >= sinceTs) out.push(e);
        }
      }
      return out;
    },

    getLatestTs({ wallet, marketKey }: { wallet: string; marketKey: string }): number | null {
      const list = find(wallet, marketKey, false)?.list;
      return list && list.length > 0 ? (list[list.length - 1] as LedgerEntry).ts : null;
    },

    getVersion({ wallet, marketKey }: { wallet: string; marketKey: string }): number {
      return find(wallet, marketKey, false)?.version ?? 0;
    },

    /** Entries of a store by its key without counting as an access; null when the ledger does not hold it. */
    peekStore(key: string): LedgerEntry[] | null {
      const store = stores.get(key);
      return store ? [...store.list] : null;
    },

    clear({ wallet, marketKey }: { wallet?: string; marketKey?: string } = {}) {
      if (wallet && marketKey) stores.delete(storeKeyOf(wallet, marketKey));
      else if (wallet) {
        const w = wallet.toLowerCase();
        for (const [key, s] of stores) if (s.wallet === w) stores.delete(key);
      } else stores.clear();
    },

    subscribe(listener: (event: LedgerEvent) => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    stats() {
      return [...stores.values()].map((s) => ({
        wallet: s.wallet,
        marketKey: s.marketKey,
        count: s.list.length,
        oldestTs: s.list[0]?.ts ?? null,
        latestTs: s.list[s.list.length - 1]?.ts ?? null,
        lastAccessMs: s.lastAccessMs,
        bytesEstimate: s.list.length * BYTES_PER_ENTRY,
      }));
    },

    pruneStaleStores({ maxAgeMs = STALE_STORE_MS }: { maxAgeMs?: number } = {}): number {
      const cutoff = now() - maxAgeMs;
      let removed = 0;
      for (const [key, s] of stores) {
        if (s.lastAccessMs < cutoff) {
          stores.delete(key);
          removed++;
        }
      }
      return removed;
    },

    markHydrating() {
      hydrated = false;
    },
    markHydrated() {
      hydrated = true;
    },
    isHydrated: () => hydrated,
  };
}

export type TradeLedger = ReturnType<typeof createTradeLedger>;
