// The open-bets reads of a window against a run of the exchange simulator,
// through the page's own market service: an order rested straight at the
// exchange (no user channel hears of it) comes into the window's market from
// the REST snapshot, and an order the window only knows from an old stream
// line, which the exchange does not list, leaves it.

import 'fake-indexeddb/auto';
import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../session/signer/fake-backend')).fakeNative);

import { answer, resetBackend, wireVectors } from '../session/signer/fake-backend';
import {
  homeOrder,
  marketWindowIntake,
  simAuth,
  simBetRequests,
  until,
  type SignedIn,
  type SimAuth,
} from '../orders/sim/demo-board';
import { makePageMarketService } from '../streams/pageMarketService';
import { pageRestSnapshotDeps } from '../streams/pageOwnOrders';
import { createMarketRequestsFactory, pageMarketRequestDeps } from '../streams/rest';
import { createOpenBetsController, openBetsReadsOf } from './open-bets-controller';
import { createPlacementWatch } from './placement-watch';
import { createRestSnapshot, type SnapshotMarket } from './rest-snapshot';

const sims = inject('sims');
type Bag = Record<string, unknown>;

// The demo board's "Set 1 Winner", which no other suite on this run trades.
const CONDITION = '0xa81525710691633882d6f876db3667e3e7d25fe58285370cdc8d3e78b911fc12';
const YES = '71000000000017';
const NO = '71000000000018';

describe.skipIf(sims.missing !== null)('open bets read from the simulator', () => {
  let service: SimAuth;
  let signedIn: SignedIn;

  beforeAll(async () => {
    resetBackend();
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
    service = simAuth(sims.onTime!);
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });
  beforeEach(() => {
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
  });

  it('brings in an order only the exchange knows and drops a stale one only the stream told of', async () => {
    const tradingAuth = { signerAddress: signedIn.walletAddress, signatureType: 0 };
    const marketService = makePageMarketService({
      apiCreds: signedIn,
      walletAddress: signedIn.walletAddress,
      tradingAuth,
      // The page's facade, its CLOB client the run's.
      makeMarketRequests: createMarketRequestsFactory(
        pageMarketRequestDeps({
          createAuthenticatedClobClient: (request) => service.createAuthenticatedClobClient(request),
        }),
      ),
    });
    const reads = openBetsReadsOf(marketService);
    expect(reads).not.toBeNull();

    const { intake, map, runnerOf } = marketWindowIntake(marketService, CONDITION, [YES, NO]);
    const unmatchedIds = () => {
      const runner = runnerOf(YES);
      return ((runner.activeOrders as { unmatched: Bag[] }).unmatched ?? []).map((o) => String(o.betId ?? o.id));
    };

    // The stream once told of an order ten minutes ago; the exchange has never listed it.
    const creds = signedIn as unknown as { apiKey: string };
    const ghost = {
      _stream: 'ridivedaza',
      _channel: 'user',
      event_type: 'order',
      type: 'PLACEMENT',
      id: '0xghost',
      market: CONDITION,
      asset_id: YES,
      side: 'BUY',
      price: '0.05',
      original_size: '10',
      size_matched: '0',
      status: 'LIVE',
      owner: creds.apiKey,
      created_at: Math.floor((Date.now() - 10 * 60_000) / 1000),
    };
    intake.addStreamUpdate({ payload: `${JSON.stringify(ghost)}\r\n` });
    await until(() => unmatchedIds().includes('0xghost'), 'the stream’s order on the runner');

    // An order rests at the exchange through the request layer alone: no line reaches the intake.
    const placed = await simBetRequests(service, signedIn, 0).placeBet(homeOrder({ tokenId: YES, price: 0.04 }));
    const orderId = String(placed.orderId);
    expect(unmatchedIds()).not.toContain(orderId);

    const emitted: string[] = [];
    const controller = createOpenBetsController({
      reads: () => reads,
      activeMarkets: () => Object.values(map()) as SnapshotMarket[],
      snapshot: createRestSnapshot(pageRestSnapshotDeps()),
      // As the back end hands a synthetic line to every window's intake.
      emit: async (payload) => {
        emitted.push(payload);
        intake.addStreamUpdate({ payload });
        return { emitted: true };
      },
      watch: createPlacementWatch(),
    });
    try {
      controller.setWallet(signedIn.walletAddress);
      controller.activeMarketsChanged();
      await until(() => unmatchedIds().includes(orderId) && !unmatchedIds().includes('0xghost'), 'the REST picture');
      expect(emitted.join('')).toContain('"event_type":"order_snapshot"');
      // The window's views are offered the same order.
      await until(() => controller.state().openBets.some((bet) => bet.betId === orderId), 'the offered open bets');
    } finally {
      controller.dispose();
      intake.dispose();
      const client = (await simBetRequests(service, signedIn, 0).clientForTrading()).client as unknown as {
        cancelMarketOrders(params: Bag): Promise<unknown>;
      };
      await client.cancelMarketOrders({ asset_id: YES });
    }
  });
});
