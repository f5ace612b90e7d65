import { describe, expect, it, vi } from 'vitest';
import { ladderTheme } from './looks';
import {
  buildLadderRows,
  layoutLadderColumns,
  type LadderRow,
  type LadderRunner,
  type RestingOrderGroup,
} from './ladder-rows';
import {
  createLadderPaintMemo,
  paintLadderHeader,
  paintLadderRows,
  withStateCache,
  type LadderPaintMemo,
  type LadderContext,
  type PaintRowsOptions,
  type PillGroup,
} from './ladder-paint';
import { makeRecordingContext, type DrawOp } from './test-support/recording-context';

const KEYS = ['history', 'pnl', 'lay', 'center', 'back', 'traded'];
// A history column wide enough for all 50 marks.
const columns = layoutLadderColumns(KEYS, 40, { history: 4 });
const col = (key: string) => columns.find((c) => c.key === key)!;
const RH = 20;

const runner: LadderRunner = {
  backRoute: { tokenId: 'y' },
  layRoute: { tokenId: 'n' },
  lastPriceTraded: 0.52,
  best: { back: 0.5, lay: 0.53 },
  grid: {
    lowest: { lay: [{ price: 0.53 }, { price: 0.54 }, { price: 0.55 }] },
    highest: { back: [{ price: 0.5 }, { price: 0.49 }, { price: 0.48 }] },
  },
  state: {
    '0.56': { lay: 25 },
    '0.53': { lay: 100, traded: 30 },
    '0.52': { traded: 60 },
    '0.5': { back: 64 },
    '0.47': { back: 4 },
  },
};
const ticks = [0.56, 0.55, 0.54, 0.53, 0.52, 0.51, 0.5, 0.49, 0.48, 0.47];
const rowIndex = (price: number) => ticks.indexOf(price);

// One theme per look and one set of formatters for every paint: a memo takes new ones for a new set-up.
const themes = new Map<string, ReturnType<typeof ladderTheme>>();
const themeOf = (look: string) => themes.get(look) ?? themes.set(look, ladderTheme({ look })).get(look)!;
const formats = {
  formatPrice: (p: number) => p.toFixed(2),
  formatDepth: (a: number) => String(Math.round(a)),
  formatPnL: (a: number) => a.toFixed(2),
};

function paint(extra: Partial<PaintRowsOptions> = {}, look = 'dark-v2', on = makeRecordingContext(), book = runner) {
  const ctx = on;
  const rows = buildLadderRows(book, ticks, {
    exitPnLByPrice: { '0.5': 1.234, '0.49': -2, '0.48': Number.NaN, '0.47': 0 },
  });
  paintLadderRows(ctx, {
    rowAt: rows.rowAt,
    totalRows: rows.length,
    columns,
    rowHeight: RH,
    scrollTop: 0,
    viewportWidth: 320,
    viewportHeight: 200,
    theme: themeOf(look),
    ...formats,
    maxTraded: 60,
    depthMax: { lay: 100, back: 64 },
    ...extra,
  });
  return ctx.ops;
}

/** Operations drawn inside one cell (fills starting in it and texts centred in it). */
function inCell(ops: DrawOp[], key: string, price: number): DrawOp[] {
  const c = col(key);
  const top = rowIndex(price) * RH;
  return ops.filter((op) => {
    if (op.op !== 'fillRect' && op.op !== 'fillText') return false;
    const [x, y] = op.args as [number, number];
    const yInRow = op.op === 'fillText' ? y > top && y <= top + RH : y >= top && y < top + RH;
    return x >= c.x && x < c.x + c.width && yInRow && !(op.op === 'fillRect' && op.args[2] === 320);
  });
}
const summary = (ops: DrawOp[]) =>
  ops.map((op) =>
    op.op === 'fillText'
      ? `text ${op.text} ${op.fillStyle} ${op.font} @${op.globalAlpha}`
      : `fill ${op.fillStyle} @${op.globalAlpha}`,
  );

describe('paintLadderRows: depth cells', () => {
  it('fills inside cells by side colour and writes depth on them, swapped sides included', () => {
    const swapped = paint({ theme: ladderTheme({ look: 'dark-v2', invertedColors: true }) });
    expect(summary(inCell(swapped, 'lay', 0.53))).toEqual([
      'fill #133F59 @1',
      'text 100 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
    expect(summary(inCell(swapped, 'back', 0.5))).toEqual([
      'fill #681A1A @1',
      'text 64 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
    // Inside the book without depth takes Empty; outside it nothing.
    expect(summary(inCell(swapped, 'back', 0.49))).toEqual(['fill #3B1616 @1']);
    expect(summary(inCell(swapped, 'lay', 0.49))).toEqual([]);
    const text = inCell(swapped, 'lay', 0.53).find((op) => op.op === 'fillText')!;
    expect(text.args).toEqual([col('lay').x + col('lay').width / 2, rowIndex(0.53) * RH + 10 + 0.375 * 12]);
  });

  it('writes an unfilled cell in the text colour and an empty legacy cell at half alpha', () => {
    const legacy = paint({}, 'bright-legacy');
    expect(summary(inCell(legacy, 'back', 0.49))).toEqual(['fill #93C5FD @0.5']);
    // Depth beyond the book side: no fill, text colour.
    const other: LadderRunner = { ...runner, best: { back: 0.4, lay: 0.6 } };
    const ctx = makeRecordingContext();
    paintLadderRows(ctx, {
      rows: [buildLadderRows(other, [0.5]).rowAt(0)!].map((r) => ({ ...r, back: 3, hasBack: true })),
      columns,
      rowHeight: RH,
      scrollTop: 0,
      viewportWidth: 320,
      viewportHeight: 200,
      theme: ladderTheme({ look: 'bright-legacy' }),
      formatPrice: String,
      formatDepth: String,
      formatPnL: String,
    });
    const back = ctx.ops.filter((op) => op.op === 'fillText' && op.text === '3');
    expect(back.map((op) => op.fillStyle)).toEqual(['#292524']);
  });

  it('shades by depth with bars growing away from the price column', () => {
    const ops = paint({ dataCells: true });
    const lay = inCell(ops, 'lay', 0.56);
    expect(summary(lay)).toEqual([
      'fill #3B1616 @1',
      'fill #943030 @1',
      'text 25 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
    const layBar = lay[1]!.args;
    expect(layBar[2]).toBeCloseTo(col('lay').width * 0.5);
    expect(layBar[0]! + layBar[2]!).toBeCloseTo(col('lay').x + col('lay').width);
    const backBar = inCell(ops, 'back', 0.47)[1]!.args;
    expect([backBar[0], backBar[2]]).toEqual([col('back').x, col('back').width * 0.25]);
    // A shaded cell without depth keeps the Base colour where the plain rule fills it.
    expect(summary(inCell(ops, 'back', 0.49))).toEqual(['fill #0F2836 @1']);
    expect(summary(inCell(ops, 'lay', 0.49))).toEqual([]);
  });

  it('draws a depth maximum of 0 as no bar', () => {
    const ops = paint({ dataCells: true, depthMax: { lay: 0, back: 0 } });
    expect(summary(inCell(ops, 'lay', 0.56))).toEqual([
      'fill #3B1616 @1',
      'text 25 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
  });

  it('paints depth-bar looks with Cell, Empty, Bar and CellText', () => {
    const ops = paint({}, 'web-trading');
    expect(summary(inCell(ops, 'back', 0.5))).toEqual([
      'fill #0B2A1F @1',
      'fill #0D5C3D @1',
      'text 64 #14F195 12px system-ui, sans-serif @1',
    ]);
    expect(summary(inCell(ops, 'back', 0.56))).toEqual(['fill #0A1110 @1']);
  });

  it('dims cells beyond the first three levels and sets the first three bold', () => {
    const plain = paint({ highlightFirst3: true });
    expect(summary(inCell(plain, 'lay', 0.53))).toEqual([
      'fill #681A1A @1',
      'text 100 #FFFFFF bold 12px system-ui, sans-serif @1',
    ]);
    expect(summary(inCell(plain, 'lay', 0.56))).toEqual([
      'fill #681A1A @0.6',
      'text 25 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
    const shaded = paint({ highlightFirst3: true, dataCells: true });
    expect(summary(inCell(shaded, 'lay', 0.56)).map((s) => s.slice(-4))).toEqual(['@0.6', '@0.6', '@0.6']);
  });

  it('flashes a traded cell with its size at the flash alpha', () => {
    const flashAt = (price: number) => (price === 0.5 ? { alpha: 1, size: 7 } : undefined);
    const ops = paint({ flashAt, flashAlpha: 0.4, bestBack: 0.5, bestLay: 0.53 });
    expect(summary(inCell(ops, 'lay', 0.5))).toEqual([
      'fill #facc15 @0.4',
      'text 7 #292524 12px system-ui, sans-serif @1',
    ]);
    expect(summary(inCell(ops, 'back', 0.5))).toEqual([
      'fill #133F59 @1',
      'text 64 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
  });
});

describe('paintLadderRows: other columns', () => {
  it('writes P&L by sign, as percent with a divisor, and never NaN or zero', () => {
    expect(summary(inCell(paint(), 'pnl', 0.5))).toEqual(['text 1.23 #22C55E 12px system-ui, sans-serif @1']);
    expect(summary(inCell(paint(), 'pnl', 0.49))).toEqual(['text -2.00 #F87171 12px system-ui, sans-serif @1']);
    expect(summary(inCell(paint({ pnlPercentMode: true, pnlDivisor: 10 }), 'pnl', 0.5))).toEqual([
      'text 12.3% #22C55E 12px system-ui, sans-serif @1',
    ]);
    expect(inCell(paint(), 'pnl', 0.48)).toEqual([]);
    expect(inCell(paint(), 'pnl', 0.47)).toEqual([]);
  });

  it('fills the price column by last traded, closed market and plain rows', () => {
    expect(summary(inCell(paint(), 'center', 0.52))).toEqual([
      'fill #FFFFFF @1',
      'text 0.52 #000000 bold 12px system-ui, sans-serif @1',
    ]);
    expect(summary(inCell(paint(), 'center', 0.51))).toEqual([
      'fill #141414 @1',
      'text 0.51 #FFFFFF bold 12px system-ui, sans-serif @1',
    ]);
    expect(summary(inCell(paint({ marketStatus: 'SUSPENDED' }), 'center', 0.51))).toEqual([
      'fill #F87171 @1',
      'text 0.51 #FFFFFF bold 12px system-ui, sans-serif @1',
    ]);
  });

  it('draws the traded bar against the maximum and writes the amount', () => {
    const ops = inCell(paint(), 'traded', 0.53);
    expect(summary(ops)).toEqual(['fill #3F3F46 @1', 'text 30 #FFFFFF 12px system-ui, sans-serif @1']);
    expect(ops[0]!.args[2]).toBe(col('traded').width / 2);
    expect(summary(inCell(paint({ maxTraded: 0 }), 'traded', 0.53))).toEqual([
      'text 30 #FFFFFF 12px system-ui, sans-serif @1',
    ]);
  });

  it('marks at most 50 history entries, coloured by the next older one', () => {
    const history = [0.5, 0.51, 0.5, 0.49, 0.5, 0.5, ...Array.from({ length: 54 }, () => 0.5)];
    const marks = inCell(paint({ history }), 'history', 0.5);
    expect(marks).toHaveLength(48);
    const right = col('history').x + col('history').width;
    expect(marks.slice(0, 3).map((op) => [op.args[0], op.fillStyle])).toEqual([
      [right - 3, '#F87171'],
      [right - 7, '#22C55E'],
      [right - 11, '#A8A29E'],
    ]);
    expect(marks[0]!.args.slice(1)).toEqual([rowIndex(0.5) * RH + 1, 2, RH - 2]);
    expect(inCell(paint({ history: Array.from({ length: 60 }, () => 0.5) }), 'history', 0.5)).toHaveLength(50);
  });

  it('stops the marks at the left of a narrow history column', () => {
    const narrow = layoutLadderColumns(KEYS, 40);
    const ctx = makeRecordingContext();
    paintLadderRows(ctx, {
      rows: [buildLadderRows(runner, [0.5]).rowAt(0)!],
      columns: narrow,
      rowHeight: RH,
      scrollTop: 0,
      viewportWidth: 240,
      viewportHeight: 20,
      theme: ladderTheme({}),
      formatPrice: String,
      formatDepth: String,
      formatPnL: String,
      history: Array.from({ length: 60 }, () => 0.5),
      gridWeight: 0,
    });
    const marks = ctx.ops.filter((op) => op.op === 'fillRect' && op.args[2] === 2);
    expect(marks).toHaveLength(19);
    expect(Math.min(...marks.map((op) => op.args[0]!))).toBeGreaterThanOrEqual(0);
  });
});

describe('paintLadderRows: pills', () => {
  const group = (state: RestingOrderGroup['state'], back: number, lay: number): PillGroup => ({
    state,
    sides: { back, lay, close: 0 },
    sum: back + lay,
  });

  it.each([
    ['live', '#FBBF24', 1],
    ['pending-place', '#FCD34D', 0.75],
    ['pending-match', '#FBBF24', 0.75],
    ['pending-cancel', '#FCD34D', 0.5],
    ['error', '#F87171', 1],
  ] as const)('a %s pill fills %s at %s', (state, colour, alpha) => {
    const ops = inCell(paint({ unmatchedByPrice: new Map([['0.51', group(state, 2, 0)]]) }), 'center', 0.51);
    expect(summary(ops)).toEqual([`fill ${colour} @${alpha}`, 'text 2 #1C1917 bold 12px system-ui, sans-serif @1']);
  });

  it('marks back at the top-left and lay at the bottom-left when both are there', () => {
    const ctx = makeRecordingContext();
    const rows = buildLadderRows(runner, ticks);
    paintLadderRows(ctx, {
      rowAt: rows.rowAt,
      totalRows: rows.length,
      bandStart: 5,
      bandEnd: 6,
      columns,
      rowHeight: RH,
      scrollTop: 0,
      viewportWidth: 320,
      viewportHeight: 200,
      theme: ladderTheme({ look: 'dark-v2' }),
      formatPrice: String,
      formatDepth: String,
      formatPnL: String,
      unmatchedByPrice: new Map([['0.51', group('live', 1.5, 2.25)]]),
      gridWeight: 0,
    });
    const x = col('center').x;
    const y = 5 * RH;
    const paths = ctx.ops
      .filter((op) => op.op === 'moveTo' || op.op === 'lineTo' || op.op === 'fill')
      .map((op) => [op.op, ...op.args, op.fillStyle]);
    // max(4, min(9, round(20 * 0.42))) = 8
    expect(paths).toEqual([
      ['moveTo', x, y, '#2E6FBF'],
      ['lineTo', x + 8, y, '#2E6FBF'],
      ['lineTo', x, y + 8, '#2E6FBF'],
      ['fill', '#2E6FBF'],
      ['moveTo', x, y + 20, '#BF2E2E'],
      ['lineTo', x + 8, y + 20, '#BF2E2E'],
      ['lineTo', x, y + 12, '#BF2E2E'],
      ['fill', '#BF2E2E'],
    ]);
    expect(ctx.ops.find((op) => op.op === 'fillText' && op.text === '3.75')?.fillStyle).toBe('#1C1917');
  });

  it('puts pills in the traded column only when that is the pill column', () => {
    const unmatchedByPrice = new Map([['0.53', group('live', 0, 4)]]);
    expect(summary(inCell(paint({ unmatchedByPrice, pillColumn: 'traded' }), 'traded', 0.53))[0]).toBe(
      'fill #FBBF24 @1',
    );
    expect(summary(inCell(paint({ unmatchedByPrice, pillColumn: 'traded' }), 'center', 0.53))[0]).toBe(
      'fill #141414 @1',
    );
  });
});

describe('paintLadderRows: band, fonts and lines', () => {
  it('clears an empty ladder to the background and draws nothing else', () => {
    const ctx = makeRecordingContext();
    paintLadderRows(ctx, {
      rows: [],
      columns,
      rowHeight: RH,
      scrollTop: 0,
      viewportWidth: 320,
      viewportHeight: 200,
      theme: ladderTheme({ look: 'dark-beach' }),
      formatPrice: String,
      formatDepth: String,
      formatPnL: String,
    });
    expect(ctx.ops.map((op) => [op.op, ...op.args, op.fillStyle])).toEqual([['fillRect', 0, 0, 320, 200, '#0B0D11']]);
  });

  it('builds and paints only the rows of the band', () => {
    const rowAt = vi.fn((i: number): LadderRow | undefined => buildLadderRows(runner, ticks).rowAt(i));
    const ctx = makeRecordingContext();
    paintLadderRows(ctx, {
      rowAt,
      totalRows: 1000,
      columns,
      rowHeight: RH,
      scrollTop: 4000,
      viewportWidth: 320,
      viewportHeight: 100,
      theme: ladderTheme({}),
      formatPrice: String,
      formatDepth: String,
      formatPnL: String,
    });
    expect(rowAt.mock.calls.map(([i]) => i)).toEqual([198, 199, 200, 201, 202, 203, 204, 205, 206]);
    expect(ctx.ops[0]!.args).toEqual([0, -40, 320, 180]);
  });

  it('clips a column with a larger font of its own, and only that one', () => {
    const ops = paint({
      fontByColumn: { back: { size: 16, family: 'Inter, system-ui, sans-serif' }, lay: { size: 10 } },
    });
    const back = ops.findIndex((op) => op.op === 'fillText' && op.text === '64');
    expect(ops[back]!.font).toBe('16px Inter, system-ui, sans-serif');
    expect(ops.slice(back - 4, back).map((op) => op.op)).toEqual(['save', 'beginPath', 'rect', 'clip']);
    const lay = ops.findIndex((op) => op.op === 'fillText' && op.text === '100');
    expect(ops[lay]!.font).toBe('10px system-ui, sans-serif');
    expect(ops[lay - 1]!.op).not.toBe('clip');
  });

  it('takes bold per column before the ladder-wide flag', () => {
    const ops = paint({ boldCells: true, boldByColumn: { lay: false } });
    expect(ops.find((op) => op.text === '100')!.font).toBe('12px system-ui, sans-serif');
    expect(ops.find((op) => op.text === '64')!.font).toBe('bold 12px system-ui, sans-serif');
  });

  it('draws grid lines with a right line only where no column follows, and a bottom line on the last row', () => {
    const ctx = makeRecordingContext();
    const rows = buildLadderRows(runner, ticks);
    const gapped = [
      { key: 'history', x: 0, width: 30 },
      { key: 'lay', x: 30, width: 40 },
      { key: 'center', x: 70.4, width: 40 },
      { key: 'back', x: 112, width: 40 },
    ];
    paintLadderRows(ctx, {
      rowAt: rows.rowAt,
      totalRows: rows.length,
      bandStart: 9,
      bandEnd: 10,
      columns: gapped,
      rowHeight: RH,
      scrollTop: 180,
      viewportWidth: 200,
      viewportHeight: 20,
      theme: ladderTheme({ look: 'dark-v2' }),
      formatPrice: String,
      formatDepth: String,
      formatPnL: String,
      gridWeight: 2,
    });
    const start = ctx.ops.findIndex(
      (op) => op.op === 'beginPath' && op.strokeStyle === '#383838' && op.lineWidth === 2,
    );
    const moves = ctx.ops
      .slice(start)
      .filter((op) => op.op === 'moveTo')
      .map((op) => op.args);
    const h = 1;
    expect(moves).toEqual([
      [30, h],
      [30 + h, 0],
      [30, 20 - h],
      [70.4, h],
      [70.4 + h, 0],
      [110.4 - h, 0],
      [70.4, 20 - h],
      [112, h],
      [112 + h, 0],
      [152 - h, 0],
      [112, 20 - h],
    ]);
    expect(ctx.ops.at(-1)!.op).toBe('stroke');
  });

  it('draws no lines at grid weight 0 and 3 px lines at weight 5', () => {
    expect(paint({ gridWeight: 0 }).some((op) => op.op === 'stroke')).toBe(false);
    const strokes = paint({ gridWeight: 5 }).filter((op) => op.op === 'stroke');
    expect(strokes.length).toBeGreaterThan(0);
    expect(new Set(strokes.map((op) => op.lineWidth))).toEqual(new Set([3]));
  });
});

describe('paintLadderRows: repaints through the memo', () => {
  const moved = (cells: Record<string, Record<string, number>>): LadderRunner => ({
    ...runner,
    state: { ...runner.state, ...cells },
  });
  /** Paints on `ctx` through `memo` and returns what this paint drew. */
  const through = (
    ctx: ReturnType<typeof makeRecordingContext>,
    memo: LadderPaintMemo,
    book = runner,
    extra: Partial<PaintRowsOptions> = {},
  ) => {
    ctx.reset();
    return [...paint({ memo, ...extra }, 'dark-v2', ctx, book)];
  };
  // What each operation draws, without the state it merely carries over from an earlier paint.
  const seen = (ops: DrawOp[]) =>
    ops.map(({ op, args, text, fillStyle, strokeStyle, font, globalAlpha, lineWidth }) =>
      op === 'stroke'
        ? { op, strokeStyle, lineWidth }
        : op === 'fillRect' || op === 'fill'
          ? { op, args, fillStyle, globalAlpha }
          : op === 'fillText'
            ? { op, args, text, fillStyle, font, globalAlpha }
            : { op, args },
    );
  const drawn = (ops: DrawOp[]) => ops.filter((op) => ['fillRect', 'fillText', 'stroke', 'fill'].includes(op.op));
  const strokedXs = (ops: DrawOp[]) =>
    ops.filter((op) => op.op === 'moveTo' || op.op === 'lineTo').map((op) => op.args[0] as number);

  it('draws all on the first paint, nothing for the same inputs, and only a changed cell with its lines', () => {
    const ctx = makeRecordingContext({ charWidth: 6 });
    const memo = createLadderPaintMemo();
    expect(seen(through(ctx, memo))).toEqual(seen(paint()));
    expect(drawn(through(ctx, memo))).toEqual([]);

    const ops = through(ctx, memo, moved({ '0.5': { back: 50 } }));
    const back = col('back');
    const y = rowIndex(0.5) * RH;
    expect(drawn(ops).filter((op) => op.op !== 'stroke')).toEqual(inCell(ops, 'back', 0.5));
    expect(ops.find((op) => op.op === 'fillRect')).toMatchObject({
      args: [back.x, y, back.width, RH],
      fillStyle: themeOf('dark-v2').bg,
    });
    expect(ops.find((op) => op.op === 'fillText')?.text).toBe('50');
    const xs = strokedXs(ops);
    expect(xs.length).toBeGreaterThan(0);
    expect(xs.every((x) => x >= back.x && x <= back.x + back.width)).toBe(true);
  });

  it('redraws the whole row where a text is wider than its cell, now or on the paint before', () => {
    const ctx = makeRecordingContext({ charWidth: 6 });
    const memo = createLadderPaintMemo();
    const wide = (a: number) => (a >= 100 ? '1234567890' : String(Math.round(a)));
    const rowFill = (ops: DrawOp[], price: number) =>
      ops.some(
        (op) => op.op === 'fillRect' && op.args[0] === 0 && op.args[1] === rowIndex(price) * RH && op.args[2] === 320,
      );
    through(ctx, memo, runner, { formatDepth: wide });
    // 0.53 shows a wide lay text: a change of its traded amount alone redraws the row.
    const spilledBefore = through(ctx, memo, moved({ '0.53': { lay: 100, traded: 31 } }), { formatDepth: wide });
    expect(rowFill(spilledBefore, 0.53)).toBe(true);
    expect(spilledBefore.some((op) => op.text === '1234567890')).toBe(true);
    // 0.56 turns wide on this paint.
    const spillsNow = through(ctx, memo, moved({ '0.53': { lay: 100, traded: 31 }, '0.56': { lay: 500 } }), {
      formatDepth: wide,
    });
    expect(rowFill(spillsNow, 0.56)).toBe(true);
    expect(rowFill(spillsNow, 0.53)).toBe(false);
  });

  it('paints the whole band again after a new set-up or a clear, and whole rows where text cannot be measured', () => {
    const ctx = makeRecordingContext({ charWidth: 6 });
    const memo = createLadderPaintMemo();
    through(ctx, memo);
    const light = { theme: ladderTheme({ look: 'light' }) };
    expect(seen(through(ctx, memo, runner, light))).toEqual(seen(paint(light)));
    memo.clear();
    expect(seen(through(ctx, memo, runner, light))).toEqual(seen(paint(light)));

    const blind = makeRecordingContext();
    const blindMemo = createLadderPaintMemo();
    through(blind, blindMemo);
    const ops = through(blind, blindMemo, moved({ '0.5': { back: 50 } }));
    expect(ops.find((op) => op.op === 'fillRect')?.args).toEqual([0, rowIndex(0.5) * RH, 320, RH]);
  });
});

describe('paintLadderHeader', () => {
  function header(extra: Record<string, unknown> = {}) {
    const ctx = makeRecordingContext();
    paintLadderHeader(ctx, {
      columns,
      rowHeight: RH,
      viewportWidth: 320,
      theme: ladderTheme({ look: 'dark-v2' }),
      wom: { lay: 0.25, back: 1.4 },
      lastPriceTraded: 0.52,
      formatPrice: (p) => p.toFixed(2),
      tradedSum: 1234.4,
      ...extra,
    });
    return ctx.ops;
  }

  it('draws the signal icon, the weight-of-money bars and the texts', () => {
    const ops = header();
    expect(ops[0]!.args).toEqual([0, 0, 320, RH]);
    expect(ops[0]!.fillStyle).toBe('#0E0E0E');
    const h = 10; // round(12 * 0.8)
    const icon = ops.filter((op) => op.op === 'fillRect' && op.args[2] !== 320 && op.args[0]! < col('history').width);
    expect(icon.map((op) => [op.args[2], op.args[3], op.args[1]! + op.args[3]!])).toEqual([
      [2, 0.45 * h, 15],
      [2, 0.72 * h, 15],
      [2, h, 15],
    ]);
    expect(icon[1]!.args[0]! - icon[0]!.args[0]!).toBe(4);
    const texts = ops.filter((op) => op.op === 'fillText').map((op) => [op.text, op.fillStyle, op.font]);
    expect(texts).toEqual([
      ['$', '#FFFFFF', '12px system-ui, sans-serif'],
      ['25%', '#FFFFFF', '12px system-ui, sans-serif'],
      ['0.52', '#FFFFFF', 'bold 12px system-ui, sans-serif'],
      ['100%', '#FFFFFF', '12px system-ui, sans-serif'],
      ['1234', '#FFFFFF', 'bold 12px system-ui, sans-serif'],
    ]);
    const wom = ops.filter((op) => op.fillStyle === '#681A1A' || op.fillStyle === '#133F59');
    expect(wom.map((op) => [op.args[0], op.args[2]])).toEqual([
      [col('lay').x, col('lay').width * 0.25],
      [col('back').x, col('back').width],
    ]);
  });

  it('writes "%" in percent mode and leaves out what is missing', () => {
    const ops = header({
      pnlInPercentage: true,
      lastPriceTraded: undefined,
      tradedSum: 0,
      wom: null,
      currencySymbol: '€',
    });
    expect(ops.filter((op) => op.op === 'fillText').map((op) => op.text)).toEqual(['%', '0%', '0%']);
    expect(ops.some((op) => op.op === 'moveTo' && op.args[1] === RH - 0.5)).toBe(true);
  });
});

describe('the state cache', () => {
  it('passes a style on only when it changes, and forgets after a restore', () => {
    const sets: string[] = [];
    const target = makeRecordingContext();
    const spied = new Proxy(target, {
      set(obj, key, value) {
        sets.push(`${String(key)}=${String(value)}`);
        return Reflect.set(obj, key, value);
      },
    }) as LadderContext;
    const ctx = withStateCache(spied);
    ctx.fillStyle = '#111111';
    ctx.fillStyle = '#111111';
    ctx.globalAlpha = 0.5;
    ctx.globalAlpha = 0.5;
    ctx.save();
    ctx.fillStyle = '#222222';
    ctx.restore();
    ctx.fillStyle = '#111111';
    ctx.fillRect(0, 0, 1, 1);
    expect(sets).toEqual(['fillStyle=#111111', 'globalAlpha=0.5', 'fillStyle=#222222', 'fillStyle=#111111']);
    expect(target.ops.at(-1)).toMatchObject({ op: 'fillRect', fillStyle: '#111111', globalAlpha: 0.5 });
  });
});
