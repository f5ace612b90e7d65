import { describe, expect, it, vi } from 'vitest';
import { makeTicks } from '../../ladder/ticks';
import { roundTo } from '../../ladder/tick-basics';
import { foldCache } from './folding';
import { binaryRunner, cells, deepFreeze, market, reducer } from './test-kit';
import type { LadderState } from './ladderState';

const M = market();

function created(levels: Record<string, unknown> = {}, runner: object = binaryRunner, marketData: object = M) {
  const made = reducer().create(deepFreeze({ ...runner, ...levels }), marketData);
  if (!made) throw new Error('runner not created');
  return made.updated;
}

describe('ladder from levels and level deltas', () => {
  it('crosses the names: backable amounts are `lay`, layable ones `back`', () => {
    const runner = created({ atb: [[0.45, 10]], atl: [[0.47, 20]], trd: [[0.46, 5]] });
    expect(cells(runner.rawState)).toEqual({ '0.45': [10, 0, 0], '0.47': [0, 20, 0], '0.46': [0, 0, 5] });
  });

  it('zeroes only its own side for the prices a full book leaves out', () => {
    const runner = created({
      atb: [
        [0.4, 1],
        [0.41, 2],
        [0.42, 3],
      ],
      atl: [[0.44, 4]],
    });
    const { updated } = reducer().update(runner, deepFreeze({ atb: [[0.41, 7]], __pmClearStateKeys: ['lay'] }), M);
    expect(cells(updated.rawState)).toEqual({ '0.41': [7, 0, 0], '0.44': [0, 4, 0] });
  });

  it('lets the later of two deltas at one price stand, adds trades, and counts an own trade once', () => {
    const r = reducer();
    let runner = created({ atb: [[0.5, 1]] });
    for (const change of [
      { atb: [[0.5, 9]] },
      { atb: [[0.5, 4]], trd: [[0.5, 2]] },
      {
        trd: [
          [0.5, 3],
          [0.52, 0],
        ],
        _ownTrd: [[0.5, 1.5, 't1']],
      },
      {
        id: 'yes',
        _ownTrd: [
          [0.5, 1.5, 't1'],
          [0.5, 0.5, 't2'],
        ],
      },
    ])
      runner = r.update(runner, deepFreeze(change), M).updated;
    expect(runner.rawState['0.5']).toEqual({ lay: 4, back: 0, traded: 5, ownTraded: 2, ownTradedIds: ['t1', 't2'] });
    expect(runner.rawState['0.52']).toEqual({ lay: 0, back: 0, traded: 0 });
  });

  it('returns the same states when nothing changes, and copies only the touched cells', () => {
    const r = reducer();
    const runner = created({ atb: [[0.45, 10]], atl: [[0.47, 20]] });
    const same = r.update(runner, deepFreeze({ atb: [[0.45, 10]] }), M).updated;
    expect(same.rawState).toBe(runner.rawState);
    expect(same.state).toBe(runner.state);
    const moved = r.update(runner, deepFreeze({ atb: [[0.45, 11]] }), M).updated;
    expect(moved.rawState).not.toBe(runner.rawState);
    expect(moved.rawState['0.47']).toBe(runner.rawState['0.47']);
    expect(moved.state['0.47']).toBe(runner.state['0.47']);
  });

  it('keeps the display state when a delta leaves its display cell as it was', () => {
    const r = reducer();
    const milli = market({ tickSize: 0.001 });
    const runner = created({ atb: [[0.501, 2]] }, binaryRunner, milli);
    // 0.5012 is no price of the display grid: the raw state moves, the display does not.
    const next = r.update(runner, deepFreeze({ atb: [[0.5012, 0]] }), milli).updated;
    expect(next.rawState).not.toBe(runner.rawState);
    expect(next.state).toBe(runner.state);
  });

  it('converts amounts to the display currency', () => {
    const made = reducer().create(deepFreeze({ ...binaryRunner, atb: [[0.5, 10]] }), M, {
      currencyCode: 'EUR',
      currencyExchangeRates: { EUR: { rate: 1.1666 } },
    });
    expect(made?.updated.rawState['0.5']?.lay).toBe(11.67);
  });
});

describe('grids and folding', () => {
  it('shows the decimal-odds ladder for a runner with no levels and no tick', () => {
    const ticks = makeTicks(roundTo);
    const runner = created({}, { selectionId: 'r1' }, { id: 'm' });
    // Whole-number prices come first among an object's keys: compare in price order.
    expect(
      Object.keys(runner.rawState)
        .map(Number)
        .sort((a, b) => a - b),
    ).toEqual([...ticks.default]);
    expect(runner.state).toBe(runner.rawState);
  });

  it('folds 0.501 to 0.509 into 0.5 on a 0.001 grid, once per state', () => {
    const ticks = { ...makeTicks(roundTo) };
    const bucket = vi.spyOn(ticks, 'bucketProbabilityDisplayPrice');
    const r = reducer({ ticks });
    const milli = market({ tickSize: 0.001 });
    const levels = Array.from({ length: 9 }, (_, i) => [Number((0.501 + i / 1000).toFixed(3)), 1]);
    const runner = r.create(deepFreeze({ ...binaryRunner, atb: levels, atl: [[0.51, 2]] }), milli)?.updated;
    expect(runner && cells(runner.state)).toEqual({ '0.5': [9, 0, 0], '0.51': [0, 2, 0] });
    expect(runner?.tickSize).toBe(0.001);

    expect(foldCache.has(runner?.rawState as LadderState)).toBe(true);
    bucket.mockClear();
    const again = r.reprojectDisplay(runner, { marketData: milli });
    expect(again).toBe(runner);
    expect(bucket).not.toHaveBeenCalled();
  });

  it('folds a ladder changed delta by delta to the same display as one built from scratch', () => {
    const r = reducer();
    const milli = market({ tickSize: 0.001 });
    let runner = created(
      {
        atb: [
          [0.501, 2],
          [0.502, 3],
        ],
        atl: [[0.985, 1]],
      },
      binaryRunner,
      milli,
    );
    for (const change of [
      { id: 'yes', atb: [[0.501, 0]] },
      { id: 'yes', atb: [[0.509, 4]], trd: [[0.503, 1.5]] },
      { id: 'yes', atl: [[0.986, 2]], atb: [[0.51, 1]] },
      { id: 'yes', trd: [[0.503, 1]] },
    ])
      runner = r.update(runner, deepFreeze(change), milli).updated;
    const fresh = created(
      {
        atb: [
          [0.502, 3],
          [0.509, 4],
          [0.51, 1],
        ],
        atl: [
          [0.985, 1],
          [0.986, 2],
        ],
        trd: [[0.503, 2.5]],
      },
      binaryRunner,
      milli,
    );
    expect(cells(runner.state)).toEqual(cells(fresh.state));
    expect(cells(runner.state)).toEqual({ '0.5': [7, 0, 2.5], '0.51': [1, 0, 0], '0.98': [0, 3, 0] });
  });

  it.each([
    ['the market tick', {}, market({ tickSize: 0.001 }), 0.001],
    ['a finer market tick over the runner one', { tickSize: 0.01 }, market({ tickSize: 0.001 }), 0.001],
    [
      'not a market tick of several conditions',
      { conditionId: 'c1', tickSize: 0.01 },
      market({ tickSize: 0.001, sourceConditionIds: ['c1', 'c2'] }),
      0.01,
    ],
  ])('takes %s', (_what, runner, marketData, tick) => {
    expect(created({}, { ...binaryRunner, ...runner }, marketData).tickSize).toBe(tick);
  });

  it.each([
    [[0.5], 0.1],
    [[0.55], 0.01],
    [[0.555], 0.001],
  ])('infers the grid of prices %j without a tick', (prices, grid) => {
    const runner = created({ atb: prices.map((p) => [p, 1]) }, { selectionId: 'r1' }, { id: 'm' });
    const keys = Object.keys(runner.rawState).map(Number);
    expect(keys).toContain(grid);
  });
});

describe('summary', () => {
  it('orients a runner with both tokens in probability terms', () => {
    const runner = created({
      atb: [
        [0.44, 1],
        [0.45, 2],
        [0.46, 3],
        [0.47, 4],
      ],
      atl: [
        [0.4, 5],
        [0.41, 6],
      ],
    });
    expect(runner.best).toMatchObject({ lay: 0.44, back: 0.41 });
    expect(runner.secondBest).toMatchObject({ lay: 0.45, back: 0.4 });
    // Three lowest lay levels (1 + 2 + 3) against the three highest back levels (6 + 5).
    expect(runner.wom).toEqual({ lay: 6 / 17, back: 11 / 17 });
    expect(runner.womTotal).toEqual({ lay: 10 / 21, back: 11 / 21 });
  });

  it('keeps exchange orientation otherwise, with the edges of an empty side', () => {
    const r = reducer();
    const summary = r.calculateHelpers(
      deepFreeze({
        '1.5': { lay: 0, back: 4, traded: 0 },
        '2': { lay: 3, back: 0, traded: -1 },
        '2.5': { lay: 5, back: 0, traded: 0 },
      }),
    );
    expect(summary.best).toEqual({ lay: 2.5, back: 1.5, traded: 2 });
    expect(summary.highest.back).toBe(1.5);
    expect(summary.secondHighest.back).toBe(0.5);
    expect(summary.secondLowest.back).toBe(3.5);
    expect(summary.tallest).toEqual({ lay: 5, back: 4, traded: -1 });
    expect(summary.shortest).toEqual({ lay: 0, back: 0, traded: -1 });
    expect(summary.grid.highest.lay).toEqual([
      { price: 2.5, size: 5 },
      { price: 2, size: 3 },
    ]);
    expect(r.calculateHelpers({}).tallest.lay).toBe(-Infinity);
  });

  it('sets the 0.001-grid best prices and clears them when they no longer apply', () => {
    const r = reducer();
    const milli = market({ tickSize: 0.001 });
    const runner = created(
      {
        atb: [[0.988, 1]],
        atl: [
          [0.985, 2],
          [0.5, 1],
        ],
      },
      binaryRunner,
      milli,
    );
    expect(runner.orderGridBest).toEqual({ back: 0.985, lay: 0.988 });
    const coarse = r.update(runner, deepFreeze({ tickSize: 0.01 }), market({ tickSize: 0.01 })).updated;
    expect(coarse.orderGridBest).toBeNull();
  });
});

describe('last traded price', () => {
  it('keeps a history of changed non-zero prices, newest first, and ignores a lone best bid', () => {
    const r = reducer();
    let runner = created({ ltp: 0.5, bestBackBid: 0.49 });
    for (const change of [
      { ltp: 0.5 },
      { ltp: 0 },
      { ltp: 0.52 },
      { id: 'yes', bestBackBid: 0.3 },
      { tv: 100, ltp: 0.51 },
    ])
      runner = r.update(runner, deepFreeze(change), M).updated;
    expect(runner.rawLastTradedHistory).toEqual([0.51, 0.52, 0.5]);
    expect(runner.lastPriceTraded).toBe(0.51);
    expect(runner.totalMatched).toBe(100);
    expect([runner.rawBestBackBid, runner.bestBackBid]).toEqual([0.49, 0.49]);

    let long = runner;
    for (let i = 0; i < 60; i++) long = r.update(long, { ltp: 0.1 + i / 100 }, M).updated;
    expect(long.rawLastTradedHistory).toHaveLength(50);
  });

  it.each([
    ['its last price on the exchange ladder', { lastPriceTraded: 2 }, false, 'ladder-of-2'],
    ['the middle of the best prices', { best: { lay: 1.98, back: 2.02 } }, false, 'ladder-of-2'],
    [
      'the nearest state price, falling when reversed',
      { lastPriceTraded: 0.52, state: { '0.5': {}, '0.53': {}, '0.6': {} } },
      true,
      1,
    ],
    ['nothing to go by', {}, false, -1],
  ])('finds %s', (_what, runner, reverse, expected) => {
    const ticks = makeTicks(roundTo);
    const r = reducer({ ticks });
    const index = r.findLastTradedPrice(runner, reverse);
    expect(index).toBe(expected === 'ladder-of-2' ? ticks.default.indexOf(2 as never) : expected);
  });
});

describe('records, checkers and actions', () => {
  it('needs an id, keeps unknown fields and never the transient ones', () => {
    const r = reducer();
    expect(r.create(deepFreeze({ runnerName: 'x' }), M)).toBeNull();
    const runner = created({ atb: [[0.5, 1]], ltp: 0.5, uo: [], custom: 7 });
    expect(runner).toMatchObject({ id: 'yes', selectionId: 'yes', marketId: 'm1', custom: 7 });
    expect(['atb', 'ltp', 'uo'].filter((key) => key in runner)).toEqual([]);
  });

  it('reports a status change and what the checkers find, past a checker that throws', () => {
    const logError = vi.fn();
    const r = reducer({ logError });
    const runner = created({ status: 'ACTIVE' });
    const broken = () => {
      throw new Error('bug');
    };
    const checker = () => ({ type: 'name_changed', property: 'runnerName' });
    const run = () => r.update(runner, deepFreeze({ status: 'REMOVED', runnerName: '' }), M, {}, [broken, checker]);
    const { actions } = run();
    expect(actions).toEqual([
      {
        scope: 'runner',
        type: 'runner_status_change',
        fromValue: 'ACTIVE',
        toValue: 'REMOVED',
        marketId: 'm1',
        selectionId: 'yes',
      },
      {
        scope: 'runner',
        type: 'name_changed',
        property: 'runnerName',
        fromValue: 'Sinner',
        toValue: 'null',
        marketId: 'm1',
        selectionId: 'yes',
      },
    ]);
    run();
    expect(logError).toHaveBeenCalledOnce();
    expect(logError.mock.calls[0]?.[0]).toBe('runner checker failed:');
  });

  it('keeps the queue estimates of unmatched bets as the levels move, and the same orders when none move', () => {
    const r = reducer();
    const bet = { betId: 'o1', side: 'BACK', price: 0.5 };
    const orders = { all: [bet], matched: [], unmatched: [bet], pending: [] };
    const runner = created({ atl: [[0.5, 8]], activeOrders: orders });
    expect(runner.activeOrders.unmatched[0]).toMatchObject({ _internalToMatch: 8 });
    const traded = r.update(runner, deepFreeze({ id: 'yes', trd: [[0.5, 3]] }), M).updated;
    expect(traded.activeOrders.unmatched[0]).toMatchObject({ _internalToMatch: 5 });
    expect(traded.activeOrders.all).toEqual(traded.activeOrders.unmatched);
    const elsewhere = r.update(traded, deepFreeze({ id: 'yes', atb: [[0.4, 1]] }), M).updated;
    expect(elsewhere.activeOrders).toBe(traded.activeOrders);
  });

  it('hands every record to the position step', () => {
    const position = vi.fn(({ record }) => ({ ...record, _userPosition: { shares: 1 } }));
    const r = reducer({ position });
    const made = r.create(deepFreeze({ ...binaryRunner }), M)?.updated;
    expect(made?._userPosition).toEqual({ shares: 1 });
    expect(r.update(made, deepFreeze({ ltp: 0.5 }), M).updated._userPosition).toEqual({ shares: 1 });
    expect(position).toHaveBeenCalledTimes(2);
  });
});
