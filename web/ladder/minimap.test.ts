import { describe, expect, it } from 'vitest';

import {
  createMinimapThrottle,
  minimapBarAlpha,
  minimapClickScrollTop,
  minimapData,
  paintMinimap,
  type MinimapContext,
} from './minimap';
import { makeRecordingContext } from './test-support/recording-context';
import { createFakeClock } from './test-support/fake-clock';

const context = (): MinimapContext & ReturnType<typeof makeRecordingContext> =>
  Object.assign(makeRecordingContext(), { clearRect: () => {} });

describe('the minimap', () => {
  const rows = [{ back: 0 }, { back: 5 }, { back: 50 }, {}, { lay: 20 }, { lay: 0 }, {}, { lay: 100 }];

  it('tints both sides, draws a bar per level and the viewport box at least 8 px tall', () => {
    const ctx = context();
    paintMinimap(ctx, {
      data: minimapData(rows),
      width: 8,
      height: 80,
      scrollTop: 0,
      totalHeight: 8_000,
      visibleHeight: 400,
    });
    const fills = ctx.ops.filter((o) => o.op === 'fillRect').map((o) => [o.fillStyle, ...o.args]);
    expect(fills).toEqual([
      ['rgba(17, 24, 39, 0.2)', 0, 0, 8, 80],
      ['rgba(96, 165, 250, 0.12)', 0, 0, 8, 30],
      ['rgba(248, 113, 113, 0.12)', 0, 40, 8, 40],
      [`rgba(96, 165, 250, ${minimapBarAlpha(5, 100)})`, 0, 10, 8, 10],
      [`rgba(96, 165, 250, ${minimapBarAlpha(50, 100)})`, 0, 20, 8, 10],
      [`rgba(248, 113, 113, ${minimapBarAlpha(20, 100)})`, 0, 40, 8, 10],
      ['rgba(248, 113, 113, 1)', 0, 70, 8, 10],
      ['rgba(255, 255, 255, 0.25)', 0, 0, 8, 8],
    ]);
    const swapped = context();
    paintMinimap(swapped, {
      data: minimapData(rows),
      width: 8,
      height: 80,
      scrollTop: 0,
      totalHeight: 8_000,
      visibleHeight: 400,
      swapSides: true,
    });
    expect(swapped.ops.find((o) => o.op === 'fillRect' && o.args[1] === 0 && o.args[3] === 30)?.fillStyle).toBe(
      'rgba(248, 113, 113, 0.12)',
    );
  });

  it('draws bars at least 2 px tall on a long ladder', () => {
    const ctx = context();
    const many = Array.from({ length: 400 }, (_, i) => (i === 3 ? { back: 1 } : {}));
    paintMinimap(ctx, {
      data: minimapData(many),
      width: 8,
      height: 200,
      scrollTop: 0,
      totalHeight: 0,
      visibleHeight: 0,
    });
    expect(ctx.ops.filter((o) => o.op === 'fillRect').pop()?.args).toEqual([0, 1.5, 8, 2]);
  });

  it('centres the clicked row', () => {
    expect(minimapClickScrollTop({ fraction: 0.5, rows: 99, rowHeight: 20, viewportHeight: 400 })).toBe(49 * 20 - 190);
    expect(minimapClickScrollTop({ fraction: 0, rows: 99, rowHeight: 20, viewportHeight: 400 })).toBe(0);
  });

  it('repaints at most once per 120 ms, and at once while hidden', () => {
    const clock = createFakeClock(0);
    let paints = 0;
    const throttle = createMinimapThrottle({ ...clock, paint: () => (paints += 1) });
    throttle.request();
    clock.frame();
    expect(paints).toBe(1);
    clock.advance(50);
    throttle.request();
    throttle.request();
    clock.advance(69);
    expect(paints).toBe(1);
    clock.advance(1);
    expect(paints).toBe(2);
    clock.hidden = true;
    throttle.request();
    throttle.request();
    expect(paints).toBe(4);
    clock.hidden = false;
    throttle.request();
    throttle.dispose();
    clock.advance(500);
    clock.frame();
    expect(paints).toBe(4);
  });
});
