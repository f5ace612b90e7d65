// Short bursts of REST reads after the user's own fills and placements: the
// stream may miss or delay what REST already shows. A burst is bounded: it
// ends 10 s after the last arm, never runs past 30 s from its first, and a
// burst that reached that limit is followed by a quiet spell.

import { pageTimers, type BackgroundTimers } from './background-timers';

export interface BurstSchedulerOptions {
  onPoll: () => void;
  intervalMs?: number;
  windowMs?: number;
  maxWindowMs?: number;
  cooldownMs?: number;
  now?: () => number;
  timers?: BackgroundTimers;
}

export interface BurstScheduler {
  /** Starts or extends a burst; refused (false) inside the cool-down unless forced. */
  arm(options?: { force?: boolean }): boolean;
  isActive(): boolean;
  stop(): void;
}

export function createBurstScheduler(options: BurstSchedulerOptions): BurstScheduler {
  if (typeof options?.onPoll !== 'function') throw new Error('createBurstScheduler: onPoll required');
  const {
    onPoll,
    intervalMs = 1_500,
    windowMs = 10_000,
    maxWindowMs = 30_000,
    cooldownMs = 5_000,
    now = Date.now,
    timers = pageTimers,
  } = options;

  let start = 0;
  let end = 0;
  let cooldownUntil = 0;
  let timer: unknown = null;

  const stopTimer = (): void => {
    if (timer !== null) timers.clearInterval(timer);
    timer = null;
  };

  const tick = (): void => {
    if (now() >= end) {
      stopTimer();
      return;
    }
    try {
      onPoll();
    } catch {
      // a failing read must not end the burst's timer
    }
  };

  return {
    arm({ force = false } = {}) {
      const at = now();
      if (at >= end && at < cooldownUntil && !force) return false;
      if (at >= end) start = at;
      end = Math.min(at + windowMs, start + maxWindowMs);
      if (end >= start + maxWindowMs) cooldownUntil = start + maxWindowMs + cooldownMs;
      timer ??= timers.setInterval(tick, intervalMs);
      return true;
    },
    isActive: () => now() < end,
    stop() {
      stopTimer();
      end = 0;
    },
  };
}
