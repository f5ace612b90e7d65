import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPlacementWatch } from './placement-watch';

describe('the placement watch', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  function registered() {
    const watch = createPlacementWatch();
    const reads: number[] = [];
    const resyncs: unknown[] = [];
    const unregister = watch.register({
      readAll: () => reads.push(Date.now() - 1_000_000),
      resync: (request) => resyncs.push(request),
    });
    return { watch, reads, resyncs, unregister };
  }

  it('forces a read for an order unlisted at 35 s, counts it lost at 65 s and forgets it at 5 min', () => {
    const { watch, reads } = registered();
    expect(watch.watchPlacement({ orderId: '0xa', side: 'buy', price: '0.5', size: 10 })).toBe(true);
    vi.advanceTimersByTime(35_000);
    expect(watch.stateOf('0xa')).toBe('stale');
    expect(reads).toEqual([30_000]);
    vi.advanceTimersByTime(30_000);
    expect(watch.stateOf('0xa')).toBe('lost');
    // forced reads at most every 10 s for the order
    expect(reads).toEqual([30_000, 40_000, 50_000, 60_000]);
    vi.advanceTimersByTime(235_000);
    expect(watch.stateOf('0xa')).toBe('gone');
    const before = reads.length;
    vi.advanceTimersByTime(60_000);
    expect(reads).toHaveLength(before);
  });

  it('runs one round of reads per check for many stale orders, and ids seen leave the watch', () => {
    const { watch, reads } = registered();
    watch.watchPlacement({ orderId: '0xa' });
    watch.watchPlacement({ orderId: '0xb' });
    watch.watchPlacement({ orderId: '0xc' });
    watch.clear(['0xc', '', null]);
    vi.advanceTimersByTime(30_000);
    expect(reads).toEqual([30_000]);
    expect(watch.watched().map((w) => w.orderId)).toEqual(['0xa', '0xb']);
    expect(watch.watched()[0]).toMatchObject({ side: '', expectedInstantFill: false, placedAtMs: 1_000_000 });
  });

  it('refuses a watch without an id', () => {
    const { watch } = registered();
    expect(watch.watchPlacement({ orderId: '  ' })).toBe(false);
    expect(watch.watched()).toEqual([]);
  });

  it('resyncs a market at most once per 10 s, and not at all without a provider', () => {
    const { watch, resyncs, unregister } = registered();
    expect(watch.requestResync({ marketId: 'm1', reason: 'sell-reject' })).toBe(true);
    expect(watch.requestResync({ marketId: 'm1' })).toBe(false);
    expect(watch.requestResync({ marketId: 'm2' })).toBe(true);
    expect(watch.requestResync({})).toBe(true);
    expect(watch.requestResync({})).toBe(false);
    vi.advanceTimersByTime(10_000);
    expect(watch.requestResync({ marketId: 'm1' })).toBe(true);
    expect(resyncs).toHaveLength(4);
    unregister();
    vi.advanceTimersByTime(10_000);
    expect(watch.requestResync({ marketId: 'm1' })).toBe(false);
  });
});
