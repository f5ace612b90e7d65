import { describe, expect, it } from 'vitest';

import { ifLosesPnl } from './if-loses';

describe('ifLosesPnl', () => {
  it.each([
    ['the others agree: their outcome', { a: 5, b: -2, c: -2 }, ['a', 'b', 'c'], -2],
    ['the others a rounding apart still agree', { a: 5, b: -2, c: -2.004 }, ['a', 'b', 'c'], -2],
    ['the others disagree: none', { a: 5, b: -2, c: 3 }, ['a', 'b', 'c'], null],
    ['only finite outcomes count', { a: 5, b: Number.NaN, c: 1.5 }, ['a', 'b', 'c'], 1.5],
    ['no outcomes for the others: none', { a: 5 }, ['a', 'b'], null],
  ])('%s', (_name, pnl, ids, expected) => {
    expect(ifLosesPnl(pnl, ids, 'a', {})).toBe(expected);
  });

  it.each([
    ['10 yes at 0.40', { yesShares: 10, avgYesEntry: 0.4, noShares: 0 }, -4],
    ['4 no at 0.25 with 1.5 realised', { noShares: 4, avgNoEntry: 0.25, realizedPnL: 1.5 }, 4.5],
    ['both sides', { yesShares: 3, avgYesEntry: 0.333, noShares: 2, avgNoEntry: 0.6 }, -0.2],
    ['no shares: none', { yesShares: 0, noShares: -1, realizedPnL: 2 }, null],
  ])('the only runner reads its inventory: %s', (_name, inventory, expected) => {
    expect(ifLosesPnl({ a: 99 }, ['a'], 'a', { runnerInventory: inventory })).toBe(expected);
  });

  it('the only runner without inventory shows none', () => {
    expect(ifLosesPnl({}, ['a'], 'a', { selectionId: 'a' })).toBeNull();
  });
});
