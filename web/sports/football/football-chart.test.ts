import { describe, expect, it, vi } from 'vitest';

import type { FootballScore } from '../scores/football-score';
import { bucketLengthMs, buildOddsChart, moneyText, oddsText, timeTickLabel } from './odds-chart';
import { bestLiquidity, chartedRunner, chartPoints, kickoffFromScore, tradeFills, windowStartOf } from './panel-model';
import { createSampleStore } from './sample-store';
import { createTradesCache, TRADES_MAX_FAILURES, type TradesAnswer } from './trades-cache';

const MIN = 60_000;
const HOUR = 60 * MIN;
const T0 = Date.UTC(2026, 11, 18, 12, 0, 0);

describe('the live sample store', () => {
  it('keeps a flat stretch as its first point and a last one moved to now', () => {
    const store = createSampleStore();
    const levels = new Map<string, number>();
    for (let i = 0; i < 5; i++) store.sample('tok', { odds: 2.5, levels }, T0 + i * 1_000);
    expect(store.samplesOf('tok').points).toEqual([
      { t: T0, odds: 2.5 },
      { t: T0 + 4_000, odds: 2.5 },
    ]);
    store.sample('tok', { odds: 2.6, levels }, T0 + 5_000);
    store.sample('tok', { odds: null, levels }, T0 + 6_000);
    expect(store.samplesOf('tok').points.map((p) => p.odds)).toEqual([2.5, 2.5, 2.6]);
  });

  it('turns traded volume that grew since the last sample into a fill, unless the samples are over 5 s apart', () => {
    const store = createSampleStore();
    const at = (entries: [string, number][]) => new Map(entries);
    store.sample('tok', { odds: 2, levels: at([['0.5', 10]]) }, T0);
    // Growth at one price and a drop at another: only the growth counts.
    store.sample(
      'tok',
      {
        odds: 2,
        levels: at([
          ['0.5', 14],
          ['0.51', 3],
        ]),
      },
      T0 + 1_000,
    );
    store.sample(
      'tok',
      {
        odds: 2,
        levels: at([
          ['0.5', 12],
          ['0.51', 3],
        ]),
      },
      T0 + 2_000,
    );
    // A hidden page: the next sample comes 6 s later and records nothing.
    store.sample(
      'tok',
      {
        odds: 2,
        levels: at([
          ['0.5', 40],
          ['0.51', 3],
        ]),
      },
      T0 + 8_000,
    );
    store.sample(
      'tok',
      {
        odds: 2,
        levels: at([
          ['0.5', 41],
          ['0.51', 3],
        ]),
      },
      T0 + 9_000,
    );
    expect(store.samplesOf('tok').fills).toEqual([
      { t: T0 + 1_000, notional: 7 },
      { t: T0 + 9_000, notional: 1 },
    ]);
  });

  it('drops the oldest points past its cap', () => {
    const store = createSampleStore({ max: 3 });
    [2, 3, 4, 5].forEach((odds, i) => store.sample('tok', { odds, levels: new Map() }, T0 + i * 1_000));
    expect(store.samplesOf('tok').points.map((p) => p.odds)).toEqual([3, 4, 5]);
  });
});

describe('buildOddsChart', () => {
  const span = (low: number, high: number) => [
    { t: T0, odds: low },
    { t: T0 + MIN, odds: high },
  ];

  // The axis reaches ten ticks beyond the range each way, in probability, up to odds of 1000.
  it.each([
    ['1.5 to 20 runs in probability', 1.5, 20, true, 1 / (1 / 1.5 + 0.1), 1000],
    ['1.5 to 3 stays linear in odds', 1.5, 3, false, 1 / (1 / 1.5 + 0.1), 1 / (1 / 3 - 0.1)],
    ['1.02 to 1.05 stays above 1.01', 1.02, 1.05, false, 1.01, 1 / (1 / 1.05 - 0.1)],
  ])('%s', (_, low, high, log, axisLow, axisHigh) => {
    const chart = buildOddsChart(span(low, high), { now: T0 + MIN, tickSize: 0.01 });
    expect(chart?.log).toBe(log);
    expect(chart?.axisLow).toBeCloseTo(axisLow, 6);
    expect(chart?.axisHigh).toBeCloseTo(axisHigh, 6);
    const ticks = chart?.axisTicks ?? [];
    expect(ticks.length).toBeGreaterThan(1);
    // Tick labels sit on the price grid (or its bound at odds of 1000).
    for (const tick of ticks.filter((t) => t.odds < 1000))
      expect(Math.abs(100 / tick.odds - Math.round(100 / tick.odds))).toBeLessThan(1e-9);
  });

  it('draws steps in the box, starting the window with the odds that held at its start', () => {
    const chart = buildOddsChart(
      [
        { t: T0 - 10 * MIN, odds: 3 },
        { t: T0 + 30 * MIN, odds: 2 },
      ],
      { windowStart: T0, now: T0 + HOUR, width: 300, height: 140, pad: 4 },
    );
    expect(chart?.points).toEqual([
      { t: T0, odds: 3 },
      { t: T0 + 30 * MIN, odds: 2 },
    ]);
    const pairs = (chart?.line ?? '').split(' ').map((p) => p.split(',').map(Number));
    // First point, then the step across at the old height, then down to the new odds.
    expect(pairs.map(([x]) => x)).toEqual([4, 150, 150]);
    expect(pairs[1]?.[1]).toBe(pairs[0]?.[1]);
    expect(pairs[2]?.[1]).toBeGreaterThan(pairs[1]?.[1] ?? Infinity);
    for (const [x, y] of pairs) {
      expect(x).toBeGreaterThanOrEqual(4);
      expect(x).toBeLessThanOrEqual(296);
      expect(y).toBeGreaterThanOrEqual(4);
      expect(y).toBeLessThanOrEqual(136);
    }
    expect(chart?.area.endsWith('150,136 4,136')).toBe(true);
    expect(chart?.current).toBe(2);
  });

  it('buckets a 2 h window in 5-minute bars aligned to the epoch, the tallest at 24 % of the plot', () => {
    expect(bucketLengthMs(2 * HOUR)).toBe(5 * MIN);
    expect(bucketLengthMs(400 * 24 * HOUR)).toBe(24 * HOUR);
    const start = T0 + 2 * MIN; // not on a bucket edge
    const chart = buildOddsChart(
      span(2, 2.2).map((p, i) => ({ ...p, t: start + i * HOUR })),
      {
        windowStart: start,
        now: start + 2 * HOUR,
        trades: [
          { t: start - MIN, notional: 99 }, // before the window
          { t: start + MIN, notional: 10 }, // first bucket, clipped by the start
          { t: start + 4 * MIN, notional: 10 }, // next bucket (T0 + 5 min)
          { t: start + 3 * HOUR, notional: 5 }, // after the end: the last bucket
        ],
      },
    );
    expect(chart?.totalVol).toBe(25);
    expect(chart?.volBars).toHaveLength(3);
    const plot = 140 - 8;
    expect(Math.max(...(chart?.volBars ?? []).map((b) => b.height))).toBeCloseTo(0.24 * plot, 2);
    const [first, second] = chart?.volBars ?? [];
    // The first bucket runs from the start to T0 + 5 min (3 of its 5 minutes), the second a whole 5 minutes.
    expect((first?.width ?? 0) / (second?.width ?? 1)).toBeCloseTo(3 / 5, 1);
  });

  it('marks kick-off inside the window with the odds nearest in time, and no NaN from bad input', () => {
    const chart = buildOddsChart(
      [
        { t: T0, odds: 2 },
        { t: Number.NaN, odds: 5 },
        { t: T0 + 20 * MIN, odds: 0 },
        { t: T0 + 40 * MIN, odds: 4 },
      ],
      { now: T0 + HOUR, eventStart: T0 + 35 * MIN, tickSize: Number.NaN },
    );
    expect(chart?.kickoff?.odds).toBe(4);
    expect(JSON.stringify(chart)).not.toMatch(/NaN|null,|Infinity/);
    expect(buildOddsChart(span(2, 3), { now: T0 + MIN, eventStart: T0 + 2 * MIN })?.kickoff).toBeNull();
    expect(buildOddsChart([{ t: T0, odds: -1 }])).toBeNull();
  });

  it('labels time ticks by clock time, or by day and month beyond 36 hours', () => {
    const at = new Date(2026, 2, 7, 9, 5).getTime();
    expect(timeTickLabel(at, 15 * MIN)).toBe('09:05');
    expect(timeTickLabel(at, 37 * HOUR)).toBe('07/03');
    const chart = buildOddsChart(span(2, 3), { windowStart: T0 - 15 * MIN, now: T0 + MIN });
    expect(chart?.timeTicks.map((t) => t.x)).toEqual([4, 150, 296]);
    expect(chart?.timeTicks.every((t) => /^\d\d:\d\d$/.test(t.label))).toBe(true);
  });
});

describe('kick-off from a live score', () => {
  const score = (phase: string, minute?: number): FootballScore => ({
    state: 'live',
    phase,
    goals: { home: 0, away: 0 },
    teams: [],
    ...(minute === undefined ? {} : { minute }),
  });
  it.each([
    ['minute 60 in the second half: 75 min ago', score('2H', 60), 75],
    ['minute 30 in the first half: 30 min ago', score('1H', 30), 30],
    ['minute 40 in an unnamed phase: no break yet', score('LIVE', 40), 40],
    ['minute 100 in extra time: 120 min ago', score('ET1', 100), 120],
    ['minute 130: no estimate', score('2H', 130), null],
    ['no minute: no estimate', score('HT'), null],
  ])('%s', (_, s, minutesAgo) => {
    expect(kickoffFromScore(s, T0)).toBe(minutesAgo === null ? null : T0 - minutesAgo * MIN);
  });

  it('starts the match window 5 minutes before kick-off, else from the first point', () => {
    expect(windowStartOf('match', T0, T0 - HOUR)).toBe(T0 - HOUR - 5 * MIN);
    expect(windowStartOf('match', T0, null)).toBeNull();
    expect(windowStartOf('15m', T0, null)).toBe(T0 - 15 * MIN);
  });
});

describe('the trades cache', () => {
  const day = 86_400_000;
  const row = (hash: string, asset: string, seconds: number, price = 0.4, size = 10) => ({
    transaction_hash: hash,
    token_id: asset,
    timestamp: seconds,
    price,
    size,
  });
  const page = (rows: unknown[], next: string | null): TradesAnswer => ({
    status: 200,
    data: { data: rows, pagination: { next_cursor: next } },
  });

  it('never reads a composite "::" condition and counts it as ready', async () => {
    const request = vi.fn();
    const cache = createTradesCache({ request, now: () => T0 });
    await expect(cache.loadMarketTrades('0xabc::0xdef')).resolves.toEqual([]);
    expect(cache.cachedTrades('0xabc::0xdef')).toEqual([]);
    expect(request).not.toHaveBeenCalled();
  });

  it('reads pages until one reaches back a day, dropping repeats and older rows, once per condition', async () => {
    const nowS = T0 / 1000;
    const pages = [
      page([row('a', 'yes', nowS - 60), row('a', 'yes', nowS - 60), row('b', 'no', nowS - 120)], 'c1'),
      page([row('c', 'yes', (nowS - 3_600) * 1000), row('d', 'yes', nowS - day / 1000 - 60)], 'c2'),
      page([row('e', 'yes', nowS - 10)], null),
    ];
    const urls: string[] = [];
    const request = vi.fn(async (url: string) => {
      urls.push(url);
      return pages[urls.length - 1] as TradesAnswer;
    });
    const cache = createTradesCache({ request, now: () => T0 });
    const [rows, again] = await Promise.all([cache.loadMarketTrades('0xc'), cache.loadMarketTrades('0xc')]);
    expect(again).toBe(rows);
    expect(request).toHaveBeenCalledTimes(2);
    expect(urls[0]).toMatch(/condition=0xc/);
    expect(urls[0]).toMatch(/limit=1000/);
    expect(urls[0]).toMatch(/taker_only=true/);
    expect(urls[1]).toMatch(/cursor=c1/);
    expect(rows).toEqual([
      { tokenId: 'yes', price: 0.4, size: 10, time: T0 - 60_000 },
      { tokenId: 'no', price: 0.4, size: 10, time: T0 - 120_000 },
      { tokenId: 'yes', price: 0.4, size: 10, time: T0 - 3_600_000 },
    ]);
    await cache.loadMarketTrades('0xc');
    expect(request).toHaveBeenCalledTimes(2);
  });

  it('fails a read on a failed page, and keeps the empty answer after three empty failures', async () => {
    const request = vi.fn(async (): Promise<TradesAnswer> => ({ status: 500, data: null }));
    const cache = createTradesCache({ request, now: () => T0 });
    for (let i = 0; i < TRADES_MAX_FAILURES; i++) {
      expect(cache.cachedTrades('0xf')).toBeNull();
      await cache.loadMarketTrades('0xf');
    }
    expect(cache.cachedTrades('0xf')).toEqual([]);
    await cache.loadMarketTrades('0xf');
    expect(request).toHaveBeenCalledTimes(TRADES_MAX_FAILURES);
  });
});

describe('what the panel reads of the market', () => {
  const runner = (id: string, back: number, extra: Record<string, unknown> = {}) => ({
    selectionId: id,
    best: { back, lay: back + 0.02 },
    ...extra,
  });

  it('charts the focused runner, else the highest price, else the first', () => {
    const market = { runners: [runner('a', 0.3), runner('b', 0.5), runner('c', 0.2)] };
    expect(chartedRunner(market, 'c')?.selectionId).toBe('c');
    expect(chartedRunner(market, 'gone')?.selectionId).toBe('b');
    expect(chartedRunner({ runners: [runner('a', 0), runner('b', 0)] }, null)?.selectionId).toBe('a');
    expect(chartedRunner({ runners: [] }, null)).toBeNull();
  });

  it('values the other token’s trades at the complement, then adds live fills after the last trade', () => {
    const rows = [
      { tokenId: 'yes', price: 0.4, size: 10, time: T0 + 2_000 },
      { tokenId: 'no', price: 0.25, size: 8, time: T0 + 1_000 },
      { tokenId: 'other', price: 0.5, size: 8, time: T0 },
      { tokenId: 'yes', price: 1, size: 8, time: T0 },
    ];
    const live = [
      { t: T0 + 1_500, notional: 1 },
      { t: T0 + 3_000, notional: 2 },
    ];
    expect(tradeFills(rows, 'yes', 'no', live)).toEqual([
      { t: T0 + 1_000, notional: 6 },
      { t: T0 + 2_000, notional: 4 },
      { t: T0 + 3_000, notional: 2 },
    ]);
    expect(
      chartPoints(
        [
          { t: 1, odds: 2 },
          { t: 5, odds: 3 },
        ],
        [{ t: 4, odds: 2.5 }],
      ),
    ).toEqual([
      { t: 1, odds: 2 },
      { t: 4, odds: 2.5 },
    ]);
  });

  it('sums the three best back and lay levels', () => {
    const state = Object.fromEntries(
      [0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1].map((p, i) => [
        String(p),
        { back: p < 0.6 ? i + 1 : 0, lay: p >= 0.6 ? 10 * (i + 1) : 0, traded: 0 },
      ]),
    );
    // Backs at 0.3/0.4/0.5 (1, 2, 3); lays at 0.6/0.7/0.8 (40, 50, 60), the price 1 left out.
    expect(bestLiquidity({ fullState: state })).toEqual({ back: 6, lay: 150, total: 156 });
  });

  it.each([
    [oddsText(150.4), '150'],
    [oddsText(12.34), '12.3'],
    [oddsText(2.5), '2.50'],
    [oddsText(null), '—'],
    [moneyText(2_345_678), '$2.3M'],
    [moneyText(1_500), '$1.5K'],
    [moneyText(150.6), '$151'],
    [moneyText(12.345), '$12.35'],
    [moneyText(12.345, { liquidity: true }), '$12.3'],
    [moneyText(-3.2, { signed: true }), '-$3.20'],
    [moneyText(3.2, { signed: true }), '+$3.20'],
  ])('%s', (shown, expected) => {
    expect(shown).toBe(expected);
  });
});
