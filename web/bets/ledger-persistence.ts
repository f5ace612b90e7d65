// Keeps the trade ledger in IndexedDB: hydrates it at start, then writes each
// changed store a second after its last change, and at once when the page goes.

import { createTradeLedgerDatabase, type TradeLedgerDatabase } from './ledger-database';
import { splitStoreKey, storeKeyOf, type LedgerEvent, type TradeLedger } from './trade-ledger';
import type { PageEvents } from './web-storage';

const DAY_MS = 24 * 60 * 60 * 1000;

export interface LedgerPersistenceOptions {
  ledger?: TradeLedger | null;
  backend?: TradeLedgerDatabase | null;
  now?: () => number;
  maxAgeMs?: number;
  debounceMs?: number;
  schedule?: (fn: () => void, ms: number) => unknown;
  cancel?: (handle: unknown) => void;
  hydrationSafetyMs?: number;
  armSafety?: (fn: () => void, ms: number) => unknown;
  disarmSafety?: (handle: unknown) => void;
  logger?: Pick<Console, 'error' | 'warn'>;
  /** The page's window, for `pagehide` and the window-closing event. */
  events?: PageEvents | null;
}

const message = (err: unknown) => (err instanceof Error ? err.message : String(err));
const FLUSH_EVENTS = new Set(['append', 'markFailed', 'markMined', 'usdcValue']);
const LEAVE_EVENTS = ['pagehide', 'zv-window-closing'];

export function createLedgerPersistence(options: LedgerPersistenceOptions = {}) {
  const { ledger, backend } = options;
  if (!ledger || !backend) throw new Error('createLedgerPersistence requires {ledger, backend}');
  const now = options.now ?? Date.now;
  const maxAgeMs = options.maxAgeMs ?? 30 * DAY_MS;
  const debounceMs = options.debounceMs ?? 1_000;
  const schedule = options.schedule ?? ((fn, ms) => setTimeout(fn, ms));
  const cancel = options.cancel ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const safetyMs = options.hydrationSafetyMs ?? 8_000;
  const armSafety = options.armSafety ?? ((fn, ms) => setTimeout(fn, ms));
  const disarmSafety = options.disarmSafety ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const logger = options.logger ?? console;
  const events = options.events === undefined ? (typeof window === 'undefined' ? null : window) : options.events;

  const dirty = new Set<string>();
  const savedCount = new Map<string, number>();
  let started = false;
  let restoring = false;
  let pending: unknown = null;
  let unsubscribe: (() => void) | null = null;
  let flushing: Promise<void> = Promise.resolve();

  function onLedgerEvent(event: LedgerEvent) {
    // The ledger's own hydration is what the database already holds.
    if (restoring || !FLUSH_EVENTS.has(event.type)) return;
    dirty.add(storeKeyOf(event.wallet, event.marketKey));
    if (pending === null) pending = schedule(() => void flush(), debounceMs);
  }

  async function saveOne(key: string) {
    const current = ledger!.peekStore(key);
    // Evicted here or never held: its record may hold another window's fills, so leave it.
    if (current === null || current.length === 0) return;
    const saved = savedCount.get(key);
    const shrank = saved !== undefined && current.length < saved;
    if (shrank && !backend!.loadStore) {
      logger.warn('[ledgerPersistence] store shrank and no loadStore to merge with; skipping');
      dirty.add(key);
      return;
    }
    try {
      const merged = await backend!.saveStore({ key, entries: current, updatedAt: now() });
      savedCount.set(key, current.length);
      if (shrank)
        logger.warn(`[ledgerPersistence] ${key} shrank ${saved} → ${current.length}; merged back to ${merged}`);
    } catch (err) {
      logger.error('[ledgerPersistence] save failed:', message(err));
      dirty.add(key);
    }
  }

  function flush(): Promise<void> {
    if (pending !== null) cancel(pending);
    pending = null;
    const keys = [...dirty];
    dirty.clear();
    flushing = flushing.then(async () => {
      for (const key of keys) await saveOne(key);
    });
    return flushing;
  }

  const onLeave = () => {
    if (dirty.size > 0) void flush();
  };

  async function hydrate() {
    ledger!.markHydrating();
    let safety: unknown = armSafety(() => ledger!.markHydrated(), safetyMs);
    try {
      const records = await backend!.loadAll();
      const cutoff = now() - maxAgeMs;
      for (const record of records) {
        const scope = splitStoreKey(record?.key);
        if (!scope) continue;
        if (typeof record.updatedAt === 'number' && record.updatedAt < cutoff) {
          await backend!.removeStore(record.key).catch(() => undefined);
          continue;
        }
        restoring = true;
        try {
          ledger!.append({ ...scope, entries: record.entries });
        } finally {
          restoring = false;
        }
        savedCount.set(record.key, record.entries.length);
      }
    } catch (err) {
      logger.error('[ledgerPersistence] hydrate failed:', message(err));
    } finally {
      if (safety !== null) disarmSafety(safety);
      safety = null;
      ledger!.markHydrated();
    }
  }

  return {
    start(): Promise<void> {
      if (started) return Promise.resolve();
      started = true;
      // Subscribed before loading: fills that arrive while the database is read are saved too.
      unsubscribe = ledger.subscribe(onLedgerEvent);
      for (const type of LEAVE_EVENTS) events?.addEventListener(type, onLeave);
      return hydrate();
    },
    stop() {
      started = false;
      unsubscribe?.();
      unsubscribe = null;
      for (const type of LEAVE_EVENTS) events?.removeEventListener(type, onLeave);
      if (pending !== null) cancel(pending);
      pending = null;
      dirty.clear();
    },
    flush,
  };
}

export type LedgerPersistence = ReturnType<typeof createLedgerPersistence>;

/** Persistence for a window's ledger, or null when the page has no IndexedDB. */
export function startLedgerPersistence(
  ledger: TradeLedger,
  factory: IDBFactory | undefined = globalThis.indexedDB,
): LedgerPersistence | null {
  const backend = createTradeLedgerDatabase(factory);
  if (!backend) return null;
  const persistence = createLedgerPersistence({ ledger, backend });
  void persistence.start();
  return persistence;
}
