import { describe, expect, it } from 'vitest';
import type { BetRecord } from './bet-record';
import { committedSellsReader, createCommittedSells, pickNewestCovering, type SellOrderView } from './committed-sells';
import { createPendingSellRegistry } from './pending-sells';

const T0 = 1_700_000_000_000;

function setup(cancelled: string[] = []) {
  const clock = { now: T0 };
  const pendingSells = createPendingSellRegistry({ now: () => clock.now });
  const sells = createCommittedSells({ pendingSells, isOwnCancelled: (id) => cancelled.includes(id) });
  return { clock, pendingSells, sells };
}

const sell = (id: string, over: Partial<BetRecord> = {}): BetRecord => ({
  orderId: id,
  tokenId: 'y',
  rawSide: 'SELL',
  sizeRemaining: 5,
  ...over,
});
const runner = (id: string, unmatched: BetRecord[]) => ({ selectionId: id, activeOrders: { unmatched } });

describe('committed sells', () => {
  it('counts a pending sell for 15 s, and once it is listed only once', () => {
    const { clock, pendingSells, sells } = setup();
    pendingSells.registerPendingSell({ orderId: 'p', tokenId: 'y', remaining: 10, placedAt: T0 });
    clock.now = T0 + 10_000;
    expect(sells.committedSells({ runnerData: runner('r', []), sellTokenId: 'y' }).committed).toBe(10);
    const listed = runner('r', [sell('p', { sizeRemaining: 10 })]);
    expect(sells.committedSells({ runnerData: listed, sellTokenId: 'y' }).committed).toBe(10);
    expect(pendingSells.pendingSellsOf('y')).toEqual([]);
    pendingSells.registerPendingSell({ orderId: 'q', tokenId: 'y', remaining: 4, placedAt: T0 });
    clock.now = T0 + 15_000;
    expect(sells.committedSells({ runnerData: runner('r', []), sellTokenId: 'y' }).committed).toBe(0);
  });

  it('counts each runner and order once, by the first remaining field present', () => {
    const { sells } = setup(['gone']);
    const r = runner('r', [
      sell('a', { rawSizeRemaining: 2, sizeRemaining: 9 }),
      sell('a'),
      sell('b', { rawSide: 'BUY' }),
      sell('c', { tokenId: 'n' }),
      sell('gone'),
      sell('skip'),
    ]);
    const input = {
      runnerData: r,
      marketRunners: [r, runner('other', [sell('d')])],
      sellTokenId: 'y',
      ignoreSellOrderIds: ['skip'],
    };
    expect(sells.committedSells(input).committed).toBe(2 + 5);
    expect(sells.committedSells({ ...input, includeRecentlyCancelled: true }).committed).toBe(2 + 5 + 5);
  });

  it('gives the merge healer both tokens committed on the runner', () => {
    const { sells } = setup();
    const read = committedSellsReader(sells);
    expect(
      read({
        tokenIds: ['y', 'n'],
        runnerData: runner('r', [sell('a'), sell('b', { tokenId: 'n', sizeRemaining: 1 })]),
      }),
    ).toBe(6);
  });
});

describe('orders covering an amount', () => {
  const view = (orderId: string, remaining: number, placedDate: number | string, pending = false): SellOrderView => ({
    orderId,
    tokenId: 'y',
    side: 'SELL',
    price: 0.5,
    size: remaining,
    sizeMatched: 0,
    remaining,
    placedDate,
    ...(pending ? { _pendingListing: true } : {}),
  });

  it('takes pending listings first, then the newest, until the amount is reached', () => {
    const orders = [
      view('old', 5, new Date(T0 - 60_000).toISOString()),
      view('new-seconds', 3, (T0 - 1_000) / 1000),
      view('pending', 2, new Date(T0 - 120_000).toISOString(), true),
    ];
    expect(pickNewestCovering(orders, 5).map((o) => o.orderId)).toEqual(['pending', 'new-seconds']);
    expect(pickNewestCovering(orders, 5.0000000001).map((o) => o.orderId)).toEqual(['pending', 'new-seconds']);
    expect(pickNewestCovering(orders, 0)).toEqual([]);
  });

  it.each([
    ['the same exchange second', 0],
    ["a placement line's time on the older and the exchange's whole second on the newest", 700],
  ])('between two closes with %s, takes the one the user placed last', (_case, olderLead) => {
    const second = Math.floor(T0 / 1000) * 1000;
    const placedAt: Record<string, number> = { older: second + 100, newest: second + 900 };
    const sells = createCommittedSells({ pendingSells: createPendingSellRegistry(), placedAtOf: (id) => placedAt[id] });
    // Listed oldest first.
    const listed = runner('r', [
      sell('older', { sizeRemaining: 15, placedDate: second + olderLead }),
      sell('newest', { sizeRemaining: 10, placedDate: second }),
    ]);
    const views = sells.reservingSellOrders({ runnerData: listed, sellTokenId: 'y' });
    expect(pickNewestCovering(views, 15).map((o) => o.orderId)).toEqual(['newest', 'older']);
    expect(pickNewestCovering(views, 10).map((o) => o.orderId)).toEqual(['newest']);
  });
});
