import { describe, expect, it, vi } from 'vitest';

import { createTradedStore, FINE_BUCKETS, MAX_TOKENS, type Print } from './store';

function setup() {
  const frames: (() => void)[] = [];
  const store = createTradedStore({ requestFrame: (fn) => frames.push(fn) });
  const frame = () => frames.splice(0).forEach((fn) => fn());
  return { store, frame, frames };
}

const shareRunner = (token: string) => ({ selectionId: token });
const moneyRunner = (back: string, lay: string, layType = 'no_token') => ({
  backRoute: { tokenId: back, routeType: 'token' },
  layRoute: { tokenId: lay, routeType: layType },
});

describe('volume by price', () => {
  it('adds valid prints only, and a time fills both series', () => {
    const { store } = setup();
    expect(store.recordLivePrints('A', [[0.5, 10], [1.2, 5], [0.3, 0], ['x', 1], [0.4], 'junk'])).toBe(true);
    expect(
      store.recordLivePrints('A', [
        [Number.NaN, 1],
        [0.2, Infinity],
      ]),
    ).toBe(false);
    expect(store.recordLivePrints('', [[0.5, 1]])).toBe(false);
    expect(store.recordLivePrints('A', [[0.5, 5]], 125_000)).toBe(true);
    expect([...store.tradedByPrice(shareRunner('A')).byPrice]).toEqual([['0.5', 15]]);
    const window = { windowStart: 0, windowEnd: 200_000, targetBars: 200 };
    expect(store.tradedBars(shareRunner('A'), window)).toEqual([[124_000, 2.5]]);
  });

  it('a seed replaces only the prices it names', () => {
    const { store } = setup();
    store.recordLivePrints('A', [
      [0.5, 10],
      [0.6, 3],
    ]);
    store.seedTradedVolume('A', [[0.5, 7]]);
    expect(Object.fromEntries(store.tradedByPrice(shareRunner('A')).byPrice)).toEqual({ '0.5': 7, '0.6': 3 });
  });

  it('shows a no-token route at 1 - p, in money at the shown price', () => {
    const { store } = setup();
    store.recordLivePrints('lay', [[0.3, 10]]);
    store.recordLivePrints('back', [[0.65, 2]]);
    const view = store.tradedByPrice(moneyRunner('back', 'lay'));
    expect(Object.fromEntries(view.byPrice)).toEqual({ '0.7': 7, '0.65': 1.3 });
    expect(view).toMatchObject({ total: 8.3, max: 7 });
    expect(store.livePrintCells(moneyRunner('back', 'lay'), new Map([['lay', [[0.3, 10]] as Print[]]]))).toEqual([
      ['0.7', 7],
    ]);
  });

  it('answers the cached view until a route token changes', () => {
    const { store } = setup();
    store.recordLivePrints('A', [[0.5, 1]]);
    const first = store.tradedByPrice(shareRunner('A'));
    expect(store.tradedByPrice(shareRunner('A'))).toBe(first);
    store.recordLivePrints('B', [[0.5, 1]]);
    expect(store.tradedByPrice(shareRunner('A'))).toBe(first);
    store.recordLivePrints('A', [[0.5, 1]]);
    expect(store.tradedByPrice(shareRunner('A')).byPrice.get('0.5')).toBe(2);
  });

  it('drops the earliest made token for the 257th', () => {
    const { store } = setup();
    for (let i = 0; i <= MAX_TOKENS; i++) store.recordLivePrints(`t${i}`, [[0.5, 1]]);
    expect(store.tradedTotal(shareRunner('t0'))).toBe(0);
    expect(store.tradedTotal(shareRunner('t1'))).toBe(1);
    expect(store.tradedTotal(shareRunner(`t${MAX_TOKENS}`))).toBe(1);
  });

  it('prunes tokens not kept and tells the readers', () => {
    const { store, frame } = setup();
    store.recordLivePrints('A', [[0.5, 1]]);
    store.recordLivePrints('B', [[0.5, 1]]);
    frame();
    const heard = vi.fn();
    store.subscribeTraded(heard, ['B']);
    store.pruneTradedTokens(new Set(['B']));
    frame();
    expect(store.tradedTotal(shareRunner('A'))).toBe(0);
    expect(store.tradedTotal(shareRunner('B'))).toBe(1);
    expect(heard).toHaveBeenCalledWith(null);
  });
});

describe('traded bars', () => {
  it('a 10 minute window in 64 bars uses 10 s bars', () => {
    const { store } = setup();
    const start = 1_700_000_000_000;
    store.recordLivePrints('A', [[0.5, 2]], start + 1_000);
    store.recordLivePrints('A', [[0.5, 2]], start + 9_000);
    store.recordLivePrints('A', [[0.5, 2]], start + 11_000);
    const bars = store.tradedBars(shareRunner('A'), { windowStart: start, windowEnd: start + 600_000 });
    expect(bars).toEqual([
      [start, 2],
      [start + 10_000, 1],
    ]);
  });

  it('switches every token to minute buckets when a full fine series starts after the window', () => {
    const { store } = setup();
    const start = 1_700_000_000_000;
    for (let i = 0; i < FINE_BUCKETS + 10; i++) store.recordLivePrints('A', [[0.5, 2]], start + i * 2_000);
    store.recordLivePrints('B', [[0.5, 2]], start + 30_000);
    const bars = store.tradedBars(moneyRunner('A', 'B', 'token'), {
      windowStart: start - 60_000,
      windowEnd: start + 4 * 3_600_000,
      targetBars: 1_000,
    });
    expect(bars.every(([at]) => at % 60_000 === 0)).toBe(true);
    // The first minute holds the prints the fine series dropped, and the other token's.
    expect(bars[0]).toEqual([1_699_999_980_000, 21]);
  });

  it.each([
    ['no routes', {}, { windowStart: 0, windowEnd: 10 }],
    ['an end before the start', shareRunner('A'), { windowStart: 10, windowEnd: 10 }],
    ['a start that is not finite', shareRunner('A'), { windowStart: Number.NaN, windowEnd: 10 }],
    ['a token without entry', shareRunner('none'), { windowStart: 0, windowEnd: 10 }],
  ])('is empty for %s', (_name, runner, window) => {
    const { store } = setup();
    store.recordLivePrints('A', [[0.5, 2]], 5);
    expect(store.tradedBars(runner, window)).toEqual([]);
  });

  it('seeds history from [time, notional] pairs, emptying the series first', () => {
    const { store } = setup();
    store.recordLivePrints('A', [[0.5, 2]], 61_000);
    expect(
      store.seedTradedHistory('A', [
        [120_000, 4],
        [0, 9],
        [130_000, -1],
      ]),
    ).toBe(true);
    expect(store.tradedBars(shareRunner('A'), { windowStart: 0, windowEnd: 200_000, targetBars: 100 })).toEqual([
      [120_000, 4],
    ]);
    expect(store.seedTradedHistory('A', [[0, 1]])).toBe(false);
    expect(store.tradedBars(shareRunner('A'), { windowStart: 0, windowEnd: 200_000 })).toEqual([]);
  });
});

describe('notifications', () => {
  it('coalesces to one per frame and filters by token', () => {
    const { store, frame, frames } = setup();
    const onA = vi.fn();
    const onAny = vi.fn();
    store.subscribeTraded(onA, ['A']);
    store.subscribeTraded(onAny);
    store.recordLivePrints('B', [[0.5, 1]]);
    store.recordLivePrints('B', [[0.4, 1]]);
    expect(frames).toHaveLength(1);
    frame();
    expect(onA).not.toHaveBeenCalled();
    expect(onAny).toHaveBeenCalledWith(
      new Map([
        [
          'B',
          [
            [0.5, 1],
            [0.4, 1],
          ],
        ],
      ]),
    );
    store.seedTradedVolume('B', [[0.5, 3]]);
    frame();
    expect(onA).toHaveBeenCalledWith(null);
  });

  it('asks a function filter each time, and a throwing reader stops nobody', () => {
    const { store, frame } = setup();
    let tokens = ['A'];
    const heard = vi.fn();
    store.subscribeTraded(() => {
      throw new Error('reader fault');
    });
    store.subscribeTraded(heard, () => tokens);
    store.recordLivePrints('B', [[0.5, 1]]);
    frame();
    expect(heard).not.toHaveBeenCalled();
    tokens = ['B'];
    store.recordLivePrints('B', [[0.5, 1]]);
    frame();
    expect(heard).toHaveBeenCalledWith(new Map([['B', [[0.5, 1]]]]));
  });

  it('keeps the newest 128 waiting prints of a token', () => {
    const { store, frame } = setup();
    const heard = vi.fn();
    store.subscribeTraded(heard);
    for (let i = 1; i <= 130; i++) store.recordLivePrints('A', [[0.5, i]]);
    frame();
    const prints = (heard.mock.calls[0]?.[0] as Map<string, Print[]>).get('A') ?? [];
    expect(prints).toHaveLength(128);
    expect(prints[0]).toEqual([0.5, 3]);
  });

  it('falls back to a 16 ms timer without animation frames', () => {
    vi.useFakeTimers();
    try {
      const store = createTradedStore({ requestFrame: null });
      const heard = vi.fn();
      store.subscribeTraded(heard);
      store.recordLivePrints('A', [[0.5, 1]]);
      vi.advanceTimersByTime(15);
      expect(heard).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(heard).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
