import { describe, expect, it } from 'vitest';

import { enterBuilderWindow, type BuilderWindow, type Size } from './window-size';

/** A window at scale 2 that records the calls it is given; sizes come back physical. */
function fakeWindow(width: number, height: number, { failSize = false } = {}) {
  const state = { logical: { width, height }, min: null as Size | null, calls: [] as string[] };
  const win: BuilderWindow = {
    innerSize: () =>
      failSize
        ? Promise.reject(new Error('refused'))
        : Promise.resolve({ width: state.logical.width * 2, height: state.logical.height * 2 }),
    scaleFactor: () => Promise.resolve(2),
    setSize: (value: Size) => {
      state.calls.push(`size ${value.width}x${value.height}`);
      state.logical = { ...value };
      return Promise.resolve();
    },
    setMinSize: (value: Size | null) => {
      state.calls.push(`min ${value?.width}x${value?.height}`);
      state.min = value;
      return Promise.resolve();
    },
  };
  return { win, state };
}

describe('the designer window size', () => {
  it.each([
    { name: 'a narrow window is widened and given back', start: 600, resizeTo: undefined, end: 600 },
    { name: 'a width the trader chose meanwhile stays', start: 600, resizeTo: 900, end: 900 },
    { name: 'within 2 px of the widened width still counts as untouched', start: 600, resizeTo: 681.5, end: 600 },
    { name: 'a wide window is left as it is', start: 800, resizeTo: undefined, end: 800 },
  ])('$name', async ({ start, resizeTo, end }) => {
    const { win, state } = fakeWindow(start, 700);
    const leave = enterBuilderWindow(win);
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(state.logical.width).toBe(Math.max(start, 680));
    expect(state.min).toEqual({ width: 680, height: 650 });
    if (resizeTo !== undefined) state.logical = { width: resizeTo, height: 700 };
    await leave();
    expect(state.logical).toEqual({ width: end, height: 700 });
    expect(state.min).toEqual({ width: 380, height: 650 });
  });

  it('a page left before the widening finished still puts the window back, once', async () => {
    const { win, state } = fakeWindow(600, 700);
    const leave = enterBuilderWindow(win);
    await Promise.all([leave(), leave()]);
    expect(state.calls).toEqual(['size 680x700', 'min 680x650', 'min 380x650', 'size 600x700']);
  });

  it('a window that will not tell its size still gets its minimum set and reset', async () => {
    const { win, state } = fakeWindow(600, 700, { failSize: true });
    await expect(enterBuilderWindow(win)()).resolves.toBeUndefined();
    expect(state.calls).toEqual(['min 680x650', 'min 380x650']);
  });
});
