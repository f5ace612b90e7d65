// The home sports catalogue against a run of the exchange simulator: the
// window's own REST facade reads the sports list and each league's events,
// and the catalogue turns them into market records.
// Skipped with the reason when the simulator is not built, except under CI.

import { describe, expect, it, vi } from 'vitest';

vi.mock('../../../shell/native', async () => (await import('../../../shell/test-support/fake-native')).fakeNative);

import { createRestRequest } from '../../../session/frontdoor/rest-request';
import { createGammaRequests } from '../../../session/requests/gamma';
import { requireSimBinary } from '../../../shell/test-support/exchange-sim-setup';
import { simHttps, simulatorRun } from '../../../shell/test-support/sim-https';
import { createMarketRequestsFactory, pageMarketRequestDeps } from '../../../streams/rest';
import { leagueEntries, loadSportsMarkets } from './load';
import { catalogueServiceOf } from './MarketEventsProvider';

const { binary, missing } = requireSimBinary('catalogue.sim.test');

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const at = (offset: number) => new Date(NOW + offset).toISOString();

let token = 1000;
const yesNo = (question: string, mid: number, extra: Record<string, unknown> = {}) => ({
  id: `m${token}`,
  conditionId: `0xc${token}`,
  question,
  outcomes: ['Yes', 'No'],
  tokens: [String(token++), String(token++)],
  mid,
  active: true,
  closed: false,
  ...extra,
});

const premierLeague = (id: string, title: string, startDate: string, markets: unknown[]) => ({
  id,
  title,
  slug: `epl-${id}`,
  startDate,
  series: [{ id: '10188', slug: 'premier-league' }],
  tags: [{ id: '100639', slug: 'games' }],
  markets,
});

const scenario = {
  seed: 5,
  clock_start_ms: NOW,
  step_ms: 1000,
  walk_interval_ms: 0,
  sports: [
    { id: 1, sport: 'epl', tags: '1,100350,100639', series: '10188' },
    { id: 2, sport: 'atp', tags: '1,864', series: '10950' },
    { id: 3, sport: 'laliga', tags: '1,100350', series: 'TBD' },
  ],
  tags: [{ id: '1', label: 'Sports', slug: 'sports' }],
  events: [
    premierLeague('e1', 'Arsenal vs. Chelsea', at(2 * HOUR), [
      yesNo('Will Arsenal win?', 0.5),
      yesNo('Will Chelsea win?', 0.25),
      yesNo('Arsenal vs. Chelsea: draw?', 0.25, { groupItemTitle: 'Draw' }),
    ]),
    premierLeague('e2', 'Everton vs. Fulham', at(20 * DAY), [
      yesNo('Will Everton win?', 0.4),
      yesNo('Will Fulham win?', 0.3),
      yesNo('Draw?', 0.3),
    ]),
    {
      id: 't1',
      title: 'Ana Ruiz vs Bea Lund',
      slug: 'atp-ruiz-lund',
      startDate: at(-HOUR),
      series: [{ id: '10950', slug: 'coastal-open' }],
      markets: [yesNo('Ana Ruiz vs Bea Lund', 0.6)],
    },
  ],
  knobs: [],
};

const run = simulatorRun(binary, scenario);
const { transport } = simHttps(() => run.ca);

function marketService() {
  const gammaHost = `https://localhost:${run.ports.gamma}`;
  const now = () => NOW;
  const rest = createRestRequest({ plugin: transport, gammaHost, now });
  const gamma = createGammaRequests({ host: gammaHost, versionPairInForce: rest.versionPairInForce, now });
  const make = createMarketRequestsFactory(
    pageMarketRequestDeps({ sendRequest: rest.restRequest, gamma, now, hookTarget: null }),
  );
  return catalogueServiceOf(make(null, '', null));
}

describe.skipIf(missing !== null)('home sports catalogue against the simulator', () => {
  it('reads the football leagues and builds the three-way market of the window', async () => {
    const service = marketService();
    expect(service).not.toBeNull();
    const catalogue = await service!.getNavigationMarketsInfo();
    expect(Array.isArray(catalogue)).toBe(true);
    const entries = leagueEntries(catalogue as unknown[], 'football');
    expect(entries.map((e) => e.series)).toEqual(['10188']);

    const window = { from: NOW - DAY, to: NOW + 14 * DAY - 1, now: NOW };
    const lists = await loadSportsMarkets(service!, entries, window);
    expect(lists.fetchedLiveMarkets).toEqual([]);
    expect(lists.fetchedInPlayMarkets).toHaveLength(1);
    const [market] = lists.fetchedInPlayMarkets;
    expect(market).toMatchObject({ id: 'e1', name: 'Arsenal v Chelsea', marketType: 'Match Odds', isLive: false });
    expect(market!.runners.map((r) => [r.runnerName, r.ltp])).toEqual([
      ['Arsenal', 2],
      ['Draw', 4],
      ['Chelsea', 4],
    ]);
  });

  it('reads a tennis league without the games tag and lists a started match as live', async () => {
    const service = marketService()!;
    const entries = leagueEntries((await service.getNavigationMarketsInfo()) as unknown[], 'tennis');
    const lists = await loadSportsMarkets(service, entries, { from: NOW - DAY, to: NOW + DAY, now: NOW });
    expect(lists.fetchedLiveMarkets.map((m) => m.runners.map((r) => r.runnerName))).toEqual([['Ana Ruiz', 'Bea Lund']]);
  });
});
