// Where the ladder's body canvas sits and how big it is. The canvas holds only
// the visible rows and 20 either side, moving within a spacer as tall as all
// rows, so that ladders of several hundred rows stay cheap; its scale is
// lowered so that it never passes the engine's canvas height limit.

export const MIN_CELL_WIDTH = 28;
export const UNMEASURED_WIDTH = 120;
export const CANVAS_EXTRA_ROWS = 20;
export const MAX_CANVAS_DEVICE_PX = 32_000;
export const REPAINT_OVERSCAN = 10;

export function cellWidth({
  override,
  containerWidth,
  columns,
}: {
  override?: number | null;
  containerWidth: number | null | undefined;
  columns: number;
}): number {
  if (typeof override === 'number' && override > 0) return override;
  if (typeof containerWidth !== 'number' || !Number.isFinite(containerWidth)) return UNMEASURED_WIDTH;
  return Math.max(MIN_CELL_WIDTH, Math.floor(containerWidth / Math.max(1, columns)));
}

const positive = (v: number): boolean => Number.isFinite(v) && v > 0;

export interface CanvasLayout {
  /** Rows the canvas holds. */
  rows: number;
  /** Device pixels per CSS pixel. */
  scale: number;
  cssHeight: number;
  pixelHeight: number;
  /** Whether row height × scale is a whole number of device pixels. */
  wholeRows: boolean;
  rowHeight: number;
  totalRows: number;
}

export function canvasLayout({
  viewportHeight,
  rowHeight,
  totalRows,
  devicePixelRatio,
}: {
  viewportHeight: number;
  rowHeight: number;
  totalRows: number;
  devicePixelRatio: number;
}): CanvasLayout {
  const row = positive(rowHeight) ? rowHeight : 20;
  const total = Number.isInteger(totalRows) && totalRows > 0 ? totalRows : 0;
  const viewport = positive(viewportHeight) ? viewportHeight : 0;
  const capacity = Math.ceil(viewport / row) + 1 + 2 * CANVAS_EXTRA_ROWS;
  const rows = Math.min(total, capacity);
  const baseCss = rows * row;
  let scale = positive(devicePixelRatio) ? devicePixelRatio : 1;
  if (baseCss * scale > MAX_CANVAS_DEVICE_PX) scale = MAX_CANVAS_DEVICE_PX / baseCss;
  const wholeRows = Math.abs(row * scale - Math.round(row * scale)) < 0.001;
  let pixelHeight = Math.round(baseCss * scale);
  let cssHeight = baseCss;
  if (rows < total && !wholeRows) {
    pixelHeight = Math.ceil(baseCss * scale + 0.5);
    cssHeight = pixelHeight / scale;
  }
  return { rows, scale, cssHeight, pixelHeight, wholeRows, rowHeight: row, totalRows: total };
}

export interface BodyPosition {
  firstRow: number;
  /** CSS top of the canvas inside the spacer. */
  top: number;
  /** Device-pixel offset the painter shifts up by. */
  offsetPx: number;
}

export function bodyPosition(layout: CanvasLayout, scrollTop: number): BodyPosition {
  const top0 = Number.isFinite(scrollTop) && scrollTop > 0 ? scrollTop : 0;
  const maxFirst = Math.max(0, layout.totalRows - layout.rows);
  const firstRow = Math.min(maxFirst, Math.max(0, Math.floor(top0 / layout.rowHeight) - CANVAS_EXTRA_ROWS));
  if (layout.wholeRows) {
    const top = firstRow * layout.rowHeight;
    return { firstRow, top, offsetPx: Math.round(top * layout.scale) };
  }
  const offsetPx = Math.round(firstRow * layout.rowHeight * layout.scale);
  return { firstRow, top: offsetPx / layout.scale, offsetPx };
}

export interface RowBand {
  start: number;
  end: number;
}

/**
 * Rows to paint: the canvas's whole band on the first paint of a layout or
 * after the canvas moved, else only the visible rows with an overscan of 10.
 */
export function paintBand({
  layout,
  position,
  scrollTop,
  viewportHeight,
  full,
}: {
  layout: CanvasLayout;
  position: BodyPosition;
  scrollTop: number;
  viewportHeight: number;
  full: boolean;
}): RowBand {
  const band = { start: position.firstRow, end: position.firstRow + layout.rows };
  if (full) return band;
  const first = Math.floor(Math.max(0, scrollTop) / layout.rowHeight) - REPAINT_OVERSCAN;
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewportHeight)) / layout.rowHeight) + REPAINT_OVERSCAN;
  return { start: Math.max(band.start, first), end: Math.min(band.end, last) };
}

/** Hovered-cell outline and P&L-button ring width for a row height. */
export const hoverOutlineWidth = (rowHeight: number): number => Math.min(2, Math.max(0.25, (rowHeight - 9) / 3.5));
