// The day-window sweeps against a run of the exchange simulator with a few
// hundred synthetic games: every game lands in exactly one window, each
// window in start order, and the open-ended window takes more than one page.
// Skipped with the reason when the simulator is not built, except under CI.

import { describe, expect, it } from 'vitest';
import { createRestRequest } from '../../session/frontdoor/rest-request';
import { createGammaRequests } from '../../session/requests/gamma';
import { requireSimBinary } from '../../shell/test-support/exchange-sim-setup';
import { simHttps, simulatorRun } from '../../shell/test-support/sim-https';
import { createNavigatorReads } from '../gamma';
import { feedsForScope, slimGame, sweepPages, type PageRead } from './sweeps';

const { binary, missing } = requireSimBinary('sweeps.sim.test');

const BULK = 600;
const scenario = {
  seed: 5,
  clock: 'wall',
  clock_start_ms: 0,
  walk_interval_ms: 0,
  bulk: BULK,
  tags: [{ id: '1', label: 'Sports', slug: 'sports' }],
  events: [
    {
      id: 'q1',
      title: 'Who wins the cup?',
      slug: 'cup-winner',
      tags: [{ id: '1', slug: 'sports' }],
      markets: [{ conditionId: '0xq1', outcomes: ['Yes', 'No'], tokens: ['q11', 'q12'], mid: 0.4 }],
    },
  ],
  knobs: [],
};

const run = simulatorRun(binary, scenario);
const { transport } = simHttps(() => run.ca);

function pageRead(): PageRead {
  const gammaHost = `https://localhost:${run.ports.gamma}`;
  const rest = createRestRequest({ plugin: transport, gammaHost });
  const requests = createGammaRequests({ host: gammaHost, versionPairInForce: rest.versionPairInForce });
  const reads = createNavigatorReads({ restRequest: rest.restRequest, requests, now: Date.now });
  return (params, cursor, signal) => reads.readLightKeyset({ params, cursor, signal });
}

describe.skipIf(missing !== null)('the day-window sweeps against the simulator', () => {
  it('sweeps today, tomorrow and after into disjoint windows holding every game once', async () => {
    const now = Date.now();
    const readPage = pageRead();
    const starts = new Map<string, number>();
    const pagesOf: number[] = [];
    for (const feed of feedsForScope({ kind: 'games', date: 'all' }, now).windows) {
      const rows: { id: string; gameStartTime: string | null }[] = [];
      const result = await sweepPages({
        query: feed.params(now),
        maxPages: feed.maxPages,
        signal: new AbortController().signal,
        readPage,
        onPage: (events) => {
          for (const event of events) {
            const row = slimGame(event);
            if (row) rows.push({ id: row.id, gameStartTime: row.gameStartTime ?? null });
          }
        },
      });
      expect(result, feed.key).toMatchObject({ reason: 'end', complete: true });
      pagesOf.push(result.pages);
      const times = rows.map((row) => Date.parse(row.gameStartTime ?? ''));
      expect(times, feed.key).toEqual([...times].sort((a, b) => a - b));
      for (const [i, row] of rows.entries()) {
        expect(starts.has(row.id), `${row.id} in two windows`).toBe(false);
        starts.set(row.id, times[i]!);
      }
    }
    expect(starts.size).toBe(BULK);
    expect(pagesOf[2]).toBeGreaterThan(1);
  });
});
