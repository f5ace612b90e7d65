// REST reads of a window stand down together when the exchange answers 429,
// 503 or 504: growing, jittered pauses over a ten-minute memory of hits. A
// separate stand-down latch holds reads while the gateway's region is blocked.

import { emitPageEvent, PAGE_EVENTS } from './page-events';

const STEPS_MS = [15_000, 45_000, 90_000, 180_000] as const;
const MAX_PAUSE_MS = 180_000;
const HIT_MEMORY_MS = 10 * 60_000;
const SAME_HIT_MS = 5_000;
const BACKOFF_STATUSES: ReadonlySet<number> = new Set([429, 503, 504]);

export const isBackoffStatus = (status: unknown): boolean => typeof status === 'number' && BACKOFF_STATUSES.has(status);

export interface ReadBackoffOptions {
  now?: () => number;
  /** Uniform in [0, 1). */
  random?: () => number;
  emit?: (name: typeof PAGE_EVENTS.readBackoff | typeof PAGE_EVENTS.standdownArmed) => void;
}

export function createReadBackoff({
  now = Date.now,
  random = Math.random,
  emit = (name) => emitPageEvent(name),
}: ReadBackoffOptions = {}) {
  let heldUntil = 0;
  let hits: number[] = [];
  let standDown = false;

  return {
    /** Gives the pause in ms, or 0 when this answer is part of the last step. */
    noteReadBackoff(_status: unknown, retryAfterMs?: unknown): number {
      const at = now();
      emit(PAGE_EVENTS.readBackoff);
      hits = hits.filter((time) => at - time <= HIT_MEMORY_MS);
      const newest = hits[hits.length - 1];
      if (newest !== undefined && at - newest < SAME_HIT_MS) return 0;
      hits.push(at);
      emit(PAGE_EVENTS.standdownArmed);
      const step = STEPS_MS[Math.min(hits.length, STEPS_MS.length) - 1] ?? MAX_PAUSE_MS;
      let pause = Math.round(step * (0.5 + random() * 0.5));
      if (typeof retryAfterMs === 'number' && Number.isFinite(retryAfterMs) && retryAfterMs > 0)
        pause = Math.max(pause, retryAfterMs);
      pause = Math.min(pause, MAX_PAUSE_MS);
      heldUntil = Math.max(heldUntil, at + pause);
      return pause;
    },
    /** After a successful read. The stand-down latch is the region logic's to clear. */
    clearReadBackoff(): void {
      heldUntil = 0;
      hits = [];
    },
    isReadHeld: (at = now()): boolean => standDown || heldUntil > at,
    isBackoffActive: (at = now()): boolean => heldUntil > at,
    backoffRemaining: (at = now()): number => Math.max(0, heldUntil - at),
    isStandDown: (): boolean => standDown,
    armStandDown(): void {
      standDown = true;
    },
    clearStandDown(): void {
      standDown = false;
    },
  };
}

export type ReadBackoff = ReturnType<typeof createReadBackoff>;

/** The window's one back-off, shared by all its readers. */
export const readBackoff: ReadBackoff = createReadBackoff();
