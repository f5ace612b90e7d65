import { describe, expect, it, vi } from 'vitest';
import type { CloseRunner } from './close-legs';
import { fixtureCloseDeps, fixtureInventory } from './close-fixtures';
import { createSmartClose } from './smart-close';

const inventory = fixtureInventory;

function setup({ yes = 10, no = 0, resting = 0, exchange = {} as Record<string, number> } = {}) {
  const runner: CloseRunner = {
    selectionId: 'a',
    backRoute: { tokenId: 'y', routeType: 'yes_token' },
    layRoute: { tokenId: 'n', routeType: 'no_token' },
    runnerInventory: inventory(yes, no),
    activeOrders: {
      unmatched: resting
        ? [{ orderId: 'rest-1', tokenId: 'y', rawSide: 'SELL', sizeRemaining: resting, placedDate: 1 }]
        : [],
    },
    best: { back: 0.58, lay: 0.6 },
  };
  const smart = createSmartClose(fixtureCloseDeps(exchange, vi.fn()));
  return { smart, runner };
}

const layClick = (runner: CloseRunner, over = {}) => ({
  marketId: 'm',
  selectionId: 'a',
  runnerData: runner,
  displaySide: 'lay' as const,
  displayPrice: 0.6,
  displayStakeValue: 6,
  ...over,
});

describe('smart-routed close', () => {
  it.each([
    ['reserved', { yes: 10, resting: 2 }],
    ['exchange', { yes: 10, exchange: { y: 8 } }],
    ['position', { yes: 8 }],
  ])('a lay click of 6 at 0.60 with 8 free sells 8 and caps 2 (%s)', (reason, shape) => {
    const { smart, runner } = setup(shape);
    const plan = smart.planSmartRoutedClose(layClick(runner, { displayTypedValue: 5 }));
    expect(plan?.sellLeg).toMatchObject({ tokenId: 'y', side: 'SELL', price: 0.6, size: 8, orderValue: 4.8 });
    expect(plan?.sellLeg.displayIntent).toMatchObject({
      displaySide: 'back',
      displayTypedValue: 4,
      _smartRouted: true,
    });
    expect(plan?.capped).toMatchObject({
      requestedShares: 10,
      soldShares: 8,
      remainderShares: 2,
      remainderStake: 1.2,
      reason,
    });
  });

  it.each([
    ['nothing held on the sold side', { yes: 0, no: 10 }, {}],
    ['a stake that is not a number', {}, { displayStakeValue: Number.NaN }],
    ['a price outside (0, 1)', {}, { displayPrice: 1.5 }],
    ['fewer free than the minimum', { yes: 10, resting: 7 }, {}],
  ])('gives nothing for %s', (_name, shape, over) => {
    const { smart, runner } = setup(shape);
    expect(smart.planSmartRoutedClose(layClick(runner, over))).toBeNull();
  });
});

describe('what-if of a smart-routed close', () => {
  it.each([
    ['lay click, resting', 'lay', 0.59, 0, { a: -2.05, b: 2.95 }],
    ['lay click crossing the book pays the fee', 'lay', 0.58, 0.1, { a: -2.22, b: 2.78 }],
    ['back click, resting', 'back', 0.55, 0, { a: 2.25, b: -2.75 }],
  ] as const)('%s', (_name, displaySide, displayPrice, takerFeeRate, want) => {
    const shape = displaySide === 'lay' ? { yes: 5 } : { yes: 0, no: 5 };
    const { smart, runner } = setup(shape);
    const result = smart.whatIfSmartRoutedClose({
      ...layClick(runner),
      displaySide,
      displayPrice,
      displayStakeValue: 100,
      minSellableShares: 1,
      marketPnL: { a: 0, b: 'x' },
      takerFeeRate,
    });
    for (const [id, v] of Object.entries(want)) expect(result?.[id]).toBeCloseTo(v, 2);
  });
});

describe('a what-if that cancels the resting SELLs in the way', () => {
  it('grows the stake over a tail below the minimum and plans without those orders', () => {
    const { smart, runner } = setup({ yes: 12 });
    runner.activeOrders = {
      unmatched: [
        { orderId: 'old', tokenId: 'y', rawSide: 'SELL', sizeRemaining: 5, placedDate: 1 },
        { orderId: 'new', tokenId: 'y', rawSide: 'SELL', sizeRemaining: 5, placedDate: 2 },
      ],
    };
    const click = { ...layClick(runner), minSellableShares: 1, marketPnL: { a: 0 } };
    expect(smart.whatIfSmartRoutedClose(click)?.a).toBeCloseTo(-0.8, 2);
    // Remainder 8 needs both orders cancelled, a tail of 2 shares: the stake grows by 12 / 10.
    expect(smart.whatIfSmartRoutedClose({ ...click, hedgeCancelsResting: true })?.a).toBeCloseTo(-4.8, 2);
    expect(smart.whatIfSmartRoutedClose({ ...click, asTyped: true })).toBeNull();
  });
});

describe('why a sell cannot be placed', () => {
  it('names the resting SELLs that block the click', () => {
    const { smart, runner } = setup({ yes: 10, resting: 7 });
    const info = smart.blockingSellsInfo(layClick(runner));
    expect(info).toMatchObject({
      sellTokenId: 'y',
      heldShares: 10,
      committedShares: 7,
      freeShares: 3,
      exchangeShares: 10,
    });
    expect(info?.blockingOrders.map((o) => o.orderId)).toEqual(['rest-1']);
    expect(setup({ yes: 10 }).smart.blockingSellsInfo(layClick(setup({ yes: 10 }).runner))).toBeNull();
  });

  it.each([
    ['dust', { yes: 3 }],
    ['committed', { yes: 10, resting: 7 }],
    ['exchange', { yes: 10, exchange: { y: 2 } }],
  ])('explains an open over held shares: %s', (reason, shape) => {
    const { smart, runner } = setup(shape);
    expect(smart.openOverHeldInfo({ runnerData: runner, displaySide: 'lay' })?.reason).toBe(reason);
  });
});
