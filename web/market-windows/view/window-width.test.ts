import { describe, expect, it, vi } from 'vitest';

import { createCollapseControl } from '../market-collapse';
import {
  createResizeQueue,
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
    // Each job counts as the page's own resize, once.
    expect([queue.takeOwnResize(), queue.takeOwnResize(), queue.takeOwnResize(), queue.takeOwnResize()]).toEqual([
      true,
      true,
      true,
      false,
    ]);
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
