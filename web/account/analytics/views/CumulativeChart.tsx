// The running total of the rows' results over time, green above zero and red
// below, with the colour turning where the line crosses zero.

import { useId, useMemo } from 'react';
import { Area, AreaChart, CartesianGrid, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';

import { cumulativeSeries, type CumulativePoint, type LegacyBetRow } from '../computations';
import { ddmmyyyy } from './format';

const GREEN = '#10b981';
const RED = '#f43f5e';

const signed = (value: number) => `${value >= 0 ? '+' : ''}${value.toFixed(2)}`;

function Line({ label, value }: { label: string; value: number }) {
  return (
    <div>
      {label}: <span style={{ color: value >= 0 ? GREEN : RED }}>{signed(value)}</span>
    </div>
  );
}

function ChartTip({ active, payload }: { active?: boolean; payload?: readonly { payload?: unknown }[] }) {
  const point = payload?.[0]?.payload as CumulativePoint<LegacyBetRow> | undefined;
  if (!active || !point) return null;
  return (
    <div className="zv-an-tip" data-testid="chart-tip">
      <div>Date: {ddmmyyyy(point.legacyData.placedDate) ?? 'N/A'}</div>
      <Line label="P&L" value={point.amount} />
      <Line label="Total" value={point.cumulative} />
    </div>
  );
}

/** Fills its box. */
export function CumulativeChart<T extends LegacyBetRow & { sumAmount?: number }>({ rows }: { rows: readonly T[] }) {
  const { points, split } = useMemo(() => cumulativeSeries(rows), [rows]);
  const gradient = `zv-an-grad-${useId().replace(/[^A-Za-z0-9]/g, '')}`;
  return (
    <div className="zv-an-chart" data-testid="cumulative-chart">
      <ResponsiveContainer width="100%" height="100%">
        <AreaChart data={points} margin={{ top: 10, left: 10, right: 10, bottom: 0 }}>
          <defs>
            <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
              <stop offset={split} stopColor={GREEN} />
              <stop offset={split} stopColor={RED} />
            </linearGradient>
          </defs>
          <CartesianGrid strokeDasharray="3 3" vertical={false} stroke="rgba(255, 255, 255, 0.05)" />
          <XAxis dataKey="index" hide />
          <YAxis
            allowDecimals={false}
            tickFormatter={(v: number) => String(Math.round(v))}
            tick={{ fontSize: 10, fill: '#a8a29e' }}
            width={35}
            tickLine={false}
            axisLine={false}
          />
          <ReferenceLine y={0} strokeDasharray="4 4" stroke="rgba(255, 255, 255, 0.2)" />
          <Tooltip content={ChartTip} />
          <Area
            type="monotone"
            dataKey="cumulative"
            stroke={`url(#${gradient})`}
            strokeWidth={2}
            fill={`url(#${gradient})`}
            fillOpacity={0.3}
            animationDuration={1000}
            activeDot={{ r: 4, stroke: '#fff', strokeWidth: 2 }}
          />
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}
