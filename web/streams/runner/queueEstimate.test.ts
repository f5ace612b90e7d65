import { describe, expect, it } from 'vitest';
import { deepFreeze } from './test-kit';
import { queueAhead, withQueueEstimates } from './queueEstimate';
import type { LadderState } from './ladderState';

const at = (back: number, traded = 0): LadderState => deepFreeze({ '0.5': { lay: 0, back, traded } });

describe('queue ahead of an unmatched bet', () => {
  it.each([
    ['no old state', null, at(8), undefined, 8],
    [
      'the price new to the ladder, with an estimate',
      deepFreeze({ '0.6': { lay: 0, back: 1, traded: 0 } }),
      at(8),
      3,
      3,
    ],
    [
      'the price new to the ladder, without one',
      deepFreeze({ '0.6': { lay: 0, back: 1, traded: 0 } }),
      at(8),
      undefined,
      8,
    ],
    ['nothing moved', at(8), at(8), 5, 5],
    ['the queue shrank below the estimate', at(8), at(4), 5, 4],
    ['the queue shrank but stays above the estimate', at(8), at(6), 5, 5],
    ['the queue grew behind the bet', at(8), at(12), 5, 5],
    ['the queue grew with no estimate yet', at(8), at(12), undefined, 8],
    ['a trade ate into the queue', at(8, 0), at(8, 3), 5, 2],
    ['a trade and cancels shrank it further', at(8, 0), at(2, 3), 5, 2],
    ['a trade bigger than the queue', at(8, 0), at(8, 10), 5, 0],
    ['the traded amount went down', at(8, 4), at(8, 1), 5, 0],
  ])('%s', (_what, before, after, estimate, expected) => {
    expect(queueAhead(before, after, '0.5', 'back', estimate)).toBe(expected);
  });

  it('copies only the bets whose estimate changes', () => {
    const bets = deepFreeze([
      { betId: 'a', side: 'BACK', price: 0.5, _internalToMatch: 8 },
      { betId: 'b', side: 'LAY', price: 0.5, _internalToMatch: 0 },
    ]);
    const same = withQueueEstimates(bets, at(8), at(8));
    expect(same).toBe(bets);
    const moved = withQueueEstimates(bets, at(8), at(4));
    expect(moved[0]).toEqual({ ...bets[0], _internalToMatch: 4 });
    expect(moved[1]).toBe(bets[1]);
  });
});
