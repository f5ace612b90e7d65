// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ChartSample } from '../model/samples';

const options: Record<string, unknown>[] = [];
vi.mock('./useECharts', () => ({
  useECharts: (option: Record<string, unknown> | null) => {
    if (option) options.push(option);
    return { current: null };
  },
}));

const { LiveTickChart } = await import('./LiveTickChart');

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  options.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('LiveTickChart', () => {
  it('read-only, it neither samples nor runs a timer of its own', () => {
    const buffer = { current: [] as ChartSample[] };
    render(<LiveTickChart readOnly bufferRef={buffer} odds={2.5} total={10} />);
    expect(vi.getTimerCount()).toBe(0);
    expect(buffer.current).toEqual([]);
  });

  it('sampling itself, it redraws every 200 ms and stops when paused', () => {
    const { rerender } = render(<LiveTickChart odds={2.5} total={10} />);
    expect(vi.getTimerCount()).toBe(1);
    const drawn = options.length;
    act(() => void vi.advanceTimersByTime(1_000));
    // Flat odds add no sample, but the line is drawn on to the new second.
    expect(options.length).toBeGreaterThan(drawn);
    rerender(<LiveTickChart odds={2.5} total={10} paused />);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('waits for live prices without a sample or odds', () => {
    render(<LiveTickChart readOnly bufferRef={{ current: [] }} />);
    expect(screen.getByTestId('tick-chart-waiting').textContent).toBe('Waiting for live prices…');
  });
});
