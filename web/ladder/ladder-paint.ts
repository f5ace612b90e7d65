// The two ladder painters: the body of price rows and the header row. They
// draw with a handful of 2D primitives only, work out geometry and font
// strings once per paint, and paint only the band of rows they are given.

import type { LadderTheme } from './looks';
import type { ColumnFont } from './fonts';
import { SYSTEM_FONT_STACK } from './fonts';
import {
  formatPillSum,
  gridLineWidth,
  ladderFontSize,
  tradeFlashColumn,
  visibleRowRange,
  type LadderColumn,
  type LadderRow,
  type RestingOrderGroup,
  type TradeFlash,
} from './ladder-rows';

/** The drawing primitives the painters use. */
export interface LadderContext {
  font: string;
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  globalAlpha: number;
  lineWidth: number;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  closePath(): void;
  rect(x: number, y: number, w: number, h: number): void;
  fill(): void;
  stroke(): void;
  clip(): void;
  save(): void;
  restore(): void;
  /** Text width in the current font; without it, a repaint redraws whole rows rather than single cells. */
  measureText?(text: string): { width: number };
}

/** A canvas context with the transform the pages set for the device's pixel ratio. */
export type Context2D = LadderContext & {
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
};

/** The canvas's 2D context, none where the page cannot draw (no canvas, or one that refuses). */
export function context2d(canvas: HTMLCanvasElement | null): Context2D | null {
  try {
    return (canvas?.getContext('2d') as unknown as Context2D | null) ?? null;
  } catch {
    return null;
  }
}

export type PillState = RestingOrderGroup['state'];

/** Fill and alpha of a pill by the group's state. */
export const PILL_STATE_FILLS: Readonly<Record<PillState, { colour: string; alpha: number }>> = Object.freeze({
  live: { colour: '#FBBF24', alpha: 1 },
  'pending-place': { colour: '#FCD34D', alpha: 0.75 },
  'pending-match': { colour: '#FBBF24', alpha: 0.75 },
  'pending-cancel': { colour: '#FCD34D', alpha: 0.5 },
  error: { colour: '#F87171', alpha: 1 },
});
export const PILL_TEXT = '#1C1917';
export const HISTORY_MARKS = 50;
const DIMMED = 0.6;

export type PillGroup = Pick<RestingOrderGroup, 'state' | 'sides' | 'sum'>;

export interface PaintRowsOptions {
  rows?: readonly LadderRow[];
  rowAt?: (index: number) => LadderRow | undefined;
  totalRows?: number;
  columns: readonly LadderColumn[];
  rowHeight: number;
  scrollTop: number;
  viewportWidth: number;
  viewportHeight: number;
  theme: LadderTheme;
  formatPrice: (price: number) => string;
  formatDepth: (amount: number) => string;
  formatPnL: (amount: number) => string;
  unmatchedByPrice?: ReadonlyMap<string, PillGroup> | null;
  history?: readonly number[] | null;
  marketStatus?: string | null;
  highlightFirst3?: boolean;
  boldCells?: boolean;
  boldByColumn?: Readonly<Record<string, boolean>> | null;
  pnlPercentMode?: boolean;
  pnlDivisor?: number;
  maxTraded?: number;
  depthMax?: { lay: number; back: number } | null;
  dataCells?: boolean;
  bandStart?: number;
  bandEnd?: number;
  flashAt?: ((price: number) => TradeFlash | undefined) | null;
  bestBack?: number;
  bestLay?: number;
  lastPriceTraded?: number;
  flashAlpha?: number;
  fontFamily?: string;
  fontByColumn?: Readonly<Record<string, ColumnFont>> | null;
  gridWeight?: unknown;
  pillColumn?: string;
  /** What this canvas shows from earlier paints: cells that would be drawn the same are left as they are. */
  memo?: LadderPaintMemo | null;
}

/** What a column needs on every row, worked out once per paint. */
interface ColumnPlan {
  key: string;
  x: number;
  width: number;
  right: number;
  textX: number;
  size: number;
  font: string;
  boldFont: string;
  clip: boolean;
  bold: boolean;
  rightLine: boolean;
  gridded: boolean;
  /** Depth columns left of the price column grow their bars leftwards. */
  barFromRight: boolean;
  /** In a partial repaint: only this column's left line, which a redrawn neighbour may have covered. */
  leftOnly?: boolean;
}

function planColumns(
  columns: readonly LadderColumn[],
  rowHeight: number,
  fontFamily: string | undefined,
  fontByColumn: Readonly<Record<string, ColumnFont>> | null | undefined,
  bold: (key: string) => boolean,
): ColumnPlan[] {
  const defaultSize = ladderFontSize(rowHeight);
  const family = fontFamily || SYSTEM_FONT_STACK;
  const center = columns.find((c) => c.key === 'center');
  return columns.map((column, i) => {
    const own = fontByColumn?.[column.key];
    const size = own?.size ?? defaultSize;
    const face = own?.family ?? family;
    const next = columns[i + 1];
    const right = column.x + column.width;
    return {
      key: column.key,
      x: column.x,
      width: column.width,
      right,
      textX: column.x + column.width / 2,
      size,
      font: `${size}px ${face}`,
      boldFont: `bold ${size}px ${face}`,
      clip: size > defaultSize,
      bold: bold(column.key),
      rightLine: !(next && next.key !== 'history' && Math.abs(next.x - right) <= 0.5),
      gridded: column.key !== 'history',
      barFromRight: center !== undefined && column.x < center.x,
    };
  });
}

/** Texts wider than their cell spill into the next one; a repaint must then redraw the whole row. */
const spill: { check: ((font: string, text: string, width: number) => void) | null } = { check: null };

function drawText(
  ctx: LadderContext,
  plan: ColumnPlan,
  y: number,
  rowHeight: number,
  text: string,
  colour: string,
  bold: boolean,
) {
  const font = bold ? plan.boldFont : plan.font;
  ctx.font = font;
  ctx.fillStyle = colour;
  const baseline = y + rowHeight / 2 + 0.375 * plan.size;
  if (!plan.clip && spill.check) spill.check(font, text, plan.width);
  if (plan.clip) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(plan.x, y, plan.width, rowHeight);
    ctx.clip();
    ctx.fillText(text, plan.textX, baseline);
    ctx.restore();
  } else {
    ctx.fillText(text, plan.textX, baseline);
  }
}

function fillCell(ctx: LadderContext, plan: ColumnPlan, y: number, rowHeight: number, colour: string, alpha = 1) {
  ctx.globalAlpha = alpha;
  ctx.fillStyle = colour;
  ctx.fillRect(plan.x, y, plan.width, rowHeight);
  ctx.globalAlpha = 1;
}

function drawGridLines(
  ctx: LadderContext,
  plans: readonly ColumnPlan[],
  y: number,
  rowHeight: number,
  lineWidth: number,
  last: boolean,
  colour: string,
) {
  ctx.lineWidth = lineWidth;
  ctx.strokeStyle = colour;
  ctx.beginPath();
  addGridLines(ctx, plans, y, rowHeight, lineWidth, last);
  ctx.stroke();
}

/** Adds one row's grid lines to the current path; the caller strokes the whole band once. */
function addGridLines(
  ctx: LadderContext,
  plans: readonly ColumnPlan[],
  y: number,
  rowHeight: number,
  lineWidth: number,
  last: boolean,
) {
  const half = lineWidth / 2;
  for (const plan of plans) {
    if (!plan.gridded) continue;
    if (plan.leftOnly) {
      ctx.moveTo(plan.x + half, y);
      ctx.lineTo(plan.x + half, y + rowHeight);
      continue;
    }
    ctx.moveTo(plan.x, y + half);
    ctx.lineTo(plan.right, y + half);
    ctx.moveTo(plan.x + half, y);
    ctx.lineTo(plan.x + half, y + rowHeight);
    if (plan.rightLine) {
      ctx.moveTo(plan.right - half, y);
      ctx.lineTo(plan.right - half, y + rowHeight);
    }
    if (last) {
      ctx.moveTo(plan.x, y + rowHeight - half);
      ctx.lineTo(plan.right, y + rowHeight - half);
    }
  }
}

/** Side of the corner triangles of a pill. */
export const pillCornerSize = (rowHeight: number): number => Math.max(4, Math.min(9, Math.round(rowHeight * 0.42)));

function drawPill(
  ctx: LadderContext,
  plan: ColumnPlan,
  y: number,
  rowHeight: number,
  group: PillGroup,
  theme: LadderTheme,
) {
  const fill = PILL_STATE_FILLS[group.state] ?? PILL_STATE_FILLS.live;
  fillCell(ctx, plan, y, rowHeight, fill.colour, fill.alpha);
  const s = pillCornerSize(rowHeight);
  const hasBack = group.sides.back > 0;
  if (hasBack) {
    ctx.fillStyle = theme.pillBack;
    ctx.beginPath();
    ctx.moveTo(plan.x, y);
    ctx.lineTo(plan.x + s, y);
    ctx.lineTo(plan.x, y + s);
    ctx.closePath();
    ctx.fill();
  }
  if (group.sides.lay > 0) {
    ctx.fillStyle = theme.pillLay;
    ctx.beginPath();
    if (hasBack) {
      const bottom = y + rowHeight;
      ctx.moveTo(plan.x, bottom);
      ctx.lineTo(plan.x + s, bottom);
      ctx.lineTo(plan.x, bottom - s);
    } else {
      ctx.moveTo(plan.x, y);
      ctx.lineTo(plan.x + s, y);
      ctx.lineTo(plan.x, y + s);
    }
    ctx.closePath();
    ctx.fill();
  }
  drawText(ctx, plan, y, rowHeight, formatPillSum(group.sum), PILL_TEXT, true);
}

const CLOSED_STATES = new Set(['CLOSED', 'SUSPENDED']);

/**
 * The context with its style setters made idempotent: a cell sets its fill,
 * font and alpha every time, and in the web view each setting is a call into
 * the engine that parses its text again. A restore forgets what was set.
 */
export function withStateCache(ctx: LadderContext): LadderContext {
  let font: string | undefined;
  let fill: unknown;
  let stroke: unknown;
  let alpha: number | undefined;
  let line: number | undefined;
  let align: CanvasTextAlign | undefined;
  let baseline: CanvasTextBaseline | undefined;
  return {
    get font() {
      return ctx.font;
    },
    set font(v) {
      if (v !== font) ctx.font = font = v;
    },
    get fillStyle() {
      return ctx.fillStyle;
    },
    set fillStyle(v) {
      if (v !== fill) ctx.fillStyle = fill = v;
    },
    get strokeStyle() {
      return ctx.strokeStyle;
    },
    set strokeStyle(v) {
      if (v !== stroke) ctx.strokeStyle = stroke = v;
    },
    get globalAlpha() {
      return ctx.globalAlpha;
    },
    set globalAlpha(v) {
      if (v !== alpha) ctx.globalAlpha = alpha = v;
    },
    get lineWidth() {
      return ctx.lineWidth;
    },
    set lineWidth(v) {
      if (v !== line) ctx.lineWidth = line = v;
    },
    get textAlign() {
      return ctx.textAlign;
    },
    set textAlign(v) {
      if (v !== align) ctx.textAlign = align = v;
    },
    get textBaseline() {
      return ctx.textBaseline;
    },
    set textBaseline(v) {
      if (v !== baseline) ctx.textBaseline = baseline = v;
    },
    fillRect: (x, y, w, h) => ctx.fillRect(x, y, w, h),
    fillText: (text, x, y) => ctx.fillText(text, x, y),
    beginPath: () => ctx.beginPath(),
    moveTo: (x, y) => ctx.moveTo(x, y),
    lineTo: (x, y) => ctx.lineTo(x, y),
    closePath: () => ctx.closePath(),
    rect: (x, y, w, h) => ctx.rect(x, y, w, h),
    fill: () => ctx.fill(),
    stroke: () => ctx.stroke(),
    clip: () => ctx.clip(),
    save: () => ctx.save(),
    restore: () => {
      ctx.restore();
      font = fill = stroke = alpha = line = align = baseline = undefined;
    },
  };
}

/**
 * What one canvas shows, kept by its ladder between paints: the set-up it was
 * painted with and, per row, what each cell was drawn from. A repaint with the
 * same set-up redraws only the cells whose inputs changed (the whole row when
 * a text in it is wider than its cell); drawing text is the costly part of a
 * paint in the web view, and most cells of a moving book stay as they were.
 */
export interface LadderPaintMemo {
  /** Forget what the canvas shows: the next paint draws every cell of its band. */
  clear(): void;
}

interface MemoState extends LadderPaintMemo {
  setup: readonly unknown[] | null;
  rows: Map<number, { cells: string[]; spills: boolean }>;
  widths: Map<string, number>;
}

const MEASURED_TEXTS = 4_096;

export function createLadderPaintMemo(): LadderPaintMemo {
  const memo: MemoState = {
    setup: null,
    rows: new Map(),
    widths: new Map(),
    clear() {
      memo.setup = null;
      memo.rows.clear();
      // Widths measured before a font finished loading are not the font's.
      memo.widths.clear();
    },
  };
  return memo;
}

const sameSetup = (a: readonly unknown[] | null, b: readonly unknown[]): boolean =>
  a !== null && a.length === b.length && a.every((v, i) => v === b[i]);

/** Paints the body rows of the band (the visible rows with two either side when no band is given). */
export function paintLadderRows(target: LadderContext, options: PaintRowsOptions): void {
  const ctx = withStateCache(target);
  const { theme, rowHeight, scrollTop, viewportWidth, viewportHeight, columns } = options;
  const rows = options.rows;
  const totalRows = rows ? rows.length : (options.totalRows ?? 0);
  const rowAt = rows ? (i: number) => rows[i] : (options.rowAt ?? (() => undefined));
  const memo = (options.memo ?? null) as MemoState | null;
  ctx.globalAlpha = 1;
  if (totalRows <= 0 || !(rowHeight > 0)) {
    memo?.clear();
    ctx.fillStyle = theme.bg;
    ctx.fillRect(0, 0, viewportWidth, viewportHeight);
    return;
  }
  const range =
    options.bandStart !== undefined && options.bandEnd !== undefined
      ? { start: Math.max(0, options.bandStart), end: Math.min(totalRows, options.bandEnd) }
      : visibleRowRange({ scrollTop, viewportHeight, rowHeight, totalRows, overscan: 2 });
  if (range.end <= range.start) return;

  const boldByColumn = options.boldByColumn;
  const boldCells = options.boldCells === true;
  const plans = planColumns(columns, rowHeight, options.fontFamily, options.fontByColumn, (key) =>
    boldByColumn && typeof boldByColumn[key] === 'boolean' ? (boldByColumn[key] as boolean) : boldCells,
  );
  const lineWidth = gridLineWidth(options.gridWeight ?? 1, rowHeight);
  const paint: CellPaint = {
    ctx,
    options,
    rowHeight,
    theme,
    highlight: options.highlightFirst3 === true,
    shaded: theme.depthBars === true || options.dataCells === true,
    pillColumn: options.pillColumn ?? 'center',
    closed: CLOSED_STATES.has(String(options.marketStatus ?? '').toUpperCase()),
    flashAlpha: options.flashAlpha ?? 1,
    percent: options.pnlPercentMode === true && (options.pnlDivisor ?? 0) > 0,
    maxTraded: options.maxTraded ?? 0,
    marks: plans.some((p) => p.key === 'history') ? historyMarks(options.history, theme) : undefined,
  };

  // Everything a cell's drawing depends on beyond its own row's inputs.
  const setup = memo
    ? [
        scrollTop,
        viewportWidth,
        rowHeight,
        theme,
        lineWidth,
        paint.highlight,
        paint.shaded,
        paint.pillColumn,
        paint.closed,
        paint.flashAlpha,
        paint.percent,
        options.pnlDivisor,
        options.formatPrice,
        options.formatDepth,
        options.formatPnL,
        plans.map((p) => `${p.key}:${p.x}:${p.width}:${p.font}:${p.bold}:${p.rightLine}`).join(','),
      ]
    : null;
  const known = memo !== null && setup !== null && sameSetup(memo.setup, setup);
  if (memo && setup && !known) {
    memo.clear();
    memo.setup = setup;
  }

  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  if (!known) {
    const bandTop = Math.round(range.start * rowHeight - scrollTop);
    const bandBottom = Math.round(range.end * rowHeight - scrollTop);
    ctx.fillStyle = theme.bg;
    ctx.fillRect(0, bandTop, viewportWidth, bandBottom - bandTop);
  }

  let spilled = false;
  if (memo)
    spill.check = (font, text, width) => {
      if (spilled) return;
      const key = `${font}\u0000${text}`;
      let measured = memo.widths.get(key);
      if (measured === undefined) {
        if (!target.measureText) {
          spilled = true;
          return;
        }
        measured = target.measureText(text).width;
        if (memo.widths.size >= MEASURED_TEXTS) memo.widths.clear();
        memo.widths.set(key, measured);
      }
      if (measured > width - 1) spilled = true;
    };
  // Cells whose grid lines are stroked at the end: all of a row's, or only the redrawn ones.
  const lined: [number, ColumnPlan[] | null][] = [];
  try {
    for (let index = range.start; index < range.end; index += 1) {
      const row = rowAt(index);
      const y = Math.round(index * rowHeight - scrollTop);
      const before = known ? memo?.rows.get(index) : undefined;
      if (!row) {
        if (before) {
          memo?.rows.delete(index);
          ctx.fillStyle = theme.bg;
          ctx.globalAlpha = 1;
          ctx.fillRect(0, y, viewportWidth, rowHeight);
        }
        continue;
      }
      const cell = rowInputs(paint, row);
      if (!memo) {
        for (const plan of plans) paintCell(paint, plan, y, row, cell);
        lined.push([index, null]);
        continue;
      }
      const cells = plans.map((plan) => cellSignature(paint, plan, row, cell));
      spilled = false;
      if (known && before) {
        const changed = plans.filter((_, i) => cells[i] !== before.cells[i]);
        if (changed.length === 0) continue;
        if (!before.spills && changed.length < plans.length) {
          ctx.globalAlpha = 1;
          for (const plan of changed) {
            ctx.fillStyle = theme.bg;
            ctx.fillRect(plan.x, y, plan.width, rowHeight);
            paintCell(paint, plan, y, row, cell);
          }
          if (!spilled) {
            memo.rows.set(index, { cells, spills: false });
            lined.push([index, changed]);
            continue;
          }
        }
      }
      // The whole row: first paint, a row that spills now or did before, or every cell changed.
      if (known) {
        ctx.globalAlpha = 1;
        ctx.fillStyle = theme.bg;
        ctx.fillRect(0, y, viewportWidth, rowHeight);
      }
      spilled = false;
      for (const plan of plans) paintCell(paint, plan, y, row, cell);
      memo.rows.set(index, { cells, spills: spilled });
      lined.push([index, null]);
    }
  } finally {
    spill.check = null;
  }
  // Every row's lines lie inside its own box, so the band's lines can go in one
  // path after the cells: one stroke per paint instead of one per row.
  if (lineWidth > 0 && lined.length > 0) {
    ctx.lineWidth = lineWidth;
    ctx.strokeStyle = theme.cellBorder;
    ctx.beginPath();
    for (const [index, only] of lined)
      addGridLines(
        ctx,
        only ? withNeighbourLines(plans, only) : plans,
        Math.round(index * rowHeight - scrollTop),
        rowHeight,
        lineWidth,
        index === totalRows - 1,
      );
    ctx.stroke();
  }
}

/** The redrawn cells and, where one has no right line, the next cell's left line its fill may have covered. */
function withNeighbourLines(plans: readonly ColumnPlan[], changed: readonly ColumnPlan[]): ColumnPlan[] {
  const out: ColumnPlan[] = [];
  for (const plan of changed) {
    out.push(plan);
    if (plan.rightLine) continue;
    const next = plans[plans.indexOf(plan) + 1];
    if (next && !changed.includes(next) && next.x < plan.right) out.push({ ...next, leftOnly: true });
  }
  return out;
}

/** What a paint works out once and every cell reads. */
interface CellPaint {
  ctx: LadderContext;
  options: PaintRowsOptions;
  rowHeight: number;
  theme: LadderTheme;
  highlight: boolean;
  shaded: boolean;
  pillColumn: string;
  closed: boolean;
  flashAlpha: number;
  percent: boolean;
  maxTraded: number;
  marks: Map<string, [number, string][]> | undefined;
}

/** A row's inputs beyond the row itself: its resting orders and its trade flash. */
interface RowInputs {
  key: string;
  group: PillGroup | undefined;
  flash: TradeFlash | undefined;
  flashColumn: 'lay' | 'back' | undefined;
}

function rowInputs({ options }: CellPaint, row: LadderRow): RowInputs {
  const key = String(row.price);
  const flash = options.flashAt?.(row.price);
  return {
    key,
    group: options.unmatchedByPrice?.get(key),
    flash,
    flashColumn: flash
      ? (tradeFlashColumn({
          price: row.price,
          row,
          bestBack: options.bestBack,
          bestLay: options.bestLay,
          lastPriceTraded: options.lastPriceTraded,
        }) as 'lay' | 'back' | undefined)
      : undefined,
  };
}

const pillSignature = (group: PillGroup) =>
  `p${group.state}:${group.sides.back > 0 ? 1 : 0}${group.sides.lay > 0 ? 1 : 0}:${group.sum}`;

/** Everything the cell is drawn from, as text: equal texts draw equal cells under one set-up. */
function cellSignature(paint: CellPaint, plan: ColumnPlan, row: LadderRow, cell: RowInputs): string {
  switch (plan.key) {
    case 'lay':
    case 'back': {
      const side = plan.key;
      if (cell.flash && cell.flashColumn === side) return `f${cell.flash.size}`;
      const inside = side === 'lay' ? row.isInsideLay : row.isInsideBack;
      const first3 = side === 'lay' ? row.isFirst3Lay : row.isFirst3Back;
      const depth = row[side];
      const max = paint.shaded && depth > 0 ? (paint.options.depthMax?.[side] ?? 0) : 0;
      return `${depth}:${inside ? 1 : 0}${first3 ? 1 : 0}:${max}`;
    }
    case 'pnl':
      return String(row.pnl);
    case 'history':
      return paint.marks?.get(cell.key)?.join(';') ?? '';
    case 'center':
      if (paint.pillColumn === 'center' && cell.group && cell.group.sum !== 0) return pillSignature(cell.group);
      return `${row.price}:${row.isLastTraded ? 1 : 0}`;
    case 'traded':
      if (paint.pillColumn === 'traded' && cell.group) return pillSignature(cell.group);
      return row.traded > 0 ? `${row.traded}:${paint.maxTraded}` : '';
    default:
      return '';
  }
}

function paintCell(paint: CellPaint, plan: ColumnPlan, y: number, row: LadderRow, cell: RowInputs) {
  const { ctx, options, rowHeight, theme } = paint;
  switch (plan.key) {
    case 'lay':
    case 'back': {
      const side = plan.key;
      if (cell.flash && cell.flashColumn === side) {
        fillCell(ctx, plan, y, rowHeight, theme.tradedFlash, paint.flashAlpha);
        drawText(ctx, plan, y, rowHeight, options.formatDepth(cell.flash.size), theme.tradedFlashText, plan.bold);
        break;
      }
      paintDepthCell(ctx, plan, y, row, side, options, paint.shaded, paint.highlight);
      break;
    }
    case 'pnl': {
      const pnl = row.pnl;
      if (pnl === undefined || !Number.isFinite(pnl) || pnl === 0) break;
      const text = paint.percent
        ? `${Math.round((1000 * pnl) / (options.pnlDivisor as number)) / 10}%`
        : options.formatPnL(pnl);
      drawText(ctx, plan, y, rowHeight, text, pnl > 0 ? theme.pnlPos : theme.pnlNeg, plan.bold);
      break;
    }
    case 'history': {
      const positions = paint.marks?.get(cell.key);
      if (!positions) break;
      for (const [position, colour] of positions) {
        const x = plan.right - (1 + 2 * position) - 2;
        if (x < plan.x) break;
        ctx.fillStyle = colour;
        ctx.fillRect(x, y + 1, 2, rowHeight - 2);
      }
      break;
    }
    case 'center': {
      const group = cell.group;
      if (paint.pillColumn === 'center' && group && group.sum !== 0) {
        drawPill(ctx, plan, y, rowHeight, group, theme);
        break;
      }
      const [fill, ink] = row.isLastTraded
        ? [theme.lastTradedBg, theme.lastTradedText]
        : paint.closed
          ? [theme.closedBg, theme.closedText]
          : [theme.centerBg, theme.centerText];
      fillCell(ctx, plan, y, rowHeight, fill);
      drawText(ctx, plan, y, rowHeight, options.formatPrice(row.price), ink, true);
      break;
    }
    case 'traded': {
      const group = cell.group;
      if (paint.pillColumn === 'traded' && group) {
        drawPill(ctx, plan, y, rowHeight, group, theme);
        break;
      }
      if (!(row.traded > 0)) break;
      if (paint.maxTraded > 0) {
        ctx.fillStyle = theme.tradedBar;
        ctx.fillRect(plan.x, y, plan.width * Math.min(1, row.traded / paint.maxTraded), rowHeight);
      }
      drawText(ctx, plan, y, rowHeight, options.formatDepth(row.traded), theme.text, plan.bold);
      break;
    }
    default:
      break;
  }
}

/** Per price, the positions among the newest entries of the history and the colour of each mark. */
function historyMarks(
  history: readonly number[] | null | undefined,
  theme: LadderTheme,
): Map<string, [number, string][]> {
  const marks = new Map<string, [number, string][]>();
  if (!history) return marks;
  const count = Math.min(HISTORY_MARKS, history.length);
  for (let i = 0; i < count; i += 1) {
    const price = history[i] as number;
    const older = history[i + 1];
    const colour =
      older !== undefined && older > price
        ? theme.pnlNeg
        : older !== undefined && older < price
          ? theme.pnlPos
          : theme.histNeutral;
    const key = String(price);
    let list = marks.get(key);
    if (!list) marks.set(key, (list = []));
    list.push([i, colour]);
  }
  return marks;
}

type SideColour = 'Cell' | 'Empty' | 'Base' | 'Bar' | 'CellText';
const sideColour = (theme: LadderTheme, side: 'lay' | 'back', part: SideColour): string | undefined =>
  (theme as unknown as Record<string, string | undefined>)[`${side}${part}`];

function paintDepthCell(
  ctx: LadderContext,
  plan: ColumnPlan,
  y: number,
  row: LadderRow,
  side: 'lay' | 'back',
  options: PaintRowsOptions,
  shaded: boolean,
  highlight: boolean,
) {
  const { theme, rowHeight } = options;
  const depth = row[side];
  const has = depth > 0;
  const inside = side === 'lay' ? row.isInsideLay : row.isInsideBack;
  const first3 = side === 'lay' ? row.isFirst3Lay : row.isFirst3Back;
  const cell = sideColour(theme, side, 'Cell') as string;
  const empty = sideColour(theme, side, 'Empty') as string;
  const dim = highlight && !first3 ? DIMMED : 1;

  // The plain rule: what a cell is filled with when depth does not shade it.
  const plainFill = (): [string, number] | undefined => {
    if (highlight) return [cell, dim];
    if (!inside) return undefined;
    if (has) return [cell, 1];
    return [empty, theme.emptyIsAlpha ? 0.5 : 1];
  };

  if (shaded) {
    const bold = plan.bold || (highlight && first3);
    const max = options.depthMax?.[side] ?? 0;
    const fraction = has && max > 0 ? Math.min(1, Math.sqrt(depth / max)) : 0;
    const bars = theme.depthBars === true;
    if (!has && !bars) {
      const plain = plainFill();
      if (plain) fillCell(ctx, plan, y, rowHeight, sideColour(theme, side, 'Base') ?? plain[0], dim);
      return;
    }
    const background = bars ? (has ? cell : empty) : (sideColour(theme, side, 'Base') ?? cell);
    ctx.globalAlpha = dim;
    ctx.fillStyle = background;
    ctx.fillRect(plan.x, y, plan.width, rowHeight);
    if (fraction > 0) {
      const width = plan.width * fraction;
      ctx.fillStyle = sideColour(theme, side, 'Bar') ?? cell;
      ctx.fillRect(plan.barFromRight ? plan.right - width : plan.x, y, width, rowHeight);
    }
    if (has)
      drawText(
        ctx,
        plan,
        y,
        rowHeight,
        options.formatDepth(depth),
        sideColour(theme, side, 'CellText') ?? theme.cellText,
        bold,
      );
    ctx.globalAlpha = 1;
    return;
  }

  const plain = plainFill();
  if (plain) fillCell(ctx, plan, y, rowHeight, plain[0], plain[1]);
  if (has) {
    drawText(
      ctx,
      plan,
      y,
      rowHeight,
      options.formatDepth(depth),
      plain ? theme.cellText : theme.text,
      plan.bold || (highlight && first3),
    );
  }
}

// ---- header -----------------------------------------------------------------

export interface PaintHeaderOptions {
  columns: readonly LadderColumn[];
  rowHeight: number;
  viewportWidth: number;
  theme: LadderTheme;
  wom?: { lay?: number; back?: number } | null;
  lastPriceTraded?: number | null;
  formatPrice: (price: number) => string;
  pnlInPercentage?: boolean;
  currencySymbol?: string;
  tradedSum?: number;
  formatDepth?: (amount: number) => string;
  fontFamily?: string;
  fontByColumn?: Readonly<Record<string, ColumnFont>> | null;
  gridWeight?: unknown;
}

const share = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;

export function paintLadderHeader(target: LadderContext, options: PaintHeaderOptions): void {
  const ctx = withStateCache(target);
  const { theme, rowHeight, columns } = options;
  const plans = planColumns(columns, rowHeight, options.fontFamily, options.fontByColumn, () => false);
  ctx.globalAlpha = 1;
  ctx.fillStyle = theme.headerBg;
  ctx.fillRect(0, 0, options.viewportWidth, rowHeight);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  for (const plan of plans) {
    switch (plan.key) {
      case 'history':
        drawSignalIcon(ctx, plan, rowHeight, theme.text);
        break;
      case 'pnl':
        drawText(
          ctx,
          plan,
          0,
          rowHeight,
          options.pnlInPercentage ? '%' : (options.currencySymbol ?? '$'),
          theme.text,
          false,
        );
        break;
      case 'lay':
      case 'back': {
        const part = share(options.wom?.[plan.key]);
        ctx.fillStyle = plan.key === 'lay' ? theme.layWom : theme.backWom;
        ctx.fillRect(plan.x, 0, plan.width * part, rowHeight);
        drawText(ctx, plan, 0, rowHeight, `${Math.round(part * 100)}%`, theme.text, false);
        break;
      }
      case 'center': {
        fillCell(ctx, plan, 0, rowHeight, theme.centerBg);
        const price = options.lastPriceTraded;
        if (typeof price === 'number' && Number.isFinite(price)) {
          drawText(ctx, plan, 0, rowHeight, options.formatPrice(price), theme.centerText, true);
        }
        break;
      }
      case 'traded': {
        const sum = options.tradedSum ?? 0;
        if (sum > 0) {
          const text = options.formatDepth ? options.formatDepth(sum) : String(Math.round(sum));
          drawText(ctx, plan, 0, rowHeight, text, theme.text, true);
        }
        break;
      }
      default:
        break;
    }
  }
  const lineWidth = gridLineWidth(options.gridWeight ?? 1, rowHeight);
  if (lineWidth > 0) drawGridLines(ctx, plans, 0, rowHeight, lineWidth, true, theme.cellBorder);
}

function drawSignalIcon(ctx: LadderContext, plan: ColumnPlan, rowHeight: number, colour: string) {
  const h = Math.max(6, Math.min(12, Math.round(ladderFontSize(rowHeight) * 0.8)));
  const bar = Math.max(1, Math.round(h / 5));
  const gap = Math.max(1, Math.round(bar * 0.75));
  const left = Math.round(plan.x + (plan.width - (3 * bar + 2 * gap)) / 2);
  const base = rowHeight / 2 + h / 2;
  ctx.fillStyle = colour;
  [0.45, 0.72, 1].forEach((part, i) => {
    const height = h * part;
    ctx.fillRect(left + i * (bar + gap), base - height, bar, height);
  });
}
