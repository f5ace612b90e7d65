import { describe, expect, it } from 'vitest';
import { activeMarkets, binary, deepFreeze, outright, routeLess, threeWay } from './marketChannel/fixtures';
import { allMarketIdsOf, findActiveMarket, readConditionIdsOf, streamIdsOf, subConditionIdsOf } from './marketIds';

describe('market ids', () => {
  it.each([
    ['a binary', binary, ['tmatch'], ['tmatch'], ['tmatch']],
    [
      'a three-way composite',
      threeWay,
      ['home', 'draw', 'away'],
      ['100::match_odds', 'home', 'draw', 'away'],
      ['home', 'draw', 'away'],
    ],
    ['a route-less market', routeLess, ['boot'], ['boot'], ['boot']],
    [
      'a record naming its conditions in every place, blanks and repeats among them',
      {
        marketId: 'k',
        id: ' k ',
        conditionId: 'c',
        sourceConditionIds: ['s1', '', 's1'],
        sourceMarkets: [{ conditionId: 's2' }, null],
        runners: [{ conditionId: 's1' }, { conditionId: 7 }],
      },
      ['s1', 's2', '7'],
      ['k', 'c', 's1', 's2', '7'],
      ['s1', 's2', '7'],
    ],
    [
      'a synthetic record without conditions reads its real ids only',
      { marketId: 'ev::x', id: 'ev::x', conditionId: 'real' },
      [],
      ['ev::x', 'real'],
      ['real'],
    ],
    ['not a record', null, [], [], []],
  ])('of %s', (_name, market, sub, all, read) => {
    expect(subConditionIdsOf(market)).toEqual(sub);
    expect(allMarketIdsOf(market)).toEqual(all);
    expect(readConditionIdsOf(market)).toEqual(read);
  });
});

describe('findActiveMarket', () => {
  it.each([
    ['by key', { marketId: 'tmatch' }, 'tmatch'],
    ['by id when there is no market id', { id: outright.marketId }, outright.marketId],
    ['by a shared source condition', { marketId: 'elsewhere', conditionId: 'draw' }, threeWay.marketId],
    ['not at all', { marketId: 'nowhere' }, null],
    ['not without ids', { marketId: ' ' }, null],
  ])('finds %s', (_name, targetMarket, key) => {
    const found = findActiveMarket({ targetMarket, activeMarkets });
    expect(found?.marketId ?? null).toBe(key);
    if (key !== null) expect(found?.market).toBe(activeMarkets[key]);
  });

  it('takes the first entry in key order that shares an id', () => {
    const markets = deepFreeze({ b: { conditionId: 'x' }, a: { sourceConditionIds: ['x'] } });
    expect(findActiveMarket({ targetMarket: { conditionId: 'x' }, activeMarkets: markets })?.marketId).toBe('b');
  });
});

describe('streamIdsOf', () => {
  it('lists the asset and condition ids of the held keys, each once in first order', () => {
    expect(streamIdsOf(['tmatch', 'missing', threeWay.marketId, 'tmatch'], activeMarkets)).toEqual({
      assetIds: ['tmatch-y', 'tmatch-n', 'home-y', 'home-n', 'draw-y', 'draw-n', 'away-y', 'away-n'],
      conditionIds: ['tmatch', 'home', 'draw', 'away'],
    });
  });

  it('reads tokens from the record and from every runner route', () => {
    const market = deepFreeze({
      conditionId: 'c',
      tokenIds: ['t1', ' '],
      clobTokenIds: ['t2', 't1'],
      runners: [
        { selectionId: 'r1', backRoute: { tokenId: 'r1' }, layRoute: { tokenId: 'l1' }, routeTokenIds: ['x1', null] },
        { selectionId: '', backRoute: { tokenId: 'b2' }, routeTokenIds: 'none' },
      ],
    });
    expect(streamIdsOf(['m'], { m: market })).toEqual({
      assetIds: ['t1', 't2', 'r1', 'l1', 'x1', 'b2'],
      conditionIds: ['c'],
    });
    expect(streamIdsOf(['m'], { m: { marketId: 'm' } })).toEqual({ assetIds: [], conditionIds: [] });
  });
});
