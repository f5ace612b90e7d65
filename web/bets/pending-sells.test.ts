import { describe, expect, it } from 'vitest';
import { createPendingSellRegistry } from './pending-sells';

const T0 = 1_700_000_000_000;

function setup() {
  const clock = { now: T0 };
  return { clock, pendingSells: createPendingSellRegistry({ now: () => clock.now }) };
}

describe('pending sells', () => {
  it.each([
    ['needs an order id', { tokenId: 'y', remaining: 1 }],
    ['needs a token', { orderId: 'a', remaining: 1 }],
    ['needs a positive remaining size', { orderId: 'a', tokenId: 'y', remaining: 0 }],
  ])('a pending sell %s', (_name, input) => {
    expect(setup().pendingSells.registerPendingSell(input)).toBe(false);
  });

  it('lists a pending sell as an order record', () => {
    const { pendingSells } = setup();
    pendingSells.registerPendingSell({
      orderId: 'p',
      tokenId: 'y',
      marketId: 'm',
      remaining: 3,
      price: 0.4,
      placedAt: T0,
    });
    expect(pendingSells.pendingSellsOf('y')).toEqual([
      expect.objectContaining({
        rawSide: 'SELL',
        rawSizeRemaining: 3,
        price: 0.4,
        _pendingListing: true,
        placedDate: new Date(T0).toISOString(),
      }),
    ]);
  });

  it('forgets an entry on request and after 15 s', () => {
    const { clock, pendingSells } = setup();
    pendingSells.registerPendingSell({ orderId: 'a', tokenId: 'y', remaining: 1, placedAt: T0 });
    pendingSells.registerPendingSell({ orderId: 'b', tokenId: 'y', remaining: 1, placedAt: T0 + 5_000 });
    pendingSells.forgetPendingSell('a');
    clock.now = T0 + 19_999;
    expect(pendingSells.pendingSellsOf('y').map((s) => s.orderId)).toEqual(['b']);
    clock.now = T0 + 20_000;
    expect(pendingSells.pendingSellsOf('y')).toEqual([]);
  });
});
