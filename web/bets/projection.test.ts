import { describe, expect, it } from 'vitest';
import { projectOntoMarket, type ProjectionMarket } from './projection';

// A binary: runner 0 backs t0 and lays with t1, runner 1 the other way round.
const market: ProjectionMarket = {
  marketId: 'm1',
  conditionId: 'c1',
  runners: [
    {
      selectionId: 't0',
      backRoute: { tokenId: 't0', routeType: 'yes_token' },
      layRoute: { tokenId: 't1', routeType: 'no_token' },
    },
    {
      selectionId: 't1',
      backRoute: { tokenId: 't1', routeType: 'yes_token' },
      layRoute: { tokenId: 't0', routeType: 'no_token' },
    },
  ],
};
const third: ProjectionMarket = {
  conditionId: 'c2',
  runners: [
    {
      selectionId: 'a',
      backRoute: { tokenId: 'a', routeType: 'yes_token' },
      layRoute: { tokenId: 'x', routeType: 'no_token' },
    },
    {
      selectionId: 'b',
      backRoute: { tokenId: 'y', routeType: 'yes_token' },
      layRoute: { tokenId: 'z', routeType: 'no_token' },
    },
  ],
};

describe('projection onto a market', () => {
  it.each([
    [
      'SELL of the back token without intent',
      market,
      { tokenId: 't0', rawSide: 'SELL', rawPrice: 0.4 },
      { displayRunnerId: 't0', displaySide: 'LAY', displayPrice: 0.4, displayMarketId: 'm1' },
      true,
    ],
    [
      'BUY of the back token',
      market,
      { asset_id: 't0', side: 'BUY', price: '0.4' },
      { displayRunnerId: 't0', displaySide: 'BACK', displayPrice: 0.4 },
      false,
    ],
    [
      'intent naming runner 1 for a BUY of t0',
      market,
      {
        tokenId: 't0',
        rawSide: 'BUY',
        rawPrice: 0.3,
        _displayIntent: { displayRunnerId: 't1', displaySide: 'lay', displayStakeValue: 7 },
      },
      { displayRunnerId: 't1', displaySide: 'LAY', displayPrice: 0.7 },
      false,
    ],
    [
      'intent price wins',
      market,
      {
        tokenId: 't0',
        rawSide: 'SELL',
        rawPrice: 0.3,
        _displayIntent: {
          displayRunnerId: 't0',
          displaySide: 'back',
          displayPrice: 0.31,
          _isCloseOrder: true,
          displayMarketId: 'mw',
        },
      },
      { displayRunnerId: 't0', displaySide: 'BACK', displayPrice: 0.31, displayMarketId: 'mw' },
      true,
    ],
    [
      'token on a lay route only (step 3)',
      third,
      { tokenId: 'z', rawSide: 'BUY', rawPrice: 0.25 },
      { displayRunnerId: 'b', displaySide: 'LAY', displayPrice: 0.75, displayMarketId: 'c2' },
      false,
    ],
    [
      'SELL of a lay-route token shows as back',
      third,
      { tokenId: 'x', rawSide: 'SELL', rawPrice: 0.2 },
      { displayRunnerId: 'a', displaySide: 'BACK', displayPrice: 0.8 },
      true,
    ],
  ])('%s', (_name, m, entry, expected, close) => {
    const out = projectOntoMarket(entry, m);
    expect(out).toMatchObject(expected);
    expect(out?.displayIntent._isCloseOrder ?? false).toBe(close);
    expect(out?.displayIntent).toMatchObject({
      displaySide: expected.displaySide.toLowerCase(),
      displayPrice: expected.displayPrice,
    });
  });

  it('carries the stake and values the execution by the fill value', () => {
    const out = projectOntoMarket(
      {
        tokenId: 't1',
        rawSide: 'BUY',
        rawPrice: 0.3,
        size: 10,
        usdcValue: 3.2,
        _displayIntent: { displayRunnerId: 't0', displaySide: 'lay', displayStakeValue: 3, displayTypedValue: 5 },
      },
      market,
    );
    expect(out).toMatchObject({ displayPrice: 0.7, executedDisplayPrice: 0.68, route: { tokenId: 't1' } });
    expect(out?.displayIntent).toMatchObject({ displayStakeValue: 3, displayTypedValue: 5 });
  });

  it.each([
    ['a token of neither route', { tokenId: 'q', rawSide: 'BUY', rawPrice: 0.5 }],
    [
      'a missing intent runner',
      {
        tokenId: 't0',
        rawSide: 'BUY',
        rawPrice: 0.5,
        _displayIntent: { displayRunnerId: 'gone', displaySide: 'back' },
      },
    ],
    ['no price at all', { tokenId: 't0', rawSide: 'BUY' }],
    ['no side', { tokenId: 't0', rawPrice: 0.5 }],
  ])('gives null for %s', (_name, entry) => {
    expect(projectOntoMarket(entry, market)).toBeNull();
  });

  it('clamps token prices and snaps to the runner tick', () => {
    expect(projectOntoMarket({ tokenId: 't0', rawSide: 'BUY', rawPrice: 1.2 }, market)?.displayPrice).toBe(0.999);
    const milli = { ...market, tickSize: 0.001 };
    expect(projectOntoMarket({ tokenId: 't0', rawSide: 'BUY', rawPrice: 0.0234 }, milli)?.displayPrice).toBe(0.023);
  });
});
