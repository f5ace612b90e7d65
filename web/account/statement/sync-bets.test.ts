import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { openDB } from 'idb';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { statementRecords } from '../../../tests/reference/account-figures.mjs';
import {
  betsDbName,
  idSchemeKey,
  ID_SCHEME,
  openStatementDb,
  type MarkerStorage,
  type StatementDb,
} from './statement-db';
import { toStatementBet } from './statement-bet';
import { MAX_SYNC_ROWS, runSync, type SyncArgs } from './sync-bets';

const KEY = '0xAbCdEf0000000000000000000000000000000001';
const NOW = Date.UTC(2026, 5, 1);
const DAY = 86_400_000;

/** Row `i` of the statement, `i` days before NOW (so 0 is the newest). */
const row = (i: number, over: Record<string, unknown> = {}) => ({
  timestamp: Math.floor((NOW - (i + 1) * 60_000) / 1000),
  type: i % 3 === 0 ? 'REDEEM' : 'TRADE',
  side: i % 3 === 0 ? undefined : i % 2 ? 'BUY' : 'SELL',
  size: 10 + i,
  usdcSize: (i % 7) + 0.5,
  price: 0.5,
  transactionHash: `0xT${i}`,
  conditionId: `0xc${i % 4}`,
  asset: `${i}`,
  outcomeIndex: i % 2,
  name: 'trader',
  ...over,
});

const list = (rows: unknown[], nextCursor: string | null, errored = false) => {
  const out = [...rows];
  Object.defineProperty(out, 'nextCursor', { value: nextCursor, enumerable: false });
  if (errored) Object.defineProperty(out, 'errored', { value: true, enumerable: false });
  return out;
};

/** The data service over a newest-first statement; `failAt` errors that page (from 1). */
function service(rows: () => unknown[], options: { failAt?: number; perPage?: number; endless?: boolean } = {}) {
  const calls: (string | undefined)[] = [];
  return {
    calls,
    getAccountStatement: vi.fn(async ({ cursor, limit = 50 }: { cursor?: string; limit?: number }) => {
      calls.push(cursor);
      const per = options.perPage ?? limit;
      const start = cursor ? Number(cursor) : 0;
      if (options.failAt === calls.length) return list([], null, true);
      if (options.endless) return list([row(start)], String(start + 1));
      const all = rows();
      const next = start + per < all.length ? String(start + per) : null;
      return list(all.slice(start, start + per), next);
    }),
  };
}

function memoryStorage(): MarkerStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
}

let factory: IDBFactory;
let storage: ReturnType<typeof memoryStorage>;
const log = { warn: vi.fn(), error: vi.fn() };
beforeEach(() => {
  factory = new IDBFactory();
  storage = memoryStorage();
  log.warn.mockReset();
  log.error.mockReset();
});

const open = () => openStatementDb(KEY, factory);

async function sync(reads: SyncArgs['service'], now = NOW) {
  const db = await open();
  try {
    return await runSync({ db, accountKey: KEY, service: reads, storage, now, log });
  } finally {
    db.close();
  }
}

async function stored(): Promise<{ records: unknown[]; coverage: Awaited<ReturnType<StatementDb['coverage']>> }> {
  const db = await open();
  try {
    return { records: await db.all(), coverage: await db.coverage() };
  } finally {
    db.close();
  }
}

const rows = (n: number, from = 0) => Array.from({ length: n }, (_, i) => row(from + i));
const timeOf = (i: number) => Math.floor((NOW - (i + 1) * 60_000) / 1000) * 1000;

describe('a first sync', () => {
  it('of an account with no activity writes the marker alone, with the floor at the start', async () => {
    await sync(service(() => []));
    expect(await stored()).toEqual({ records: [], coverage: { segments: [], providerFloorMs: NOW } });
    expect(storage.map.get(idSchemeKey(KEY))).toBe(ID_SCHEME);
  });

  it('archives every row as the reference derives it, under the lower-case wallet', async () => {
    const statement = [...rows(120), row(119)];
    const reads = service(() => statement);
    await sync(reads);
    const { records, coverage } = await stored();
    expect(records).toEqual(statementRecords(statement, KEY));
    expect(records).toHaveLength(121);
    expect(coverage).toEqual({ segments: [{ from: timeOf(119), to: NOW }], providerFloorMs: timeOf(119) });
    expect(reads.calls).toEqual([undefined, '50', '100']);
    expect(betsDbName(KEY)).toBe('zentavrill-bets-0xabcdef0000000000000000000000000000000001');
    expect(storage.map.has('zentavrill-bets-id-scheme-0xabcdef0000000000000000000000000000000001')).toBe(true);
    // The same account in capitals finds the same archive.
    const upper = await openStatementDb(KEY.toUpperCase().replace('0X', '0x'), factory);
    expect(await upper.count()).toBe(121);
    upper.close();
  });

  it('stops at the page ceiling of an endless cursor and leaves the floor where it was', async () => {
    const EARLIER = NOW - 7 * DAY;
    await sync(
      service(() => []),
      EARLIER,
    );
    const reads = service(() => [], { endless: true });
    await sync(reads);
    const { records, coverage } = await stored();
    expect(reads.calls).toHaveLength(2000);
    expect(records).toHaveLength(2000);
    expect(coverage).toEqual({ segments: [{ from: timeOf(1999), to: NOW }], providerFloorMs: EARLIER });
    expect(log.error).toHaveBeenCalledWith(
      '[AccountStatementBets] activity sync hit the 2000-page ceiling after 2000 rows — history is INCOMPLETE. The cursor paging is likely not ending (an API handing out cursors for ever loops forever).',
    );
  });

  it.each([1, 3])('writes nothing and keeps the coverage when page %i fails', async (failAt) => {
    await expect(sync(service(() => rows(200), { failAt }))).rejects.toThrow(
      `collectActivity: statement page ${failAt} failed to load`,
    );
    expect(await stored()).toEqual({ records: [], coverage: { segments: [], providerFloorMs: null } });
    expect(storage.map.size).toBe(0);
  });
});

describe('a later sync', () => {
  it('reads only the new rows and keeps one segment reaching the new end', async () => {
    let statement = rows(60, 10);
    await sync(service(() => statement));
    statement = [...rows(10), ...statement];
    const reads = service(() => statement);
    await sync(reads, NOW + DAY);
    const { records, coverage } = await stored();
    expect(reads.calls).toEqual([undefined]);
    expect(records).toEqual(statementRecords(statement, KEY));
    expect(coverage).toEqual({ segments: [{ from: timeOf(69), to: NOW + DAY }], providerFloorMs: timeOf(69) });
  });

  it('knows a stored row by its natural key when its id was written otherwise', async () => {
    await sync(service(() => rows(5, 2)));
    const db = await open();
    const newest = (await db.newest(1))[0]!;
    const hashCase = { ...newest.raw, transactionHash: String(newest.raw.transactionHash).toUpperCase() };
    db.close();
    const reads = service(() => [row(0), row(1), hashCase, ...rows(4, 3)]);
    await sync(reads);
    expect((await stored()).records).toHaveLength(7);
  });

  it('stops at the archive depth with a separate segment and the earlier floor', async () => {
    await sync(
      service(() => rows(3, 6000)),
      timeOf(5500),
    );
    const before = (await stored()).coverage;
    expect(before.providerFloorMs).toBe(timeOf(6002));
    const reads = service(() => [...rows(6000), ...rows(3, 6000)]);
    await sync(reads);
    const { records, coverage } = await stored();
    expect(records).toHaveLength(3 + MAX_SYNC_ROWS);
    expect(reads.calls).toHaveLength(101);
    expect(coverage).toEqual({
      segments: [before.segments[0], { from: timeOf(MAX_SYNC_ROWS - 1), to: NOW }],
      providerFloorMs: timeOf(6002),
    });
    expect(log.warn).toHaveBeenCalledWith(
      "[AccountStatementBets] activity sync stopped at the archive's depth of 5050 rows after 5050 rows — anything older is not archived, so history is INCOMPLETE by design, not by failure. Nothing to retry.",
    );
  });
});

describe('records of an older id format', () => {
  /** An archive written before the current ids: same rows, other ids, no marker. */
  async function oldArchive(statement: Record<string, unknown>[]) {
    const db = await open();
    await db.put(statement.map((r, i) => ({ ...toStatementBet(r, KEY)!, id: `old-${i}` })));
    await db.saveCoverage({ segments: [{ from: 1000, to: 2000 }], providerFloorMs: 1000 });
    db.close();
  }

  it('are re-keyed in place: the old history stays and the fresh rows lay over it', async () => {
    const old = rows(8, 100);
    await oldArchive(old);
    const fresh = [...rows(3), ...old.slice(0, 2)];
    await sync(service(() => fresh));
    const { records, coverage } = await stored();
    expect(records).toEqual(statementRecords([...rows(3), ...old], KEY));
    expect(coverage).toEqual({
      segments: [
        { from: 1000, to: 2000 },
        { from: timeOf(101), to: NOW },
      ],
      providerFloorMs: 1000,
    });
    expect(storage.map.get(idSchemeKey(KEY))).toBe(ID_SCHEME);
  });

  it('stay as they are when the re-key collects nothing, and the marker waits for the next sync', async () => {
    await oldArchive(rows(4));
    const before = await stored();
    await sync(service(() => []));
    expect(await stored()).toEqual(before);
    expect(storage.map.size).toBe(0);
    expect(log.warn).toHaveBeenCalledWith(
      '[AccountStatementBets] id re-key fetched 0 rows — keeping the existing ledger and retrying next launch',
    );
  });

  it('are re-keyed again when the marker could not be read', async () => {
    await sync(service(() => rows(3)));
    const refusing: MarkerStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const db = await open();
    const result = await runSync({
      db,
      accountKey: KEY,
      service: service(() => rows(3)),
      storage: refusing,
      now: NOW,
      log,
    });
    db.close();
    expect(result.kind).toBe('rekey');
    expect((await stored()).records).toEqual(statementRecords(rows(3), KEY));
  });
});

describe('the database', () => {
  it('cannot be opened without an account', async () => {
    await expect(openStatementDb(null, factory)).rejects.toThrow('vendorClientId is required to open bets DB');
    await expect(openStatementDb('', factory)).rejects.toThrow('vendorClientId is required to open bets DB');
  });

  it.each([
    [1, 0],
    [2, 1],
  ])('upgrades from version %i keeping %i records, adding the coverage store', async (version, kept) => {
    // idb opens through the global factory, so this case uses it too.
    const old = await openDB(betsDbName(KEY), version, {
      upgrade: (db) => void db.createObjectStore('bets', { keyPath: 'id' }),
    });
    old.close();
    const raw = await openDB(betsDbName(KEY), version);
    await raw.put('bets', { id: 'a', settledDate: '2026-01-01T00:00:00.000Z' });
    raw.close();
    const db = await openStatementDb(KEY, globalThis.indexedDB);
    expect(await db.count()).toBe(kept);
    expect(await db.coverage()).toEqual({ segments: [], providerFloorMs: null });
    expect(await db.saveCoverage({ segments: [], providerFloorMs: 1 })).toBe(true);
    expect((await db.newest(5)).length).toBe(kept);
    db.close();
    await new Promise<void>((done) => {
      const r = globalThis.indexedDB.deleteDatabase(betsDbName(KEY));
      r.onsuccess = () => done();
    });
  });
});
