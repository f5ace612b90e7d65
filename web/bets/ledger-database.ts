// The trade ledger's IndexedDB records, one per wallet and market, shared by
// every window that keeps a ledger. A save merges with what is stored, so
// windows saving the same record keep each other's fills.

import { type IDBPDatabase, wrap } from 'idb';
import type { LedgerEntry } from './ledger-entry';
import { LEDGER_STORE_CAP } from './trade-ledger';

export const LEDGER_DB_NAME = 'pm-trade-ledger';
export const LEDGER_DB_VERSION = 1;
export const LEDGER_OBJECT_STORE = 'ledger-stores';

export interface LedgerRecord {
  key: string;
  entries: LedgerEntry[];
  updatedAt: number;
}

export interface TradeLedgerDatabase {
  loadAll(): Promise<LedgerRecord[]>;
  loadStore?(key: string): Promise<LedgerRecord | null>;
  /** Stores the entries merged with the stored record; resolves to the merged count. */
  saveStore(record: LedgerRecord): Promise<number>;
  removeStore(key: string): Promise<void>;
}

const LIFECYCLE_RANK: Readonly<Record<string, number>> = { matched: 0, mined: 1, failed: 2 };
const rankOf = (e: LedgerEntry) => LIFECYCLE_RANK[e.lifecycleStatus ?? 'matched'] ?? 0;
const positive = (v: unknown): v is number => typeof v === 'number' && v > 0;

/** One fill as two windows saw it: the later lifecycle and every known value, else the saving window's. */
function mergeEntry(saving: LedgerEntry, stored: LedgerEntry): LedgerEntry {
  const out: LedgerEntry = { ...saving };
  if (rankOf(stored) > rankOf(saving)) {
    out.lifecycleStatus = stored.lifecycleStatus;
    if (stored.failedAt !== undefined) out.failedAt = stored.failedAt;
  }
  for (const field of ['fillValue', 'usdcValue', '_unledgeredBasis'] as const) {
    if (!positive(out[field]) && positive(stored[field])) out[field] = stored[field];
  }
  return out;
}

const byOrder = (a: LedgerEntry, b: LedgerEntry) =>
  a.ts - b.ts || (a._seq ?? 0) - (b._seq ?? 0) || (a.tradeId < b.tradeId ? -1 : a.tradeId > b.tradeId ? 1 : 0);

export function mergeLedgerEntries(
  stored: readonly LedgerEntry[],
  saving: readonly LedgerEntry[],
  cap = LEDGER_STORE_CAP,
): LedgerEntry[] {
  const byId = new Map<string, LedgerEntry>();
  for (const e of stored) if (e && typeof e.tradeId === 'string') byId.set(e.tradeId, e);
  for (const e of saving) {
    const old = byId.get(e.tradeId);
    byId.set(e.tradeId, old ? mergeEntry(e, old) : e);
  }
  const list = [...byId.values()].sort(byOrder);
  return list.slice(Math.max(0, list.length - cap));
}

const isRecord = (v: unknown): v is LedgerRecord =>
  typeof v === 'object' &&
  v !== null &&
  typeof (v as LedgerRecord).key === 'string' &&
  Array.isArray((v as LedgerRecord).entries);

/** The database over a given IndexedDB factory, or null without one. */
export function createTradeLedgerDatabase(
  factory: IDBFactory | null | undefined = globalThis.indexedDB,
): TradeLedgerDatabase | null {
  if (!factory) return null;
  let opening: Promise<IDBPDatabase> | null = null;
  const open = () => {
    if (!opening) {
      const request = factory.open(LEDGER_DB_NAME, LEDGER_DB_VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(LEDGER_OBJECT_STORE))
          db.createObjectStore(LEDGER_OBJECT_STORE, { keyPath: 'key' });
      };
      opening = wrap(request) as unknown as Promise<IDBPDatabase>;
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  };

  return {
    async loadAll() {
      try {
        const all: unknown[] = await (await open()).getAll(LEDGER_OBJECT_STORE);
        return all.filter(isRecord);
      } catch {
        return [];
      }
    },
    async loadStore(key) {
      try {
        const record: unknown = await (await open()).get(LEDGER_OBJECT_STORE, key);
        return isRecord(record) ? record : null;
      } catch {
        return null;
      }
    },
    async saveStore({ key, entries, updatedAt }) {
      const db = await open();
      // Read, merge and write in one transaction; awaiting anything else here would let it commit early.
      const tx = db.transaction(LEDGER_OBJECT_STORE, 'readwrite');
      const stored: unknown = await tx.store.get(key);
      const merged = mergeLedgerEntries(isRecord(stored) ? stored.entries : [], entries);
      await tx.store.put({ key, entries: merged, updatedAt });
      await tx.done;
      return merged.length;
    },
    async removeStore(key) {
      await (await open()).delete(LEDGER_OBJECT_STORE, key);
    },
  };
}
