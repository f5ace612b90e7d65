import { describe, expect, it } from 'vitest';

import { thinSamples, type ChartSample } from './samples';
import { oddsAxis, peakText, sampleTick, targetBars, tickChartModel, tickLayout } from './tick-chart';

const NOW = 1_700_000_000_000;

describe('own sampling', () => {
  it('adds no sample while odds, total and weight of money stay, yet the line reaches now', () => {
    const buffer: ChartSample[] = [];
    for (let i = 0; i < 5; i++) sampleTick(buffer, { odds: 2.5, total: 10, womBack: 0.4 }, NOW + i * 200, '5m');
    expect(buffer).toHaveLength(1);
    const later = NOW + 60_000;
    const { option } = tickChartModel({ samples: buffer, now: later, windowKey: '5m', odds: 2.5 });
    const line = (option.series as { name: string; data: [number, number][] }[]).find((x) => x.name === 'Odds');
    expect(line?.data.at(-1)).toEqual([later, 2.5]);
  });

  it.each([
    ['a new total', { odds: 2.5, total: 11 }, 2],
    ['a missing total (kept from the last sample)', { odds: 2.5 }, 1],
    ['an invalid weight of money (kept)', { odds: 2.5, total: 10, womBack: 7 }, 1],
    ['no odds', { odds: 0, total: 99 }, 1],
  ])('with %s the buffer holds %i samples', (_, input, length) => {
    const buffer: ChartSample[] = [];
    sampleTick(buffer, { odds: 2.5, total: 10, womBack: 0.4 }, NOW, '5m');
    sampleTick(buffer, input, NOW + 200, '5m');
    expect(buffer).toHaveLength(length);
  });

  it('keeps at least a day, and the span of a longer window', () => {
    const buffer: ChartSample[] = [{ t: NOW - 86_400_001, odds: 2, total: 0 }];
    sampleTick(buffer, { odds: 3 }, NOW, '5m');
    expect(buffer.map((x) => x.odds)).toEqual([3]);
    const all: ChartSample[] = [{ t: NOW - 10 * 86_400_000, odds: 2, total: 0 }];
    sampleTick(all, { odds: 3 }, NOW, 'all');
    expect(all).toHaveLength(2);
  });
});

describe('thinning', () => {
  it('halves the older part of 4,001 samples from the oldest and keeps the newest 2,000', () => {
    const list = Array.from({ length: 4_001 }, (_, i) => i);
    thinSamples(list);
    expect(list).toHaveLength(1_001 + 2_000);
    expect(list.slice(0, 3)).toEqual([0, 2, 4]);
    expect(list[1_000]).toBe(2_000);
    expect(list.slice(1_001)).toEqual(Array.from({ length: 2_000 }, (_, i) => 2_001 + i));
    const short = [1, 2, 3];
    thinSamples(short);
    expect(short).toEqual([1, 2, 3]);
  });
});

describe('tick chart drawing', () => {
  it('fills 60% of the odds axis, centred, and never below 1', () => {
    const [lo, hi] = oddsAxis([2.0, 2.6]);
    expect([lo, hi].map((v) => Math.round(v * 100) / 100)).toEqual([1.8, 2.8]);
    expect(oddsAxis([1.01])).toEqual([1, 1.04]);
    expect(oddsAxis([])).toEqual([1, 2]);
  });

  it.each([
    [undefined, 64],
    [60, 24],
    [300, 50],
    [1_000, 64],
  ])('asks for clamp(round(w / 6), 24, 64) bars at width %s', (width, bars) => {
    expect(targetBars(width)).toBe(bars);
  });

  it('lays out the panes from the height (160 when unknown)', () => {
    expect(tickLayout(undefined)).toEqual({ price: { top: 4, height: 109 }, wom: { top: 119, height: 26 } });
    expect(tickLayout(60).price.height).toBe(28);
    expect(tickLayout(400).wom.height).toBe(40);
  });

  it('bars the increases of the total, names the peak, and waits without prices', () => {
    const samples: ChartSample[] = [
      { t: NOW - 3_000, odds: 2, total: 0, womBack: 0.7 },
      { t: NOW - 2_000, odds: 2.1, total: 1_400 },
      { t: NOW - 1_000, odds: 2.2, total: 1_900 },
    ];
    const model = tickChartModel({ samples, now: NOW, windowKey: '1m', womBack: 0.35, odds: 2.2 });
    expect(model.peak).toBe(1_400);
    expect(peakText(model.peak ?? 0)).toBe('1k');
    expect(peakText(640.4)).toBe('640');
    expect(model.womLabel).toBe('65%');
    expect(model.waiting).toBe(false);
    const back = (model.option.series as { name: string; data: [number, number][] }[]).find(
      (x) => x.name === 'WOM back',
    );
    // A sample without its own weight of money takes the first known one; now takes the input.
    expect(back?.data.map(([, v]) => Math.round(v))).toEqual([70, 70, 70, 35]);
    expect(tickChartModel({ samples: [], now: NOW, windowKey: '1m' }).waiting).toBe(true);
  });
});
