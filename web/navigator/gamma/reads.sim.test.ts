// The navigator's reads against a run of the exchange simulator, through the
// real request function and builders over TLS that trusts only the run's CA.
// Skipped with the reason when the simulator is not built, except under CI.

import { describe, expect, it } from 'vitest';
import { createRestRequest } from '../../session/frontdoor/rest-request';
import { createGammaRequests } from '../../session/requests/gamma';
import { requireSimBinary } from '../../shell/test-support/exchange-sim-setup';
import { simHttps, simulatorRun } from '../../shell/test-support/sim-https';
import { createNavigatorReads, type NavigatorReads } from './index';

const { binary, missing } = requireSimBinary('reads.sim.test');

// The scenario's clock, well away from any time a query compares.
const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);

const market = (n: string) => ({
  id: `m${n}`,
  conditionId: `0xc${n}`,
  question: `Will ${n} happen?`,
  outcomes: ['Yes', 'No'],
  tokens: [`${n}1`, `${n}2`],
  mid: 0.45,
});
const politics = ['1', '2', '3', '4', '5'].map((n) => ({
  id: `p${n}`,
  title: `Ballot question ${n}`,
  slug: `ballot-${n}`,
  tags: [{ id: '2', slug: 'politics' }],
  markets: [market(`p${n}`)],
}));
const scenario = {
  seed: 3,
  clock_start_ms: NOW,
  step_ms: 1000,
  walk_interval_ms: 0,
  tags: [
    { id: '1', label: 'Sports', slug: 'sports', is_carousel: true },
    { id: '2', label: 'Politics', slug: 'politics', is_carousel: true },
    { id: '3', label: 'Weather', slug: 'weather' },
  ],
  events: [
    {
      id: 'e1',
      title: 'Palmeiras vs Flamengo',
      slug: 'palmeiras-flamengo',
      tags: [{ id: '100', slug: 'copa-libertadores' }],
      markets: [market('e1')],
    },
    ...politics,
  ],
  knobs: [],
};

const run = simulatorRun(binary, scenario);
const { https, transport } = simHttps(() => run.ca);

function readsOn(timeoutMs?: number): NavigatorReads {
  const gammaHost = `https://localhost:${run.ports.gamma}`;
  const now = () => NOW;
  const rest = createRestRequest({ plugin: transport, gammaHost, now });
  const requests = createGammaRequests({ host: gammaHost, versionPairInForce: rest.versionPairInForce, now });
  return createNavigatorReads({ restRequest: rest.restRequest, requests, now, ...(timeoutMs ? { timeoutMs } : {}) });
}

describe.skipIf(missing !== null)('navigator reads against the simulator', () => {
  it('finds a team by name through the search', async () => {
    const errors: string[] = [];
    const events = await readsOn().readNavigatorEvents({
      searchText: 'palmeiras',
      onTransportError: (l) => errors.push(l),
    });
    expect(events.map((e) => e.id)).toEqual(['e1']);
    expect(errors).toEqual([]);
  });

  it('finds a league only through its alias', async () => {
    const events = await readsOn().readNavigatorEvents({ tagSlug: 'soccer', relatedSlug: 'lib' });
    expect(events.map((e) => e.slug)).toEqual(['palmeiras-flamengo']);
  });

  it('follows keyset pages of two to the last', async () => {
    const reads = readsOn();
    const seen: unknown[] = [];
    let cursor: string | null = null;
    for (let page = 0; page < 5; page += 1) {
      const got: { events: { id?: unknown }[]; nextCursor: string | null } = await reads.readEventsKeyset({
        tagSlug: 'politics',
        limit: 2,
        cursor,
      });
      seen.push(got.events.map((e) => e.id));
      cursor = got.nextCursor;
      if (cursor === null) break;
    }
    expect(seen).toEqual([['p1', 'p2'], ['p3', 'p4'], ['p5']]);
  });

  it('reads events and markets by id', async () => {
    const reads = readsOn();
    const events = (await reads.readEventsById({ ids: ['p2', 'e1'], freshEvery: 60_000 })) as { id: string }[];
    expect(events.map((e) => e.id).sort()).toEqual(['e1', 'p2']);
    const markets = (await reads.readMarketsById({ ids: ['mp3'] })) as { id: string; outcomes: unknown }[];
    expect(markets).toMatchObject([{ id: 'mp3', outcomes: ['Yes', 'No'] }]);
  });

  it('reads the carousel tags of the scenario', async () => {
    const tags = (await readsOn().readCarouselTags()) as { slug: string }[];
    expect(tags.map((t) => t.slug)).toEqual(['sports', 'politics']);
  });

  it('gives up on a slow keyset page after its time-out', async () => {
    const knob = await https(
      'POST',
      `https://localhost:${run.ports.control}/knobs`,
      JSON.stringify({ action: 'lag', path: '/events/keyset', service: 'gamma', lag_ms: 3000 }),
    );
    expect(knob.status).toBe(200);
    await expect(readsOn(300).readLightKeyset({ params: { tag_slug: 'politics' } })).rejects.toMatchObject({
      code: 'timeout',
      message: 'gamma light keyset: no answer in 300 ms',
    });
  });
});
