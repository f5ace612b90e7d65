import { describe, expect, it } from 'vitest';

import { buildCandles } from './candles';
import { createChartBuffers } from './charts-buffers';
import type { ChartTick } from './chart-events';

const NOW = 1_700_000_000_000;
const tick = (t: number, total: number, price = 0.5): ChartTick => ({ selectionId: 'r', t, price, total });

describe('charts window buffers', () => {
  it("takes one feeder of two interleaved ones, so the volume is that feeder's", () => {
    const b = createChartBuffers();
    // Two windows feed the same market; each counts from its own start.
    for (let i = 0; i < 20; i++) {
      const t = NOW - 20_000 + i * 250;
      b.takeTicks({ marketId: 'm', feeder: 'main', ticks: [tick(t, i * 2)] }, t);
      b.takeTicks({ marketId: 'm', feeder: 'm:::marketView', ticks: [tick(t + 10, 500 + i * 2)] }, t + 10);
    }
    const { candles } = buildCandles(b.bufferOf('r'), '1m', NOW);
    const volume = candles.reduce((sum, c) => sum + c.v, 0);
    expect(volume).toBe(38);
    expect(b.feederFollowed()).toBe('main');
  });

  it('moves to another feeder after a second of silence and carries the total on', () => {
    const b = createChartBuffers();
    b.takeTicks({ marketId: 'm', feeder: 'a', ticks: [tick(NOW, 0)] }, NOW);
    b.takeTicks({ marketId: 'm', feeder: 'a', ticks: [tick(NOW + 250, 30)] }, NOW + 250);
    expect(b.takeTicks({ marketId: 'm', feeder: 'b', ticks: [tick(NOW + 900, 900)] }, NOW + 900)).toEqual([]);
    expect(b.takeTicks({ marketId: 'm', feeder: 'b', ticks: [tick(NOW + 1_300, 900)] }, NOW + 1_300)).toEqual(['r']);
    b.takeTicks({ marketId: 'm', feeder: 'b', ticks: [tick(NOW + 1_550, 905)] }, NOW + 1_550);
    expect(b.bufferOf('r').map((s) => s.total)).toEqual([0, 30, 30, 35]);
  });

  it('turns prices into odds, keeps a tick without a time at now, and drops runners the roster left', () => {
    const b = createChartBuffers();
    b.takeTicks(
      {
        marketId: 'm',
        feeder: 'a',
        ticks: [{ selectionId: 'r', t: Number.NaN, price: 0.25, total: 1, bb: 0.2, bl: 0.5, womBack: 0.6 }],
      },
      NOW,
    );
    expect(b.bufferOf('r')).toEqual([{ t: NOW, odds: 4, total: 1, bb: 5, bl: 2, womBack: 0.6 }]);
    b.bufferOf('gone').push({ t: NOW, odds: 2 });
    b.bufferOf('kept').push({ t: NOW, odds: 2 });
    b.takeRoster({ marketId: 'm', runners: [{ selectionId: 'r', runnerName: 'R', price: 0.25 }] }, ['kept', null]);
    expect(b.bufferOf('gone')).toEqual([]);
    expect(b.bufferOf('kept')).toHaveLength(1);
  });
});
