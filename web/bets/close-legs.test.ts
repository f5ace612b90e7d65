import { describe, expect, it, vi } from 'vitest';
import { buyOrderFromDisplay, closeOrderRequest, createCloseLegs, type CloseRunner } from './close-legs';
import { fixtureCloseDeps, fixtureInventory } from './close-fixtures';
import type { RunnerInventory } from './inventory';

const inventory = fixtureInventory;

const runnerWith = (inv: RunnerInventory | null, over: Partial<CloseRunner> = {}): CloseRunner => ({
  selectionId: 'r1',
  backRoute: { tokenId: 'y', routeType: 'yes_token' },
  layRoute: { tokenId: 'n', routeType: 'no_token' },
  runnerInventory: inv,
  activeOrders: { unmatched: [] },
  best: { back: 0.55, lay: 0.56 },
  ...over,
});

function setup(exchange: Record<string, number> = {}) {
  const requestHeldRefresh = vi.fn();
  const legs = createCloseLegs(fixtureCloseDeps(exchange, requestHeldRefresh));
  return { legs, requestHeldRefresh };
}

describe('close legs', () => {
  it('sells only the shares a resting SELL does not already offer', () => {
    const { legs } = setup();
    const resting = { orderId: 'o1', tokenId: 'y', rawSide: 'SELL', sizeRemaining: 15 };
    const runner = runnerWith(inventory(20), { activeOrders: { unmatched: [resting] } });
    const [leg] = legs.planCloseLegs({ marketId: 'm', runnerData: runner, displayPrice: 0.55, netReservation: true });
    expect(leg).toMatchObject({
      tokenId: 'y',
      side: 'SELL',
      size: 5,
      rawPrice: 0.55,
      displaySide: 'back',
      _isCloseOrder: true,
    });
    expect(leg?.displayIntent).toMatchObject({ displaySide: 'back', displayPrice: 0.55, _isCloseOrder: true });
  });

  it('gives no leg when the exchange holds none, and asks for one re-read', () => {
    const { legs, requestHeldRefresh } = setup({ y: 0 });
    expect(legs.planCloseLegs({ marketId: 'm', runnerData: runnerWith(inventory(10)), displayPrice: 0.55 })).toEqual(
      [],
    );
    expect(requestHeldRefresh.mock.calls).toEqual([['y', 'contradiction']]);
  });

  it('sells the no token at its complement price on a lay holding, floored to 4 decimals', () => {
    const { legs } = setup({ n: 7.123456 });
    const [leg] = legs.planCloseLegs({ marketId: 'm', runnerData: runnerWith(inventory(0, 10)), displayPrice: 0.6 });
    expect(leg).toMatchObject({ tokenId: 'n', size: 7.1234, displaySide: 'lay' });
    expect(leg?.rawPrice).toBeCloseTo(0.4, 9);
  });

  it.each([
    ['no-shares', runnerWith(inventory(0)), 0.55, 5],
    ['not-ridivedaza-runner', runnerWith(inventory(10), { layRoute: null }), 0.55, 5],
    ['bad-price', runnerWith(inventory(10)), 1.2, 5],
    ['ok', runnerWith(inventory(10)), 0.55, 5],
    ['par-pair-only', runnerWith(inventory(10, 10.3)), 0.55, 5],
    ['no-legs', runnerWith(inventory(3)), 0.55, 5],
  ])('plans a placement with %s', (reason, runner, displayPrice, minOrderSize) => {
    const { legs } = setup();
    const plan = legs.planClosePlacement({ marketId: 'm', runnerData: runner, displayPrice, minOrderSize });
    expect(plan.reason).toBe(reason);
    expect(plan.placement === null).toBe(reason !== 'ok');
  });

  it('flattens a hedged holding at the best prices, both legs or none', () => {
    const { legs } = setup();
    const hedged = runnerWith(inventory(10, 6));
    const both = legs.planCloseLegs({
      marketId: 'm',
      runnerData: hedged,
      displayPrice: 0.5,
      forceFlatten: true,
      minOrderSize: 5,
    });
    expect(both.map((l) => [l.tokenId, l.size])).toEqual([
      ['y', 10],
      ['n', 6],
    ]);
    const noLay = runnerWith(inventory(10, 6), { best: { back: 0.55 } });
    expect(
      legs.planCloseLegs({ marketId: 'm', runnerData: noLay, displayPrice: 0.5, forceFlatten: true, minOrderSize: 5 }),
    ).toEqual([]);
    expect(
      legs.planCloseLegs({ marketId: 'm', runnerData: hedged, displayPrice: 0.5 }).map((l) => [l.tokenId, l.size]),
    ).toEqual([['y', 4]]);
  });

  it('moves a no-token close price up a tick when the grid rounded it down', () => {
    const { legs } = setup();
    const runner = runnerWith(inventory(0, 10), { best: { lay: 0.555 }, tickSize: 0.01 });
    expect(legs.closePriceAtBest(runner, 'lay')).toBeCloseTo(0.56, 9);
    expect(legs.closePriceAtBest(runnerWith(null, { best: { lay: 1 } }), 'lay')).toBeNull();
  });
});

describe('order requests', () => {
  it('turns a close leg into a GTC request and refuses one without a size', () => {
    const leg = { tokenId: 'y', side: 'SELL' as const, size: 5, rawPrice: 0.55, displaySide: 'back' as const };
    expect(closeOrderRequest(leg, 'm', 'r1', runnerWith(null), 0.55)).toMatchObject({
      tokenId: 'y',
      side: 'SELL',
      size: 5,
      price: 0.55,
      orderType: 'GTC',
      displayIntent: { displaySide: 'back', displayPrice: 0.55 },
    });
    expect(closeOrderRequest({ ...leg, size: 0 }, 'm', 'r1', null)).toBeNull();
  });

  it('buys the route token of the clicked side for the stake', () => {
    expect(
      buyOrderFromDisplay({
        marketId: 'm',
        runnerData: runnerWith(null),
        displaySide: 'lay',
        displayPrice: 0.6,
        displayStakeValue: 4,
      }),
    ).toMatchObject({
      tokenId: 'n',
      side: 'BUY',
      size: 10,
      orderValue: 4,
    });
    expect(
      buyOrderFromDisplay({
        marketId: 'm',
        runnerData: runnerWith(null),
        displaySide: 'back',
        displayPrice: Number.NaN,
        displayStakeValue: 4,
      }),
    ).toBeNull();
  });
});
