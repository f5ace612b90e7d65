import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createStallDetector, type StallCounts } from './stall-detector';

// The detector on fake timers; `freeze` holds the script thread, so the
// clock moves on while no timer can fire.
function detector() {
  const reports: StallCounts[] = [];
  let hidden = false;
  let frozenFor = 0;
  const d = createStallDetector({
    report: (counts) => reports.push(counts),
    now: () => Date.now() + frozenFor,
    hidden: () => hidden,
  });
  d.start();
  return {
    reports,
    setHidden: (value: boolean) => (hidden = value),
    // The clock moves `ms` on, and the next due tick fires only then.
    freeze: (ms: number) => {
      frozenFor += ms;
    },
    stop: d.stop,
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('stall detector', () => {
  it('reports a single 3 s freeze on the tick after it, as one severe stall', () => {
    const t = detector();
    vi.advanceTimersByTime(5_500);
    t.freeze(3_000);
    vi.advanceTimersByTime(500);
    expect(t.reports).toHaveLength(1);
    const [r] = t.reports;
    expect(r).toMatchObject({ count: 1, severe: 1 });
    expect(r!.worstMs).toBeGreaterThanOrEqual(2_000);
    expect(r!.worstMs).toBeLessThanOrEqual(3_000);
    expect(r!.totalMs).toBe(r!.worstMs);
    vi.advanceTimersByTime(120_000);
    expect(t.reports).toHaveLength(1);
  });

  it('gathers a minute of ticks 300 ms late into one report after 60 s', () => {
    const t = detector();
    for (let i = 0; i < 70; i++) {
      t.freeze(300);
      vi.advanceTimersByTime(1_000);
    }
    expect(t.reports).toHaveLength(1);
    const [r] = t.reports;
    expect(r!.severe).toBe(0);
    expect(r!.count).toBeGreaterThanOrEqual(40);
    expect(r!.count).toBeLessThanOrEqual(60);
    expect(r!.totalMs).toBe(300 * r!.count);
    expect(r!.worstMs).toBe(300);
    expect(r!.windowMs).toBeGreaterThanOrEqual(60_000);
  });

  it('measures nothing while hidden, nor on the first tick after showing again', () => {
    const t = detector();
    t.setHidden(true);
    for (let i = 0; i < 10; i++) {
      // A hidden page's timers are held back: one tick a minute.
      t.freeze(59_000);
      vi.advanceTimersByTime(1_000);
    }
    t.setHidden(false);
    t.freeze(30_000);
    vi.advanceTimersByTime(1_000);
    vi.advanceTimersByTime(120_000);
    expect(t.reports).toEqual([]);
    // Once visible again it measures as before.
    t.freeze(2_500);
    vi.advanceTimersByTime(1_000);
    expect(t.reports).toHaveLength(1);
  });

  it('sends nothing after it is stopped', () => {
    const t = detector();
    t.stop();
    t.freeze(5_000);
    vi.advanceTimersByTime(10_000);
    expect(t.reports).toEqual([]);
  });
});
