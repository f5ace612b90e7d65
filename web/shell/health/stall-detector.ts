// Measures how late a one-second timer fires on the page's script thread: a
// late tick means the page could not run for that long (a long render, a
// blocking script). Counts go to the crash journal per window of time, and a
// severe stall at once.

import { sendHealthReport } from './report';

export const STALL_TICK_MS = 1_000;
export const STALL_THRESHOLD_MS = 250;
export const SEVERE_STALL_MS = 2_000;
export const STALL_WINDOW_MS = 60_000;

export interface StallCounts {
  count: number;
  worstMs: number;
  totalMs: number;
  severe: number;
  windowMs: number;
}

export interface StallDetectorDeps {
  report: (counts: StallCounts) => void;
  now: () => number;
  hidden: () => boolean;
}

export function createStallDetector(deps: StallDetectorDeps) {
  let windowStart = 0;
  let expected = 0;
  let wasHidden = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  let count = 0;
  let worst = 0;
  let total = 0;
  let severe = 0;

  const clearCounts = () => {
    count = 0;
    worst = 0;
    total = 0;
    severe = 0;
  };

  const isHidden = () => {
    try {
      return deps.hidden();
    } catch {
      return false;
    }
  };

  function tick(): void {
    const now = deps.now();
    const lateness = now - expected;
    expected = now + STALL_TICK_MS;
    const hiddenNow = isHidden();
    // Timers of a hidden page are slowed on purpose, and the first tick after
    // it shows again still carries that delay: neither is a stall.
    if (hiddenNow || wasHidden) {
      wasHidden = hiddenNow;
    } else if (lateness >= STALL_THRESHOLD_MS) {
      count += 1;
      total += lateness;
      worst = Math.max(worst, lateness);
      if (lateness >= SEVERE_STALL_MS) severe += 1;
    }
    if (severe > 0 || now - windowStart >= STALL_WINDOW_MS) {
      const windowMs = Math.max(0, Math.round(now - windowStart));
      windowStart = now;
      if (count > 0) {
        const counts = { count, worstMs: Math.round(worst), totalMs: Math.round(total), severe, windowMs };
        try {
          deps.report(counts);
        } catch {
          /* fire-and-forget */
        }
      }
      clearCounts();
    }
  }

  function start(): void {
    stop();
    windowStart = deps.now();
    expected = windowStart + STALL_TICK_MS;
    wasHidden = false;
    clearCounts();
    timer = setInterval(tick, STALL_TICK_MS);
  }

  function stop(): void {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  }

  return { start, stop, tick };
}

let started = false;

/** The page's detector; a second call does nothing. */
export function startStallDetector(): void {
  if (started) return;
  started = true;
  createStallDetector({
    report: (counts) => sendHealthReport('record_main_thread_stalls', { counts }),
    now: () => performance.now(),
    hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  }).start();
}
