// The statement archive against a run of the exchange simulator: the demo
// board's proxy wallet (no other suite trades with it, so its activity holds
// still) has a seeded account history; a first sync archives
// exactly the records the reference derives from the simulator's own rows,
// and after one row is appended on the control port the next sync reads only
// that row and the coverage stays one span reaching the end of the sync.

import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, inject, it } from 'vitest';

import { pageRow, statementRecords } from '../../../tests/reference/account-figures.mjs';
import { activityRequest } from '../../session/requests/data-api';
import { proxyWallet, simRows } from './sim-account';
import { openStatementDb, type MarkerStorage } from './statement-db';
import { runSync, type StatementReads } from './sync-bets';

const sims = inject('sims');
let WALLET = '';

/** The page's statement read, through the page's own request builder and parser. */
function statementOver(data: string): StatementReads & { pages: number } {
  const reads = {
    pages: 0,
    async getAccountStatement({ cursor, limit }: { cursor?: string; limit?: number }) {
      reads.pages += 1;
      const url = activityRequest.get({ userAddress: WALLET, sortDirection: 'DESC', limit, cursor }).url;
      const path = url.slice(url.indexOf('/v2/'));
      const answer = await fetch(`${data}${path}`);
      return answer.status === 200
        ? (activityRequest.parse(await answer.json()) ?? [])
        : Object.assign([], { errored: true });
    },
  };
  return reads;
}

function memoryStorage(): MarkerStorage {
  const map = new Map<string, string>();
  return { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
}

describe.skipIf(sims.missing !== null)('the statement archive against the simulator', () => {
  it('holds exactly the reference records, and a later sync reads only the appended row', async () => {
    const run = sims.onTime!;
    WALLET = await proxyWallet(run.data);
    const factory = new IDBFactory();
    const storage = memoryStorage();
    const sync = async (reads: StatementReads, now: number) => {
      const db = await openStatementDb(WALLET, factory);
      try {
        return await runSync({ db, accountKey: WALLET, service: reads, storage, now });
      } finally {
        db.close();
      }
    };
    const stored = async () => {
      const db = await openStatementDb(WALLET, factory);
      const out = { records: await db.all(), coverage: await db.coverage() };
      db.close();
      return out;
    };

    const before = await simRows(run.data, WALLET);
    expect(before.length).toBeGreaterThan(100);
    const first = statementOver(run.data);
    const firstNow = Date.now();
    await sync(first, firstNow);
    const archived = await stored();
    expect(archived.records).toEqual(statementRecords(before.map(pageRow), WALLET));
    // Fee fields ride along in the rows for the fee figures.
    expect(archived.records.some((r) => typeof r.raw.fee_rate_bps === 'number')).toBe(true);
    expect(first.pages).toBe(Math.ceil(before.length / 50));

    const appended = await fetch(`${run.control}/activity`, {
      method: 'POST',
      body: JSON.stringify({
        wallet: WALLET,
        rows: [{ type: 'DEPOSIT', usdc_size: 7.25, transaction_hash: '0xsim1' }],
      }),
    });
    expect(appended.status).toBe(200);
    const after = await simRows(run.data, WALLET);
    expect(after).toHaveLength(before.length + 1);

    const second = statementOver(run.data);
    const secondNow = firstNow + 60_000;
    await sync(second, secondNow);
    const { records, coverage } = await stored();
    expect(second.pages).toBe(1);
    expect(records).toEqual(statementRecords(after.map(pageRow), WALLET));
    expect(coverage.segments).toEqual([{ from: archived.coverage.segments[0]!.from, to: secondNow }]);
  });
});
