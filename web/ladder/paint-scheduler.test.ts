import { describe, expect, it, vi } from 'vitest';

import { createPaintScheduler, needsFreshModel, paintScheduleMode } from './paint-scheduler';
import { createFakeClock } from './test-support/fake-clock';

function setUp(interval = 33) {
  const clock = createFakeClock();
  const paints: { at: number; forced: boolean }[] = [];
  const errors: unknown[] = [];
  let throwNext = false;
  const scheduler = createPaintScheduler({
    clock,
    intervalMs: () => interval,
    paint: (forced) => {
      paints.push({ at: clock.now(), forced });
      if (throwNext) {
        throwNext = false;
        throw new Error('boom');
      }
    },
    onError: (e) => errors.push(e),
  });
  return { clock, paints, errors, scheduler, throwOnce: () => void (throwNext = true) };
}

describe('paint scheduling', () => {
  it.each([
    [{ hidden: true, immediate: true, intervalMs: 33 }, 'skip'],
    [{ hidden: false, immediate: false, intervalMs: 33 }, 'timeout'],
    [{ hidden: false, immediate: true, intervalMs: 33 }, 'raf'],
    [{ hidden: false, immediate: false, intervalMs: 0 }, 'raf'],
  ] as const)('%o → %s', (input, mode) => {
    expect(paintScheduleMode(input)).toBe(mode);
  });

  it.each([
    ['forced', { forced: true, hasModel: true, intervalMs: 33, now: 10, builtAt: 5 }, true],
    ['no model', { forced: false, hasModel: false, intervalMs: 33, now: 10, builtAt: 5 }, true],
    ['interval 0', { forced: false, hasModel: true, intervalMs: 0, now: 10, builtAt: 10 }, true],
    ['clock went back', { forced: false, hasModel: true, intervalMs: 33, now: 4, builtAt: 5 }, true],
    ['interval passed', { forced: false, hasModel: true, intervalMs: 33, now: 38, builtAt: 5 }, true],
    ['within the interval', { forced: false, hasModel: true, intervalMs: 33, now: 37, builtAt: 5 }, false],
  ])('a fresh model when %s: %s', (_what, input, fresh) => {
    expect(needsFreshModel(input)).toBe(fresh);
  });

  it('keeps one pending paint, spaced by the interval since the last one', () => {
    const { clock, paints, scheduler } = setUp(33);
    scheduler.request();
    scheduler.request();
    expect(scheduler.pending).toBe('timeout');
    clock.advance(0);
    expect(paints).toHaveLength(1);
    clock.advance(10);
    scheduler.request();
    clock.advance(22);
    expect(paints).toHaveLength(1);
    clock.advance(1);
    expect(paints.map((p) => p.at)).toEqual([1000, 1033]);
  });

  it('lets an immediate request replace a timed one, keeping its forced flag', () => {
    const { clock, paints, scheduler } = setUp(33);
    scheduler.request({ immediate: true });
    clock.frame();
    scheduler.request({ forced: true });
    scheduler.request({ immediate: true });
    expect(scheduler.pending).toBe('raf');
    expect(clock.timers).toBe(0);
    clock.frame();
    expect(paints.map((p) => p.forced)).toEqual([false, true]);
  });

  it('with refresh 0 paints on the next frame', () => {
    const { clock, paints, scheduler } = setUp(0);
    scheduler.request();
    expect(scheduler.pending).toBe('raf');
    clock.frame();
    expect(paints).toHaveLength(1);
  });

  it('paints nothing while hidden, and nothing that was pending when the page hid', () => {
    const { clock, paints, scheduler } = setUp(33);
    clock.hidden = true;
    scheduler.request({ immediate: true });
    expect(scheduler.pending).toBeNull();
    clock.hidden = false;
    scheduler.request();
    clock.hidden = true;
    clock.advance(100);
    expect(paints).toHaveLength(0);
    clock.hidden = false;
    scheduler.request({ immediate: true });
    clock.frame();
    expect(paints).toHaveLength(1);
  });

  it('drops a pending timed paint when the window closes, and schedules nothing after', () => {
    const { clock, paints, scheduler } = setUp(33);
    scheduler.request({ immediate: true });
    clock.frame();
    scheduler.request();
    scheduler.close();
    clock.advance(100);
    scheduler.request({ immediate: true });
    scheduler.repaintBurst();
    clock.frame();
    clock.advance(200);
    expect(paints).toHaveLength(1);
    expect(scheduler.closed).toBe(true);
  });

  it('bursts forced paints at 0, 40 and 120 ms, and unmount cancels what is left', () => {
    const { clock, paints, scheduler } = setUp(33);
    scheduler.repaintBurst();
    clock.frame();
    clock.advance(40);
    clock.frame();
    expect(paints.map((p) => [p.at, p.forced])).toEqual([
      [1000, true],
      [1040, true],
    ]);
    scheduler.dispose();
    clock.advance(200);
    clock.frame();
    expect(paints).toHaveLength(2);
  });

  it('logs a paint that throws and keeps painting', () => {
    const { clock, paints, errors, scheduler, throwOnce } = setUp(0);
    throwOnce();
    scheduler.request();
    clock.frame();
    scheduler.request();
    clock.frame();
    expect(paints).toHaveLength(2);
    expect(errors).toHaveLength(1);
    vi.restoreAllMocks();
  });
});
