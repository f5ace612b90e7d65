// The football panel's odds chart as numbers: a stepped odds line over a time
// window, its axis (linear in odds, or in probability when the odds range
// wide), volume bars per time bucket, the kick-off marker and the time ticks.
// Everything is in a fixed box so the view only draws SVG.

export interface OddsPoint {
  t: number;
  odds: number;
}

export interface VolumeFill {
  t: number;
  notional: number;
}

export interface AxisTick {
  odds: number;
  y: number;
}

export interface VolumeBar {
  x: number;
  width: number;
  height: number;
  y: number;
}

export interface TimeTick {
  t: number;
  x: number;
  label: string;
}

export interface OddsChart {
  line: string;
  area: string;
  low: number;
  high: number;
  axisLow: number;
  axisHigh: number;
  current: number;
  log: boolean;
  points: OddsPoint[];
  axisTicks: AxisTick[];
  volBars: VolumeBar[];
  kickoff: { x: number; odds: number; y: number } | null;
  totalVol: number;
  timeTicks: TimeTick[];
  span: number;
}

export interface OddsChartOptions {
  windowStart?: number | null;
  now?: number | null;
  eventStart?: number | null;
  trades?: readonly VolumeFill[];
  tickSize?: number | null;
  width?: number;
  height?: number;
  pad?: number;
}

const MIN_ODDS = 1.01;
const MAX_ODDS = 1000;
const MIN_PROB = 0.001;
const MAX_PROB = 1 / MIN_ODDS;
const AXIS_TICKS = 4;
const BAR_SHARE = 0.24;
const HOUR_MS = 3_600_000;

const SECOND = 1_000;
const MINUTE = 60 * SECOND;
/** Bucket lengths a volume bar can span, shortest first. */
export const BUCKET_LENGTHS_MS: readonly number[] = Object.freeze([
  SECOND,
  2 * SECOND,
  5 * SECOND,
  10 * SECOND,
  15 * SECOND,
  30 * SECOND,
  MINUTE,
  2 * MINUTE,
  5 * MINUTE,
  10 * MINUTE,
  15 * MINUTE,
  30 * MINUTE,
  HOUR_MS,
  2 * HOUR_MS,
  4 * HOUR_MS,
  8 * HOUR_MS,
  24 * HOUR_MS,
]);

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round2 = (v: number) => Math.round(v * 100) / 100;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The first bucket length at least 1/32 of the window, 24 h when none is. */
export function bucketLengthMs(spanMs: number): number {
  const wanted = spanMs / 32;
  return BUCKET_LENGTHS_MS.find((length) => length >= wanted) ?? 24 * HOUR_MS;
}

const two = (n: number) => String(n).padStart(2, '0');

/** "dd/mm" for a window over 36 hours, else "hh:mm", in local time. */
export function timeTickLabel(t: number, spanMs: number): string {
  const d = new Date(t);
  return spanMs > 36 * HOUR_MS
    ? `${two(d.getDate())}/${two(d.getMonth() + 1)}`
    : `${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The chart of `points` (null without a point to draw). */
export function buildOddsChart(points: readonly OddsPoint[], options: OddsChartOptions = {}): OddsChart | null {
  const { width = 300, height = 140, pad = 4 } = options;
  const windowStart = finite(options.windowStart) ? options.windowStart : null;
  const sorted = points.filter((p) => finite(p.t) && finite(p.odds) && p.odds > 0).sort((a, b) => a.t - b.t);
  let kept = sorted;
  if (windowStart !== null) {
    kept = sorted.filter((p) => p.t >= windowStart);
    const before = sorted.filter((p) => p.t < windowStart);
    const last = before[before.length - 1];
    if (last) kept = [{ t: windowStart, odds: last.odds }, ...kept];
  }
  const first = kept[0];
  const lastPoint = kept[kept.length - 1];
  if (!first || !lastPoint) return null;

  const clamped = kept.map((p) => clamp(p.odds, MIN_ODDS, MAX_ODDS));
  const low = Math.min(...clamped);
  const high = Math.max(...clamped);
  const tick = finite(options.tickSize) && options.tickSize > 0 && options.tickSize < 1 ? options.tickSize : 0.01;
  const prob = (p: number) => clamp(p, MIN_PROB, MAX_PROB);
  const axisLow = Math.max(MIN_ODDS, 1 / prob(1 / low + 10 * tick));
  const axisHigh = Math.max(axisLow + 0.0001, Math.min(MAX_ODDS, 1 / prob(1 / high - 10 * tick)));
  const log = axisHigh > 4 * axisLow;
  const scale = (odds: number) => (log ? -1 / odds : odds);
  const sLow = scale(axisLow);
  const sHigh = scale(axisHigh);
  const plotW = width - 2 * pad;
  const plotH = height - 2 * pad;
  const yOf = (odds: number) =>
    round2(pad + (1 - (scale(clamp(odds, axisLow, axisHigh)) - sLow) / (sHigh - sLow)) * plotH);

  const start = windowStart ?? first.t;
  let end = finite(options.now) ? options.now : lastPoint.t;
  if (end - start < 1) end = start + 1;
  const span = end - start;
  const xOf = (t: number) => round2(clamp(pad + ((t - start) / span) * plotW, pad, width - pad));

  const steps: [number, number][] = [];
  kept.forEach((p, i) => {
    const x = xOf(p.t);
    const y = yOf(p.odds);
    const previous = steps[steps.length - 1];
    if (i > 0 && previous) steps.push([x, previous[1]]);
    steps.push([x, y]);
  });
  const pointsText = (list: readonly [number, number][]) => list.map(([x, y]) => `${x},${y}`).join(' ');
  const bottom = round2(height - pad);
  const firstStep = steps[0] as [number, number];
  const lastStep = steps[steps.length - 1] as [number, number];

  const axisTicks: AxisTick[] = [];
  const seenSteps = new Set<number>();
  for (let i = 0; i < AXIS_TICKS; i++) {
    const s = sLow + (i / (AXIS_TICKS - 1)) * (sHigh - sLow);
    const odds = log ? -1 / s : s;
    const gridStep = Math.round(1 / odds / tick);
    const snapped = prob(gridStep * tick);
    const key = Math.round(snapped / tick);
    if (seenSteps.has(key)) continue;
    seenSteps.add(key);
    axisTicks.push({ odds: 1 / snapped, y: yOf(1 / snapped) });
  }

  const bucket = bucketLengthMs(span);
  const sums = new Map<number, number>();
  let totalVol = 0;
  for (const fill of options.trades ?? []) {
    if (!finite(fill.t) || !finite(fill.notional) || fill.notional <= 0 || fill.t < start) continue;
    const at = Math.min(fill.t, end - 1);
    const key = Math.floor(at / bucket) * bucket;
    sums.set(key, (sums.get(key) ?? 0) + fill.notional);
    totalVol += fill.notional;
  }
  const largest = Math.max(0, ...sums.values());
  const volBars: VolumeBar[] = [];
  for (const [from, sum] of [...sums].sort((a, b) => a[0] - b[0])) {
    const x0 = xOf(Math.max(from, start));
    const x1 = xOf(Math.min(from + bucket, end));
    const barHeight = round2(Math.max(1, (sum / largest) * BAR_SHARE * plotH));
    volBars.push({
      x: round2(x0 + (x1 - x0) * 0.1),
      width: round2((x1 - x0) * 0.8),
      height: barHeight,
      y: round2(height - pad - barHeight),
    });
  }

  let kickoff: OddsChart['kickoff'] = null;
  const eventStart = options.eventStart;
  if (finite(eventStart) && eventStart >= start && eventStart <= end) {
    let nearest = first;
    for (const p of kept) if (Math.abs(p.t - eventStart) < Math.abs(nearest.t - eventStart)) nearest = p;
    kickoff = { x: xOf(eventStart), odds: nearest.odds, y: yOf(nearest.odds) };
  }

  const timeTicks = [start, start + span / 2, end].map((t) => ({ t, x: xOf(t), label: timeTickLabel(t, span) }));

  return {
    line: pointsText(steps),
    area: pointsText([...steps, [lastStep[0], bottom], [firstStep[0], bottom]]),
    low,
    high,
    axisLow,
    axisHigh,
    current: lastPoint.odds,
    log,
    points: kept,
    axisTicks,
    volBars,
    kickoff,
    totalVol,
    timeTicks,
    span,
  };
}

/** An odds figure: whole from 100, one decimal from 10, else two; "—" without odds. */
export function oddsText(odds: number | null | undefined): string {
  if (!finite(odds) || odds <= 0) return '—';
  if (odds >= 100) return String(Math.round(odds));
  return odds >= 10 ? odds.toFixed(1) : odds.toFixed(2);
}

/** An axis label: two decimals below 100, else whole. */
export const axisLabel = (odds: number): string => (odds < 100 ? odds.toFixed(2) : String(Math.round(odds)));

/** "$" and the amount: "M" and "K" with one decimal, whole from 100, else two decimals (one in liquidity lines). */
export function moneyText(amount: number, { signed = false, liquidity = false } = {}): string {
  if (!finite(amount)) return '—';
  const size = Math.abs(amount);
  let body: string;
  if (size >= 1_000_000) body = `${(size / 1_000_000).toFixed(1)}M`;
  else if (size >= 1_000) body = `${(size / 1_000).toFixed(1)}K`;
  else if (size >= 100) body = String(Math.round(size));
  else body = size.toFixed(liquidity ? 1 : 2);
  const sign = signed ? (amount < 0 ? '-' : '+') : amount < 0 ? '-' : '';
  return `${sign}$${body}`;
}
