import { describe, expect, it } from 'vitest';
import { binary, deepFreeze, outright, routeLess, threeWay } from './fixtures';
import { routeRunnerChanges } from './route';
import type { TokenUpdate } from './types';

const rc = (market: unknown, updates: TokenUpdate[]) =>
  routeRunnerChanges({ market, updates: deepFreeze(updates), kind: 'rc' });
const orc = (market: unknown, updates: TokenUpdate[]) =>
  routeRunnerChanges({ market, updates: deepFreeze(updates), kind: 'orc' });

describe('routeRunnerChanges: market channel', () => {
  it('feeds both binary runners from one yes-token book', () => {
    const book: TokenUpdate = {
      id: 'tmatch-y',
      atb: [
        [0.55, 20],
        [0.58, 0],
      ],
      atl: [[0.6, 10]],
      bestAsk: 0.6,
      __pmFullBook: true,
    };
    expect(rc(binary, [book])).toEqual([
      { id: 'tmatch-y', atb: [[0.6, 6]], bestBackBid: 0.55, __pmClearStateKeys: ['lay'] },
      { id: 'tmatch-n', atl: [[0.4, 4]], bestLayBid: 0.45, __pmClearStateKeys: ['back'] },
    ]);
  });

  it.each([
    [
      'a no-token ask shows as a lay at the complement, in money',
      { id: 'tmatch-n', atl: [[0.45, 100]] },
      { id: 'tmatch-y', atl: [[0.55, 55]] },
    ],
    [
      'prices at or past the ends are clamped',
      {
        id: 'tmatch-y',
        atl: [
          [0, 10],
          [1.2, 10],
        ],
      },
      {
        id: 'tmatch-y',
        atb: [
          [0.001, 0.01],
          [0.999, 9.99],
        ],
      },
    ],
    [
      'prices round to four decimals',
      { id: 'tmatch-y', atl: [[0.123456, 1]] },
      { id: 'tmatch-y', atb: [[0.1235, 0.1235]] },
    ],
    [
      'equal display prices add their amounts',
      {
        id: 'tmatch-y',
        atl: [
          [0.6, 10],
          [0.6, 5],
        ],
      },
      { id: 'tmatch-y', atb: [[0.6, 9]] },
    ],
    [
      'the given best bid replaces the highest bid',
      { id: 'tmatch-y', atb: [[0.5, 5]], bestBid: 0.52 },
      { id: 'tmatch-y', bestBackBid: 0.52 },
    ],
    [
      'an empty full book clears the other ladder side',
      { id: 'tmatch-y', atb: [], atl: [], __pmFullBook: true },
      { id: 'tmatch-y', __pmClearStateKeys: ['lay'] },
    ],
    ['trades convert like asks', { id: 'tmatch-n', trd: [[0.3, 10]] }, { id: 'tmatch-y', trd: [[0.7, 7]] }],
  ])('%s', (_name, update, firstRunner) => {
    expect(rc(binary, [update as TokenUpdate]).find((change) => change.id === 'tmatch-y')).toEqual(firstRunner);
  });

  it('adds equal prices on a deep ladder as on a short one', () => {
    // Forty distinct prices, then the same forty again: every amount doubles.
    const cents = Array.from({ length: 40 }, (_, i) => 10 + i);
    const asks: [number, number][] = [...cents, ...cents].map((cent) => [cent / 100, 100]);
    const [yes] = rc(binary, [{ id: 'tmatch-y', atl: asks }]);
    expect(yes?.atb).toEqual(cents.map((cent) => [cent / 100, 2 * cent]));
  });

  it('gives no change for a best ask alone, an unknown token or an update without id', () => {
    expect(
      rc(binary, [
        { id: 'tmatch-y', bestAsk: 0.6 },
        { id: 'other', atl: [[0.5, 1]] },
        { id: '', atl: [[0.5, 1]] },
      ]),
    ).toEqual([]);
  });

  it.each([
    [
      'back token first',
      [
        { id: 'tmatch-y', ltp: 0.6 },
        { id: 'tmatch-n', ltp: 0.3 },
      ],
    ],
    [
      'lay token first',
      [
        { id: 'tmatch-n', ltp: 0.3 },
        { id: 'tmatch-y', ltp: 0.6 },
      ],
    ],
  ])('lets the back token’s trade price win (%s)', (_name, updates) => {
    const changes = rc(binary, updates);
    expect(changes.find((change) => change.id === 'tmatch-y')?.ltp).toBe(0.6);
    expect(changes.find((change) => change.id === 'tmatch-n')?.ltp).toBe(0.3);
  });

  it('merges a change message’s updates per runner, in order of first appearance', () => {
    const changes = rc(threeWay, [
      { id: 'draw-n', atl: [[0.7, 10]], __pmFullBook: true },
      { id: 'home-y', atl: [[0.5, 2]], bestBid: 0.45 },
      { id: 'draw-y', tickSize: 0.001 },
      {
        id: 'draw-n',
        atl: [
          [0.7, 10],
          [0.8, 5],
        ],
        bestBid: 0.6,
      },
      { id: 'draw-y', tickSize: 1 },
    ]);
    expect(changes).toEqual([
      {
        id: 'draw-y',
        atl: [
          [0.3, 6],
          [0.2, 1],
        ],
        bestLayBid: 0.4,
        tickSize: 0.001,
        __pmClearStateKeys: ['back'],
      },
      { id: 'home-y', atb: [[0.5, 1]], bestBackBid: 0.45 },
    ]);
  });

  it('returns the updates unchanged when no runner has a route', () => {
    const updates: TokenUpdate[] = [{ id: 'boot-1', atl: [[0.5, 1]] }];
    expect(routeRunnerChanges({ market: routeLess, updates, kind: 'rc' })).toBe(updates);
    expect(routeRunnerChanges({ market: binary, updates: [], kind: 'rc' })).toEqual([]);
  });
});

describe('routeRunnerChanges: user channel', () => {
  it('shows a no-token order without intent as a lay on the yes runner at the complement', () => {
    const [change] = orc(binary, [{ id: 'tmatch-n', uo: [{ id: 'o1', p: '0.427', s: 10, rawSide: 'sell' }] }]);
    const intent = { displayMarketId: 'tmatch', displayRunnerId: 'tmatch-y', displaySide: 'lay', displayPrice: 0.57 };
    expect(change).toEqual({
      id: 'tmatch-y',
      _displayIntent: intent,
      uo: [
        {
          id: 'o1',
          s: 10,
          side: 'L',
          p: 0.57,
          price: 0.57,
          _displayPrice: 0.57,
          rawPrice: 0.427,
          rawSide: 'SELL',
          tokenId: 'tmatch-n',
          _displaySide: 'lay',
          _displayIntent: { ...intent, _isCloseOrder: true },
        },
      ],
    });
  });

  it.each([
    ['a binary yes-token buy backs the yes runner', binary, 'tmatch-y', ['tmatch-y', 'back']],
    ['a three-way no token lays its runner', threeWay, 'away-n', ['away-y', 'lay']],
    ['an outright yes token backs its runner', outright, 'mci-y', ['mci-y', 'back']],
    ['a token no runner routes finds nothing', outright, 'stray', null],
  ])('%s', (_name, market, token, expected) => {
    const [change] = orc(market, [{ id: token, uo: [{ id: 'o', p: 0.4 }] }]);
    const intent = change?._displayIntent as { displayRunnerId?: string; displaySide?: string } | undefined;
    expect(change ? [change.id, intent?.displaySide] : null).toEqual(expected);
  });

  it('follows a display intent that names a runner and side, leaving it unmarked', () => {
    const intent = { displayRunnerId: 'tmatch-n', displaySide: 'back', displayPrice: 0.4 };
    const [change] = orc(binary, [
      { id: 'tmatch-y', uo: [{ id: 'o', p: 0.6, rawSide: 'SELL', _displayIntent: intent }] },
    ]);
    expect(change).toMatchObject({
      id: 'tmatch-n',
      _displayIntent: intent,
      uo: [{ side: 'B', p: 0.6, _displayIntent: intent }],
    });
  });

  it('puts matched entries on the display side, converted and on the order grid', () => {
    const [change] = orc(binary, [
      {
        id: 'tmatch-n',
        mb: [
          [0.45, 10],
          ['bad', 1],
        ],
        ml: [{ price: 0.403, size: 4, orderId: 'f1' }, { price: 0.4 }],
        ltp: 0.45,
        _ownTrd: [[0.45, 10, 't1'], [null, 1, 't2'], 'junk'],
        _userPositionDelta: { shares: 10 },
      },
    ]);
    const intent = { displayMarketId: 'tmatch', displayRunnerId: 'tmatch-y', displaySide: 'lay', displayPrice: 0.55 };
    expect(change).toEqual({
      id: 'tmatch-y',
      ml: [
        [0.55, 10],
        { price: 0.59, size: 4, orderId: 'f1', rawPrice: 0.403, tokenId: 'tmatch-n', _displayIntent: intent },
      ],
      ltp: 0.55,
      _ownTrd: [[0.45, 4.5, 't1']],
      _userPositionDelta: { shares: 10 },
    });
  });

  it('keeps display-priced fills at their prices, only on the grid', () => {
    const fill = { price: 0.553, size: 4, rawPrice: 0.447, tokenId: 'tmatch-n' };
    const [marked] = orc(binary, [{ id: 'tmatch-n', ml: [fill], ltp: 0.55, _displayPriced: true }]);
    expect(marked).toMatchObject({ ml: [{ price: 0.55, rawPrice: 0.447 }], ltp: 0.55 });
    const [unmarked] = orc(binary, [{ id: 'tmatch-n', ml: [fill], ltp: 0.55 }]);
    expect(unmarked).toMatchObject({ ml: [{ price: 0.44, rawPrice: 0.553 }], ltp: 0.45 });
  });

  it('routes snapshots and mirror deltas to the runner they name', () => {
    const changes = orc(threeWay, [
      { id: 'draw-y', _displayOrderSnapshot: true, uo: [{ id: 'o' }], fullImage: true },
      { id: 'home-y', _mirrorDeltaOnly: true, _userPositionDelta: { d: 1 }, _userPositionDeltas: [{ d: 1 }] },
    ]);
    expect(changes).toEqual([
      { id: 'draw-y', uo: [{ id: 'o' }], fullImage: true },
      { id: 'home-y', _userPositionDelta: { d: 1 }, _userPositionDeltas: [{ d: 1 }] },
    ]);
  });

  it('gives a status-only patch to every runner, after the other changes', () => {
    const patch = { takerOrderId: 'x', status: 'MINED' };
    const changes = orc(threeWay, [
      { id: 'home-y', _matchedStatusPatch: patch },
      { id: 'home-y', ltp: 0.5 },
      { id: 'draw-y', _matchedStatusPatch: { status: 'no taker' } },
    ]);
    expect(changes).toEqual([
      { id: 'home-y', ltp: 0.5 },
      { id: 'home-y', _matchedStatusPatches: [patch] },
      { id: 'draw-y', _matchedStatusPatches: [patch] },
      { id: 'away-y', _matchedStatusPatches: [patch] },
    ]);
  });
});
