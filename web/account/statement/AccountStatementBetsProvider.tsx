// The account's statement archive for the pages that read it: the main
// window syncs it on sign-in (and when a page asks), and holds the records
// in memory only while some mounted component reads them. Other windows
// never open the database.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useServices } from '../../orders/views/ServicesProvider';
import { useCore } from '../../session/core/CoreProvider';
import { useMainWindow } from '../../shell/main-window';
import { requiredContext } from '../../shell/required-context';
import { loggedError } from '../log-error';
import type { ActivityCoverage } from './coverage';
import { openStatementDb, type MarkerStorage, type StatementDb } from './statement-db';
import type { StatementBet } from './statement-bet';
import { LOG_PREFIX, runSync, type StatementReads } from './sync-bets';

export type ArchiveState = 'idle' | 'loading' | 'ready' | 'failed';

export interface AccountStatementBetsValue {
  bets: StatementBet[];
  coverage: ActivityCoverage | null;
  isLoading: boolean;
  isSyncing: boolean;
  syncProgress: { fetched: number };
  syncBets: () => Promise<void>;
  loadBetsFromDB: () => Promise<void>;
  archiveReady: boolean;
  registerReader: () => () => void;
}

export const [AccountStatementBetsContext, useStatementContext] = requiredContext<AccountStatementBetsValue>(
  'AccountStatementBetsContext',
  'useAccountStatementBets must be used within AccountStatementBetsProvider',
);

/** The archive, counting the caller as a reader while it is mounted. */
export function useAccountStatementBets(): AccountStatementBetsValue {
  const value = useStatementContext();
  const { registerReader } = value;
  useEffect(() => registerReader(), [registerReader]);
  return value;
}

const pageStorage = (): MarkerStorage | null => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

export interface StatementArchiveDeps {
  openDb?: (key: string) => Promise<StatementDb>;
  storage?: () => MarkerStorage | null;
  now?: () => number;
}

const usableReads = (service: unknown): StatementReads | null =>
  typeof (service as StatementReads | null)?.getAccountStatement === 'function' ? (service as StatementReads) : null;

export function AccountStatementBetsProvider({
  children,
  openDb = openStatementDb,
  storage = pageStorage,
  now = Date.now,
}: { children?: ReactNode } & StatementArchiveDeps) {
  const { isMainWindow } = useMainWindow();
  const { isLoggedIn, vendorClientId } = useCore();
  const reads = usableReads(useServices().accountService);
  const key = vendorClientId || null;

  const [bets, setBets] = useState<StatementBet[]>([]);
  const [coverage, setCoverage] = useState<ActivityCoverage | null>(null);
  const [state, setState] = useState<ArchiveState>('idle');
  const [syncing, setSyncing] = useState(false);
  const [fetched, setFetched] = useState(0);
  const [readerCount, setReaderCount] = useState(0);

  const generation = useRef(0);
  const running = useRef(false);
  const readers = useRef(0);
  const latest = useRef({ key, isMainWindow, isLoggedIn, reads });
  latest.current = { key, isMainWindow, isLoggedIn, reads };
  const deps = useRef({ openDb, storage, now });
  deps.current = { openDb, storage, now };

  const registerReader = useCallback(() => {
    readers.current += 1;
    setReaderCount(readers.current);
    let counted = true;
    return () => {
      if (!counted) return;
      counted = false;
      readers.current -= 1;
      setReaderCount(readers.current);
    };
  }, []);

  /** Reads everything of the account and publishes it unless a newer load or another account came first. */
  const publishFrom = useCallback(async (db: StatementDb, forKey: string): Promise<void> => {
    const started = generation.current;
    const records = await db.all();
    const stored = await db.coverage();
    if (generation.current !== started || latest.current.key !== forKey) return;
    setBets(records);
    setCoverage(stored);
    setState('ready');
  }, []);

  const loadBetsFromDB = useCallback(async () => {
    const { key: forKey, isMainWindow: main } = latest.current;
    if (!forKey || !main || readers.current === 0) return;
    const started = generation.current;
    let db: StatementDb | null = null;
    try {
      db = await deps.current.openDb(forKey);
      await publishFrom(db, forKey);
    } catch (error) {
      console.error(`${LOG_PREFIX} Error loading from IndexedDB:`, loggedError(error));
      if (generation.current === started) setState('failed');
    } finally {
      db?.close();
    }
  }, [publishFrom]);

  const syncBets = useCallback(async (): Promise<void> => {
    const { key: forKey, isMainWindow: main, reads: service } = latest.current;
    if (!main || !service || !forKey || running.current) return;
    running.current = true;
    setSyncing(true);
    setFetched(0);
    let db: StatementDb | null = null;
    try {
      db = await deps.current.openDb(forKey);
      await runSync({
        db,
        accountKey: forKey,
        service,
        storage: deps.current.storage(),
        now: deps.current.now(),
        onProgress: setFetched,
      });
      if (readers.current > 0) await publishFrom(db, forKey);
    } catch (error) {
      console.error(`${LOG_PREFIX} Sync error:`, loggedError(error));
    } finally {
      db?.close();
      running.current = false;
      setSyncing(false);
    }
    // The account changed while this one synced: its own sync was turned
    // away as a second one, so it starts now.
    const after = latest.current;
    if (after.key && after.key !== forKey && after.isLoggedIn) await syncBets();
  }, [publishFrom]);

  const hasReaders = readerCount > 0;
  useEffect(() => {
    generation.current += 1;
    if (!hasReaders || !key || !isMainWindow) {
      setBets([]);
      setCoverage(null);
      setState('idle');
      return;
    }
    setState('loading');
    void loadBetsFromDB();
  }, [hasReaders, key, isMainWindow, loadBetsFromDB]);

  useEffect(() => {
    if (isLoggedIn && reads && isMainWindow && key) void syncBets();
  }, [isLoggedIn, reads, isMainWindow, key, syncBets]);

  const archiveReady = !isMainWindow || !key || state === 'ready' || state === 'failed';
  const value = useMemo<AccountStatementBetsValue>(
    () => ({
      bets,
      coverage,
      isLoading: syncing,
      isSyncing: syncing,
      syncProgress: { fetched },
      syncBets,
      loadBetsFromDB,
      archiveReady,
      registerReader,
    }),
    [bets, coverage, syncing, fetched, syncBets, loadBetsFromDB, archiveReady, registerReader],
  );
  return <AccountStatementBetsContext.Provider value={value}>{children}</AccountStatementBetsContext.Provider>;
}
