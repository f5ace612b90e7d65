import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { pageTimers } from './price-feeds';
import { createPriceStore, HISTORY_LIMIT, startPricePublisher } from './price-store';

const KEY = 'btc/usd';

describe('price store', () => {
  it('keeps the newest latest point and fills the history from a snapshot in order, without duplicates', () => {
    const store = createPriceStore();
    store.add(KEY, 100, 5_000);
    store.add(KEY, 99, 4_000); // older and live: neither latest nor history
    expect(store.latest()[KEY]).toEqual({ value: 100, ts: 5_000 });
    expect(store.history(KEY).map((p) => p.ts)).toEqual([5_000]);

    for (const [value, ts] of [
      [97, 2_000],
      [98, 3_000],
      [96, 1_000],
      [101, 3_000], // a second point at a time already held
      [100, 5_000],
      [102, 6_000],
    ] as const) {
      store.add(KEY, value, ts, true);
    }
    expect(store.history(KEY)).toEqual([
      { value: 96, ts: 1_000 },
      { value: 97, ts: 2_000 },
      { value: 98, ts: 3_000 },
      { value: 100, ts: 5_000 },
      { value: 102, ts: 6_000 },
    ]);
    expect(store.latest()[KEY]).toEqual({ value: 102, ts: 6_000 });
    // A point at the latest time replaces the latest value.
    store.add(KEY, 103, 6_000);
    expect(store.latest()[KEY]?.value).toBe(103);
  });

  it.each([
    ['zero', 0, 1],
    ['a negative value', -1, 1],
    ['NaN', Number.NaN, 1],
    ['a text value', '100', 1],
    ['no time', 100, undefined],
    ['an infinite time', 100, Number.POSITIVE_INFINITY],
  ])('drops a point with %s', (_, value, ts) => {
    const store = createPriceStore();
    store.add(KEY, value, ts, true);
    expect(store.latest()).toEqual({});
    expect(store.history(KEY)).toEqual([]);
  });

  it('keeps the newest 240 points of a key', () => {
    const store = createPriceStore();
    for (let i = 1; i <= HISTORY_LIMIT + 10; i += 1) store.add(KEY, i, i * 1_000);
    const history = store.history(KEY);
    expect(history).toHaveLength(HISTORY_LIMIT);
    expect(history[0]?.value).toBe(11);
  });

  it('reads the price at a time within its tolerance', () => {
    const store = createPriceStore();
    store.add(KEY, 10, 10_000);
    store.add(KEY, 20, 20_000);
    expect(store.priceAt(KEY, 10_000)).toBe(10);
    expect(store.priceAt(KEY, 8_000)).toBe(10);
    expect(store.priceAt(KEY, 7_999)).toBeNull();
    expect(store.priceAt(KEY, 15_000, 5_000)).toBe(20);
    expect(store.priceAt(KEY, 20_001)).toBeNull();
    expect(store.priceAt('eth/usd', 10_000)).toBeNull();
  });

  describe('average before an end', () => {
    const END = 1_000_000;
    const fill = (times: number[]) => {
      const store = createPriceStore();
      for (const ts of times) store.add(KEY, 100 + (ts % 7), ts);
      return store;
    };
    // n points one second apart, the last `lastGap` ms before the end.
    const spaced = (n: number, lastGap = 1_000) =>
      Array.from({ length: n }, (_, i) => END - lastGap - i * 1_000).reverse();
    // n points from the window's start to 1 s before its end, both edges held.
    const spread = (n: number) =>
      Array.from({ length: n }, (_, i) => END - 60_000 + Math.round((i * 59_000) / (n - 1)));

    it.each([
      ['53 points over the minute are too few', spread(53), null],
      ['54 points are enough', spread(54), 'mean'],
      ['the last point over 2 s before the end', spaced(58, 2_001), null],
      ['the first point over 2 s after the start', spaced(57), null],
    ] as const)('%s', (_, times, wanted) => {
      // 57 points ending 1 s before the end start 57 s after the window's start: too late.
      const store = fill([...times]);
      const points = times.filter((ts) => ts >= END - 60_000 && ts < END);
      const mean = points.reduce((sum, ts) => sum + 100 + (ts % 7), 0) / points.length;
      expect(store.averageBefore(KEY, END, 60_000)).toBe(wanted === null ? null : mean);
    });

    it('leaves out a point at the end itself and needs a positive length', () => {
      const times = [...spaced(59), END];
      const store = fill(times);
      const inside = times.slice(0, -1);
      expect(store.averageBefore(KEY, END, 60_000)).toBe(
        inside.reduce((sum, ts) => sum + 100 + (ts % 7), 0) / inside.length,
      );
      expect(store.averageBefore(KEY, END, 0)).toBeNull();
    });
  });
});

describe('price publisher', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('publishes a burst once per 500 ms, and nothing without a change', () => {
    const store = createPriceStore();
    const published: Record<string, unknown>[] = [];
    const stop = startPricePublisher(store, (prices) => published.push(prices), pageTimers);

    for (let i = 0; i < 1_000; i += 1) store.add(KEY, 100 + i, i);
    vi.advanceTimersByTime(499);
    expect(published).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(published).toEqual([{ [KEY]: { value: 1_099, ts: 999 } }]);

    vi.advanceTimersByTime(2_000);
    expect(published).toHaveLength(1);

    store.add('ethusdt', 3_000, 5);
    for (let i = 0; i < 100; i += 1) vi.advanceTimersByTime(5);
    expect(published).toHaveLength(2);
    stop();
    store.add(KEY, 1, 10_000);
    vi.advanceTimersByTime(5_000);
    expect(published).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(0);
  });
});
