import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createChartFeeder, type FeederDeps } from './feeder';

type Runner = Record<string, unknown>;

function harness(runners: Runner[], { windows = ['c::::marketChartsView::::r1'] } = {}) {
  const sent: { label: string; event: string; payload: Record<string, unknown> }[] = [];
  const state = {
    runners,
    totals: new Map<string, number>(),
    windows,
    failSnapshot: 0,
  };
  const deps: FeederDeps = {
    label: 'main',
    chartsLabel: (m, s) => `${m}::::marketChartsView::::${s}`,
    snapshot: () => {
      if (state.failSnapshot > 0) {
        state.failSnapshot -= 1;
        throw new Error('store gone');
      }
      return { c: { marketId: 'c', runners: state.runners } };
    },
    tradedTotal: (runner) => state.totals.get(String((runner as Runner).selectionId)) ?? Number.NaN,
    emitToWindowIfOpen: (label, event, payload) => {
      sent.push({ label, event, payload: payload as Record<string, unknown> });
      return Promise.resolve(true);
    },
    listWindows: () => Promise.resolve(state.windows),
    now: () => Date.now(),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
  };
  const feeder = createChartFeeder(deps);
  const ticks = () => sent.filter((s) => s.event === 'chart-ticks');
  const rosters = () => sent.filter((s) => s.event === 'chart-roster');
  const lastTicks = () => (ticks().at(-1)?.payload.ticks ?? []) as Record<string, unknown>[];
  return { feeder, state, sent, ticks, rosters, lastTicks };
}

const runner = (id: string, fields: Runner = {}): Runner => ({
  selectionId: id,
  runnerName: `R ${id}`,
  lastPriceTraded: 0.4,
  best: { back: 0.39, lay: 0.41 },
  sum: { back: 100, lay: 250 },
  wom: { back: 0.3, lay: 0.7 },
  ...fields,
});

const subscribe = { marketId: 'c', windowSelectionId: 'r1' };

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

describe('chart feeder', () => {
  it('sends one tick per priced runner every 250 ms and the runner list every fourth cycle', () => {
    const h = harness([
      runner('r1'),
      runner('r2', { lastPriceTraded: 0 }),
      runner('r3', { lastPriceTraded: 1, name: 'Three', runnerName: undefined }),
      runner('r4', { best: { back: 0, lay: 0.6 } }),
    ]);
    h.feeder.subscribe(JSON.stringify(subscribe));
    vi.advanceTimersByTime(1_000);
    expect(h.ticks()).toHaveLength(4);
    expect(h.ticks()[0]?.label).toBe('c::::marketChartsView::::r1');
    const ticks = h.lastTicks();
    expect(ticks.map((t) => t.selectionId)).toEqual(['r1', 'r4']);
    expect(new Set(ticks.map((t) => t.t)).size).toBe(1);
    // Crossed: back money shows as lay-side size.
    expect(ticks[0]).toMatchObject({ price: 0.4, bb: 0.39, bl: 0.41, ab: 250, al: 100, womBack: 0.3, total: 0 });
    expect(ticks[1]).not.toHaveProperty('bb');
    expect(h.ticks()[0]?.payload.feeder).toBe('main');
    expect(h.rosters()).toHaveLength(1);
    expect(h.rosters()[0]?.payload.runners).toEqual([
      { selectionId: 'r1', runnerName: 'R r1', price: 0.4 },
      { selectionId: 'r2', runnerName: 'R r2', price: null },
      { selectionId: 'r3', runnerName: 'Three', price: null },
      { selectionId: 'r4', runnerName: 'R r4', price: 0.4 },
    ]);
  });

  it('sends only the runner list for a market traded at 0 or 1', () => {
    const h = harness([runner('r1', { lastPriceTraded: 0 }), runner('r2', { lastPriceTraded: 1 })]);
    h.feeder.subscribe(subscribe);
    vi.advanceTimersByTime(2_000);
    expect(h.ticks()).toEqual([]);
    expect(h.rosters()).toHaveLength(2);
  });

  it('ticks the price as traded, not as bucketed to the display tick', () => {
    const h = harness([runner('r1', { rawLastPriceTraded: 0.455, lastPriceTraded: 0.46 })]);
    h.feeder.subscribe(subscribe);
    vi.advanceTimersByTime(1_000);
    expect(h.lastTicks()[0]?.price).toBe(0.455);
    expect((h.rosters()[0]?.payload.runners as { price: number }[])[0]?.price).toBe(0.455);
  });

  it('counts only increases of the traded total, from 0 at the first tick', () => {
    const h = harness([runner('r1')]);
    const totals = [500, 520, 510, 530, Number.NaN, 560];
    const seen: unknown[] = [];
    h.feeder.subscribe(subscribe);
    for (const total of totals) {
      h.state.totals.set('r1', total);
      vi.advanceTimersByTime(250);
      seen.push(h.lastTicks()[0]?.total);
    }
    // 520 − 500, the fall to 510 ignored, then 530 − 510 and 560 − 530.
    expect(seen).toEqual([0, 20, 20, 40, 40, 70]);
  });

  it('keeps the accumulators of a subscription asked for again', () => {
    const h = harness([runner('r1')]);
    h.feeder.subscribe(subscribe);
    h.state.totals.set('r1', 10);
    vi.advanceTimersByTime(250);
    h.state.totals.set('r1', 15);
    vi.advanceTimersByTime(250);
    h.feeder.subscribe({ marketId: 'c', selectionId: 'r1' });
    vi.advanceTimersByTime(250);
    expect(h.lastTicks()[0]?.total).toBe(5);
  });

  it.each([
    ['2.4 s', 2_400, false],
    ['2.6 s', 2_600, true],
  ])('after "charts-window-closing", a subscribe %s later is fed: %s', (_, wait, fed) => {
    const h = harness([runner('r1')]);
    h.feeder.subscribe(subscribe);
    vi.advanceTimersByTime(250);
    h.feeder.windowClosing({ label: 'c::::marketChartsView::::r1' });
    const before = h.ticks().length;
    vi.advanceTimersByTime(wait);
    expect(h.ticks()).toHaveLength(before);
    h.feeder.subscribe(subscribe);
    vi.advanceTimersByTime(500);
    expect(h.ticks().length > before).toBe(fed);
  });

  it('drops a charts window that vanished without a word within 20 cycles', async () => {
    const h = harness([runner('r1')], { windows: [] });
    h.feeder.subscribe(subscribe);
    await vi.advanceTimersByTimeAsync(20 * 250);
    const count = h.ticks().length;
    expect(count).toBeLessThanOrEqual(20);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(h.ticks()).toHaveLength(count);
    expect(h.feeder.fedLabels()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('skips a cycle whose store read or send throws, and keeps feeding', () => {
    const h = harness([runner('r1')]);
    h.feeder.subscribe(subscribe);
    h.state.failSnapshot = 1;
    vi.advanceTimersByTime(500);
    expect(h.ticks()).toHaveLength(1);
    const bad = runner('r1');
    Object.defineProperty(bad, 'best', {
      get() {
        throw new Error('bad runner');
      },
    });
    h.state.runners = [bad];
    vi.advanceTimersByTime(250);
    h.state.runners = [runner('r1')];
    vi.advanceTimersByTime(250);
    expect(h.ticks()).toHaveLength(2);
  });

  it('ignores malformed requests and runs no timer without a subscription', () => {
    const h = harness([runner('r1')]);
    for (const bad of [null, 'not json', '{"marketId":"c"}', { windowSelectionId: 'r1' }, 7]) h.feeder.subscribe(bad);
    expect(vi.getTimerCount()).toBe(0);
    h.feeder.subscribe(subscribe);
    expect(vi.getTimerCount()).toBe(1);
    h.feeder.unsubscribe(subscribe);
    expect(vi.getTimerCount()).toBe(0);
  });
});
