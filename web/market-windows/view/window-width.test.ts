import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCollapseControl } from '../market-collapse';
import {
  countingResizes,
  createResizeQueue,
  createRunnerWidthMemory,
  fitWindowOnMount,
  fitWindowToLadders,
  resizeDynamicWindowBy,
  resizeWindowBy,
  windowWidthFor,
  type SizedWindow,
} from '../window-width';

/** A window at x on a monitor whose work area starts at 0, with a 10 px frame; sizes in physical px. */
function fakeWindow({ x = 100, inner = 800, height = 600, scale = 1, area = 1920, areaHeight = 1040 } = {}) {
  const state = { x, inner, height };
  const win: SizedWindow & {
    state: typeof state;
    setSize: ReturnType<typeof vi.fn>;
    setPosition: ReturnType<typeof vi.fn>;
  } = {
    state,
    innerSize: async () => ({ width: state.inner, height: state.height }),
    outerSize: async () => ({ width: state.inner + 10, height: state.height + 30 }),
    outerPosition: async () => ({ x: state.x, y: 50 }),
    scaleFactor: async () => scale,
    currentMonitor: async () => ({ workArea: { position: { x: 0, y: 0 }, size: { width: area, height: areaHeight } } }),
    setSize: vi.fn(async (size: { width: number; height: number }) => {
      state.inner = size.width * scale;
      state.height = size.height * scale;
    }),
    setPosition: vi.fn(async (p: { x: number }) => {
      state.x = p.x * scale;
    }),
  };
  return win;
}

describe('the page resizing its window', () => {
  it.each([
    ['growing by the bets panel', { x: 100 }, 304, 1104, 100],
    ['growing at the right edge moves the window left', { x: 1000 }, 304, 1104, 806],
    ['growing past the work area is capped at its width', { x: 0, inner: 1800 }, 304, 1910, 0],
    ['shrinking never below 240', { inner: 400 }, -304, 240, 100],
    ['at scale 2 the logical delta doubles', { x: 100, inner: 1600, scale: 2, area: 3840 }, 304, 2208, 100],
  ])('%s', async (_name, options, delta, inner, x) => {
    const win = fakeWindow(options);
    await resizeWindowBy(win, delta);
    expect([win.state.inner, win.state.x]).toEqual([inner, x]);
    expect(win.state.height).toBe(600);
  });

  it('runs queued resizes one after the other; a failing one does not stop the next', async () => {
    const queue = createResizeQueue();
    const order: string[] = [];
    let release!: () => void;
    const first = queue.run(
      () =>
        new Promise<void>((resolve) => {
          release = () => {
            order.push('first');
            resolve();
          };
        }),
    );
    const failing = queue.run(async () => {
      order.push('failing');
      throw new Error('no window');
    });
    const last = queue.run(async () => {
      order.push('last');
    });
    await Promise.resolve();
    expect(order).toEqual([]);
    release();
    await first;
    await expect(failing).rejects.toThrow('no window');
    await last;
    expect(order).toEqual(['first', 'failing', 'last']);
    // A job that sets no size leaves nothing counted.
    expect(queue.takeOwnResize()).toBe(false);
  });

  it.each([
    ['a new logical size', { inner: 800, scale: 1 }, { width: 900, height: 600 }, undefined, 1],
    ['the size it has', { inner: 800, scale: 1 }, { width: 800, height: 600 }, undefined, 0],
    ['the size it has, at scale 2', { inner: 1600, height: 1200, scale: 2 }, { width: 800, height: 600 }, undefined, 0],
    ['a new height only', { inner: 800, scale: 1 }, { width: 800, height: 30 }, undefined, 1],
    [
      'the size it has, in physical px',
      { inner: 1600, height: 1200, scale: 2 },
      { width: 1600, height: 1200 },
      'physical',
      0,
    ],
  ] as const)('counts %s as the page’s own only when it changes', async (_name, window, size, unit, counted) => {
    const queue = createResizeQueue();
    const win = fakeWindow(window);
    const setSize: (s: { width: number; height: number }, u?: 'logical' | 'physical') => Promise<unknown> = win.setSize;
    const counting = countingResizes({ ...win, setSize }, queue.countOwnResize);
    await queue.run(() => (unit ? counting.setSize(size, unit) : counting.setSize(size)));
    expect(win.setSize).toHaveBeenCalledTimes(1);
    expect([queue.takeOwnResize(), queue.takeOwnResize()]).toEqual([counted === 1, false]);
  });

  it('counts a maximize, as a restore at a maximized place makes', async () => {
    const queue = createResizeQueue();
    const maximize = vi.fn(async () => undefined);
    await countingResizes({ ...fakeWindow(), maximize }, queue.countOwnResize).maximize();
    expect(maximize).toHaveBeenCalledTimes(1);
    expect([queue.takeOwnResize(), queue.takeOwnResize()]).toEqual([true, false]);
  });

  it('counts a resize whose window cannot be read', async () => {
    const queue = createResizeQueue();
    const win = fakeWindow();
    const counting = countingResizes(
      { ...win, innerSize: () => Promise.reject(new Error('gone')) },
      queue.countOwnResize,
    );
    await counting.setSize({ width: 800, height: 600 });
    expect(queue.takeOwnResize()).toBe(true);
  });

  const fixed = { marketGlobal: { dynamicLadderWidth: false, ladderRowWidth: 3 }, ladderColumns: { active: 5 } };
  it.each([
    ['0 ladders change nothing', 0, fixed, 0, undefined],
    ['4 ladders, fixed width, with the bets panel', 4, fixed, 304, 4],
    [
      '4 ladders with dynamic width only store the count',
      4,
      { ...fixed, marketGlobal: { dynamicLadderWidth: true } },
      0,
      4,
    ],
  ])('%s', async (_name, n, settings, extra, stored) => {
    const win = fakeWindow({ height: 2000 });
    const store = vi.fn();
    await fitWindowToLadders(win, n, settings, extra, store);
    expect(store.mock.calls[0]?.[0]).toBe(stored);
    if (n >= 1 && !settings.marketGlobal.dynamicLadderWidth) {
      expect(win.setSize).toHaveBeenCalledWith({ width: windowWidthFor(settings, n, extra), height: 1040 });
      expect(windowWidthFor(settings, 4, 304) - windowWidthFor(settings, 4, 0)).toBe(304);
    } else {
      expect(win.setSize).not.toHaveBeenCalled();
    }
  });

  it('a ladder removed with dynamic width never leaves the window narrower than one ladder and the panels', async () => {
    const settings = { marketGlobal: { dynamicLadderWidth: true, ladderRowWidth: 3 }, ladderColumns: { active: 5 } };
    const win = fakeWindow({ inner: 700 });
    await resizeDynamicWindowBy(win, -600, settings, 304);
    expect(win.state.inner).toBe(windowWidthFor(settings, 1, 304));
    win.setSize.mockClear();
    await resizeDynamicWindowBy(win, 0, settings, 304);
    await resizeDynamicWindowBy(win, 50, { ...settings, marketGlobal: { dynamicLadderWidth: false } }, 304);
    expect(win.setSize).not.toHaveBeenCalled();
  });
});

describe('fitting a dynamic-width window once it opens', () => {
  const settings = { marketGlobal: { dynamicLadderWidth: true, ladderRowWidth: 3 }, ladderColumns: { active: 5 } };
  // Row width 3, five columns: 250 px a ladder, 4 px between, 12 px of window.
  it.each([
    ['the settings’ ladders', { inner: 800, scale: 1 }, { runnerCount: 3, sideExtra: 0, runnerWidth: null }, 770],
    [
      'the remembered width, with the bets panel',
      { inner: 800, scale: 1 },
      { runnerCount: 2, sideExtra: 304, runnerWidth: 300 },
      920,
    ],
    [
      'capped at the work area',
      { inner: 800, scale: 1, area: 1000 },
      { runnerCount: 5, sideExtra: 0, runnerWidth: null },
      1000,
    ],
    [
      'at scale 2 in logical px',
      { inner: 1000, scale: 2, area: 3840 },
      { runnerCount: 3, sideExtra: 0, runnerWidth: null },
      770,
    ],
  ])('%s', async (_name, window, fit, width) => {
    const win = fakeWindow(window);
    expect(await fitWindowOnMount(win, settings, fit)).toBe(true);
    expect(win.setSize).toHaveBeenCalledWith({ width, height: 600 / window.scale });
  });

  it.each([
    ['within 1 px', { inner: 771 }, 3],
    ['without ladders', { inner: 800 }, 0],
  ])('leaves the window alone %s', async (_name, window, runnerCount) => {
    const win = fakeWindow(window);
    expect(await fitWindowOnMount(win, settings, { runnerCount, sideExtra: 0, runnerWidth: null })).toBe(false);
    expect(win.setSize).not.toHaveBeenCalled();
  });
});

describe('remembering the ladder width the trader resized to', () => {
  function memoryFixture(now: { width: number; sideExtra: number; runnerCount: number } | null) {
    const queue = createResizeQueue();
    const store = vi.fn();
    const state = { now };
    const memory = createRunnerWidthMemory({
      takeOwnResize: queue.takeOwnResize,
      read: () => (state.now ? { ...state.now, sportKey: null } : null),
      store,
    });
    return { queue, store, state, memory };
  }
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it('stores the width per ladder once the resizes settle for 120 ms, and only when it changed', () => {
    const { store, state, memory } = memoryFixture({ width: 900, sideExtra: 304, runnerCount: 2 });
    memory.onResize();
    vi.advanceTimersByTime(100);
    memory.onResize();
    vi.advanceTimersByTime(119);
    expect(store).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    // (900 − 304 − 12 − 4) / 2
    expect(store.mock.calls).toEqual([[290, null]]);
    memory.onResize();
    vi.advanceTimersByTime(120);
    state.now = { width: 1000, sideExtra: 0, runnerCount: 4 };
    memory.onResize();
    vi.advanceTimersByTime(120);
    expect(store.mock.calls).toEqual([
      [290, null],
      [244, null],
    ]);
  });

  it.each([
    ['no ladder is shown', { width: 900, sideExtra: 0, runnerCount: 0 }],
    ['dynamic width is off', null],
  ])('stores nothing when %s', (_name, now) => {
    const { store, memory } = memoryFixture(now);
    memory.onResize();
    vi.advanceTimersByTime(500);
    expect(store).not.toHaveBeenCalled();
  });

  it('skips the page’s own resize but not the trader’s next one', async () => {
    const { queue, store, memory } = memoryFixture({ width: 900, sideExtra: 0, runnerCount: 2 });
    await queue.run(() => countingResizes(fakeWindow(), queue.countOwnResize).setSize({ width: 900, height: 600 }));
    memory.onResize();
    vi.advanceTimersByTime(500);
    expect(store).not.toHaveBeenCalled();
    memory.onResize();
    vi.advanceTimersByTime(120);
    expect(store).toHaveBeenCalledTimes(1);
  });

  it('takes the trader’s first resize after a fit that left the window as it was', async () => {
    const { queue, store, memory } = memoryFixture({ width: 900, sideExtra: 0, runnerCount: 2 });
    const settings = { marketGlobal: { dynamicLadderWidth: true, ladderRowWidth: 3 }, ladderColumns: { active: 5 } };
    const win = countingResizes(fakeWindow({ inner: 770 }), queue.countOwnResize);
    expect(
      await queue.run(() => fitWindowOnMount(win, settings, { runnerCount: 3, sideExtra: 0, runnerWidth: null })),
    ).toBe(false);
    memory.onResize();
    vi.advanceTimersByTime(120);
    expect(store).toHaveBeenCalledTimes(1);
  });
});

function collapseFixture({ shrink = async () => 600 as number | null, restore = async () => {} } = {}) {
  const log: string[] = [];
  let landed!: () => void;
  const control = createCollapseControl({
    setSlotCollapsed: (v) => log.push(`slot ${v}`),
    setFeedCollapsed: (v) => log.push(`feed ${v}`),
    slotHintsSent: async () => log.push('hints sent'),
    shrink: async () => {
      log.push('shrink');
      return shrink();
    },
    restore: async (h) => {
      log.push(`restore ${h}`);
      return restore();
    },
    booksLanded: () =>
      new Promise<void>((resolve) => {
        log.push('await books');
        landed = () => resolve();
      }),
    setCollapsed: (v) => log.push(`collapsed ${v}`),
    log: (prefix) => log.push(prefix),
  });
  return { control, log, land: () => landed() };
}

describe('collapsing a market window to its title bar', () => {
  it('collapses and expands in order, showing the ladders only once the books landed', async () => {
    const { control, log, land } = collapseFixture();
    await control.toggle();
    expect(log.splice(0)).toEqual(['slot true', 'hints sent', 'shrink', 'collapsed true', 'feed true']);
    const expanding = control.toggle();
    await control.toggle(); // ignored while the expand runs
    await vi.waitFor(() => expect(log).toContain('slot false'));
    expect(log).toEqual(['feed false', 'await books', 'restore 600', 'slot false']);
    land();
    await expanding;
    expect(log.at(-1)).toBe('collapsed false');
    expect(control.isCollapsed()).toBe(false);
  });

  it('a failed collapse leaves the window expanded with the slot flag cleared', async () => {
    const { control, log } = collapseFixture({
      shrink: async () => {
        throw new Error('gone');
      },
    });
    await control.toggle();
    expect(log).toEqual(['slot true', 'hints sent', 'shrink', 'Error collapsing market window:', 'slot false']);
    expect(control.isCollapsed()).toBe(false);
  });

  it('a failed expand still clears the flags and shows the market', async () => {
    const { control, log, land } = collapseFixture({
      restore: async () => {
        throw new Error('gone');
      },
    });
    await control.toggle();
    log.length = 0;
    const expanding = control.toggle();
    await vi.waitFor(() => expect(log).toContain('slot false'));
    land();
    await expanding;
    expect(log).toEqual([
      'feed false',
      'await books',
      'restore 600',
      'Error expanding market window:',
      'slot false',
      'collapsed false',
    ]);
  });
});
