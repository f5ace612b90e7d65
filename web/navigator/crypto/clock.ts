// The crypto boards' one-second clock: a single timer, set 5 ms past the next
// whole second, serves every banner and board so their countdowns and
// rollovers change together; it goes with its last listener.

import { useEffect, useState } from 'react';

export type TickListener = (now: number) => void;

export interface TickTimers {
  now: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export const TICK_LATE_MS = 5;

const pageTickTimers: TickTimers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A clock on its own timers; the page's clock is `subscribeSecondTick`. */
export function createSecondTick(timers: TickTimers) {
  const listeners = new Set<TickListener>();
  let handle: unknown = null;

  const arm = () => {
    const now = timers.now();
    handle = timers.setTimeout(fire, 1000 - (now % 1000) + TICK_LATE_MS);
  };

  function fire() {
    handle = null;
    const now = timers.now();
    for (const listener of [...listeners]) {
      try {
        listener(now);
      } catch {
        // One board's fault must not stop the others' clocks.
      }
    }
    if (listeners.size > 0 && handle === null) arm();
  }

  return function subscribe(listener: TickListener): () => void {
    listeners.add(listener);
    if (handle === null) arm();
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && handle !== null) {
        timers.clearTimeout(handle);
        handle = null;
      }
    };
  };
}

let pageClock: ((listener: TickListener) => () => void) | null = null;

/** Calls `listener` with the time just after every whole second until unsubscribed. */
export function subscribeSecondTick(listener: TickListener): () => void {
  pageClock ??= createSecondTick(pageTickTimers);
  return pageClock(listener);
}

/** The time in ms, renewed on every tick of the shared clock. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    return subscribeSecondTick(setNow);
  }, []);
  return now;
}
