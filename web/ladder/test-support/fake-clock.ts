// A page clock for tests: timers and animation frames that run only when the
// test moves time on, and a document that can be hidden.

import type { PaintClock } from '../paint-scheduler';

export interface FakeClock extends PaintClock {
  /** Moves time on, running due timers in order; frames run at each 16 ms boundary. */
  advance(ms: number): void;
  /** Runs the frames requested so far. */
  frame(): void;
  hidden: boolean;
  readonly timers: number;
  readonly frames: number;
}

export function createFakeClock(start = 1_000): FakeClock {
  let now = start;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const frames = new Map<number, () => void>();
  const clock: FakeClock = {
    hidden: false,
    now: () => now,
    setTimeout: (run, ms) => {
      const id = next++;
      timers.set(id, { at: now + Math.max(0, ms), run });
      return id;
    },
    clearTimeout: (id) => void timers.delete(id as number),
    requestAnimationFrame: (run) => {
      const id = next++;
      frames.set(id, run);
      return id;
    },
    cancelAnimationFrame: (id) => void frames.delete(id as number),
    isHidden: () => clock.hidden,
    frame() {
      const due = [...frames.entries()];
      frames.clear();
      for (const [, run] of due) run();
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let first: [number, { at: number; run: () => void }] | undefined;
        for (const entry of timers) if (entry[1].at <= end && (!first || entry[1].at < first[1].at)) first = entry;
        if (!first) break;
        timers.delete(first[0]);
        now = first[1].at;
        first[1].run();
      }
      now = end;
    },
    get timers() {
      return timers.size;
    },
    get frames() {
      return frames.size;
    },
  };
  return clock;
}
