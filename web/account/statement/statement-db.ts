// The account's statement archive in the window's IndexedDB: one database per
// account, named by the lower-case wallet as the system compares wallets, with
// the records and the coverage record, and the web-storage marker saying which
// id format the stored records follow.

import { type IDBPDatabase, wrap } from 'idb';

import { emptyCoverage, readCoverage, type ActivityCoverage } from './coverage';
import { toStatementBet, uniqueIds, type StatementBet } from './statement-bet';

export const BETS_DB_PREFIX = 'zentavrill-bets-';
export const ID_SCHEME_PREFIX = 'zentavrill-bets-id-scheme-';
export const ID_SCHEME = 'v3-price-usdc';
export const BETS_DB_VERSION = 3;
export const BETS_STORE = 'bets';
export const COVERAGE_STORE = 'coverage';
export const COVERAGE_KEY = 'activity';
export const BET_INDEXES = Object.freeze(['settledDate', 'placedDate', 'provider', 'eventId', 'sportId'] as const);

const accountOf = (key: string) => key.trim().toLowerCase();
export const betsDbName = (key: string) => `${BETS_DB_PREFIX}${accountOf(key)}`;
export const idSchemeKey = (key: string) => `${ID_SCHEME_PREFIX}${accountOf(key)}`;

export type MarkerStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** The stored id scheme; storage that refuses to answer counts as none. */
export function readIdScheme(storage: MarkerStorage | null | undefined, key: string): string | null {
  try {
    return storage?.getItem(idSchemeKey(key)) ?? null;
  } catch {
    return null;
  }
}

/** Records the current id scheme; a refused write is ignored (the next sync re-keys again). */
export function writeIdScheme(storage: MarkerStorage | null | undefined, key: string): void {
  try {
    storage?.setItem(idSchemeKey(key), ID_SCHEME);
  } catch {
    // storage full or disabled
  }
}

const newestFirst = (a: StatementBet, b: StatementBet) =>
  a.settledDate < b.settledDate ? 1 : a.settledDate > b.settledDate ? -1 : 0;

export interface StatementDb {
  count(): Promise<number>;
  /** The `n` newest records by settled time. */
  newest(n: number): Promise<StatementBet[]>;
  /** Every record, newest settled first, ties in key order. */
  all(): Promise<StatementBet[]>;
  /** The stored coverage, or the empty one when it is missing or unreadable. */
  coverage(): Promise<ActivityCoverage>;
  /** Stores the coverage; false when the write failed. */
  saveCoverage(coverage: ActivityCoverage): Promise<boolean>;
  /** Writes the records in one transaction. */
  put(records: readonly StatementBet[]): Promise<void>;
  /**
   * Re-keys in place, in one transaction: every stored record's id is made
   * again from its row, then the fresh records are laid over them.
   */
  rekey(fresh: readonly StatementBet[], accountKey: string): Promise<void>;
  close(): void;
}

/** The stored records under the current id format, newest first, repeated ids numbered again. */
export function rekeyedRecords(stored: readonly StatementBet[], accountKey: string): StatementBet[] {
  const remade = [...stored].sort(newestFirst).map((record) => toStatementBet(record.raw, accountKey) ?? record);
  return uniqueIds(remade);
}

export async function openStatementDb(
  key: string | null | undefined,
  factory: IDBFactory | null | undefined = globalThis.indexedDB,
): Promise<StatementDb> {
  if (!key) throw new Error('vendorClientId is required to open bets DB');
  if (!factory) throw new Error('IndexedDB is not available');
  const request = factory.open(betsDbName(key), BETS_DB_VERSION);
  request.onupgradeneeded = (event) => {
    const raw = request.result;
    const tx = request.transaction;
    // Before version 2 the records had another shape: they are fetched again.
    if (event.oldVersion < 2 && raw.objectStoreNames.contains(BETS_STORE)) raw.deleteObjectStore(BETS_STORE);
    if (!raw.objectStoreNames.contains(BETS_STORE)) {
      const store = raw.createObjectStore(BETS_STORE, { keyPath: 'id' });
      for (const name of BET_INDEXES) store.createIndex(name, name, { unique: false });
    } else if (tx) {
      const store = tx.objectStore(BETS_STORE);
      for (const name of BET_INDEXES)
        if (!store.indexNames.contains(name)) store.createIndex(name, name, { unique: false });
    }
    if (!raw.objectStoreNames.contains(COVERAGE_STORE)) raw.createObjectStore(COVERAGE_STORE, { keyPath: 'key' });
  };
  const db = (await wrap(request)) as IDBPDatabase;

  return {
    count: () => db.count(BETS_STORE),
    async newest(n) {
      const out: StatementBet[] = [];
      let cursor = await db.transaction(BETS_STORE).store.index('settledDate').openCursor(null, 'prev');
      while (cursor && out.length < n) {
        out.push(cursor.value as StatementBet);
        cursor = await cursor.continue();
      }
      return out;
    },
    async all() {
      const records = (await db.getAll(BETS_STORE)) as StatementBet[];
      return records.sort(newestFirst);
    },
    async coverage() {
      try {
        const record = (await db.get(COVERAGE_STORE, COVERAGE_KEY)) as { coverage?: unknown } | undefined;
        return record ? readCoverage(record.coverage) : emptyCoverage();
      } catch {
        return emptyCoverage();
      }
    },
    async saveCoverage(coverage) {
      try {
        await db.put(COVERAGE_STORE, { key: COVERAGE_KEY, coverage });
        return true;
      } catch {
        return false;
      }
    },
    async put(records) {
      const tx = db.transaction(BETS_STORE, 'readwrite');
      await Promise.all([...records.map((record) => tx.store.put(record)), tx.done]);
    },
    async rekey(fresh, accountKey) {
      const tx = db.transaction(BETS_STORE, 'readwrite');
      const stored = (await tx.store.getAll()) as StatementBet[];
      await tx.store.clear();
      const writes = [...rekeyedRecords(stored, accountKey), ...fresh].map((record) => tx.store.put(record));
      await Promise.all([...writes, tx.done]);
    },
    close: () => db.close(),
  };
}
