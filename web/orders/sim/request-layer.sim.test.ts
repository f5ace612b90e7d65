// The order request layer against the exchange simulator, on a run of its
// own (its wallets are the funders of the test key: $5.02 plain, a proxy
// holding 12.347 home yes, a Safe whose allowance the exchange indexes only
// on update, a $1 deposit wallet). What the layer sends is read from the
// simulator's request counts, so a check that should have refused first
// shows as a post that never left.

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { FEE_NOT_COVERED_TEXT } from '../balance-checks';
import { units } from '../test-support/reference-units';
import {
  clobRequests,
  control,
  MARKET,
  resetRequests,
  simAuth,
  signInOnSim,
  simBetRequests,
  homeOrder,
  YES,
  type Bag,
  type SignedIn,
} from './demo-board';

const sims = inject('sims');
const run = () => sims.requests!;

describe.skipIf(sims.missing !== null)('the order request layer on the simulator', () => {
  let service: ReturnType<typeof simAuth>;
  let signedIn: SignedIn;

  beforeAll(async () => {
    ({ service, signedIn } = await signInOnSim(run()));
  });
  beforeEach(() => resetRequests(run()));

  const layer = (signatureType: 0 | 1 | 2 | 3) => simBetRequests(service, signedIn, signatureType);
  /** The funder's live order of this id, as the exchange keeps it. */
  const liveOrder = async (signatureType: 0 | 1 | 2 | 3, id: unknown) => {
    const client = (await layer(signatureType).clientForTrading()).client as unknown as {
      getOrder(id: string): Promise<Bag>;
    };
    return client.getOrder(String(id));
  };

  it('after the warm-up a buy sends only its post, and it rests', async () => {
    const requests = layer(1);
    await requests.warmOrderPlacementCaches({ tokenIds: [YES] });
    await resetRequests(run());
    const placed = await requests.placeBet(homeOrder({ price: 0.31 }));
    expect(await clobRequests(run())).toEqual({ '/order': 1 });
    expect(placed.status).toBe('live');
    expect(units(String((await liveOrder(1, placed.orderId)).original_size))).toBe(units('10'));
  });

  it('refuses a buy whose fee the wallet cannot cover before posting; a deposit wallet posts and meets the exchange refusal', async () => {
    // BUY 10 @ 0.50 at fee rate 0.02 needs 5.00 + 10 × 0.02 × 0.5 × 0.5 = 5.05 against 5.02 held.
    await expect(layer(0).placeBet(homeOrder({ price: 0.5, feeRate: 0.02 }))).rejects.toThrow(FEE_NOT_COVERED_TEXT);
    expect((await clobRequests(run()))['/order']).toBeUndefined();

    await resetRequests(run());
    await expect(layer(3).placeBet(homeOrder({ price: 0.5 }))).rejects.toThrow(
      'not enough balance: the balance is not enough -> balance: ' + String(units('1')),
    );
    expect((await clobRequests(run()))['/order']).toBe(1);
  });

  it('sells only the settled 12.34 of 12.347 held when 20 are known, and that rests', async () => {
    const placed = await layer(1).placeBet(homeOrder({ side: 'SELL', price: 0.9, size: 20, knownPositionShares: 20 }));
    expect(placed._settledOnly).toEqual({ shares: 12.34, requested: 20 });
    expect(placed._signedSize).toBe(12.34);
    const resting = await liveOrder(1, placed.orderId);
    expect(units(String(resting.original_size))).toBe(units('12.34'));
    const client = (await layer(1).clientForTrading()).client as unknown as {
      cancelMarketOrders(params: Bag): Promise<Bag>;
    };
    expect((await client.cancelMarketOrders({ asset_id: YES })).canceled).toContain(placed.orderId);
  });

  it('an allowance raised on chain is indexed by one update, then the order rests; a short one posts once and is not updated again', async () => {
    const safe = layer(2);
    const placed = await safe.placeBet(homeOrder({ price: 0.32 }));
    expect(placed.status).toBe('live');
    expect((await clobRequests(run()))['/balance-allowance/update']).toBe(1);

    // The Safe's shares were never approved: the update lifts nothing, the sell goes out and is refused.
    await expect(
      safe.placeBet(homeOrder({ side: 'SELL', price: 0.9, size: 5, knownPositionShares: 10 })),
    ).rejects.toThrow();
    expect((await clobRequests(run()))['/order']).toBeGreaterThanOrEqual(2);
    await resetRequests(run());
    await expect(
      safe.placeBet(homeOrder({ side: 'SELL', price: 0.91, size: 5, knownPositionShares: 10 })),
    ).rejects.toThrow();
    const second = await clobRequests(run());
    expect(second['/balance-allowance/update']).toBeUndefined();
    expect(second['/order']).toBe(1);
  });

  it('after a tick change a price on the new steps rests; two clicks 10 ms apart leave one order', async () => {
    await control(run(), 'POST', '/market-event', {
      type: 'tick_size_change',
      market: MARKET.conditionId,
      new_tick_size: '0.001',
    });
    const requests = layer(1);
    // The page still shows the old steps: the layer re-reads them and signs 0.553 as it is.
    const placed = await requests.placeBet(
      homeOrder({ side: 'SELL', price: 0.553, size: 5, knownPositionShares: 12.34 }),
    );
    expect(placed.status).toBe('live');
    expect((await liveOrder(1, placed.orderId)).price).toBe('0.553');

    await resetRequests(run());
    const first = requests.placeBet(homeOrder({ price: 0.354 }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    const second = requests.placeBet(homeOrder({ price: 0.354 }));
    const [a, b] = await Promise.all([first, second]);
    expect(a.orderId).toBe(b.orderId);
    expect((await clobRequests(run()))['/order']).toBe(1);
  });
});
