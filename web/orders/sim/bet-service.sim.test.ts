// The bet service against a run of the exchange simulator: the demo board's
// first wallet signs in through the auth service, a back click becomes one
// resting BUY on the exchange's book and among the wallet's open orders,
// and the order is then cancelled. The real request layer, client and
// signer (the fake back end holds the wire vectors' test key).

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import { onPageStreamText } from '../../streams/stream-data-emitter';
import { orderCost, units } from '../test-support/reference-units';
import { book as bookOf, MARKET, simAuth, simBetService, sizeAt, YES, type Bag } from './demo-board';

const sims = inject('sims');
const book = (tokenId: string) => bookOf(sims.onTime!, tokenId);

const lines: string[] = [];
const pageLines: string[] = [];
onPageStreamText((text: string) => pageLines.push(text));

beforeEach(() => {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  answer('emit_ridivedaza_stream_data', (args) => lines.push(String(args.payload)));
});

describe.skipIf(sims.missing !== null)('the bet service against the simulator', () => {
  const auth = () => simAuth(sims.onTime!);
  let service: ReturnType<typeof auth>;
  let signedIn: Awaited<ReturnType<ReturnType<typeof auth>['login']>>;

  beforeAll(async () => {
    resetBackend();
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
    service = auth();
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });

  const bets = () => simBetService(service, signedIn);

  it('backs $10 at 0.40 as one resting BUY of 25 yes shares, on the book and in the open orders, then cancels it', async () => {
    const before = await book(YES);
    const { bet, toast, registered, client: clientOf } = bets();
    const placed = (await bet.placeBet(
      { marketId: MARKET.marketId, selectionId: YES, side: 'back', price: 0.4, displayPrice: 0.4, size: 10 },
      MARKET,
    )) as Bag | null;
    expect(toast.error).not.toHaveBeenCalled();
    expect(placed).toMatchObject({ status: 'live', _signedSize: 25 });
    const orderId = String(placed!.orderId);
    expect(registered).toEqual([expect.objectContaining({ orderId, tokenId: YES, side: 'BUY', size: 25, price: 0.4 })]);

    const client = await clientOf();
    const open = (await client.getOpenOrders({ asset_id: YES })) as Bag[];
    const mine = open.find((o) => o.id === orderId);
    expect(mine).toMatchObject({ side: 'BUY', asset_id: YES, price: '0.4' });
    // What the exchange reserves for it, to the unit: 25 shares at 0.40.
    expect(units(String(mine!.original_size))).toBe(units('25'));
    expect(orderCost(String(mine!.price), String(mine!.original_size))).toBe(units('10'));

    const size = (levels: Bag[]) => sizeAt(levels, 0.4);
    expect(size((await book(YES)).bids) - size(before.bids)).toBeCloseTo(25, 6);

    // The page was shown the order at once, and every window through the back end: one placement
    // line each, live, nothing matched yet.
    for (const sent of [pageLines, lines]) {
      const shown = sent.map((payload) => JSON.parse(payload.trim()) as Bag).filter((l) => l.id === orderId);
      expect(shown).toEqual([expect.objectContaining({ type: 'PLACEMENT', status: 'live', size_matched: '0' })]);
    }

    const cancelled = (await client.cancelOrder({ orderID: orderId })) as Bag;
    expect(cancelled.canceled).toEqual([orderId]);
    const after = (await client.getOpenOrders({ asset_id: YES })) as Bag[];
    expect(after.map((o) => o.id)).not.toContain(orderId);
    expect(size((await book(YES)).bids)).toBeCloseTo(size(before.bids), 6);
  });
});
