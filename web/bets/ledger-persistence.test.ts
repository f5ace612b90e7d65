// @vitest-environment jsdom
// The idb wrapper checks requests against the page's IndexedDB classes.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTradeLedgerDatabase, mergeLedgerEntries, type TradeLedgerDatabase } from './ledger-database';
import type { LedgerEntry } from './ledger-entry';
import { createLedgerPersistence, type LedgerPersistenceOptions } from './ledger-persistence';
import { createTradeLedger, type TradeLedger } from './trade-ledger';

const DAY = 24 * 60 * 60 * 1000;
const entry = (tradeId: string, over: Partial<LedgerEntry> = {}): LedgerEntry => ({
  tradeId,
  tokenId: 'y',
  side: 'BUY',
  size: 1,
  rawPrice: 0.5,
  ts: 1,
  ...over,
});
const scope = { wallet: 'w', marketKey: 'm' };

type LogFn = (...args: unknown[]) => void;
let logger: { error: ReturnType<typeof vi.fn<LogFn>>; warn: ReturnType<typeof vi.fn<LogFn>> };
beforeEach(() => {
  // fake-indexeddb schedules its work with setImmediate, which stays real.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  logger = { error: vi.fn<LogFn>(), warn: vi.fn<LogFn>() };
});
afterEach(() => vi.useRealTimers());

function persist(ledger: TradeLedger, backend: TradeLedgerDatabase, over: LedgerPersistenceOptions = {}) {
  return createLedgerPersistence({ ledger, backend, logger, events: null, ...over });
}
const ids = (list: readonly LedgerEntry[]) => list.map((e) => e.tradeId).sort();
/** Lets the debounce run, then waits for the saves, which the database does on real tasks. */
async function settle(...windows: { flush(): Promise<void> }[]) {
  await vi.advanceTimersByTimeAsync(1_000);
  for (const w of windows) await w.flush();
}

describe('ledger persistence', () => {
  it('requires a ledger and a backend', () => {
    expect(() => createLedgerPersistence({ ledger: createTradeLedger() })).toThrow(
      'createLedgerPersistence requires {ledger, backend}',
    );
  });

  it('marks the ledger hydrated after 8 s when loading hangs', async () => {
    const ledger = createTradeLedger();
    const hanging: TradeLedgerDatabase = {
      loadAll: () => new Promise(() => {}),
      saveStore: async () => 0,
      removeStore: async () => {},
    };
    void persist(ledger, hanging).start();
    expect(ledger.isHydrated()).toBe(false);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(ledger.isHydrated()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ledger.isHydrated()).toBe(true);
  });

  it('keeps both windows’ fills of one store, and a fresh window loads them all', async () => {
    const db = createTradeLedgerDatabase(new IDBFactory())!;
    const [one, two] = [createTradeLedger(), createTradeLedger()];
    const windows = [persist(one, db), persist(two, db)];
    for (const w of windows) await w.start();
    one.append({ ...scope, entries: [entry('a')] });
    two.append({ ...scope, entries: [entry('b')] });
    await settle(...windows);
    const fresh = createTradeLedger();
    await persist(fresh, db).start();
    expect(ids(fresh.getEntries(scope))).toEqual(['a', 'b']);
  });

  it('keeps a record’s entries when its store was evicted here and one new fill rebuilt it', async () => {
    const db = createTradeLedgerDatabase(new IDBFactory())!;
    const now = Date.now();
    for (let i = 0; i < 60; i++)
      await db.saveStore({ key: `w::m${i}`, entries: [entry('old1'), entry('old2')], updatedAt: now });
    const ledger = createTradeLedger();
    const p = persist(ledger, db);
    await p.start();
    expect(ledger.getEntries({ wallet: 'w', marketKey: 'm0' })).toEqual([]);
    ledger.append({ wallet: 'w', marketKey: 'm0', entries: [entry('new', { ts: 2 })] });
    await settle(p);
    expect(ids((await db.loadStore!('w::m0'))!.entries)).toEqual(['new', 'old1', 'old2']);
    expect(logger.warn).toHaveBeenCalledWith('[ledgerPersistence] w::m0 shrank 2 → 1; merged back to 3');
  });

  it('skips a shrunk store without loadStore and keeps it dirty', async () => {
    const saveStore = vi.fn(async () => 1);
    const backend: TradeLedgerDatabase = {
      loadAll: async () => [{ key: 'w::m', entries: [entry('a'), entry('b')], updatedAt: Date.now() }],
      saveStore,
      removeStore: async () => {},
    };
    const ledger = createTradeLedger();
    const p = persist(ledger, backend);
    await p.start();
    ledger.clear();
    ledger.append({ ...scope, entries: [entry('c')] });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(saveStore).not.toHaveBeenCalled();
    expect(logger.warn).toHaveBeenCalledWith(
      '[ledgerPersistence] store shrank and no loadStore to merge with; skipping',
    );
  });

  it('retries a failed save at the next flush', async () => {
    const db = createTradeLedgerDatabase(new IDBFactory())!;
    const saveStore = vi.spyOn(db, 'saveStore').mockRejectedValueOnce(new Error('quota'));
    const ledger = createTradeLedger();
    const p = persist(ledger, db);
    await p.start();
    ledger.append({ ...scope, entries: [entry('a')] });
    await settle(p);
    expect(logger.error).toHaveBeenCalledWith('[ledgerPersistence] save failed:', 'quota');
    ledger.append({ wallet: 'w', marketKey: 'other', entries: [entry('b')] });
    await settle(p);
    expect(saveStore).toHaveBeenCalledTimes(3);
    expect(ids((await db.loadStore!('w::m'))!.entries)).toEqual(['a']);
  });

  it('deletes records older than 30 days and skips keys that do not split', async () => {
    const db = createTradeLedgerDatabase(new IDBFactory())!;
    const now = Date.now();
    await db.saveStore({ key: 'w::stale', entries: [entry('s')], updatedAt: now - 31 * DAY });
    await db.saveStore({ key: 'nokey', entries: [entry('n')], updatedAt: now });
    await db.saveStore({
      key: 'w::m',
      entries: [entry('k', { lifecycleStatus: 'failed' })],
      updatedAt: now - 29 * DAY,
    });
    const ledger = createTradeLedger();
    await persist(ledger, db).start();
    expect(ledger.stats().map((s) => s.marketKey)).toEqual(['m']);
    expect((await db.loadAll()).map((r) => r.key).sort()).toEqual(['nokey', 'w::m']);
  });

  it('reports a failed hydration and still marks the ledger hydrated', async () => {
    const ledger = createTradeLedger();
    const broken: TradeLedgerDatabase = {
      loadAll: () => Promise.reject(new Error('gone')),
      saveStore: async () => 0,
      removeStore: async () => {},
    };
    await persist(ledger, broken).start();
    expect([ledger.isHydrated(), logger.error.mock.calls[0]]).toEqual([
      true,
      ['[ledgerPersistence] hydrate failed:', 'gone'],
    ]);
  });

  it('saves fills that arrive while the database is read, but not the loaded records again', async () => {
    let release: (v: never[]) => void = () => {};
    const saveStore = vi.fn(async () => 1);
    const backend: TradeLedgerDatabase = {
      loadAll: () => new Promise((r) => (release = r)),
      saveStore,
      removeStore: async () => {},
    };
    const ledger = createTradeLedger();
    const started = persist(ledger, backend).start();
    ledger.append({ ...scope, entries: [entry('early')] });
    release([]);
    await started;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(saveStore).toHaveBeenCalledWith(expect.objectContaining({ key: 'w::m' }));
  });

  it.each(['pagehide', 'zv-window-closing'])('flushes at once on %s', async (type) => {
    const saveStore = vi.fn(async () => 1);
    const ledger = createTradeLedger();
    const p = persist(ledger, { loadAll: async () => [], saveStore, removeStore: async () => {} }, { events: window });
    await p.start();
    ledger.append({ ...scope, entries: [entry('a')] });
    window.dispatchEvent(new Event(type));
    await vi.advanceTimersByTimeAsync(0);
    expect(saveStore).toHaveBeenCalledOnce();
    p.stop();
  });

  it('stops listening and forgets dirty stores on stop', async () => {
    const saveStore = vi.fn(async () => 1);
    const ledger = createTradeLedger();
    const p = persist(ledger, { loadAll: async () => [], saveStore, removeStore: async () => {} });
    await p.start();
    ledger.append({ ...scope, entries: [entry('a')] });
    p.stop();
    ledger.append({ ...scope, entries: [entry('b')] });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(saveStore).not.toHaveBeenCalled();
  });
});

describe('ledger database', () => {
  it('merges one fill seen by two windows', () => {
    const stored = [
      entry('a', { lifecycleStatus: 'failed', failedAt: 9, usdcValue: 4 }),
      entry('b', { fillValue: 2 }),
      entry('c', { lifecycleStatus: 'mined' }),
    ];
    const saving = [
      entry('a', { lifecycleStatus: 'mined', size: 2 }),
      entry('b', { rawPrice: 0.6 }),
      entry('c'),
      entry('d', { ts: 0 }),
    ];
    const merged = mergeLedgerEntries(stored, saving);
    expect(
      merged.map((e) => [e.tradeId, e.lifecycleStatus, e.failedAt, e.usdcValue, e.fillValue, e.size, e.rawPrice]),
    ).toEqual([
      ['d', undefined, undefined, undefined, undefined, 1, 0.5],
      ['a', 'failed', 9, 4, undefined, 2, 0.5],
      ['b', undefined, undefined, undefined, 2, 1, 0.6],
      ['c', 'mined', undefined, undefined, undefined, 1, 0.5],
    ]);
    expect(mergeLedgerEntries([], [entry('x', { ts: 1 }), entry('y', { ts: 2 })], 1).map((e) => e.tradeId)).toEqual([
      'y',
    ]);
  });

  it('answers reads with empty values when the database cannot open', async () => {
    const factory = new IDBFactory();
    vi.spyOn(factory, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    const db = createTradeLedgerDatabase(factory)!;
    expect([await db.loadAll(), await db.loadStore!('k')]).toEqual([[], null]);
    expect(createTradeLedgerDatabase(null)).toBeNull();
  });
});
