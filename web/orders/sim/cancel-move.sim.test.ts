// Moving and cancelling through the bet service against the exchange
// simulator: a resting back on the demo board is moved to another price (the
// old order cancelled, one new order at the new price, re-sized from the
// stake), then two resting backs are cancelled in one batch. The book and the
// wallet's open orders follow each step, and so do the page's order lines.

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import { onPageStreamText } from '../../streams/stream-data-emitter';
import { orderCost, units } from '../test-support/reference-units';
import { book, MARKET, simAuth, simBetService, sizeAt, YES, type Bag, type SignedIn } from './demo-board';

const sims = inject('sims');
// Prices no other suite rests at, so the book's sizes there are this suite's own.
const FIRST = 0.3;
const MOVED = 0.25;
const SECOND = 0.27;

const pageLines: Bag[] = [];
onPageStreamText((text: string) => {
  for (const line of text.split('\r\n')) if (line.trim()) pageLines.push(JSON.parse(line) as Bag);
});
const linesOf = (id: string) => pageLines.filter((l) => l.id === id).map((l) => [l.type, l._lifecycleState]);

beforeEach(() => {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  answer('emit_ridivedaza_stream_data', () => undefined);
});

describe.skipIf(sims.missing !== null)('moving and cancelling orders on the simulator', () => {
  let service: ReturnType<typeof simAuth>;
  let signedIn: SignedIn;

  beforeAll(async () => {
    resetBackend();
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
    service = simAuth(sims.onTime!);
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });

  const back = (stake: number, price: number) => ({
    marketId: MARKET.marketId,
    selectionId: YES,
    side: 'back',
    price,
    displayPrice: price,
    size: stake,
  });
  const restingBet = (placed: Bag, price: number, shares: number, stake: number) => ({
    orderId: placed.orderId,
    marketId: MARKET.conditionId,
    tokenId: YES,
    side: 'BUY',
    price,
    size: shares,
    sizeMatched: 0,
    _displayIntent: {
      displayMarketId: MARKET.marketId,
      displayRunnerId: YES,
      displaySide: 'back',
      displayPrice: price,
      displayStakeValue: stake,
    },
  });

  it('moves a $6 back from 0.30 to 0.25 as 24 shares, then cancels two backs in one batch', async () => {
    const { bet, toast, client } = simBetService(service, signedIn);
    const clob = await client();
    const open = async () => ((await clob.getOpenOrders({ asset_id: YES })) as Bag[]).map((o) => String(o.id));
    const before = await book(sims.onTime!, YES);

    const placed = (await bet.placeBet(back(6, FIRST), MARKET)) as Bag;
    expect(placed).toMatchObject({ status: 'live', _signedSize: 20 });
    const moved = (await bet.replaceBet({ bets: [restingBet(placed, FIRST, 20, 6)], newPrice: MOVED }, MARKET)) as Bag;
    expect(toast.error).not.toHaveBeenCalled();
    expect(toast.success).toHaveBeenCalledWith('Order moved to new price');

    const old = (await clob.getOrder(String(placed.orderId))) as Bag;
    expect(old.status).toMatch(/cancel/i);
    const now = (await clob.getOrder(String(moved.orderId))) as Bag;
    expect(now).toMatchObject({ side: 'BUY', asset_id: YES, price: String(MOVED) });
    expect(units(String(now.original_size))).toBe(units('24'));
    expect(orderCost(String(now.price), String(now.original_size))).toBe(units('6'));
    let shown = await book(sims.onTime!, YES);
    expect(sizeAt(shown.bids, FIRST)).toBeCloseTo(sizeAt(before.bids, FIRST), 6);
    expect(sizeAt(shown.bids, MOVED) - sizeAt(before.bids, MOVED)).toBeCloseTo(24, 6);
    expect(linesOf(String(placed.orderId)).at(-1)).toEqual(['CANCELLATION', 'pending-cancel']);
    expect(linesOf(String(moved.orderId))).toEqual([['PLACEMENT', 'live']]);

    const second = (await bet.placeBet(back(5.4, SECOND), MARKET)) as Bag;
    expect(await open()).toEqual(expect.arrayContaining([moved.orderId, second.orderId]));
    const results = await bet.cancelBet({
      bets: [restingBet(moved, MOVED, 24, 6), restingBet(second, SECOND, 20, 5.4)],
      marketId: MARKET.conditionId,
    });
    expect(results).toEqual([
      { success: true, orderId: moved.orderId },
      { success: true, orderId: second.orderId },
    ]);
    expect(toast.error).not.toHaveBeenCalled();
    expect(await open()).not.toEqual(expect.arrayContaining([moved.orderId]));
    expect(await open()).not.toEqual(expect.arrayContaining([second.orderId]));
    shown = await book(sims.onTime!, YES);
    for (const price of [MOVED, SECOND]) expect(sizeAt(shown.bids, price)).toBeCloseTo(sizeAt(before.bids, price), 6);
    for (const id of [moved.orderId, second.orderId])
      expect(linesOf(String(id)).slice(-2)).toEqual([
        ['UPDATE', 'pending-cancel'],
        ['CANCELLATION', 'pending-cancel'],
      ]);
  });
});
