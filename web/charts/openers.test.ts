import { describe, expect, it } from 'vitest';

import type { OpenOptions } from '../shell/windows/open-app-window';
import { createChartOpeners } from './openers';

function openers(stored: Record<string, unknown> = {}) {
  const opened: [string, OpenOptions][] = [];
  const api = createChartOpeners({
    storage: { getItem: (key) => (key in stored ? JSON.stringify(stored[key]) : null) },
    openAppWindow: (label, options) => {
      opened.push([label, options]);
      return Promise.resolve(false);
    },
  });
  return { ...api, opened };
}

const market = {
  marketId: '1.234',
  marketName: 'Match Odds',
  event: { name: 'Rovers & Co v Athletic' },
  conditionId: 'c-market',
  runners: [
    { selectionId: 'r1', runnerName: 'Rovers', conditionId: 'c1', backRoute: { tokenId: 't1' } },
    { selectionId: 'r2', runnerName: 'Athletic', conditionId: 'c2', backRoute: { tokenId: 't2' } },
    { selectionId: 'r3', runnerName: 'Draw' },
  ],
};

const queryOf = (url: string | undefined) => new URLSearchParams((url ?? '').split('?')[1]);

describe('openChartsWindow', () => {
  it('labels the window with the dots written out and encodes every query value', async () => {
    const o = openers();
    expect(await o.openChartsWindow({ market, selectionId: 'r1', runnerName: 'Rovers & Co' })).toBe(true);
    const [label, options] = o.opened[0] ?? [];
    expect(label).toBe('1__dot__234::::marketChartsView::::r1');
    expect(options?.title).toBe('Rovers & Co v Athletic - Chart');
    expect(options?.url?.startsWith('index.html#/marketCharts?market=1.234&runner=r1&event=Rovers%20%26%20Co')).toBe(
      true,
    );
    expect(Object.fromEntries(queryOf(options?.url))).toEqual({
      market: '1.234',
      runner: 'r1',
      event: 'Rovers & Co v Athletic',
      name: 'Rovers & Co',
    });
  });

  it.each([
    ['no stored size', {}, 560, undefined],
    ['a stored size', { width: 700, height: 420 }, 700, 420],
    ['too small to keep', { width: 200, height: 150 }, 560, undefined],
    ['not numbers', { width: '700', height: null }, 560, undefined],
  ])('sizes the window from %s', async (_, size, width, height) => {
    const o = openers({ chartsWindowSize: size });
    await o.openChartsWindow({ market, selectionId: 'r2' });
    expect(o.opened[0]?.[1].width).toBe(width);
    expect(o.opened[0]?.[1].height).toBe(height);
  });

  it.each([
    ['no market id', { ...market, marketId: undefined }, 'r1'],
    ['no runner', market, ''],
  ])('opens nothing with %s', async (_, m, selectionId) => {
    const o = openers();
    expect(await o.openChartsWindow({ market: m, selectionId })).toBe(false);
    expect(o.opened).toEqual([]);
  });

  it('titles the window "Chart" without an event or market name', async () => {
    const o = openers();
    await o.openChartsWindow({ market: { id: '9' }, selectionId: 'r' });
    expect(o.opened[0]?.[1].title).toBe('Chart');
    expect(o.opened[0]?.[0]).toBe('9::::marketChartsView::::r');
  });
});

describe('openInsightWindow', () => {
  it('carries the selected runner, its condition and token, the roster of runners with a condition and the tab', async () => {
    const o = openers({ insightWindowSize: { width: 151, height: 151 } });
    expect(await o.openInsightWindow({ market, selectionId: 'r2', runnerName: 'Athletic' })).toBe(true);
    const [label, options] = o.opened[0] ?? [];
    expect(label).toBe('1__dot__234::::marketInsightView::::r2');
    expect(options?.title).toBe('Rovers & Co v Athletic - Match Odds');
    expect([options?.width, options?.height]).toEqual([151, 151]);
    const q = queryOf(options?.url);
    expect(Object.fromEntries(q)).toMatchObject({ cond: 'c2', yes: 't2', tab: 'holders', mkt: 'Match Odds' });
    expect(JSON.parse(q.get('roster') ?? '')).toEqual([
      { i: 'r1', n: 'Rovers', c: 'c1', y: 't1' },
      { i: 'r2', n: 'Athletic', c: 'c2', y: 't2' },
    ]);
  });

  it('without a runner: "all", the first runner\'s condition, the default width and the given tab', async () => {
    const o = openers({ insightWindowSize: { width: 150 } });
    await o.openInsightWindow({
      market: { ...market, event: undefined, marketName: '' },
      selectionId: null,
      tab: 'activity',
    });
    const [label, options] = o.opened[0] ?? [];
    expect(label).toBe('1__dot__234::::marketInsightView::::all');
    expect(options?.title).toBe('Top holders');
    expect(options?.width).toBe(330);
    expect(queryOf(options?.url).get('cond')).toBe('c1');
    expect(queryOf(options?.url).get('tab')).toBe('activity');
    expect(await o.openInsightWindow({ market: {}, selectionId: 'r1' })).toBe(false);
  });
});
