// When a ladder paints. Market data only asks for paints; the scheduler keeps
// at most one pending, spaces them by the refresh interval, never paints in a
// hidden or closing window, and survives a paint that throws.

export type PaintMode = 'skip' | 'timeout' | 'raf';

export function paintScheduleMode({
  hidden,
  immediate,
  intervalMs,
}: {
  hidden: boolean;
  immediate: boolean;
  intervalMs: number;
}): PaintMode {
  if (hidden) return 'skip';
  return !immediate && intervalMs > 0 ? 'timeout' : 'raf';
}

/** Whether a paint must rebuild its model rather than reuse the cached one. */
export function needsFreshModel({
  forced,
  hasModel,
  intervalMs,
  now,
  builtAt,
}: {
  forced: boolean;
  hasModel: boolean;
  intervalMs: number;
  now: number;
  builtAt: number;
}): boolean {
  return forced || !hasModel || !(intervalMs > 0) || now < builtAt || now - builtAt >= intervalMs;
}

export interface PaintClock {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  requestAnimationFrame: (run: () => void) => unknown;
  cancelAnimationFrame: (handle: unknown) => void;
  isHidden: () => boolean;
}

export const pageClock = (): PaintClock => ({
  now: () => performance.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  requestAnimationFrame: (run) => globalThis.requestAnimationFrame(() => run()),
  cancelAnimationFrame: (handle) => globalThis.cancelAnimationFrame(handle as number),
  isHidden: () => globalThis.document?.visibilityState === 'hidden',
});

export const BURST_DELAYS_MS: readonly number[] = Object.freeze([0, 40, 120]);

export interface PaintRequest {
  immediate?: boolean;
  /** Rebuild the model and repaint the whole band. */
  forced?: boolean;
}

export interface PaintScheduler {
  request(request?: PaintRequest): void;
  /** Forced immediate repaints now, after 40 ms and after 120 ms (order actions). */
  repaintBurst(): void;
  /** The window is closing: nothing is scheduled or painted from now on. */
  close(): void;
  /** Unmount: pending paints and burst timers are dropped. */
  dispose(): void;
  readonly pending: PaintMode | null;
  readonly closed: boolean;
}

export interface PaintSchedulerOptions {
  clock: PaintClock;
  intervalMs: () => number;
  paint: (forced: boolean) => void;
  onError?: (error: unknown) => void;
}

export function createPaintScheduler({
  clock,
  intervalMs,
  paint,
  onError = (error) => console.error('ladder paint failed', error),
}: PaintSchedulerOptions): PaintScheduler {
  let pending: { mode: 'timeout' | 'raf'; handle: unknown; forced: boolean } | null = null;
  let lastPaintAt = -Infinity;
  let stopped = false;
  let closing = false;
  const bursts = new Set<unknown>();

  const cancelPending = () => {
    if (!pending) return;
    if (pending.mode === 'timeout') clock.clearTimeout(pending.handle);
    else clock.cancelAnimationFrame(pending.handle);
    pending = null;
  };

  const run = () => {
    const forced = pending?.forced ?? false;
    pending = null;
    if (stopped || clock.isHidden()) return;
    lastPaintAt = clock.now();
    try {
      paint(forced);
    } catch (error) {
      onError(error);
    }
  };

  const request = ({ immediate = false, forced = false }: PaintRequest = {}) => {
    if (stopped) return;
    const interval = intervalMs();
    const mode = paintScheduleMode({ hidden: clock.isHidden(), immediate, intervalMs: interval });
    if (mode === 'skip') return;
    if (pending) {
      pending.forced ||= forced;
      if (!(immediate && pending.mode === 'timeout')) return;
      const carried = pending.forced;
      cancelPending();
      forced = carried;
    }
    if (mode === 'timeout') {
      const wait = Math.max(0, interval - (clock.now() - lastPaintAt));
      pending = { mode, handle: clock.setTimeout(run, wait), forced };
    } else {
      pending = { mode, handle: clock.requestAnimationFrame(run), forced };
    }
  };

  const stop = () => {
    stopped = true;
    cancelPending();
    for (const handle of bursts) clock.clearTimeout(handle);
    bursts.clear();
  };

  return {
    request,
    repaintBurst() {
      if (stopped) return;
      for (const delay of BURST_DELAYS_MS) {
        if (delay === 0) {
          request({ immediate: true, forced: true });
          continue;
        }
        const handle = clock.setTimeout(() => {
          bursts.delete(handle);
          request({ immediate: true, forced: true });
        }, delay);
        bursts.add(handle);
      }
    },
    close() {
      closing = true;
      stop();
    },
    dispose: stop,
    get pending() {
      return pending?.mode ?? null;
    },
    get closed() {
      return closing;
    },
  };
}
