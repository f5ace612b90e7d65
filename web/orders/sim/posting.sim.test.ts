// Posting orders through the real request layer, client and signer against
// the exchange simulator, on a run of its own: armed refusals and a lost
// answer meet every order of a run, and the simulator's request counts show
// how many posts, cancels and updates one placement sent. Money the
// simulator reports is checked against the reference units.

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { AMBIGUOUS_TEXT } from '../bet-requests';
import { PLACE_ANSWER_LOST } from '../status-codes';
import { times, units } from '../test-support/reference-units';
import {
  clobRequests,
  control,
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
const run = () => sims.posting!;

// "Both Teams to Score" (mid 0.58): a buy at 0.55 rests below its asks, one at 0.65 meets them.
const BTTS_YES = '71000000000009';

interface ReadClient {
  getOrder(id: string): Promise<Bag>;
  getOpenOrders(params: Bag): Promise<Bag[]>;
  getBalanceAllowance(params: Bag): Promise<Bag>;
  cancelMarketOrders(params: Bag): Promise<unknown>;
}

describe.skipIf(sims.missing !== null)('posting orders on the simulator', () => {
  let service: ReturnType<typeof simAuth>;
  let signedIn: SignedIn;

  beforeAll(async () => {
    ({ service, signedIn } = await signInOnSim(run()));
  });
  beforeEach(async () => {
    await control(run(), 'DELETE', '/knobs');
    await control(run(), 'DELETE', '/refusals');
    await resetRequests(run());
  });

  const layer = (signatureType: 0 | 2 = 0) => simBetRequests(service, signedIn, signatureType);
  const reads = async (signatureType: 0 | 2 = 0) =>
    (await layer(signatureType).clientForTrading()).client as unknown as ReadClient;
  const balance = async (params: Bag) => BigInt(String((await (await reads()).getBalanceAllowance(params)).balance));
  const openSells = async () =>
    (await (await reads()).getOpenOrders({ asset_id: YES })).filter((o) => String(o.side).toUpperCase() === 'SELL');

  it('a GTC buy of 10.126 rests as 10.12; a crossing FOK buy fills and moves the ledger by its answer', async () => {
    const placed = await layer().placeBet(homeOrder({ tokenId: BTTS_YES, price: 0.55, size: 10.126 }));
    expect(placed._signedSize).toBe(10.12);
    const resting = await (await reads()).getOrder(String(placed.orderId));
    expect(units(String(resting.original_size))).toBe(units('10.12'));
    expect(resting.price).toBe('0.55');

    const before = {
      cash: await balance({ asset_type: 'COLLATERAL' }),
      yes: await balance({ asset_type: 'CONDITIONAL', token_id: BTTS_YES }),
    };
    const filled = await layer().placeBet(homeOrder({ tokenId: BTTS_YES, price: 0.65, size: 5, orderType: 'FOK' }));
    expect(filled.status).toBe('matched');
    const paid = units(String(filled.makingAmount));
    const got = units(String(filled.takingAmount));
    expect(got).toBeGreaterThan(0n);
    // Paid at the book's prices, never above the limit.
    expect(paid).toBeLessThanOrEqual(times(units('0.65'), got));
    expect(await balance({ asset_type: 'COLLATERAL' })).toBe(before.cash - paid);
    expect(await balance({ asset_type: 'CONDITIONAL', token_id: BTTS_YES })).toBe(before.yes + got);
  });

  it('three rate limits in a row: three posts, then the cool-down holds back a buy and lets a sell out', async () => {
    await control(run(), 'POST', '/refusals', { preset: 'rate_limited', path: '/order', count: 3 });
    const requests = layer();
    await expect(requests.placeBet(homeOrder({ price: 0.21 }))).rejects.toThrow();
    expect((await clobRequests(run()))['/order']).toBe(3);
    expect((await (await reads()).getOpenOrders({ asset_id: YES })).some((o) => o.price === '0.21')).toBe(false);

    await resetRequests(run());
    await expect(requests.placeBet(homeOrder({ price: 0.21 }))).rejects.toThrow();
    expect((await clobRequests(run()))['/order']).toBeUndefined();
    const sell = await requests.placeBet(homeOrder({ side: 'SELL', price: 0.95, size: 5, knownPositionShares: 20 }));
    expect(sell.status).toBe('live');
    expect((await clobRequests(run()))['/order']).toBe(1);
    await (await reads()).cancelMarketOrders({ asset_id: YES });
  });

  it('a lost answer (524) leaves the order resting, and the same click within 20 s sends nothing', async () => {
    await control(run(), 'POST', '/knobs', { service: 'clob', path: '/order', action: 'lose_answer', status: 524 });
    const requests = layer();
    const lost = await requests
      .placeBet(homeOrder({ price: 0.22 }))
      .catch((e: unknown) => e as Error & { code?: string });
    expect(lost).toMatchObject({ code: PLACE_ANSWER_LOST, answerLost: true });
    await control(run(), 'DELETE', '/knobs');
    await expect(requests.placeBet(homeOrder({ price: 0.22 }))).rejects.toThrow(AMBIGUOUS_TEXT);
    expect((await clobRequests(run()))['/order']).toBe(1);
    const resting = (await (await reads()).getOpenOrders({ asset_id: YES })).filter((o) => o.price === '0.22');
    expect(resting).toHaveLength(1);
    expect(units(String(resting[0]!.original_size))).toBe(units('10'));
  });

  it('a sell of 20 held by two resting sells: refused with the open-order sentence, or with auto-cancel both cancelled and one sell of 20', async () => {
    const requests = layer();
    for (const price of [0.9, 0.91])
      await requests.placeBet(homeOrder({ side: 'SELL', price, size: 10, knownPositionShares: 20 }));
    expect(await openSells()).toHaveLength(2);

    await resetRequests(run());
    await expect(
      layer().placeBet(homeOrder({ side: 'SELL', price: 0.92, size: 20, knownPositionShares: 20 })),
    ).rejects.toThrow(/held by an open order — cancel it/);
    // The one post the exchange refused, and nothing after it.
    expect(await clobRequests(run())).toMatchObject({ '/order': 1 });
    expect((await clobRequests(run()))['/cancel-market-orders']).toBeUndefined();
    expect(await openSells()).toHaveLength(2);

    await resetRequests(run());
    const placed = await layer().placeBet(
      homeOrder({ side: 'SELL', price: 0.92, size: 20, knownPositionShares: 20, autoCancelReservers: true }),
    );
    expect(placed.status).toBe('live');
    expect((await clobRequests(run()))['/cancel-market-orders']).toBe(1);
    const left = await openSells();
    expect(left.map((o) => [o.price, units(String(o.original_size))])).toEqual([['0.92', units('20')]]);
    await (await reads()).cancelMarketOrders({ asset_id: YES });
  });

  it('an allowance the exchange indexes on update: one update, then the order rests', async () => {
    const placed = await layer(2).placeBet(homeOrder({ price: 0.23 }));
    expect(placed.status).toBe('live');
    const counts = await clobRequests(run());
    expect(counts['/balance-allowance/update']).toBe(1);
    expect(units(String((await (await reads(2)).getOrder(String(placed.orderId))).original_size))).toBe(units('10'));
  });
});
