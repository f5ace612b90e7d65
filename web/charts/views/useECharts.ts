// One chart instance per element: created with its renderer, given each new
// option whole (replacing the last), resized with its element, disposed with
// the component.

import { useEffect, useRef } from 'react';
import { init, use, type ECharts } from 'echarts/core';
import { BarChart, CandlestickChart, LineChart } from 'echarts/charts';
import { AxisPointerComponent, GridComponent, TooltipComponent } from 'echarts/components';
import { CanvasRenderer, SVGRenderer } from 'echarts/renderers';

use([
  CandlestickChart,
  BarChart,
  LineChart,
  GridComponent,
  TooltipComponent,
  AxisPointerComponent,
  CanvasRenderer,
  SVGRenderer,
]);

export type ChartRenderer = 'canvas' | 'svg';

export function useECharts(option: Record<string, unknown> | null, renderer: ChartRenderer) {
  const elementRef = useRef<HTMLDivElement | null>(null);
  const chartRef = useRef<ECharts | null>(null);

  useEffect(() => {
    const element = elementRef.current;
    if (!element) return;
    let chart: ECharts;
    try {
      chart = init(element, undefined, { renderer });
    } catch {
      return;
    }
    chartRef.current = chart;
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (!chart.isDisposed()) chart.resize();
          });
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      chartRef.current = null;
      chart.dispose();
    };
  }, [renderer]);

  useEffect(() => {
    const chart = chartRef.current;
    if (!chart || chart.isDisposed() || !option) return;
    try {
      chart.setOption(option, { notMerge: true, lazyUpdate: false });
    } catch {
      /* a bad frame is skipped; the next redraw replaces it */
    }
  }, [option]);

  return elementRef;
}
