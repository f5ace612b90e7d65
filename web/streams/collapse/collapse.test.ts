import { describe, expect, it, vi } from 'vitest';

import {
  collapseWindowToHeight,
  isFeedCollapsed,
  isSlotCollapsed,
  restoreWindowHeight,
  setFeedCollapsed,
  setSlotCollapsed,
  subscribeFeedCollapsed,
  subscribeSlotCollapsed,
  type ResizableWindow,
} from '.';

/** A window whose inner size is physical pixels at the given scale, as the shell answers it. */
function fakeWindow(logical: { width: number; height: number }, scale: unknown = 1) {
  const size = { ...logical };
  const factor = typeof scale === 'number' && scale > 0 && Number.isFinite(scale) ? scale : 1;
  const calls: unknown[] = [];
  const win: ResizableWindow = {
    innerSize: () => Promise.resolve({ width: size.width * factor, height: size.height * factor }),
    scaleFactor: () => (scale instanceof Error ? Promise.reject(scale) : Promise.resolve(scale as number)),
    setSize: (next) => {
      calls.push(['setSize', next]);
      Object.assign(size, next);
      return Promise.resolve();
    },
    setResizable: (value) => {
      calls.push(['setResizable', value]);
      return Promise.resolve();
    },
  };
  return { win, calls, size };
}

describe('collapse flags', () => {
  it.each([
    ['slot', setSlotCollapsed, isSlotCollapsed, subscribeSlotCollapsed],
    ['feed', setFeedCollapsed, isFeedCollapsed, subscribeFeedCollapsed],
  ] as const)(
    '%s: tells listeners of changes only, and a throwing listener stops nobody',
    (_n, set, read, subscribe) => {
      const seen: boolean[] = [];
      const offThrow = subscribe(() => {
        throw new Error('listener fault');
      });
      const off = subscribe((value) => seen.push(value));
      set(1);
      set(true);
      expect(read()).toBe(true);
      set(0);
      off();
      offThrow();
      set(true);
      set(false);
      expect(seen).toEqual([true, false]);
    },
  );
});

describe('window height', () => {
  it('collapses 480 to the title bar and restores 480', async () => {
    const { win, calls, size } = fakeWindow({ width: 640.4, height: 480 });
    const saved = await collapseWindowToHeight(win, 30);
    expect(saved).toBe(480);
    expect(size).toEqual({ width: 640, height: 30 });
    await restoreWindowHeight(win, saved, 30);
    expect(size).toEqual({ width: 640, height: 480 });
    expect(calls.filter((c) => (c as unknown[])[0] === 'setResizable')).toEqual([
      ['setResizable', false],
      ['setResizable', true],
    ]);
  });

  it.each([
    ['a scale of 2 reads logical pixels', 2, 480],
    ['a scale of 0 reads as 1', 0, 480],
    ['a negative scale reads as 1', -1, 480],
    ['a scale that is not a number reads as 1', Number.NaN, 480],
    ['a failing scale read reads as 1', new Error('no scale'), 480],
  ])('%s', async (_name, scale, expected) => {
    const { win, size } = fakeWindow({ width: 400, height: 480 }, scale);
    expect(await collapseWindowToHeight(win, 30)).toBe(expected);
    expect(size.height).toBe(30);
  });

  it('answers null for a window already shorter, and uses a size converter when given', async () => {
    const { win } = fakeWindow({ width: 300, height: 20 });
    expect(await collapseWindowToHeight(win, 30)).toBeNull();
    const converted: ResizableWindow = {
      innerSize: () => Promise.resolve({ width: 1, height: 1, toLogical: () => ({ width: 500, height: 700 }) }),
      setSize: vi.fn(() => Promise.resolve()),
    };
    expect(await collapseWindowToHeight(converted, 30)).toBe(700);
    expect(converted.setSize).toHaveBeenCalledWith({ width: 500, height: 30 });
  });

  it.each([
    ['nothing saved', null],
    ['saved at the minimum', 30],
    ['saved as not a number', Number.NaN],
  ])('restore with %s only makes the window resizable', async (_name, saved) => {
    const { win, calls } = fakeWindow({ width: 300, height: 30 });
    await restoreWindowHeight(win, saved, 30);
    expect(calls).toEqual([['setResizable', true]]);
  });

  it('lets a refused resize reach the caller, so nothing is remembered', async () => {
    const win: ResizableWindow = {
      innerSize: () => Promise.resolve({ width: 300, height: 480 }),
      setSize: () => Promise.reject(new Error('window gone')),
    };
    await expect(collapseWindowToHeight(win, 30)).rejects.toThrow('window gone');
  });
});
