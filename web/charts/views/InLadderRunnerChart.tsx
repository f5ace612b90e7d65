// The chart half of a runner's ladder panel: the live tick chart sampling the
// runner itself, seeded with its price history, with its own window choice
// and a button that undocks it into the charts window.

import { useCallback, useRef } from 'react';

import { fieldsOf, textOf } from '../../streams/catalogue/read';
import { tradedBars, tradedTotal } from '../../streams/traded/store';
import { useStoredState } from '../../shell/useStoredState';
import { lastTradedOf } from '../model/feeder';
import { isProbability, validWom } from '../model/samples';
import type { VolumeBarsFor } from '../model/tick-chart';
import { LiveTickChart } from './LiveTickChart';
import { usePriceHistory } from './usePriceHistory';

export const LADDER_CHART_WINDOW_KEY = 'ladderChartWindow';
export const LADDER_CHART_WINDOWS = ['1m', '5m', '1h', '6h', '24h'] as const;

export interface InLadderRunnerChartProps {
  runnerData: unknown;
  invert?: boolean;
  paused?: boolean;
  height?: number;
  onUndock?: () => void;
}

/** 1 / (last traded, else best back) when that price lies strictly in (0, 1). */
export function runnerOdds(runner: unknown): number | null {
  const r = fieldsOf(runner);
  const price = lastTradedOf(r) ?? fieldsOf(r?.best)?.back;
  return isProbability(price) ? 1 / price : null;
}

export function InLadderRunnerChart({
  runnerData,
  invert = false,
  paused = false,
  height = 120,
  onUndock,
}: InLadderRunnerChartProps) {
  const [windowKey, setWindowKey] = useStoredState<string>(LADDER_CHART_WINDOW_KEY, '5m');
  const runner = fieldsOf(runnerData);
  const token = textOf(fieldsOf(runner?.backRoute)?.tokenId) || textOf(runner?.selectionId);
  const seed = usePriceHistory(token, !paused);

  // Its own running total: only the increases of the runner's traded volume count.
  const running = useRef<{ last: number | undefined; sum: number }>({ last: undefined, sum: 0 });
  const traded = tradedTotal(runnerData);
  if (Number.isFinite(traded)) {
    const r = running.current;
    if (r.last !== undefined && traded > r.last) r.sum += traded - r.last;
    r.last = traded;
  }

  const volumeBarsFor = useCallback<VolumeBarsFor>((window) => tradedBars(runnerData, window), [runnerData]);

  return (
    <div data-testid="in-ladder-chart" style={{ position: 'relative', height, width: '100%' }}>
      <LiveTickChart
        odds={runnerOdds(runnerData)}
        total={running.current.sum}
        womBack={validWom(fieldsOf(runner?.wom)?.back) ?? null}
        seed={seed}
        windowKey={windowKey}
        invert={invert}
        paused={paused}
        compact
        volumeBarsFor={volumeBarsFor}
        height={height}
      />
      <div style={{ position: 'absolute', top: 1, right: 4, display: 'flex', gap: 2 }}>
        {LADDER_CHART_WINDOWS.map((key) => (
          <button
            key={key}
            type="button"
            data-testid={`ladder-chart-window-${key}`}
            onClick={() => setWindowKey(key)}
            style={chip(key === windowKey)}
          >
            {key}
          </button>
        ))}
        {onUndock && (
          <button type="button" data-testid="ladder-chart-undock" onClick={onUndock} style={chip(false)}>
            Undock chart
          </button>
        )}
      </div>
    </div>
  );
}

const chip = (active: boolean) => ({
  fontSize: 9,
  lineHeight: '12px',
  padding: '0 4px',
  borderRadius: 3,
  border: '1px solid rgba(255,255,255,0.2)',
  background: active ? '#16a34a' : 'rgba(0,0,0,0.4)',
  color: '#ffffff',
  cursor: 'pointer',
});
