// The live tick chart: one runner's odds as a line, the traded volume as bars
// and the weight of money as a band below. It samples the runner itself, or
// draws a buffer its owner fills (read-only, no timer of its own).

import { useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';

import { prependHistory, type ChartSample } from '../model/samples';
import {
  PEAK_TITLE,
  peakText,
  sampleTick,
  tickChartModel,
  WAITING_TEXT,
  type VolumeBarsFor,
} from '../model/tick-chart';
import { useECharts } from './useECharts';
import { useElementSize } from './useElementSize';

export const TICK_REDRAW_MS = 200;

export interface LiveTickChartProps {
  odds?: number | null;
  total?: number | null;
  womBack?: number | null;
  bufferRef?: MutableRefObject<ChartSample[]> | undefined;
  seed?: readonly ChartSample[] | undefined;
  windowKey?: string;
  invert?: boolean;
  readOnly?: boolean;
  paused?: boolean;
  redrawTick?: number;
  compact?: boolean;
  volumeBarsFor?: VolumeBarsFor | undefined;
  height?: number | string;
}

const pageHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

export function LiveTickChart({
  odds,
  total,
  womBack,
  bufferRef,
  seed,
  windowKey = '5m',
  invert = false,
  readOnly = false,
  paused = false,
  redrawTick = 0,
  compact = false,
  volumeBarsFor,
  height = '100%',
}: LiveTickChartProps) {
  const own = useRef<ChartSample[]>([]);
  const buffer = bufferRef?.current ?? own.current;
  const [tick, setTick] = useState(0);
  const [boxRef, size] = useElementSize<HTMLDivElement>();

  useEffect(() => {
    if (readOnly || paused) return;
    const timer = setInterval(() => {
      if (!pageHidden()) setTick((n) => n + 1);
    }, TICK_REDRAW_MS);
    return () => clearInterval(timer);
  }, [readOnly, paused]);

  useEffect(() => {
    if (seed && seed.length > 0) prependHistory(buffer, seed);
  }, [seed, buffer]);

  const last = buffer[buffer.length - 1];
  const now = paused && last ? last.t : Date.now();
  if (!readOnly && !paused) sampleTick(buffer, { odds, total, womBack }, now, windowKey);

  // Drawn again only when something it shows changed, the clock's second included.
  const newest = buffer[buffer.length - 1];
  const key = [
    buffer.length,
    newest?.t,
    newest?.odds,
    odds,
    womBack,
    Math.floor(now / 1_000),
    size?.width,
    size?.height,
    windowKey,
    invert,
    compact,
    seed?.length,
  ].join('|');
  const model = useMemo(
    () =>
      tickChartModel({
        samples: buffer,
        now,
        windowKey,
        odds,
        womBack,
        width: size?.width,
        height: size?.height,
        invert,
        compact,
        volumeBarsFor,
      }),
    // The key stands for everything the model reads; `tick` and `redrawTick` only wake it.
    [key],
  );
  void tick;
  void redrawTick;
  const chartRef = useECharts(model.option, 'svg');

  return (
    <div
      ref={boxRef}
      data-testid="live-tick-chart"
      style={{ position: 'relative', width: '100%', height, overflow: 'hidden' }}
    >
      <div ref={chartRef} data-testid="live-tick-chart-canvas" style={{ position: 'absolute', inset: 0 }} />
      {model.peak !== null && (
        <div
          data-testid="tick-chart-peak"
          title={PEAK_TITLE}
          style={{ position: 'absolute', left: 40, top: compact ? 14 : 4, fontSize: 9, color: '#facc15' }}
        >
          {peakText(model.peak)}
        </div>
      )}
      {model.womLabel !== null && (
        <div style={{ position: 'absolute', left: 40, bottom: 14, fontSize: 9, color: '#ffffff' }}>
          {model.womLabel}
        </div>
      )}
      {model.waiting && (
        <div
          data-testid="tick-chart-waiting"
          style={{
            position: 'absolute',
            inset: 0,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            fontSize: 11,
            color: 'rgba(255,255,255,0.6)',
          }}
        >
          {WAITING_TEXT}
        </div>
      )}
    </div>
  );
}
