import { describe, expect, it } from 'vitest';

import { createDisplayProbabilityTicks } from '../ticks';
import {
  lookCardLadder,
  previewColumnLayout,
  previewColumns,
  previewRowCount,
  previewSample,
  previewWidth,
  previewWindow,
  storeColumns,
} from './preview-model';

const ascending = (createDisplayProbabilityTicks({ tickSize: 0.01 }) as readonly (number | string)[]).map(Number);

describe('preview rows', () => {
  it.each([
    { board: 400, strip: true, rows: 17 },
    { board: 420, strip: true, rows: 17 },
    { board: 440, strip: true, rows: 19 },
    { board: 440, strip: false, rows: 21 },
    { board: 42, strip: true, rows: 21 },
    { board: 30, strip: true, rows: 7 },
    { board: 5000, strip: true, rows: ascending.length % 2 ? ascending.length : ascending.length - 1 },
  ])('a board $board px tall (strip $strip) shows $rows rows of 20 px', ({ board, strip, rows }) => {
    expect(previewRowCount(board, 20, strip, ascending.length)).toBe(rows);
  });

  it('centres the window on 0.52 and moves it inwards at the ends', () => {
    const rows = previewWindow(ascending, 7);
    expect(rows).toHaveLength(7);
    expect(rows[3]).toBeCloseTo(0.52);
    const high = previewWindow([0.5, 0.51, 0.52, 0.53], 3);
    expect(high).toEqual([0.51, 0.52, 0.53]);
    const descending = [...ascending].reverse();
    expect(previewWindow(descending, 5)[2]).toBeCloseTo(0.52);
    expect(previewWindow(descending, 5)[0]).toBeGreaterThan(0.52);
  });
});

describe('preview width and columns', () => {
  it.each([
    { name: 'the cell step times columns when it does not fill', rowWidth: 3, dynamic: false, board: 900, width: 240 },
    { name: 'an unknown step is 48 a cell', rowWidth: 42, dynamic: false, board: 900, width: 240 },
    { name: 'the board width when it fills', rowWidth: 3, dynamic: undefined, board: 300, width: 300 },
    { name: 'never narrower than the fixed width', rowWidth: 10, dynamic: true, board: 100, width: 400 },
    { name: 'never wider than 96 a column', rowWidth: 3, dynamic: true, board: 2000, width: 480 },
    { name: 'an unmeasured board keeps the fixed width', rowWidth: 1, dynamic: true, board: 0, width: 210 },
  ])('$name', ({ rowWidth, dynamic, board, width }) => {
    expect(previewWidth({ rowWidth, dynamicLadderWidth: dynamic, boardWidth: board, columns: 5 })).toBe(width);
  });

  it('reads store names, drops unknown and repeated columns, and falls back to the shipped five', () => {
    expect(previewColumns(['sell', 'buy', 'center', 'sell', 'odds', 7])).toEqual(['lay', 'back', 'center']);
    expect(previewColumns(['nope'])).toEqual(['history', 'pnl', 'lay', 'center', 'back']);
    expect(storeColumns(['history', 'pnl', 'center', 'back', 'lay'])).toEqual([
      'history',
      'pnl',
      'center',
      'buy',
      'sell',
    ]);
  });

  it('shares the width by the per-column factors, keyed by store names', () => {
    const equal = previewColumnLayout(['lay', 'center', 'back'], 150, undefined);
    expect(equal.map((c) => c.width)).toEqual([50, 50, 50]);
    const wide = previewColumnLayout(['lay', 'center', 'back'], 150, { sell: 2 });
    expect(wide.map((c) => c.width)).toEqual([74, 38, 38]);
    expect(previewColumnLayout(['lay'], 10, undefined)[0]?.width).toBe(24);
  });
});

describe('the sample book', () => {
  const shown = previewWindow(ascending, 21);
  const sample = previewSample(ascending, shown);
  const row = (price: number) => sample.rows.find((r) => Math.abs(r.price - price) < 1e-9);

  it('puts depth on both sides with the two gaps, and the best prices next to 0.52', () => {
    expect(sample.bestLay).toBeCloseTo(0.53);
    expect(sample.bestBack).toBeCloseTo(0.51);
    expect(row(0.53)?.lay).toBe(40 + ((137 + 613) % 900));
    expect(row(0.51)?.back).toBe(40 + ((137 + 1226) % 900));
    expect(row(0.56)?.hasLay).toBe(false);
    expect(row(0.47)?.hasBack).toBe(false);
    expect(row(0.52)).toMatchObject({ hasLay: false, hasBack: false, isLastTraded: true });
    expect(row(0.52)?.pnl).toBeUndefined();
    expect(row(0.6)?.pnl).toBe(16);
  });

  it('has the resting orders, the trade flash and a history that stays near 0.52', () => {
    expect(sample.orders.get(String(ascending[ascending.indexOf(0.49)]))).toMatchObject({ state: 'live', sum: 25 });
    expect(sample.orders.get('0.54')).toMatchObject({ state: 'pending-match', sum: 10 });
    expect(sample.flash).toEqual({ price: sample.bestBack, size: 1240 });
    expect(sample.history).toHaveLength(50);
    for (const price of sample.history) expect(Math.abs(price - 0.52)).toBeLessThanOrEqual(0.06 + 1e-9);
    expect(row(0.52)?.traded).toBe(1600);
  });
});

describe('a look card ladder', () => {
  it.each([
    [124, 124, 13],
    [200, 200, 21],
    [80, 80, 9],
    [50, 80, 9],
  ])('a %i px card draws %i px wide with %i px rows', (card, width, rowHeight) => {
    const ladder = lookCardLadder(card);
    expect([ladder.width, ladder.rowHeight]).toEqual([width, rowHeight]);
    expect(ladder.columns.map((c) => c.key)).toEqual(['pnl', 'lay', 'center', 'back']);
    expect(new Set(ladder.columns.map((c) => c.width)).size).toBe(1);
  });

  it('shows six cent rows around 0.52, high prices on top', () => {
    expect(lookCardLadder(124).sample.rows.map((r) => r.price)).toEqual([0.55, 0.54, 0.53, 0.52, 0.51, 0.5]);
  });
});
