// The simulator's control read of a market's live orders, which the
// end-to-end cases check the ladder's clicks against: a resting back shows
// there with its side, price and remaining size, and goes when cancelled; a
// read without a market, or of a market the simulator does not know, is refused.

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import { control, MARKET, simAuth, simBetService, YES, type Bag, type SignedIn } from './demo-board';

const sims = inject('sims');
const PRICE = 0.22;

const signerAnswers = () => {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  answer('emit_ridivedaza_stream_data', () => undefined);
};
beforeEach(signerAnswers);

describe.skipIf(sims.missing !== null)("the control port's live orders of a market", () => {
  let service: ReturnType<typeof simAuth>;
  let signedIn: SignedIn;

  beforeAll(async () => {
    signerAnswers();
    service = simAuth(sims.onTime!);
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });

  const liveOrders = async () =>
    (await control(sims.onTime!, 'GET', `/orders?market=${MARKET.conditionId}`)).orders as Bag[];

  it('lists a resting order while it rests, and not after it is cancelled', async () => {
    const { bet } = simBetService(service, signedIn);
    const placed = (await bet.placeBet(
      { marketId: MARKET.marketId, selectionId: YES, side: 'back', price: PRICE, displayPrice: PRICE, size: 5.5 },
      MARKET,
    )) as Bag;
    expect(placed).toMatchObject({ status: 'live' });
    const listed = (await liveOrders()).find((o) => o.id === placed.orderId);
    expect(listed).toMatchObject({ side: 'BUY', asset_id: YES, status: expect.stringMatching(/live/i) });
    expect(Number(listed?.price)).toBe(PRICE);
    expect(Number(listed?.size)).toBe(25);
    expect(Number(listed?.original_size)).toBe(25);

    const cancelled = await bet.cancelBet({
      bets: [
        { orderId: placed.orderId, marketId: MARKET.conditionId, tokenId: YES, side: 'BUY', price: PRICE, size: 25 },
      ],
      marketId: MARKET.conditionId,
    });
    expect(cancelled).toEqual([expect.objectContaining({ success: true, orderId: placed.orderId })]);
    expect((await liveOrders()).map((o) => o.id)).not.toContain(placed.orderId);
  });

  it.each([
    ['without a market', '/orders'],
    ['of an empty market', '/orders?market='],
    ['of a market it does not know', '/orders?market=0xnot-a-market'],
  ])('refuses a read %s with 422', async (_name, path) => {
    const response = await fetch(`${sims.onTime!.control}${path}`);
    expect(response.status).toBe(422);
  });
});
