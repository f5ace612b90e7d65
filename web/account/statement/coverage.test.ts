import { describe, expect, it } from 'vitest';

import { coverageStartAt, extendCoverage, mergeSegments, readCoverage, type ActivityCoverage } from './coverage';

describe('reading a stored coverage', () => {
  it.each([
    ['missing', undefined, { segments: [], providerFloorMs: null }],
    ['not an object', 'all', { segments: [], providerFloorMs: null }],
    [
      'numeric text counts; empty text, null, reversed and infinite spans do not',
      {
        segments: [
          { from: '10', to: 20 },
          { from: '', to: 5 },
          { from: null, to: 5 },
          { from: 9, to: 3 },
          { from: 1, to: Infinity },
          'x',
        ],
        providerFloorMs: '7',
      },
      { segments: [{ from: 10, to: 20 }], providerFloorMs: 7 },
    ],
    ['an unreadable floor is none', { segments: [], providerFloorMs: 'soon' }, { segments: [], providerFloorMs: null }],
  ])('%s', (_, value, expected) => {
    expect(readCoverage(value)).toEqual(expected);
  });
});

describe('merging and extending', () => {
  it('sorts and joins touching or overlapping spans only', () => {
    expect(
      mergeSegments([
        { from: 50, to: 60 },
        { from: 0, to: 10 },
        { from: 10, to: 20 },
        { from: 5, to: 8 },
        { from: 21, to: 30 },
      ]),
    ).toEqual([
      { from: 0, to: 20 },
      { from: 21, to: 30 },
      { from: 50, to: 60 },
    ]);
  });

  const start: ActivityCoverage = { segments: [{ from: 100, to: 200 }], providerFloorMs: null };
  it.each([
    [
      'a separate span',
      { from: 300, to: 400, reachedProviderLimit: false },
      [
        { from: 100, to: 200 },
        { from: 300, to: 400 },
      ],
      null,
    ],
    ['an overlapping span', { from: 150, to: 400, reachedProviderLimit: false }, [{ from: 100, to: 400 }], null],
    [
      'an empty span sets only the floor',
      { from: 250, to: 250, reachedProviderLimit: true },
      [{ from: 100, to: 200 }],
      250,
    ],
    [
      'a span reaching the service floor',
      { from: 50, to: 90, reachedProviderLimit: true },
      [
        { from: 50, to: 90 },
        { from: 100, to: 200 },
      ],
      50,
    ],
  ])('%s', (_, span, segments, floor) => {
    expect(extendCoverage(start, span)).toEqual({ segments, providerFloorMs: floor });
  });

  it('keeps the earlier floor', () => {
    const floored = { segments: [], providerFloorMs: 40 };
    expect(extendCoverage(floored, { from: 90, to: 100, reachedProviderLimit: true }).providerFloorMs).toBe(40);
    expect(extendCoverage(floored, { from: 10, to: 100, reachedProviderLimit: true }).providerFloorMs).toBe(10);
    expect(extendCoverage(floored, { from: 10, to: 100, reachedProviderLimit: false }).providerFloorMs).toBe(40);
  });
});

describe('coverageStartAt', () => {
  const coverage: ActivityCoverage = {
    segments: [
      { from: 300, to: 400 },
      { from: 100, to: 200 },
    ],
    providerFloorMs: 150,
  };
  it.each([
    ['inside a span', 120, 100],
    ['at a span end', 200, 100],
    ['in the gap after the floor', 250, null],
    ['before the floor', 50, 150],
    ['after the last span', 900, 300],
    ['not a number', '120', null],
  ])('%s', (_, time, expected) => {
    expect(coverageStartAt(coverage, time)).toBe(expected);
  });

  it('knows nothing without coverage', () => {
    expect(coverageStartAt(null, 5)).toBeNull();
    expect(coverageStartAt({ segments: [], providerFloorMs: 10 }, 5)).toBe(10);
  });
});
