// Candles of one runner's odds from its sample buffer, with the traded volume
// of each split into back and lay, and the empty and flat slots that fill a
// window's span so the time axis never jumps.

import { adaptiveBucketMs, chartWindow } from './windows';
import type { ChartSample } from './samples';

export interface Candle {
  t: number;
  o: number;
  h: number;
  l: number;
  c: number;
  v: number;
  backV: number;
  layV: number;
  bb?: number;
  bl?: number;
  /** Nothing to draw: before the first sample or before any close is known. */
  empty?: boolean;
  /** A slot after the first candle that saw no sample: the last close, no volume. */
  flat?: boolean;
}

/** The back and lay parts of a sample's new volume. */
export function splitVolume(
  increase: number,
  prev: Pick<ChartSample, 'ab' | 'al' | 'odds'>,
  next: Pick<ChartSample, 'ab' | 'al' | 'odds'>,
): { back: number; lay: number } {
  if (!(increase > 0)) return { back: 0, lay: 0 };
  const fall = (a: number | undefined, b: number | undefined) =>
    a !== undefined && b !== undefined && b < a ? a - b : 0;
  const dAb = fall(prev.ab, next.ab);
  const dAl = fall(prev.al, next.al);
  if (dAb > 0 || dAl > 0) return { back: (increase * dAb) / (dAb + dAl), lay: (increase * dAl) / (dAb + dAl) };
  if (next.odds < prev.odds) return { back: increase, lay: 0 };
  if (next.odds > prev.odds) return { back: 0, lay: increase };
  return { back: increase / 2, lay: increase / 2 };
}

const usable = (s: ChartSample) => s.odds > 0 && Number.isFinite(s.t);

/** The candles of the samples as they fall into buckets of `bucketMs`, gaps left out. */
export function rawCandles(samples: readonly ChartSample[], bucketMs: number): Candle[] {
  const out: Candle[] = [];
  let current: Candle | null = null;
  let prev: ChartSample | null = null;
  for (const s of samples) {
    if (!usable(s)) continue;
    const increase =
      prev && s.total !== undefined && prev.total !== undefined && s.total > prev.total ? s.total - prev.total : 0;
    const { back, lay } = prev ? splitVolume(increase, prev, s) : { back: 0, lay: 0 };
    const bucket = Math.floor(s.t / bucketMs) * bucketMs;
    if (!current || current.t !== bucket) {
      const open: number = current ? current.c : s.odds;
      current = {
        t: bucket,
        o: open,
        h: Math.max(open, s.odds),
        l: Math.min(open, s.odds),
        c: s.odds,
        v: 0,
        backV: 0,
        layV: 0,
      };
      out.push(current);
    } else {
      current.h = Math.max(current.h, s.odds);
      current.l = Math.min(current.l, s.odds);
      current.c = s.odds;
    }
    if (s.bb !== undefined) current.bb = s.bb;
    if (s.bl !== undefined) current.bl = s.bl;
    current.backV += back;
    current.layV += lay;
    current.v = current.backV + current.layV;
    prev = s;
  }
  return out;
}

/** One candle per bucket from the bucket of `from` to the bucket of `to`: empty before any close, flat in gaps. */
export function fillCandles(candles: readonly Candle[], bucketMs: number, from: number, to: number): Candle[] {
  const first = Math.floor(from / bucketMs) * bucketMs;
  const last = Math.floor(to / bucketMs) * bucketMs;
  const byTime = new Map(candles.map((c) => [c.t, c]));
  // The close and best prices of the last candle before the span carry into it.
  let known: Candle | undefined;
  for (const c of candles) if (c.t < first) known = c;
  const out: Candle[] = [];
  for (let t = first; t <= last; t += bucketMs) {
    const real = byTime.get(t);
    if (real) {
      out.push(real);
      known = real;
    } else if (!known) {
      out.push({ t, o: 0, h: 0, l: 0, c: 0, v: 0, backV: 0, layV: 0, empty: true });
    } else {
      const c = known.c;
      const flat: Candle = { t, o: c, h: c, l: c, c, v: 0, backV: 0, layV: 0, flat: true };
      if (known.bb !== undefined) flat.bb = known.bb;
      if (known.bl !== undefined) flat.bl = known.bl;
      out.push(flat);
      known = flat;
    }
  }
  return out;
}

export interface CandleSet {
  bucketMs: number;
  candles: Candle[];
  /** The longer series the averages are computed on: span plus 50 candles. */
  longer: Candle[];
}

export const INDICATOR_LEAD_CANDLES = 50;

/** The visible candles of a window and the longer series of its indicators. */
export function buildCandles(samples: readonly ChartSample[], windowKey: unknown, now: number): CandleSet {
  const win = chartWindow(windowKey);
  if (win.ms === null) {
    const live = samples.filter(usable);
    const range = live.length > 1 ? (live[live.length - 1] as ChartSample).t - (live[0] as ChartSample).t : 0;
    const bucketMs = adaptiveBucketMs(range);
    const candles = rawCandles(live, bucketMs);
    return { bucketMs, candles, longer: candles };
  }
  const bucketMs = win.bucketMs as number;
  const from = now - win.ms;
  const leadFrom = from - INDICATOR_LEAD_CANDLES * bucketMs;
  const longerRaw = rawCandles(
    samples.filter((s) => s.t >= leadFrom),
    bucketMs,
  );
  const longer = fillCandles(longerRaw, bucketMs, leadFrom, now);
  const scoped = rawCandles(
    samples.filter((s) => s.t >= from),
    bucketMs,
  );
  return { bucketMs, candles: fillCandles(scoped, bucketMs, from, now), longer };
}
