// The two built-in tournament tables (main tour and lower circuit) and their
// lookup by normalised tournament key. Rows are kept as ordered [key, value]
// pairs: table order settles ties, and an object would move digit-only keys
// to the front.

import mainRows from './data/main-tour-surfaces.json';
import lowerRows from './data/lower-circuit-surfaces.json';

export type Surface = 'hard' | 'clay' | 'grass' | 'carpet';
/** A place that holds events on different surfaces: (surface, first day, last day) of a non-leap year. */
export type DatedSurface = [Surface, number, number];
export type ByTourSurface = { men: Surface; women: Surface };
export type SurfaceValue = Surface | DatedSurface[] | ByTourSurface;

export interface SurfaceTable {
  rows: ReadonlyArray<readonly [string, SurfaceValue]>;
  exact: ReadonlyMap<string, SurfaceValue>;
}

export const SURFACES: readonly Surface[] = ['hard', 'clay', 'grass', 'carpet'];

export function isSurface(value: unknown): value is Surface {
  return typeof value === 'string' && (SURFACES as readonly string[]).includes(value);
}

function isDay(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 365;
}

/** Checks one table value; `byTour` allows the men/women form. */
export function isSurfaceValue(value: unknown, byTour: boolean): value is SurfaceValue {
  if (isSurface(value)) return true;
  if (Array.isArray(value)) {
    return (
      value.length > 0 &&
      value.every(
        (e) => Array.isArray(e) && e.length === 3 && isSurface(e[0]) && isDay(e[1]) && isDay(e[2]) && e[1] <= e[2],
      )
    );
  }
  if (byTour && typeof value === 'object' && value !== null) {
    const v = value as Record<string, unknown>;
    return Object.keys(v).length === 2 && isSurface(v.men) && isSurface(v.women);
  }
  return false;
}

/** A table from ordered [key, value] rows; invalid and repeated rows are skipped. */
export function surfaceTable(raw: unknown, byTour = true): SurfaceTable {
  const rows: Array<readonly [string, SurfaceValue]> = [];
  const exact = new Map<string, SurfaceValue>();
  for (const row of Array.isArray(raw) ? (raw as unknown[]) : []) {
    if (!Array.isArray(row) || row.length !== 2 || typeof row[0] !== 'string') continue;
    const [key, value] = row as [string, unknown];
    if (exact.has(key) || !isSurfaceValue(value, byTour)) continue;
    rows.push([key, value]);
    exact.set(key, value);
  }
  return { rows, exact };
}

export const MAIN_TOUR_TABLE: SurfaceTable = surfaceTable(mainRows, false);
export const LOWER_CIRCUIT_TABLE: SurfaceTable = surfaceTable(lowerRows, true);

/**
 * Finds the entry for a lookup key: the exact key; else the longest table key
 * (5+ characters) that begins or ends it, or (6+) that occurs anywhere in it;
 * else, for lookup keys of 6+ characters, the shortest table key that begins or
 * ends with it. Equal lengths go to the first in table order.
 */
export function findSurfaceEntry(table: SurfaceTable, key: string): SurfaceValue | undefined {
  if (key === '') return undefined;
  const exact = table.exact.get(key);
  if (exact !== undefined) return exact;
  let best: SurfaceValue | undefined;
  let bestLength = 0;
  for (const [tk, value] of table.rows) {
    if (tk.length <= bestLength || tk.length < 5) continue;
    const edge = key.startsWith(tk) || key.endsWith(tk);
    if (edge || (tk.length >= 6 && key.includes(tk))) {
      best = value;
      bestLength = tk.length;
    }
  }
  if (best !== undefined || key.length < 6) return best;
  let shortest = Infinity;
  for (const [tk, value] of table.rows) {
    if (tk.length >= shortest) continue;
    if (tk.startsWith(key) || tk.endsWith(key)) {
      best = value;
      shortest = tk.length;
    }
  }
  return best;
}
