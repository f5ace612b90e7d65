import { describe, expect, it } from 'vitest';

import { buildCandles, splitVolume } from './candles';
import { chartsLayout, chartsOption, indicatorsFor } from './charts-options';
import type { ChartSample } from './samples';

const NOW = 1_700_000_000_000; // a multiple of 5 s
const s = (secondsAgo: number, odds: number, extra: Partial<ChartSample> = {}): ChartSample => ({
  t: NOW - secondsAgo * 1_000,
  odds,
  ...extra,
});
const toggles = { ma: {}, spread: true, macd: true };

describe('candles of a 5-minute window', () => {
  it('has 61 slots of 5 s: empty before the first sample, flat at the last close after it', () => {
    const { candles } = buildCandles([s(102, 2.0), s(101, 2.2), s(62, 2.1)], '5m', NOW);
    expect(candles).toHaveLength(61);
    expect(candles[0]?.t).toBe(NOW - 300_000);
    expect(candles.at(-1)?.t).toBe(NOW);
    const firstReal = candles.findIndex((c) => !c.empty);
    expect(candles[firstReal]?.t).toBe(NOW - 105_000);
    expect(candles.slice(0, firstReal).every((c) => c.empty)).toBe(true);
    expect(candles[firstReal]).toMatchObject({ o: 2.0, c: 2.2, h: 2.2, l: 2.0 });
    expect(candles[firstReal + 1]).toMatchObject({ flat: true, o: 2.2, c: 2.2, v: 0 });
    // The next candle opens at the previous close.
    const third = candles.find((c) => c.t === NOW - 65_000);
    expect(third).toMatchObject({ o: 2.2, c: 2.1, h: 2.2, l: 2.1 });
    expect(candles.at(-1)).toMatchObject({ flat: true, c: 2.1 });
  });

  it.each([
    ['ab falls, al unchanged: all back', { ab: 100, al: 50, odds: 2 }, { ab: 90, al: 50, odds: 1.9 }, [10, 0]],
    ['al falls: all lay', { ab: 100, al: 50, odds: 2 }, { ab: 100, al: 40, odds: 1.9 }, [0, 10]],
    ['both fall 3:1', { ab: 100, al: 50, odds: 2 }, { ab: 70, al: 40, odds: 2 }, [7.5, 2.5]],
    ['no size info, odds fall: back', { odds: 2 }, { odds: 1.8 }, [10, 0]],
    ['sizes rise, odds rise: lay', { ab: 1, al: 1, odds: 2 }, { ab: 5, al: 5, odds: 2.2 }, [0, 10]],
    ['unchanged: half each', { odds: 2 }, { odds: 2 }, [5, 5]],
  ])('splits new volume: %s', (_, prev, next, [back, lay]) => {
    expect(splitVolume(10, prev, next)).toEqual({ back, lay });
  });

  it("adds up a candle's volume from the increases of the running total", () => {
    const { candles } = buildCandles(
      [s(9, 2, { total: 100 }), s(8, 2, { total: 90 }), s(7, 1.9, { total: 110 }), s(6, 1.9, { total: 116 })],
      '5m',
      NOW,
    );
    const c = candles.find((x) => x.t === NOW - 10_000);
    // 100 → 90 is no volume; 90 → 110 odds fell: back; 110 → 116 unchanged: half each.
    expect(c).toMatchObject({ v: 26, backV: 23, layV: 3 });
  });
});

// A textbook EMA, written apart from the module: seed with the first n closes' mean.
function textbookEma(values: number[], n: number): (number | null)[] {
  const k = 2 / (n + 1);
  let prev: number | null = null;
  return values.map((v, i) => {
    if (i < n - 1) return null;
    if (i === n - 1) prev = values.slice(0, n).reduce((a, b) => a + b, 0) / n;
    else prev = v * k + (prev as number) * (1 - k);
    return prev;
  });
}

describe('indicators', () => {
  it('shows no MA7 with six real candles, flat ones counting as closes only', () => {
    const samples = [6, 5, 4, 3, 2, 1].map((m) => s(m * 10, 2 + m / 100));
    const set = buildCandles(samples, '1m', NOW);
    const ind = indicatorsFor(set);
    expect(set.candles.filter((c) => !c.empty && !c.flat)).toHaveLength(6);
    expect(ind.ma[7]?.every((v) => v === null)).toBe(true);
    const seven = buildCandles([...samples, s(0.5, 2.5)], '1m', NOW);
    expect(indicatorsFor(seven).ma[7]?.at(-1)).not.toBeNull();
  });

  it('matches MACD 12/26/9 of a textbook EMA over a close series with no gaps', () => {
    const closes = Array.from({ length: 80 }, (_, i) => 2 + Math.sin(i / 5) / 4 + i / 200);
    const samples = closes.map((odds, i) => s(79 - i, odds));
    const ind = indicatorsFor(buildCandles(samples, '1m', NOW));
    const line = textbookEma(closes, 12).map((a, i) => {
      const b = textbookEma(closes, 26)[i];
      return a === null || b === null || b === undefined ? null : a - b;
    });
    const present = line.filter((v): v is number => v !== null);
    const signal = [...line.slice(0, 25).map(() => null), ...textbookEma(present, 9)];
    // The visible 1-minute window is the last 61 one-second candles.
    const tail = (xs: (number | null)[]) => xs.slice(-61);
    tail(line).forEach((v, i) => expect(ind.macd[i]).toBeCloseTo(v as number, 10));
    tail(signal).forEach((v, i) =>
      v === null ? expect(ind.signal[i]).toBeNull() : expect(ind.signal[i]).toBeCloseTo(v, 10),
    );
    expect(ind.hist.at(-1)).toBeCloseTo((line.at(-1) as number) - (signal.at(-1) as number), 10);
  });
});

describe('charts option', () => {
  it.each([
    [400, true, true],
    [180, true, true],
    [179, true, false],
    [400, false, false],
  ])('at %i px with MACD %s draws the MACD pane: %s', (height, macdOn, pane) => {
    const layout = chartsLayout(height, macdOn);
    expect(layout.macd !== null).toBe(pane);
    const option = chartsOption({
      set: buildCandles([s(3, 2)], '1m', NOW),
      toggles: { ...toggles, macd: macdOn },
      height,
      hasSamples: true,
    });
    const names = (option.series as { name: string }[]).map((x) => x.name);
    expect(names.includes('MACD')).toBe(pane);
    // The time labels sit under the lowest pane only.
    const axes = option.xAxis as { axisLabel: { show?: boolean } }[];
    expect(axes).toHaveLength(pane ? 2 : 1);
    expect(axes.at(-1)?.axisLabel.show).not.toBe(false);
  });

  it('draws the series in order, leaves out what is off, and clears them without samples', () => {
    const samples = [s(5, 2, { bb: 1.98, bl: 2.02 }), s(2, 2.1, { bb: 2.08, bl: 2.12 })];
    const on = chartsOption({ set: buildCandles(samples, '1m', NOW), toggles, height: 300, hasSamples: true });
    expect((on.series as { name: string }[]).map((x) => x.name)).toEqual([
      'Odds',
      'Back vol',
      'Lay vol',
      'spread-base',
      'Spread',
      'MA7',
      'MA25',
      'MA99',
      'MACD hist',
      'MACD',
      'Signal',
    ]);
    const off = chartsOption({
      set: buildCandles(samples, '1m', NOW),
      toggles: { ma: { 25: false }, spread: false, macd: false },
      height: 300,
      hasSamples: true,
    });
    expect((off.series as { name: string }[]).map((x) => x.name)).toEqual([
      'Odds',
      'Back vol',
      'Lay vol',
      'MA7',
      'MA99',
    ]);
    const none = chartsOption({ set: buildCandles([], '1m', NOW), toggles, height: 300, hasSamples: false });
    expect(none.series).toEqual([]);
  });
});
