import { describe, expect, it } from 'vitest';

import { bodyPosition, canvasLayout, cellWidth, hoverOutlineWidth, paintBand } from './canvas-geometry';

describe('cell width', () => {
  it.each([
    ['the override', { override: 44, containerWidth: 300, columns: 5 }, 44],
    ['the container split', { containerWidth: 303, columns: 5 }, 60],
    ['never below 28', { containerWidth: 100, columns: 6 }, 28],
    ['120 before the first measure', { containerWidth: undefined, columns: 5 }, 120],
    ['a zero override ignored', { override: 0, containerWidth: 250, columns: 5 }, 50],
  ])('%s', (_what, input, width) => {
    expect(cellWidth(input)).toBe(width);
  });
});

describe('the body canvas', () => {
  it('holds the visible rows and 20 either side, never more than there are', () => {
    expect(canvasLayout({ viewportHeight: 560, rowHeight: 20, totalRows: 999, devicePixelRatio: 1 }).rows).toBe(69);
    expect(canvasLayout({ viewportHeight: 560, rowHeight: 20, totalRows: 50, devicePixelRatio: 1 }).rows).toBe(50);
  });

  it('lowers the scale to stay within 32,000 device pixels (DPR 2, 30,000 CSS px)', () => {
    const layout = canvasLayout({ viewportHeight: 40_000, rowHeight: 20, totalRows: 1_500, devicePixelRatio: 2 });
    expect(layout.cssHeight).toBe(30_000);
    expect(layout.scale).toBeCloseTo(1.0667, 4);
    expect(layout.pixelHeight).toBeLessThanOrEqual(32_000);
  });

  it('rounds a fractional row of a partial canvas up by the ceil(h × s + 0.5) rule', () => {
    const layout = canvasLayout({ viewportHeight: 100, rowHeight: 21, totalRows: 500, devicePixelRatio: 1.25 });
    expect(layout.wholeRows).toBe(false);
    expect(layout.rows).toBe(46);
    expect(layout.pixelHeight).toBe(Math.ceil(46 * 21 * 1.25 + 0.5));
    expect(layout.cssHeight).toBeCloseTo(layout.pixelHeight / 1.25, 9);
    const whole = canvasLayout({ viewportHeight: 100, rowHeight: 20, totalRows: 500, devicePixelRatio: 1.5 });
    expect(whole.wholeRows).toBe(true);
    expect(whole.pixelHeight).toBe(46 * 30);
  });

  it.each([
    ['ratio 0', 0],
    ['ratio NaN', NaN],
  ])('falls back to scale 1 for %s, and survives empty grids and NaN sizes', (_what, ratio) => {
    expect(canvasLayout({ viewportHeight: 300, rowHeight: 20, totalRows: 10, devicePixelRatio: ratio }).scale).toBe(1);
    const empty = canvasLayout({ viewportHeight: NaN, rowHeight: NaN, totalRows: 0, devicePixelRatio: ratio });
    expect(empty).toMatchObject({ rows: 0, scale: 1, pixelHeight: 0 });
    expect(bodyPosition(empty, 500)).toEqual({ firstRow: 0, top: 0, offsetPx: 0 });
  });

  it('places the canvas at floor(scrollTop / row) − 20, clamped', () => {
    const layout = canvasLayout({ viewportHeight: 560, rowHeight: 20, totalRows: 171, devicePixelRatio: 1 });
    expect(bodyPosition(layout, 100).firstRow).toBe(0);
    expect(bodyPosition(layout, 1_010)).toEqual({ firstRow: 30, top: 600, offsetPx: 600 });
    expect(bodyPosition(layout, 99_999).firstRow).toBe(171 - 69);
    const fractional = canvasLayout({ viewportHeight: 100, rowHeight: 21, totalRows: 500, devicePixelRatio: 1.25 });
    const at = bodyPosition(fractional, 2_100);
    expect(at.firstRow).toBe(80);
    expect(at.offsetPx).toBe(2_100);
    expect(at.top).toBeCloseTo(1_680, 9);
  });

  it('repaints the visible rows plus 10 once the canvas has its band', () => {
    const layout = canvasLayout({ viewportHeight: 200, rowHeight: 20, totalRows: 171, devicePixelRatio: 1 });
    const position = bodyPosition(layout, 1_000);
    expect(paintBand({ layout, position, scrollTop: 1_000, viewportHeight: 200, full: true })).toEqual({
      start: 30,
      end: 81,
    });
    expect(paintBand({ layout, position, scrollTop: 1_000, viewportHeight: 200, full: false })).toEqual({
      start: 40,
      end: 70,
    });
  });

  it.each([
    [9, 0.25],
    [20, 2],
    [14, 5 / 3.5],
  ])('outlines hovered cells at row %d with %d px', (row, width) => {
    expect(hoverOutlineWidth(row)).toBeCloseTo(width, 9);
  });
});
