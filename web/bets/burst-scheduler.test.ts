import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBurstScheduler } from './burst-scheduler';

describe('createBurstScheduler', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  /** Times (ms from the start) at which the scheduler polled. */
  function polling() {
    const polls: number[] = [];
    const burst = createBurstScheduler({ onPoll: () => polls.push(Date.now()) });
    return { burst, polls };
  }

  it('refuses to start without a poll function', () => {
    expect(() => createBurstScheduler({} as never)).toThrow('createBurstScheduler: onPoll required');
  });

  it('polls every 1.5 s until 10 s after the last arm', () => {
    const { burst, polls } = polling();
    burst.arm();
    vi.advanceTimersByTime(400);
    burst.arm();
    vi.advanceTimersByTime(400);
    burst.arm();
    vi.advanceTimersByTime(20_000);
    // the last arm at 800 ms ends the burst at 10.8 s
    expect(polls).toEqual([1_500, 3_000, 4_500, 6_000, 7_500, 9_000, 10_500]);
    expect(burst.isActive()).toBe(false);
    // no cool-down after a burst that ended by itself
    expect(burst.arm()).toBe(true);
  });

  it('never runs past 30 s from the first arm, then keeps quiet for 5 s unless forced', () => {
    const { burst, polls } = polling();
    const refused: number[] = [];
    for (let at = 0; at < 36_000; at += 1_000) {
      if (!burst.arm()) refused.push(Date.now());
      vi.advanceTimersByTime(1_000);
    }
    const firstBurst = polls.filter((t) => t <= 30_000);
    expect(firstBurst).toEqual(Array.from({ length: 19 }, (_, i) => 1_500 * (i + 1)));
    expect(refused).toEqual([30_000, 31_000, 32_000, 33_000, 34_000]);
    // the arm at 35 s started a new burst
    vi.advanceTimersByTime(500);
    expect(polls.filter((t) => t > 30_000)).toEqual([36_500]);

    const again = polling();
    for (let at = 0; at <= 30_000; at += 1_000) {
      again.burst.arm();
      vi.advanceTimersByTime(1_000);
    }
    expect(again.burst.arm()).toBe(false);
    expect(again.burst.arm({ force: true })).toBe(true);
  });
});
