// The full view's chart of the coin since the window's first sample: the
// line and area coloured by the side of the price to beat, the target
// dashed, a pulsing dot at the last sample.

import { useId } from 'react';

import { chartGeometry, type ChartSample } from '../window-model';

export interface CryptoWindowChartProps {
  samples: readonly ChartSample[];
  target: number | null;
  width: number;
  label: (time: string) => string;
  targetLabel: string;
  waiting: string;
  describe: (time: string) => string;
  clock: (ms: number) => string;
}

const UP = '#22c55e';
const DOWN = '#ef4444';

export function CryptoWindowChart({
  samples,
  target,
  width,
  label,
  targetLabel,
  waiting,
  describe,
  clock,
}: CryptoWindowChartProps) {
  const id = useId().replaceAll(':', '');
  const g = chartGeometry(samples, target, width);
  const first = samples[0];
  if (!g || !first)
    return (
      <p className="zv-cw-waiting" data-testid="cw-chart-waiting">
        {waiting}
      </p>
    );
  const since = clock(first.t);
  const lastPrice = samples.at(-1)?.price ?? 0;
  const colour = target === null || lastPrice >= target ? UP : DOWN;
  const above = `${id}-above`;
  const below = `${id}-below`;
  const split = g.targetY;
  return (
    <svg
      className="zv-cw-chart"
      width={g.width}
      height={g.height}
      viewBox={`0 0 ${g.width} ${g.height}`}
      role="img"
      aria-label={describe(since)}
      data-testid="cw-chart"
    >
      {split !== null && (
        <defs>
          <clipPath id={above}>
            <rect x={0} y={0} width={g.width} height={split} />
          </clipPath>
          <clipPath id={below}>
            <rect x={0} y={split} width={g.width} height={Math.max(0, g.height - split)} />
          </clipPath>
        </defs>
      )}
      {g.grid.map((y) => (
        <line key={y} x1={0} x2={g.width} y1={y} y2={y} className="zv-cw-grid" />
      ))}
      {split === null ? (
        <>
          <path d={g.area} fill={colour} fillOpacity={0.12} />
          <path d={g.line} fill="none" stroke={colour} strokeWidth={1.5} />
        </>
      ) : (
        <>
          <path d={g.area} fill={UP} fillOpacity={0.12} clipPath={`url(#${above})`} />
          <path d={g.area} fill={DOWN} fillOpacity={0.12} clipPath={`url(#${below})`} />
          <path d={g.line} fill="none" stroke={UP} strokeWidth={1.5} clipPath={`url(#${above})`} />
          <path d={g.line} fill="none" stroke={DOWN} strokeWidth={1.5} clipPath={`url(#${below})`} />
          <line x1={0} x2={g.width} y1={split} y2={split} className="zv-cw-target-line" strokeDasharray="4 3" />
          <text x={g.width - 4} y={split - 3} textAnchor="end" className="zv-cw-chart-text">
            {targetLabel}
          </text>
        </>
      )}
      <text x={6} y={12} className="zv-cw-chart-text">
        {label(since)}
      </text>
      <circle cx={g.last.x} cy={g.last.y} r={3} fill={colour} className="zv-cw-pulse" />
    </svg>
  );
}
