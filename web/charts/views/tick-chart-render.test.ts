// The tick chart's option drawn by the chart library itself (server-side SVG):
// the odds line must span the window to its right edge whatever volume shows.
import { describe, expect, it } from 'vitest';
import { init, use } from 'echarts/core';
import { BarChart, LineChart } from 'echarts/charts';
import { GridComponent, TooltipComponent } from 'echarts/components';
import { SVGRenderer } from 'echarts/renderers';

import type { ChartSample } from '../model/samples';
import { ODDS_LINE, tickChartModel } from '../model/tick-chart';

use([BarChart, LineChart, GridComponent, TooltipComponent, SVGRenderer]);

const NOW = 1_700_000_000_000;
const WIDTH = 600;

function drawnLine(samples: ChartSample[]): number[] {
  const { option } = tickChartModel({ samples, now: NOW, windowKey: '5m', odds: 2.13, width: WIDTH, height: 300 });
  const chart = init(null, undefined, { renderer: 'svg', ssr: true, width: WIDTH, height: 300 });
  chart.setOption(option, { notMerge: true });
  const svg = chart.renderToSVGString();
  chart.dispose();
  const path = svg.match(new RegExp(`<path d="([^"]*)"[^>]*stroke="${ODDS_LINE}"`))?.[1] ?? '';
  return [...path.matchAll(/[ML]([\d.]+) /g)].map((m) => Number(m[1]));
}

describe('tick chart drawing', () => {
  it.each([
    ['without volume', 0],
    ['with one volume bar', 500],
    ['with volume on every sample', -1],
  ])('draws the odds line from the window start to now %s', (_, jump) => {
    const samples: ChartSample[] = [];
    for (let i = 5; i > 0; i--) samples.push({ t: NOW - i * 60_000, odds: 2.08, total: 0 });
    for (let i = 0; i < 40; i++) {
      const total = jump < 0 ? i * 10 : i < 20 ? 0 : jump;
      samples.push({ t: NOW - 10_000 + i * 250, odds: i < 20 ? 2.08 : 2.13, total, womBack: 0.5 });
    }
    const xs = drawnLine(samples);
    expect(xs.length).toBeGreaterThan(10);
    expect(Math.min(...xs)).toBeCloseTo(36, 0);
    expect(Math.max(...xs)).toBeCloseTo(WIDTH - 6, 0);
  });
});
