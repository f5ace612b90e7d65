// The time windows a chart can show: their span and candle width.

export interface ChartWindow {
  key: string;
  /** The span in ms; null for "all" (everything buffered). */
  ms: number | null;
  /** The candle width in ms; null for "all" (adaptive). */
  bucketMs: number | null;
}

const S = 1_000;

export const CHART_WINDOWS: readonly ChartWindow[] = Object.freeze([
  { key: '1m', ms: 60 * S, bucketMs: 1 * S },
  { key: '2m', ms: 120 * S, bucketMs: 2 * S },
  { key: '5m', ms: 300 * S, bucketMs: 5 * S },
  { key: '10m', ms: 600 * S, bucketMs: 10 * S },
  { key: '15m', ms: 900 * S, bucketMs: 15 * S },
  { key: '30m', ms: 1_800 * S, bucketMs: 30 * S },
  { key: '1h', ms: 3_600 * S, bucketMs: 60 * S },
  { key: '6h', ms: 21_600 * S, bucketMs: 300 * S },
  { key: '24h', ms: 86_400 * S, bucketMs: 1_200 * S },
]);

export const ALL_WINDOW: ChartWindow = Object.freeze({ key: 'all', ms: null, bucketMs: null });
export const DEFAULT_WINDOW_KEY = '5m';

/** The window of a key; an unknown key is "5m". */
export function chartWindow(key: unknown): ChartWindow {
  if (key === 'all') return ALL_WINDOW;
  return (
    CHART_WINDOWS.find((w) => w.key === key) ?? (CHART_WINDOWS.find((w) => w.key === DEFAULT_WINDOW_KEY) as ChartWindow)
  );
}

const ADAPTIVE_WIDTHS_MS = [1, 2, 5, 10, 30, 60, 120, 300, 600, 1_800, 3_600].map((s) => s * S);

/** The candle width of the "all" window: the first width giving at most 120 candles over the range. */
export function adaptiveBucketMs(rangeMs: number): number {
  if (!(rangeMs > 0)) return S;
  return ADAPTIVE_WIDTHS_MS.find((w) => w >= rangeMs / 120) ?? 3_600 * S;
}
