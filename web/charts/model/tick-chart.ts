// The live tick chart: a runner's odds as a line over a time window, traded
// volume as bars under it and the weight of money as a band in a small pane
// below. Its own sampling (when it is not fed a buffer) and its option.

import { AXIS_LINE, GRID_LINE, hoursMinutes, hoursMinutesSeconds } from './format';
import {
  dropBefore,
  finiteOr,
  firstAtOrAfter,
  thinSamples,
  TICK_RETENTION_MS,
  validWom,
  type ChartSample,
} from './samples';
import { chartWindow } from './windows';

export const ODDS_LINE = '#22c55e';
export const VOLUME_BARS = 'rgba(250,204,21,0.40)';
export const BACK_BAND = '#3b82f6';
export const LAY_BAND = '#f472b6';
export const WAITING_TEXT = 'Waiting for live prices…';
export const PEAK_TITLE = 'Peak volume in view';

export interface TickInput {
  odds: number | null | undefined;
  total?: number | null | undefined;
  womBack?: number | null | undefined;
}

/**
 * Appends a sample when the odds are positive and one of odds, total and
 * weight of money differs from the last sample; then drops what is older than
 * the larger of a day and the window, and thins. True when one was appended.
 */
export function sampleTick(buffer: ChartSample[], input: TickInput, now: number, windowKey: unknown): boolean {
  const odds = input.odds;
  if (typeof odds !== 'number' || !(odds > 0) || !Number.isFinite(odds)) return false;
  const last = buffer[buffer.length - 1];
  const total = finiteOr(input.total) ?? last?.total ?? 0;
  const wom = validWom(input.womBack) ?? last?.womBack;
  if (last && last.odds === odds && last.total === total && last.womBack === wom) return false;
  const sample: ChartSample = { t: now, odds, total };
  if (wom !== undefined) sample.womBack = wom;
  buffer.push(sample);
  const span = chartWindow(windowKey).ms;
  if (span !== null) dropBefore(buffer, now - Math.max(TICK_RETENTION_MS, span));
  thinSamples(buffer);
  return true;
}

/** Bars as one outline along the zero line: up, across `widthMs`, down, for each bar. */
export function barOutline(bars: readonly [number, number][], widthMs: number): [number, number][] {
  const out: [number, number][] = [];
  const w = widthMs > 0 ? widthMs : 1;
  for (const [t, v] of bars) out.push([t, 0], [t, v], [t + w, v], [t + w, 0]);
  return out;
}

export const targetBars = (width: number | null | undefined): number =>
  typeof width === 'number' && width > 0 ? Math.min(64, Math.max(24, Math.round(width / 6))) : 64;

export type VolumeBarsFor = (window: {
  windowStart: number;
  windowEnd: number;
  targetBars: number;
}) => [number, number][];

/** "12k" from 1,000 on, else the rounded value. */
export const peakText = (v: number): string => (v >= 1_000 ? `${Math.round(v / 1_000)}k` : String(Math.round(v)));

export interface TickLayout {
  price: { top: number; height: number };
  wom: { top: number; height: number };
}

export function tickLayout(height: number | null | undefined): TickLayout {
  const h = typeof height === 'number' && height > 0 ? height : 160;
  const wom = Math.min(40, Math.max(14, Math.round(0.16 * h)));
  const price = Math.max(28, h - 25 - wom);
  return { price: { top: 4, height: price }, wom: { top: 4 + price + 6, height: wom } };
}

/** The odds axis: the data fills 60% of it, centred, at least max(0.04, 2% of the low); never below 1. */
export function oddsAxis(values: readonly number[]): [number, number] {
  if (values.length === 0) return [1, 2];
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const range = Math.max((hi - lo) / 0.6, 0.04, 0.02 * lo);
  const mid = (lo + hi) / 2;
  let min = mid - range / 2;
  let max = mid + range / 2;
  if (min < 1) {
    max += 1 - min;
    min = 1;
  }
  return [min, max];
}

export interface TickChartInput {
  samples: readonly ChartSample[];
  now: number;
  windowKey: unknown;
  odds?: number | null | undefined;
  womBack?: number | null | undefined;
  width?: number | null | undefined;
  height?: number | null | undefined;
  invert?: boolean;
  compact?: boolean;
  volumeBarsFor?: VolumeBarsFor | undefined;
}

export interface TickChartModel {
  option: Record<string, unknown>;
  /** The tallest bar in view, or null when there is none. */
  peak: number | null;
  /** The larger weight-of-money share, e.g. "62%", when the input is valid. */
  womLabel: string | null;
  waiting: boolean;
}

export function tickChartModel(input: TickChartInput): TickChartModel {
  const { samples, now } = input;
  const win = chartWindow(input.windowKey);
  const start = win.ms === null ? (samples[0]?.t ?? now) : now - win.ms;
  const from = firstAtOrAfter(samples, start);
  const inView = samples.slice(from);
  const currentOdds = typeof input.odds === 'number' && input.odds > 0 ? input.odds : samples[samples.length - 1]?.odds;

  const line: [number, number][] = inView.filter((s) => s.odds > 0).map((s) => [s.t, s.odds]);
  if (currentOdds !== undefined && currentOdds > 0 && line[line.length - 1]?.[0] !== now) line.push([now, currentOdds]);

  let bars: [number, number][];
  if (input.volumeBarsFor) {
    bars = input.volumeBarsFor({ windowStart: start, windowEnd: now, targetBars: targetBars(input.width) });
  } else {
    bars = [];
    for (let i = Math.max(from, 1); i < samples.length; i++) {
      const a = (samples[i - 1] as ChartSample).total;
      const b = (samples[i] as ChartSample).total;
      if (a !== undefined && b !== undefined && b > a) bars.push([(samples[i] as ChartSample).t, b - a]);
    }
  }
  const peak = bars.reduce<number | null>((m, [, v]) => (m === null || v > m ? v : m), null);

  const firstKnown = samples.find((s) => s.womBack !== undefined)?.womBack;
  const newestKnown = [...samples].reverse().find((s) => s.womBack !== undefined)?.womBack;
  const inputWom = validWom(input.womBack);
  const lay: [number, number][] = [];
  const back: [number, number][] = [];
  for (const s of inView) {
    const w = s.womBack ?? firstKnown;
    if (w === undefined) continue;
    lay.push([s.t, (1 - w) * 100]);
    back.push([s.t, w * 100]);
  }
  const wNow = inputWom ?? newestKnown;
  if (wNow !== undefined && lay[lay.length - 1]?.[0] !== now) {
    lay.push([now, (1 - wNow) * 100]);
    back.push([now, wNow * 100]);
  }
  // The line and the band start together: the later one copies its first value back.
  const lineStart = line[0]?.[0];
  const bandStart = lay[0]?.[0];
  if (lineStart !== undefined && bandStart !== undefined) {
    if (lineStart < bandStart) {
      lay.unshift([lineStart, (lay[0] as [number, number])[1]]);
      back.unshift([lineStart, (back[0] as [number, number])[1]]);
    } else if (bandStart < lineStart) line.unshift([bandStart, (line[0] as [number, number])[1]]);
  }

  const layout = tickLayout(input.height);
  const [lo, hi] = oddsAxis(line.map(([, v]) => v));
  const backColour = input.invert ? LAY_BAND : BACK_BAND;
  const layColour = input.invert ? BACK_BAND : LAY_BAND;
  const axisStart = win.ms === null ? (line[0]?.[0] ?? start) : start;
  const grid = (top: number, height: number) => ({ left: 36, right: 6, top, height });
  const compact = input.compact === true;

  const option = {
    animation: false,
    backgroundColor: 'transparent',
    grid: [grid(layout.price.top, layout.price.height), grid(layout.wom.top, layout.wom.height)],
    xAxis: [0, 1].map((i) => ({
      type: 'time',
      gridIndex: i,
      min: axisStart,
      max: now,
      axisLine: { lineStyle: { color: AXIS_LINE } },
      axisTick: { show: false },
      splitLine: { show: false },
      axisLabel:
        i === 1
          ? { color: '#ffffff', fontSize: 9, hideOverlap: true, formatter: (v: number) => hoursMinutes(v) }
          : { show: false },
    })),
    yAxis: [
      {
        type: 'value',
        gridIndex: 0,
        min: lo,
        max: hi,
        axisLine: { show: true, lineStyle: { color: AXIS_LINE } },
        splitLine: { lineStyle: { color: GRID_LINE } },
        axisLabel: { color: '#ffffff', fontSize: 9, formatter: (v: number) => v.toFixed(2) },
      },
      { type: 'value', gridIndex: 0, min: 0, max: peak !== null && peak > 0 ? peak * 4 : 1, show: false },
      { type: 'value', gridIndex: 1, min: 0, max: 100, show: false },
    ],
    tooltip: {
      trigger: 'axis',
      confine: true,
      textStyle: { fontSize: compact ? 9 : 11 },
      padding: compact ? 4 : 5,
      ...(compact ? { position: [4, 2] } : {}),
      formatter: (params: unknown) => tickTooltip(samples, bars, params, { compact, backColour }),
    },
    series: [
      {
        // Bars drawn as a filled outline: a bar series would widen the time axis to fit its bars.
        name: 'Volume',
        type: 'line',
        xAxisIndex: 0,
        yAxisIndex: 1,
        symbol: 'none',
        silent: true,
        lineStyle: { opacity: 0 },
        areaStyle: { color: VOLUME_BARS, opacity: 1 },
        data: barOutline(bars, ((now - axisStart) / targetBars(input.width)) * 0.8),
      },
      {
        name: 'Odds',
        type: 'line',
        xAxisIndex: 0,
        yAxisIndex: 0,
        symbol: 'none',
        lineStyle: { width: 1.6, color: ODDS_LINE },
        itemStyle: { color: ODDS_LINE },
        data: line,
      },
      {
        name: 'WOM lay',
        type: 'line',
        stack: 'wom',
        xAxisIndex: 1,
        yAxisIndex: 2,
        symbol: 'none',
        lineStyle: { width: 1, color: '#000000' },
        areaStyle: { color: layColour, opacity: 0.85 },
        data: lay,
      },
      {
        name: 'WOM back',
        type: 'line',
        stack: 'wom',
        xAxisIndex: 1,
        yAxisIndex: 2,
        symbol: 'none',
        lineStyle: { width: 0 },
        areaStyle: { color: backColour, opacity: 0.85 },
        data: back,
      },
    ],
  };

  const womLabel = inputWom === undefined ? null : `${Math.round(Math.max(inputWom, 1 - inputWom) * 100)}%`;
  const waiting = samples.length === 0 && !(typeof input.odds === 'number' && input.odds > 0);
  return { option, peak, womLabel, waiting };
}

const thousands = (v: number) => Math.round(v).toLocaleString('en-US');

/** The time, "Odds:", "Vol:" and, unless compact, "WOM back:" at the pointer. */
export function tickTooltip(
  samples: readonly ChartSample[],
  bars: readonly [number, number][],
  params: unknown,
  { compact, backColour }: { compact: boolean; backColour: string },
): string {
  const first = Array.isArray(params) ? (params[0] as { axisValue?: unknown } | undefined) : undefined;
  const t = Number(first?.axisValue);
  if (!Number.isFinite(t)) return '';
  const at = firstAtOrAfter(samples, t + 1) - 1;
  const s = samples[Math.max(0, at)];
  if (!s) return '';
  const bar = bars.find(([bt]) => bt === t);
  // Only figures and fixed words go into this markup, never a name from outside.
  const lines = [
    hoursMinutesSeconds(t),
    `Odds: <b style="color:${ODDS_LINE}">${s.odds.toFixed(2)}</b>`,
    `Vol: ${thousands(bar ? bar[1] : 0)}`,
  ];
  if (!compact && s.womBack !== undefined)
    lines.push(`WOM back: <b style="color:${backColour}">${Math.round(s.womBack * 100)}%</b>`);
  return lines.join('<br/>');
}
