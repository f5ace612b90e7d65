// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { useLadderBodyHeight } from '../market-view-hooks';

// The ladders' box ends where its body height puts it: `chrome` px of page
// and panel around a body of the height the hook answers.
let chrome = 0;
let answered = 0;
const observed: (() => void)[] = [];
const box = { getBoundingClientRect: () => ({ bottom: chrome + answered }) } as unknown as HTMLElement;

beforeEach(() => {
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 1000 });
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        observed.push(this.callback);
      }
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  observed.length = 0;
});

function fitted(estimate: number, mounted = true) {
  const hook = renderHook(
    ({ on }) => {
      answered = useLadderBodyHeight(estimate, { current: box }, { current: null }, 6, on);
      return answered;
    },
    { initialProps: { on: mounted } },
  );
  // The box resizes with every new body height; the hook looks again each time.
  for (let i = 0; i < 3; i += 1) act(() => observed.forEach((look) => look()));
  return hook;
}

describe('the ladders fitted to the window', () => {
  it.each([
    // The estimate left the ladders 30 px below the window's bottom (its padding of 6 px kept free).
    { chromePx: 530, estimate: 500, height: 464 },
    // It left them short of the bottom: the ladders grow into the room.
    { chromePx: 300, estimate: 500, height: 694 },
    // Already right to within a pixel: nothing changes.
    { chromePx: 494.4, estimate: 500, height: 500 },
    // No room: the body keeps its minimum and the page scrolls rather than shrink it further.
    { chromePx: 900, estimate: 300, height: 200 },
  ])('with $chromePx px around them an estimate of $estimate ends as $height', ({ chromePx, estimate, height }) => {
    chrome = chromePx;
    expect(fitted(estimate).result.current).toBe(height);
  });

  it('keeps the estimate until the ladders show, and looks again when the window resizes', () => {
    chrome = 530;
    const hook = fitted(500, false);
    expect(hook.result.current).toBe(500);
    hook.rerender({ on: true });
    expect(hook.result.current).toBe(464);
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 800 });
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(hook.result.current).toBe(264);
  });
});
