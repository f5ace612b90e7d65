// The market REST facade against the exchange simulator's demo board, through
// the real request function over TLS, the real gamma, CLOB and data-API
// builders and, for the user's reads, the real CLOB client signed in with the
// scenario's test key. The board's fixture has a sibling event ("More
// Markets"), a market with a taker fee, and the test key's wallet holds shares
// of the draw; the suite rests one order and takes one fill of its own on
// markets no other suite trades, so what it reads back is its own.

import { beforeAll, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { HOSTS } from '../../session/frontdoor/endpoints';
import { createRestRequest, type TransportInit } from '../../session/frontdoor/rest-request';
import { activityRequest, positionsRequest, tradesRequest } from '../../session/requests/data-api';
import { createGammaRequests } from '../../session/requests/gamma';
import { bucketOrderGridPrice } from '../../ladder/ticks';
import { homeOrder, signInOnSim, simBetRequests, type SignedIn, type SimAuth } from '../../orders/sim/demo-board';
import { units } from '../../orders/test-support/reference-units';
import type { SimRun } from '../../shell/test-support/exchange-sim-setup';
import { createClobDescriptors } from './clobDescriptors';
import { isErrored, isPartial } from './flaggedList';
import { createMarketRequestsFactory, type MarketRequests } from './makeMarketRequests';

const sims = inject('sims');

type Bag = Record<string, unknown>;

// The fixture "Harrowgate Rovers vs. Quillfield Athletic" and its sibling.
const FIXTURE = '90001';
const SIBLING = '90002';
const DRAW = {
  condition: '0x31a81237763db984d2969726650e47ac1a486d0aa1a5546587d9f32855a1b932',
  yes: '71000000000003',
  no: '71000000000004',
};
// "Will Quillfield Athletic win?", the board's one market with a taker fee (200 bps).
const QUILLFIELD_WIN = '0xf1084c26767eeebba499ee23e573644b79cea6d5f498276f5403fe6b3a0c22ab';
// "O/U 3.5" of the sibling event, mid 0.31: a buy at 0.2 rests.
const OVER_3_5 = {
  condition: '0x986b53bea53e06228e84b289545e34df98dec9b76ab6f095b25672bcd4d60afe',
  yes: '71000000000011',
};

/** The facade on the run: the page's request function with a transport that reaches the simulator. */
function facadeOn(run: SimRun, service: SimAuth, signedIn: SignedIn): MarketRequests {
  // The data-API builders write the configured host; the simulator answers in its place.
  const dataOrigin = new URL(HOSTS.data).origin;
  const plugin = (url: string, init: TransportInit) =>
    fetch(url.startsWith(dataOrigin) ? run.data + url.slice(dataOrigin.length) : url, init as RequestInit);
  const rest = createRestRequest({ plugin, gammaHost: run.gamma });
  const make = createMarketRequestsFactory({
    sendRequest: rest.restRequest,
    gamma: createGammaRequests({ host: run.gamma, versionPairInForce: rest.versionPairInForce }),
    clob: createClobDescriptors(() => run.clob),
    data: { positions: positionsRequest, activity: activityRequest, trades: tradesRequest },
    normalizeApiCreds: service.normalizeApiCreds,
    createAuthenticatedClobClient: (request) =>
      service.createAuthenticatedClobClient(request as Parameters<SimAuth['createAuthenticatedClobClient']>[0]),
    isReadStandDown: () => false,
    armReadBackoff: () => {},
    clearReadBackoff: () => {},
    latchReadStandDown: () => {},
    signalStandDownSkip: () => {},
    reportRegionBlock: () => false,
    isProxyEgress: () => false,
    lookupDisplayIntent: () => null,
    lookupOrderRegistry: () => null,
    applyActivityUsdcValues: () => {},
    bucketOrderGridPrice,
    now: Date.now,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    hookTarget: null,
    warn: () => {},
  });
  return make(signedIn, signedIn.walletAddress, {
    signerAddress: signedIn.walletAddress,
    funderAddress: signedIn.walletAddress,
    signatureType: 0,
  });
}

async function simGet(base: string, path: string): Promise<unknown> {
  const answer = await fetch(`${base}${path}`);
  expect(answer.status).toBe(200);
  return answer.json();
}

describe.skipIf(sims.missing !== null)('the market REST facade on the simulator', () => {
  let service: SimAuth;
  let signedIn: SignedIn;
  let facade: MarketRequests;

  beforeAll(async () => {
    const run = sims.onTime!;
    ({ service, signedIn } = await signInOnSim(run));
    facade = facadeOn(run, service, signedIn);
  });

  it('reads the fixture with its sibling event, and books for every token of its markets', async () => {
    const markets = await facade.getSingleEventInfo({ eventId: FIXTURE, probeBudgetMs: 10_000 });
    expect(markets).toBeDefined();
    const byName = new Map(markets!.map((m) => [m.marketName, m]));
    // The fixture's own markets and those of "More Markets", under one event.
    expect([...byName.keys()]).toEqual(
      expect.arrayContaining(['Match Odds', 'Over/Under 2.5', 'Over/Under 3.5', 'Both Teams to Score']),
    );
    for (const market of markets!) {
      expect(market.sourceEventIds).toEqual([FIXTURE, SIBLING]);
      expect(market.event).toMatchObject({ id: FIXTURE, sourceEventIds: [FIXTURE, SIBLING] });
      expect(market.status).toBe('OPEN');
      expect(market.runners.length).toBeGreaterThanOrEqual(2);
      for (const runner of market.runners)
        expect(market.tokenIds).toEqual(expect.arrayContaining([runner.backRoute.tokenId, runner.layRoute.tokenId]));
    }
    const matchOdds = byName.get('Match Odds')!;
    expect(matchOdds).toMatchObject({ displayKind: 'match_odds_3way', marketType: 'MATCH_ODDS' });
    expect(matchOdds.runners.map((r) => r.runnerName)).toEqual(['Harrowgate Rovers', 'Draw', 'Quillfield Athletic']);
    expect(matchOdds.sourceConditionIds).toContain(DRAW.condition);
    expect(matchOdds.event.sports).toMatchObject({ live: true, teams: [{ ordering: 'home' }, { ordering: 'away' }] });

    // Books of every token, in the order asked, each as the simulator's own book answer.
    const tokens = markets!.flatMap((m) => m.tokenIds);
    const books = await facade.fetchActiveMarketsInfo({ tokenIds: tokens });
    expect(books.map((b) => b.tokenId)).toEqual(tokens);
    for (const book of books) {
      expect(Object.keys(book)[0]).toBe('tokenId');
      expect(book.asset_id).toBe(book.tokenId);
      expect(Array.isArray(book.bids) && Array.isArray(book.asks)).toBe(true);
    }
    // A market no suite trades holds still between the two reads.
    const spread = markets!.find((m) => m.marketName.includes('-1.5'))!;
    const [one] = await facade.fetchActiveMarketsInfo({ tokenIds: [spread.tokenIds[0]] });
    expect(one).toEqual({
      tokenId: spread.tokenIds[0],
      ...((await simGet(sims.onTime!.clob, `/book?token_id=${spread.tokenIds[0]}`)) as Bag),
    });
  });

  it("reads a market's trading information with its taker fee as a fraction", async () => {
    const info = await facade.fetchClobMarketInfo({ conditionId: QUILLFIELD_WIN });
    expect(info).toMatchObject({
      condition_id: QUILLFIELD_WIN,
      feeRate: 0.02,
      fd: { r: 0.02, e: 1 },
      seconds_delay: 0,
      sports_market_type: 'moneyline',
    });
    expect(typeof info?.game_start_time).toBe('string');
    // A market without a fee reads 0, not "no fee known".
    expect((await facade.fetchClobMarketInfo({ conditionId: DRAW.condition }))?.feeRate).toBe(0);
  });

  it("reads the user's resting order as a bet row, and a fill as a trade row", async () => {
    const layer = simBetRequests(service, signedIn, 0);
    const resting = await layer.placeBet(homeOrder({ tokenId: OVER_3_5.yes, price: 0.2, size: 10 }));
    const taken = await layer.placeBet(homeOrder({ tokenId: DRAW.yes, price: 0.35, size: 5, orderType: 'FOK' }));
    expect(taken.status).toBe('matched');
    try {
      const bets = await facade.getOpenBets({ conditionId: OVER_3_5.condition });
      const row = bets.find((b) => b.orderId === resting.orderId);
      expect(row).toMatchObject({
        betId: resting.orderId,
        marketId: OVER_3_5.condition,
        conditionId: OVER_3_5.condition,
        selectionId: OVER_3_5.yes,
        tokenId: OVER_3_5.yes,
        _rawTokenId: OVER_3_5.yes,
        side: 'BACK',
        rawSide: 'BUY',
        price: 0.2,
        rawPrice: 0.2,
        size: 10,
        sizeMatched: 0,
        sizeRemaining: 10,
        status: 'live',
      });
      expect(row!.placedDate).toBe(row!._placedDate);
      expect(new Date(String(row!.placedDate)).toISOString()).toBe(row!.placedDate);
      // Only the asked market's orders.
      expect(bets.every((b) => b.marketId === OVER_3_5.condition)).toBe(true);

      const trades = await facade.fetchUserMatchedTrades({ conditionIds: [DRAW.condition] });
      expect(isErrored((trades as unknown as { clobTrades: unknown }).clobTrades)).toBe(false);
      expect(isErrored((trades as unknown as { activityCashouts: unknown }).activityCashouts)).toBe(false);
      const fills = trades.filter((t) => t.takerOrderId === taken.orderId);
      expect(fills).toHaveLength(1);
      const fill = fills[0]!;
      expect(fill).toMatchObject({
        type: 'TRADE',
        conditionId: DRAW.condition,
        marketId: DRAW.condition,
        taker_order_id: taken.orderId,
        asset: DRAW.yes,
        asset_id: DRAW.yes,
        tokenId: DRAW.yes,
        side: 'BUY',
        trader_side: 'TAKER',
        owner: signedIn.apiKey,
        _source: 'clob-trades',
      });
      expect(Number.isInteger(fill.timestamp)).toBe(true);
      expect(units(String(fill.size))).toBe(units(String(taken.takingAmount)));
      expect(Array.isArray(fill.makerOrders)).toBe(true);
    } finally {
      const client = (await layer.clientForTrading()).client as unknown as {
        cancelMarketOrders(p: Bag): Promise<unknown>;
      };
      await client.cancelMarketOrders({ asset_id: OVER_3_5.yes });
    }
  });

  it("reads the user's positions of a market, as the data API lists them", async () => {
    const positions = await facade.fetchUserPositions({ conditionIds: [DRAW.condition] });
    expect(isErrored(positions) || isPartial(positions)).toBe(false);
    const wallet = signedIn.walletAddress.toLowerCase();
    const listed = (
      (await simGet(sims.onTime!.data, `/v2/positions?user=${wallet}&condition=${DRAW.condition}`)) as { data: Bag[] }
    ).data;
    expect(positions.map((p) => p.asset).sort()).toEqual(listed.map((p) => p.token_id).sort());
    const no = positions.find((p) => p.asset === DRAW.no);
    // The scenario's 120 shares of "no" on the draw.
    expect(no).toMatchObject({ conditionId: DRAW.condition, outcome: 'No', oppositeAsset: DRAW.yes });
    expect(units(String(no!.size))).toBe(units('120'));
    for (const position of positions) {
      expect(String(position.proxyWallet).toLowerCase()).toBe(wallet);
      for (const field of ['avgPrice', 'initialValue', 'currentValue', 'cashPnl', 'curPrice', 'outcomeIndex'])
        expect(position, field).toHaveProperty(field);
    }
  });
});
