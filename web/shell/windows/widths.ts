// Widths of ladder and market windows in logical pixels, and the per-sport
// memory of the dynamic ladder width. Callers pass the results as a window's
// width when they open or resize it.

import { emit as nativeEmit } from '../native';
import { STORAGE_UPDATE_EVENT } from '../useStoredState';

const CELL_WIDTHS = [42, 45, 48, 53, 58, 64, 68, 72, 76, 80] as const;
const DEFAULT_CELL_WIDTH = 48; // row width 3
const DEFAULT_COLUMNS = 5;
const MINIMAP = 8;
const BORDER = 2;
const RUNNER_GAP = 4;
const WINDOW_EXTRA = 12;
export const MIN_WINDOW_WIDTH = 240;
export const DYNAMIC_WIDTH_KEY = 'marketDynamicLadderRunnerWidth';

const COUNTED_COLUMNS = new Set(['history', 'pnl', 'lay', 'center', 'back', 'traded']);
const COLUMN_ALIASES: Record<string, string> = { sell: 'lay', buy: 'back' };

/** The width of one ladder cell for the row-width setting 1 to 10 (48 otherwise). */
export function ladderCellWidth(rowWidth: unknown): number {
  const index = typeof rowWidth === 'number' && Number.isInteger(rowWidth) ? rowWidth - 1 : -1;
  return CELL_WIDTHS[index] ?? DEFAULT_CELL_WIDTH;
}

/** The ladder columns shown, from `ladderColumns.active`; 5 when it names none. */
export function activeLadderColumnCount(settings: { ladderColumns?: { active?: unknown } } | null | undefined): number {
  const active = settings?.ladderColumns?.active;
  if (!Array.isArray(active)) return DEFAULT_COLUMNS;
  const counted = active.filter((c) => typeof c === 'string' && COUNTED_COLUMNS.has(COLUMN_ALIASES[c] ?? c)).length;
  return counted > 0 ? counted : DEFAULT_COLUMNS;
}

function columnsOrDefault(columnCount: unknown): number {
  return typeof columnCount === 'number' && Number.isFinite(columnCount) && columnCount >= 1
    ? columnCount
    : DEFAULT_COLUMNS;
}

function runners(runnerCount: number): number {
  return Number.isFinite(runnerCount) ? Math.max(Math.floor(runnerCount), 1) : 1;
}

/** One ladder: its cells, the minimap and the border. */
export function singleLadderWidth(rowWidth: unknown, columnCount: unknown): number {
  return ladderCellWidth(rowWidth) * columnsOrDefault(columnCount) + MINIMAP + BORDER;
}

/** A single-ladder window. */
export function singleLadderWindowWidth(rowWidth: unknown, columnCount: unknown): number {
  return Math.max(MIN_WINDOW_WIDTH, singleLadderWidth(rowWidth, columnCount) + MINIMAP);
}

/** A market window of `runnerCount` ladders sized from the settings. */
export function ladderWindowWidth(rowWidth: unknown, runnerCount: number, columnCount: unknown): number {
  const n = runners(runnerCount);
  return Math.max(MIN_WINDOW_WIDTH, singleLadderWidth(rowWidth, columnCount) * n + RUNNER_GAP * (n - 1) + WINDOW_EXTRA);
}

/** A market window of `runnerCount` ladders each `ladderPx` wide. */
export function dynamicLadderWindowWidth(ladderPx: number, runnerCount: number): number {
  const n = runners(runnerCount);
  return Math.max(MIN_WINDOW_WIDTH, Math.round(ladderPx * n + RUNNER_GAP * (n - 1) + WINDOW_EXTRA));
}

/** The narrowest dynamic ladder for that many columns. */
export function minDynamicRunnerWidth(columnCount: unknown): number {
  return columnsOrDefault(columnCount) * 28 + MINIMAP + BORDER;
}

/** The width each ladder gets in a market window that wide; 0 when none is left. */
export function runnerWidthForWindow({
  windowWidth,
  runnerCount,
}: {
  windowWidth: number;
  runnerCount: number;
}): number {
  const n = runners(runnerCount);
  const width = (windowWidth - RUNNER_GAP * (n - 1) - WINDOW_EXTRA) / n;
  return width > 0 ? width : 0;
}

export interface StripGeometry {
  runnerWidth: number;
  cellWidth: number;
  contentWidth: number;
  minimapWidth: number;
  totalRunnerGap: number;
}

/** How an available width splits among the ladders of a strip. */
export function ladderStripGeometry({
  availableWidth,
  runnerCount,
  activeColumns = 6,
}: {
  availableWidth: number;
  runnerCount: number;
  activeColumns?: number;
}): StripGeometry {
  const n = runners(runnerCount);
  const columns = Math.max(activeColumns, 1);
  const totalRunnerGap = RUNNER_GAP * (n - 1);
  const runnerWidth = Math.max(availableWidth - totalRunnerGap, 0) / n;
  const minimapWidth = Math.min(MINIMAP, runnerWidth);
  const contentWidth = Math.max(runnerWidth - minimapWidth - BORDER, 0);
  return { runnerWidth, cellWidth: contentWidth / columns, contentWidth, minimapWidth, totalRunnerGap };
}

/** A window widened by `delta`, kept inside the work area when one is given. */
export function fitWidthChange({
  outerWidth,
  x,
  delta,
  chrome = 0,
  minInner = 0,
  workArea = null,
}: {
  outerWidth: number;
  x: number;
  delta: number;
  chrome?: number;
  minInner?: number;
  workArea?: { x: number; width: number } | null;
}): { innerWidth: number; x: number } {
  let width = outerWidth + delta;
  let left = x;
  if (workArea) {
    width = Math.min(width, workArea.width);
    const overflow = left + width - (workArea.x + workArea.width);
    if (overflow > 0) left = Math.max(left - overflow, workArea.x);
  }
  return { innerWidth: Math.round(Math.max(width - chrome, minInner)), x: Math.round(left) };
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

function pageStorage(): StorageLike | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

function widthKey(sportKey?: string | null): string {
  const sport = sportKey?.trim().toLowerCase();
  return sport ? `${DYNAMIC_WIDTH_KEY}:${sport}` : DYNAMIC_WIDTH_KEY;
}

function readPositive(storage: StorageLike | undefined, key: string): number | null {
  try {
    const text = storage?.getItem(key);
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;
  } catch {
    return null;
  }
}

/** The remembered ladder width of a sport, else the one remembered for all. */
export function storedDynamicRunnerWidth(sportKey?: string | null, storage = pageStorage()): number | null {
  if (sportKey?.trim()) {
    const own = readPositive(storage, widthKey(sportKey));
    if (own !== null) return own;
  }
  return readPositive(storage, DYNAMIC_WIDTH_KEY);
}

/** Remembers a ladder width (for one sport, or for all) and tells the other windows. */
export function storeDynamicRunnerWidth(
  px: number,
  sportKey?: string | null,
  { storage = pageStorage(), emit = nativeEmit }: { storage?: StorageLike | undefined; emit?: typeof nativeEmit } = {},
): void {
  if (typeof px !== 'number' || !Number.isFinite(px) || px <= 0) return;
  const key = widthKey(sportKey);
  try {
    storage?.setItem(key, JSON.stringify(px));
    void emit(STORAGE_UPDATE_EVENT, { key, value: px }).catch(() => {});
  } catch {
    /* a full or closed storage keeps the old width */
  }
}
