// The rewards ledger sync against a run of the exchange simulator: the demo
// board's first wallet has seeded reward rows, among them rows 40 days old,
// two days ahead, stamped in milliseconds and one listed twice. A first run
// from an empty ledger asks from 30 days back and ends holding exactly the
// reference's 30-day list; after a reward row is appended, a top-up asks from
// an hour before the newest entry and adds only that row.

import { describe, expect, inject, it } from 'vitest';

import { pageRow, rewardWindow } from '../../../tests/reference/account-figures.mjs';
import { mergeRewardEntries, sumRewardEntries, type RewardEntry } from '../../session/fees/rewards';
import { serviceOver } from '../statement/sim-account';
import { createLedgerSync, type LedgerState } from './ledger-sync';

const sims = inject('sims');
// The demo board's first wallet (the wire vectors' key, trading in its own name).
const WALLET = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
const DAY = 86_400;
type Bag = Record<string, unknown>;

const simRows = async (data: string, wallet: string): Promise<Bag[]> =>
  ((await (await fetch(`${data}/v2/activity?user=${wallet}&limit=1000`)).json()) as { data: Bag[] }).data;

async function until(what: string, test: () => boolean) {
  for (let i = 0; i < 200 && !test(); i++) await new Promise((r) => setTimeout(r, 50));
  if (!test()) throw new Error(`timed out waiting for ${what}`);
}

describe.skipIf(sims.missing !== null)('the rewards ledger sync against the simulator', () => {
  it('holds the reference 30-day list, from 30 days back, then tops up from the newest entry', async () => {
    // Not the run the other suites trade on: the wallet's reward rows must hold still.
    const run = sims.modes!;
    const wallet = WALLET;
    const service = serviceOver(run.data, wallet);
    const starts: number[] = [];
    let disk: RewardEntry[] = [];
    let state: LedgerState | null = null;
    // A sync over one shared disk, as the back end keeps it across restarts.
    const makeSync = () =>
      createLedgerSync({
        commands: {
          read: async () => disk,
          merge: async (_, entries) => (disk = mergeRewardEntries(disk, entries, { nowMs: Date.now() })),
        },
        reader: () => ({
          getRewardActivity: (query) => (starts.push(query.start), service.getRewardActivity(query)),
        }),
        publish: (next) => (state = next),
      });
    const sync = makeSync();
    try {
      sync.activate(wallet);
      const firstMs = Date.now();
      sync.topUp();
      await until('the first run', () => state?.syncedAt != null || state?.failed === true);
      expect(state!.failed).toBe(false);
      expect(starts[0]).toBeGreaterThanOrEqual(Math.floor(firstMs / 1000) - 30 * DAY);
      expect(starts[0]).toBeLessThanOrEqual(Math.floor(Date.now() / 1000) - 30 * DAY);

      const listed = (await simRows(run.data, wallet)).map(pageRow);
      const nowS = Math.floor(Date.now() / 1000);
      const want = rewardWindow(listed, nowS);
      // The seeded edges are there: 40 days old, two days ahead, in milliseconds, one payment twice.
      const stamps = listed
        .filter((r) => r.icon === 'https://images.zentavrill.test/rewards.png')
        .map((r) => Number(r.timestamp));
      expect(stamps).toHaveLength(5);
      expect(stamps.filter((t) => t < nowS - 30 * DAY || (t < 1e12 && t > nowS + DAY))).toHaveLength(2);
      expect(stamps.filter((t) => t > 1e12)).toHaveLength(1);
      expect(want.entries.filter((e) => e.type === 'REFERRAL_REWARD' && e.usdcSize === 2.5)).toHaveLength(1);
      expect(want.entries.some((e) => e.type === 'TAKER_REBATE' && e.usdcSize === 1.234567)).toBe(true);
      expect(state!.entries).toEqual(want.entries);
      expect(disk).toEqual(want.entries);
      expect(Math.round(sumRewardEntries(state!.entries!).sum * 1e6)).toBe(want.micro);

      const appended = await fetch(`${run.control}/activity`, {
        method: 'POST',
        body: JSON.stringify({ wallet, rows: [{ type: 'TAKER_REBATE', usdc_size: 0.42, transaction_hash: '0xabc1' }] }),
      });
      expect(appended.status).toBe(200);
      // A top-up waits a minute after the last start; a fresh sync over the same disk starts from it at once.
      const again = makeSync();
      again.activate(wallet);
      again.topUp();
      await until('the second run', () => state?.syncedAt != null || state?.failed === true);
      expect(starts.at(-1)).toBe(Math.max(...want.entries.map((e) => e.timestamp)) - 3600);
      const after = rewardWindow((await simRows(run.data, wallet)).map(pageRow), Math.floor(Date.now() / 1000));
      expect(after.count).toBe(want.count + 1);
      expect(state!.entries).toEqual(after.entries);
      again.stop();

      // The simulator saw the same starts.
      const seen = (await (await fetch(`${run.control}/received-http?service=data`)).json()) as {
        requests: { path: string; query: [string, string][] }[];
      };
      const asked = seen.requests
        .filter((r) => r.path === '/v2/activity' && r.query.some(([k]) => k === 'type'))
        .map((r) => Number(r.query.find(([k]) => k === 'start')![1]));
      expect(asked).toEqual(starts);
    } finally {
      sync.stop();
    }
  });
});
