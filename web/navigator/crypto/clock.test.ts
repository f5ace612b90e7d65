import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { subscribeSecondTick } from './clock';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(10_250);
});
afterEach(() => {
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});

describe('subscribeSecondTick', () => {
  it('serves every listener from one timer just past each whole second, despite a failing listener', () => {
    const seen: number[] = [];
    const offA = subscribeSecondTick(() => {
      throw new Error('board fault');
    });
    const offB = subscribeSecondTick((now) => seen.push(now));
    expect(vi.getTimerCount()).toBe(1);

    vi.advanceTimersByTime(754);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([11_005]);
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([11_005, 12_005]);
    expect(vi.getTimerCount()).toBe(1);

    offA();
    expect(vi.getTimerCount()).toBe(1);
    offB();
    // The last listener gone, no timer is left behind.
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(seen).toHaveLength(2);
  });

  it('lets a listener leave during a tick without stopping the rest', () => {
    const seen: string[] = [];
    const offFirst = subscribeSecondTick(() => {
      seen.push('first');
      offFirst();
    });
    const offSecond = subscribeSecondTick(() => seen.push('second'));
    vi.advanceTimersByTime(2000);
    expect(seen).toEqual(['first', 'second', 'second']);
    offSecond();
  });
});
