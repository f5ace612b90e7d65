// The charts window's candle chart as one chart option: candles, back and lay
// volume, the spread band, moving averages and the MACD pane, laid out for
// the pane's height. Rebuilt whole on every redraw.

import { macd, movingAverage, type Series } from './indicators';
import { AXIS_LINE, GRID_LINE, hoursMinutes, hoursMinutesSeconds } from './format';
import type { Candle, CandleSet } from './candles';

export const MA_PERIODS = [7, 25, 99] as const;
export const MA_COLOURS: Record<number, string> = { 7: '#facc15', 25: '#e879f9', 99: '#22d3ee' };
export const RISING_ODDS = '#ef4444';
export const FALLING_ODDS = '#22c55e';
export const BACK_VOL = 'rgba(96,165,250,0.45)';
export const LAY_VOL = 'rgba(244,114,182,0.45)';
export const SPREAD_FILL = 'rgba(250,204,21,0.10)';
export const MACD_COLOUR = '#60a5fa';
export const SIGNAL_COLOUR = '#f59e0b';
export const MACD_MIN_HEIGHT = 180;

export interface ChartToggles {
  /** Per period, false when that average is off. */
  ma: Readonly<Record<string, boolean>>;
  spread: boolean;
  macd: boolean;
}

export interface Layout {
  price: { top: number; height: number };
  macd: { top: number; height: number } | null;
}

/** The panes for a container height (200 when unknown). */
export function chartsLayout(height: number | null | undefined, macdOn: boolean): Layout {
  const h = typeof height === 'number' && height > 0 ? height : 200;
  if (macdOn && h >= MACD_MIN_HEIGHT) {
    const pane = Math.max(28, Math.min(60, Math.round(0.22 * h)));
    const price = Math.max(40, h - 36 - pane);
    return { price: { top: 8, height: price }, macd: { top: 8 + price + 8, height: pane } };
  }
  return { price: { top: 8, height: Math.max(40, h - 28) }, macd: null };
}

/** The odds range of the non-empty candles, padded; never below 1; [1, 2] when nothing is known. */
export function priceRange(candles: readonly Candle[]): [number, number] {
  let lo = Number.POSITIVE_INFINITY;
  let hi = Number.NEGATIVE_INFINITY;
  for (const c of candles) {
    if (c.empty) continue;
    lo = Math.min(lo, c.l, c.bb ?? Number.POSITIVE_INFINITY);
    hi = Math.max(hi, c.h, c.bl ?? Number.NEGATIVE_INFINITY);
  }
  if (!Number.isFinite(lo) || !Number.isFinite(hi)) return [1, 2];
  const range = hi - lo;
  const pad = range > 0 ? range * 0.08 : Math.max(0.02, 0.02 * hi);
  return [Math.max(1, lo - pad), Math.max(1, hi + pad)];
}

const mapByTime = (times: readonly number[], values: Series) => {
  const m = new Map<number, number | null>();
  times.forEach((t, i) => m.set(t, values[i] ?? null));
  return m;
};

const dash = (v: number | null | undefined): number | '-' => (v === null || v === undefined ? '-' : v);

export function isRealCandle(c: Candle): boolean {
  return !c.empty && !c.flat;
}

export interface Indicators {
  ma: Record<number, (number | null)[]>;
  macd: (number | null)[];
  signal: (number | null)[];
  hist: (number | null)[];
}

/** Averages and MACD on the longer series, matched to the visible candles by time. */
export function indicatorsFor(set: CandleSet): Indicators {
  const closes: Series = set.longer.map((c) => (c.empty ? null : c.c));
  const real = set.longer.map(isRealCandle);
  const times = set.longer.map((c) => c.t);
  const visible = set.candles.map((c) => c.t);
  const pick = (values: Series) => {
    const m = mapByTime(times, values);
    return visible.map((t) => m.get(t) ?? null);
  };
  const ma: Record<number, (number | null)[]> = {};
  for (const n of MA_PERIODS) ma[n] = pick(movingAverage(closes, real, n));
  const m = macd(closes);
  return { ma, macd: pick(m.macd), signal: pick(m.signal), hist: pick(m.hist) };
}

export interface ChartsOptionInput {
  set: CandleSet;
  toggles: ChartToggles;
  height: number | null | undefined;
  /** Whether any sample exists: without one the series are cleared. */
  hasSamples: boolean;
}

const axisText = (size: number) => ({ color: '#ffffff', fontSize: size });

export function chartsOption({ set, toggles, height, hasSamples }: ChartsOptionInput): Record<string, unknown> {
  const layout = chartsLayout(height, toggles.macd);
  const candles = hasSamples ? set.candles : [];
  const times = candles.map((c) => c.t);
  const [lo, hi] = priceRange(candles);
  const maxVol = candles.reduce((m, c) => Math.max(m, c.v), 0);
  const grids: Record<string, unknown>[] = [
    { left: 44, right: 10, top: layout.price.top, height: layout.price.height },
  ];
  if (layout.macd) grids.push({ left: 44, right: 10, top: layout.macd.top, height: layout.macd.height });
  const lowest = grids.length - 1;
  const xAxes = grids.map((_, i) => ({
    type: 'category',
    gridIndex: i,
    data: times,
    boundaryGap: true,
    axisLine: { lineStyle: { color: AXIS_LINE } },
    axisTick: { show: false },
    axisLabel:
      i === lowest
        ? { ...axisText(8), hideOverlap: true, formatter: (v: string) => hoursMinutes(Number(v)) }
        : { show: false },
    axisPointer: { label: { show: false } },
  }));
  const yAxes: Record<string, unknown>[] = [
    {
      type: 'value',
      gridIndex: 0,
      min: lo,
      max: hi,
      scale: true,
      axisLine: { show: true, lineStyle: { color: AXIS_LINE } },
      splitLine: { lineStyle: { color: GRID_LINE } },
      axisLabel: { ...axisText(9), formatter: (v: number) => v.toFixed(2) },
    },
    { type: 'value', gridIndex: 0, min: 0, max: maxVol > 0 ? maxVol * 4 : 1, show: false },
  ];
  if (layout.macd) {
    yAxes.push({
      type: 'value',
      gridIndex: 1,
      scale: true,
      axisLine: { show: true, lineStyle: { color: AXIS_LINE } },
      splitLine: { lineStyle: { color: GRID_LINE } },
      axisLabel: { show: false },
    });
  }

  const series: Record<string, unknown>[] = [];
  if (candles.length > 0) {
    series.push(
      {
        name: 'Odds',
        type: 'candlestick',
        xAxisIndex: 0,
        yAxisIndex: 0,
        barMaxWidth: 12,
        itemStyle: { color: RISING_ODDS, color0: FALLING_ODDS, borderColor: RISING_ODDS, borderColor0: FALLING_ODDS },
        data: candles.map((c) => (c.empty ? ['-', '-', '-', '-'] : [c.o, c.c, c.l, c.h])),
      },
      {
        name: 'Back vol',
        type: 'bar',
        stack: 'vol',
        xAxisIndex: 0,
        yAxisIndex: 1,
        itemStyle: { color: BACK_VOL },
        data: candles.map((c) => c.backV),
      },
      {
        name: 'Lay vol',
        type: 'bar',
        stack: 'vol',
        xAxisIndex: 0,
        yAxisIndex: 1,
        itemStyle: { color: LAY_VOL },
        data: candles.map((c) => c.layV),
      },
    );
    if (toggles.spread) {
      const known = (c: Candle) => !c.empty && c.bb !== undefined && c.bl !== undefined;
      const band = { type: 'line', stack: 'spread', symbol: 'none', silent: true, xAxisIndex: 0, yAxisIndex: 0 };
      series.push(
        {
          ...band,
          name: 'spread-base',
          lineStyle: { opacity: 0 },
          tooltip: { show: false },
          data: candles.map((c) => (known(c) ? Math.min(c.bb as number, c.bl as number) : '-')),
        },
        {
          ...band,
          name: 'Spread',
          lineStyle: { opacity: 0 },
          areaStyle: { color: SPREAD_FILL },
          tooltip: { show: false },
          data: candles.map((c) => (known(c) ? Math.abs((c.bb as number) - (c.bl as number)) : '-')),
        },
      );
    }
    const ind = indicatorsFor({ ...set, candles });
    for (const n of MA_PERIODS) {
      if (toggles.ma[String(n)] === false) continue;
      series.push({
        name: `MA${n}`,
        type: 'line',
        xAxisIndex: 0,
        yAxisIndex: 0,
        symbol: 'none',
        connectNulls: false,
        lineStyle: { width: 1, color: MA_COLOURS[n] },
        itemStyle: { color: MA_COLOURS[n] },
        data: (ind.ma[n] ?? []).map(dash),
      });
    }
    if (layout.macd) {
      series.push(
        {
          name: 'MACD hist',
          type: 'bar',
          xAxisIndex: 1,
          yAxisIndex: 2,
          data: ind.hist.map((v) =>
            v === null ? '-' : { value: v, itemStyle: { color: v >= 0 ? FALLING_ODDS : RISING_ODDS } },
          ),
        },
        {
          name: 'MACD',
          type: 'line',
          xAxisIndex: 1,
          yAxisIndex: 2,
          symbol: 'none',
          lineStyle: { width: 1, color: MACD_COLOUR },
          data: ind.macd.map(dash),
        },
        {
          name: 'Signal',
          type: 'line',
          xAxisIndex: 1,
          yAxisIndex: 2,
          symbol: 'none',
          lineStyle: { width: 1, color: SIGNAL_COLOUR },
          data: ind.signal.map(dash),
        },
      );
    }
  }

  return {
    animation: false,
    backgroundColor: 'transparent',
    grid: grids,
    xAxis: xAxes,
    yAxis: yAxes,
    axisPointer: { link: [{ xAxisIndex: 'all' }] },
    tooltip: {
      trigger: 'axis',
      axisPointer: { type: 'cross' },
      // Plain text lines: the two spaces inside a line stay two.
      extraCssText: 'white-space:pre;',
      formatter: (params: unknown) => candleTooltip(candles, params),
    },
    series,
  };
}

/** "hh:mm:ss", "O … C …", "H … L …" and, when traded, "Vol …", one per line. */
export function candleTooltip(candles: readonly Candle[], params: unknown): string {
  const first = Array.isArray(params) ? (params[0] as { dataIndex?: unknown } | undefined) : undefined;
  const index = typeof first?.dataIndex === 'number' ? first.dataIndex : -1;
  const c = candles[index];
  if (!c || c.empty) return '';
  const lines = [
    hoursMinutesSeconds(c.t),
    `O ${c.o.toFixed(2)}  C ${c.c.toFixed(2)}`,
    `H ${c.h.toFixed(2)}  L ${c.l.toFixed(2)}`,
  ];
  const vol = c.backV + c.layV;
  if (vol > 0) lines.push(`Vol ${Math.round(vol)}`);
  return lines.join('\n');
}
