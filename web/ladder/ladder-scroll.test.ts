import { describe, expect, it } from 'vitest';

import {
  anchoredScrollTop,
  createFirstCentring,
  createTargetPriceStore,
  freshMarks,
  nearestPriceIndex,
  recentre,
  rowChangeAction,
  shouldAutoCentre,
  targetMark,
} from './ladder-scroll';
import { ladderTicks } from './ladder-model';
import { createFakeClock } from './test-support/fake-clock';

describe('centring', () => {
  it('centres on the row and records a row shift when the view moved', () => {
    const scroller = { scrollTop: 0, viewportHeight: 200 };
    const marks = freshMarks();
    expect(recentre({ scroller, rowIndex: 50, rowHeight: 20, totalRows: 99, marks, now: 5 })).toBe(true);
    expect(scroller.scrollTop).toBe(910);
    expect(marks.rowShiftAt).toBe(5);
    expect(recentre({ scroller, rowIndex: 50, rowHeight: 20, totalRows: 99, marks, now: 9 })).toBe(true);
    expect(marks.rowShiftAt).toBe(5);
    marks.pointerInside = true;
    recentre({ scroller, rowIndex: 50, rowHeight: 20, totalRows: 99, marks, now: 11 });
    expect(marks.rowShiftAt).toBe(11);
    expect(recentre({ scroller, rowIndex: -1, rowHeight: 20, totalRows: 99, marks, now: 12 })).toBe(false);
  });

  it('first centres 400 ms after a price arrives, unless the wheel moved meanwhile', () => {
    const clock = createFakeClock(0);
    const marks = freshMarks();
    let centred = 0;
    const first = createFirstCentring({ ...clock, marks, centre: () => (centred += 1) > 0 });
    first.poke(false);
    clock.advance(1_000);
    expect(centred).toBe(0);
    first.poke(true);
    first.poke(true);
    clock.advance(399);
    expect(centred).toBe(0);
    clock.advance(1);
    expect(centred).toBe(1);
    expect(first.done).toBe(true);
    first.poke(true);
    clock.advance(1_000);
    expect(centred).toBe(1);

    first.reset();
    first.poke(true);
    marks.interacted = true;
    clock.advance(400);
    expect(centred).toBe(1);
    expect(first.done).toBe(true);
  });

  it('retries the first centring when there was nothing to centre on', () => {
    const clock = createFakeClock(0);
    const results = [false, true];
    const first = createFirstCentring({ ...clock, marks: freshMarks(), centre: () => results.shift() ?? false });
    first.poke(true);
    clock.advance(400);
    expect(first.done).toBe(false);
    first.poke(true);
    clock.advance(400);
    expect(first.done).toBe(true);
  });

  it.each([
    ['pointer outside, quiet 4 s', { pointerInside: false, lastScrollAt: 1_000 }, 5_000, false, true],
    ['under the pointer', { pointerInside: true, lastScrollAt: -Infinity }, 5_000, false, false],
    ['scrolled 3 s ago', { pointerInside: false, lastScrollAt: 2_000 }, 5_000, false, false],
    ['hidden', { pointerInside: false, lastScrollAt: -Infinity }, 5_000, true, false],
  ])('auto-centres %s: %s', (_what, marks, now, hidden, centre) => {
    expect(shouldAutoCentre({ hidden, marks: { ...freshMarks(), ...marks }, now })).toBe(centre);
  });
});

describe('keeping the place when rows change', () => {
  it('finds prices by millionths, else the nearest, first on ties', () => {
    const prices = [0.3, 0.2, 0.1];
    expect(nearestPriceIndex(prices, 0.2000001)).toBe(1);
    expect(nearestPriceIndex(prices, 0.15)).toBe(1);
    expect(nearestPriceIndex(prices, 0.9)).toBe(0);
    expect(nearestPriceIndex([], 0.5)).toBe(-1);
  });

  it('keeps 0.95 under the pointer from "standard" to "fullRange"', () => {
    const standard = ladderTicks({ runnerTickSize: 0.001, centsFold: false, view: 'standard', inverted: false }).prices;
    const full = ladderTicks({ runnerTickSize: 0.001, centsFold: false, view: 'fullRange', inverted: false }).prices;
    expect(full.length).not.toBe(standard.length);
    const rowHeight = 20;
    const hoveredIndex = standard.findIndex((p) => Math.abs(p - 0.95) < 1e-9);
    const scrollTop = hoveredIndex * rowHeight - 100;
    const anchor = 100 + rowHeight / 2;
    expect(
      rowChangeAction({ previousTick: 0.001, tick: 0.001, gridChanged: true, orderFlipped: false, hovered: true }),
    ).toBe('anchor');
    const next = anchoredScrollTop({ oldPrices: standard, newPrices: full, scrollTop, anchor, rowHeight });
    expect(full[Math.floor((next + anchor) / rowHeight)]).toBeCloseTo(0.95, 9);
  });

  it.each([
    ['the 0.005 fold without hover', { previousTick: 0.005, tick: 0.01, gridChanged: true, hovered: false }, 'centre'],
    [
      'the 0.005 fold under the pointer',
      { previousTick: 0.005, tick: 0.01, gridChanged: true, hovered: true },
      'centre',
    ],
    [
      'cents to milli under the pointer',
      { previousTick: 0.01, tick: 0.001, gridChanged: true, hovered: true },
      'anchor',
    ],
    ['cents to milli without hover', { previousTick: 0.01, tick: 0.001, gridChanged: true, hovered: false }, 'centre'],
    ['new order rows without hover', { previousTick: 0.01, tick: 0.01, gridChanged: false, hovered: false }, 'anchor'],
  ])('%s: %s', (_what, input, action) => {
    expect(rowChangeAction({ orderFlipped: false, ...input })).toBe(action);
  });

  it('anchors on the viewport middle and never scrolls above the top', () => {
    expect(
      anchoredScrollTop({
        oldPrices: [0.5, 0.4, 0.3],
        newPrices: [0.6, 0.55, 0.5, 0.4, 0.3],
        scrollTop: 0,
        anchor: 30,
        rowHeight: 20,
      }),
    ).toBe(40);
    expect(
      anchoredScrollTop({
        oldPrices: [0.6, 0.5, 0.4],
        newPrices: [0.5, 0.4],
        scrollTop: 10,
        anchor: 30,
        rowHeight: 20,
      }),
    ).toBe(0);
  });
});

describe('target prices', () => {
  const prices = Array.from({ length: 99 }, (_, i) => Math.round((0.99 - i * 0.01) * 100) / 100);
  it.each([
    ['above the view', 0.9, 600, { kind: 'arrow', arrow: '▲', height: 14 }],
    ['below the view', 0.05, 600, { kind: 'arrow', arrow: '▼', height: 14 }],
    ['in view', 0.6, 600, { kind: 'band', row: 39, top: 780 }],
  ])('a target %s', (_what, target, scrollTop, mark) => {
    expect(targetMark({ prices, target, scrollTop, viewportHeight: 400, rowHeight: 20 })).toEqual(mark);
  });

  it('keeps one market and clamps its prices', () => {
    const store = createTargetPriceStore();
    let seen = 0;
    store.subscribe(() => (seen += 1));
    store.set('m1', { a: 1.4, b: 0.3, c: 'x' });
    expect(store.priceFor('m1', 'a')).toBe(1);
    expect(store.priceFor('m1', 'c')).toBeUndefined();
    expect(store.priceFor('m2', 'b')).toBeUndefined();
    store.set(undefined, {});
    expect(store.priceFor('m1', 'b')).toBeUndefined();
    expect(seen).toBe(2);
  });
});
