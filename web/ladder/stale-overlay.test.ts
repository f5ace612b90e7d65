import { describe, expect, it } from 'vitest';

import { staleAgeText, staleOverlayState } from './stale-overlay';

describe('the stale overlay', () => {
  const now = 10_000_000;
  it.each([
    ['flagged, 44 s old', { _stale: true, _lastUpdateMs: now - 44_000 }, false, { shown: false }],
    ['flagged, 46 s old', { _stale: true, _lastUpdateMs: now - 46_000 }, false, { shown: true, age: '46s' }],
    ['old but not flagged', { _stale: false, _lastUpdateMs: now - 99_000 }, false, { shown: false }],
    ['awaiting a fresh book', { _lastUpdateMs: now }, true, { shown: true }],
    ['no market', undefined, false, { shown: false }],
  ])('%s', (_what, market, awaitingFreshBook, state) => {
    expect(staleOverlayState(market, { now, awaitingFreshBook })).toEqual(state);
  });

  it.each([
    [46_000, '46s'],
    [180_500, '3m'],
    [3_900_000, '1h 5m'],
  ])('writes an age of %d ms as %s', (ms, text) => {
    expect(staleAgeText(ms)).toBe(text);
  });
});
