import { describe, expect, it, vi } from 'vitest';
import { binary, deepFreeze, threeWay } from '../marketChannel/fixtures';
import { yesNo } from '../catalogue/fixtures/markets';
import { cells, reducer as runnerReducerOf } from '../runner/test-kit';
import { createFeeRateCache } from './feeRateCache';
import { makeMarketReducer, type MarketReducerDeps } from './marketReducer';

/** A runner reducer whose updates are recorded: [runner, change, marketData]. */
function spiedRunners() {
  const real = runnerReducerOf();
  const calls: unknown[][] = [];
  const runners = {
    ...real,
    update: (...args: Parameters<typeof real.update>) => {
      calls.push(args);
      return real.update(...args);
    },
  };
  return { runners, calls };
}

function makeReducer(deps: Partial<MarketReducerDeps> = {}) {
  return makeMarketReducer({
    runners: runnerReducerOf(),
    feeRates: createFeeRateCache(),
    attachRunnerInventories: (runners) => [...runners],
    ...deps,
  });
}

const created = (reducer: ReturnType<typeof makeReducer>, data: unknown) => {
  const { updated } = reducer.create(data);
  if (!updated) throw new Error('no record');
  return updated;
};

describe('market data normalisation', () => {
  it.each([
    ['active false', { active: false }, 'SUSPENDED'],
    ['accepting orders false', { acceptingOrders: false, active: true }, 'SUSPENDED'],
    ['closed true', { closed: true, active: false }, 'CLOSED'],
    ['a flag present and true', { active: true }, 'OPEN'],
    ['none of the flags', {}, 'OPEN'],
    ['a given status', { status: 'live', closed: true }, 'LIVE'],
  ])('%s gives %s', (_, flags, status) => {
    const { active, closed, ...market } = yesNo('c1');
    void active;
    void closed;
    expect(created(makeReducer(), { ...market, ...flags }).status).toBe(status);
  });

  it('builds two binary runners from token ids given as JSON text', () => {
    const named = created(makeReducer(), yesNo('c1', { outcomes: '["Sinner","Alcaraz"]' }));
    expect(named.runners.map((runner) => [runner.id, runner.runnerName, runner.canonicalQuestionSide])).toEqual([
      ['c1-y', 'Sinner', 'yes'],
      ['c1-n', 'Alcaraz', 'no'],
    ]);
    expect(named.runners[1]).toMatchObject({
      backRoute: { tokenId: 'c1-n', routeType: 'yes_token' },
      layRoute: { tokenId: 'c1-y', routeType: 'no_token' },
    });
    expect(named).toMatchObject({
      id: 'c1',
      marketId: 'c1',
      tokenIds: ['c1-y', 'c1-n'],
      displayKind: 'binary_two_runner',
      questionTokenIds: { yes: 'c1-y', no: 'c1-n' },
    });
    const unnamed = created(makeReducer(), { conditionId: 'c2', clobTokenIds: '["a","b"]' });
    expect(unnamed.runners.map((runner) => runner.runnerName)).toEqual(['Yes', 'No']);
  });

  it('gives one runner per token for any other number of tokens', () => {
    const market = created(makeReducer(), {
      conditionId: 'c3',
      clobTokenIds: '["t1","t2","t3"]',
      outcomes: '["A","B"]',
      outcomePrices: '["0.2","x","0.5"]',
    });
    expect(market.runners.map((runner) => [runner.id, runner.runnerName, runner.sortPriority])).toEqual([
      ['t1', 'A', 1],
      ['t2', 'B', 2],
      ['t3', 'Outcome 3', 3],
    ]);
    expect(market.displayKind).toBeUndefined();
  });

  it.each([
    ['a sports market without a delay', { sportsMarketType: 'moneyline' }, 3],
    ['a sports market with delay 0', { game_start_time: '2026-01-01', seconds_delay: 0 }, undefined],
    ['a sports market with a delay', { sports_market_type: 'x', seconds_delay: 5 }, 5],
    ['a market that is not sports', {}, undefined],
  ])('%s gets betDelay %s', (_, fields, delay) => {
    expect(created(makeReducer(), yesNo('c1', fields)).betDelay).toBe(delay);
  });

  it.each([
    [{ fee_rate_bps: 200 }, 0.02, 200],
    [{ feeRateBps: '150' }, 0.015, 150],
    [{ feeRate: 0.015 }, 0.015, 150],
    [{ fee_rate: 0.0123 }, 0.0123, 123],
  ])('fee %j gives rate %s and %s bps', (fields, rate, bps) => {
    expect(created(makeReducer(), yesNo('c1', fields))).toMatchObject({ feeRate: rate, feeRateBps: bps });
  });

  it.each([
    ['one price of 1', '["1","0"]', 'c1-y'],
    ['two prices of 1', '["1","1"]', undefined],
    ['no price of 1', '["0.5","0.5"]', undefined],
  ])('a closed market with %s', (_, prices, winner) => {
    const market = created(makeReducer(), yesNo('c1', { closed: true, outcomePrices: prices }));
    expect(market.winningSelectionId).toBe(winner);
  });

  it('tells the winner of a multi-condition market from its source markets', () => {
    const settled = {
      ...threeWay,
      closed: true,
      sourceMarkets: threeWay.sourceMarkets?.map((source) => ({
        ...source,
        outcomePrices: source.conditionId === 'draw' ? ['1', '0'] : ['0', '1'],
      })),
    };
    expect(created(makeReducer(), settled).winningSelectionId).toBe('draw-y');
  });

  it('reads a REST market with its books: levels read, V2 noted, sizes from the book', () => {
    const registerV2 = vi.fn();
    const reducer = makeReducer({ registerV2 });
    // Three tokens and no routes: the book's levels go to the runner of its token as they are.
    const market = created(reducer, { conditionId: 'c1', clobTokenIds: '["t1","t2","t3"]' });
    const book = {
      asset_id: 't1',
      market: 'c1',
      bids: [{ price: 'abc', size: '1' }, { price: '0.4', size: '10' }, 'junk'],
      asks: [],
      min_order_size: '5',
      version: ' V2 ',
    };
    const { updated } = reducer.update(market, { market: { conditionId: 'c1' }, orderbook: [book] });
    expect(registerV2).toHaveBeenCalledWith(['t1'], 'v2');
    expect(updated).toMatchObject({ marketVersion: 'v2', minOrderSize: 5 });
    const t1 = updated.runners.find((runner) => runner.id === 't1');
    expect(cells(t1?.rawState as never)).toEqual({ '0.4': [10, 0, 0] });
  });

  it.each([
    ['nothing', null],
    ['a text', 'c1'],
    ['data without ids', { runnerName: 'x' }],
    ['a book without its market', { asset_id: 't1', bids: [[0.4, 10]] }],
  ])('%s gives no record', (_, data) => {
    expect(makeReducer().create(data)).toEqual({});
  });
});

describe('market updates', () => {
  it('a status-only change closes the market and leaves the runners', () => {
    const reducer = makeReducer();
    const market = created(reducer, binary);
    const { updated, actions } = reducer.update(market, { marketId: binary.marketId, status: 'CLOSED' });
    expect(actions).toEqual([{ scope: 'market', type: 'market_became_closed', marketId: binary.marketId }]);
    expect(updated.status).toBe('CLOSED');
    expect(updated.runners).toEqual(market.runners);
    expect(market.status).toBe('OPEN');
  });

  it('setting LIVE and in-play together gives two live actions, before the runner actions', () => {
    const reducer = makeReducer();
    const market = created(reducer, binary);
    const checker = (next: { status?: string }, previous: { status?: string }) =>
      next.status !== previous.status ? { type: 'runner_checked', property: 'status' } : null;
    const change = {
      marketId: binary.marketId,
      status: 'LIVE',
      inplay: true,
      runners: [{ selectionId: 'tmatch-y', status: 'WINNER' }],
    };
    const { actions } = reducer.update(market, change, {}, [checker]);
    expect(actions.map((action) => action.type)).toEqual([
      'market_became_live',
      'market_became_live',
      'runner_status_change',
      'runner_checked',
    ]);
  });

  it.each([
    ['SUSPENDED', 'market_became_suspended'],
    ['OPEN', undefined],
    ['closed', 'market_became_closed'],
  ])('status %s from OPEN gives %s', (status, type) => {
    const reducer = makeReducer();
    const { actions } = reducer.update(created(reducer, binary), { marketId: binary.marketId, status });
    expect(actions[0]?.type).toBe(type);
  });

  it('a three-way market takes the changed condition id, keeps its key and passes its conditions down', () => {
    const { runners, calls } = spiedRunners();
    const reducer = makeReducer({ runners });
    const market = created(reducer, threeWay);
    const change = deepFreeze({
      marketId: threeWay.marketId,
      conditionId: 'draw',
      rc: [{ id: 'draw-y', atb: [[0.3, 100]], atl: [[0.35, 50]], __pmFullBook: true }],
    });
    const { updated } = reducer.update(market, change);
    expect(updated).toMatchObject({ id: '100::match_odds', marketId: '100::match_odds', conditionId: 'draw' });
    expect(updated.sourceConditionIds).toEqual(threeWay.sourceConditionIds);
    const marketData = calls[0]?.[2] as Record<string, unknown>;
    expect(marketData.sourceConditionIds).toEqual(['home', 'draw', 'away']);
    // The change names no tick, so the market's own goes down with it.
    expect(marketData.tickSize).toBe(market.tickSize ?? market.orderPriceMinTickSize);
    const draw = updated.runners.find((runner) => runner.id === 'draw-y');
    expect(Object.keys(cells(draw?.rawState as never))).not.toHaveLength(0);
    expect(updated.runners.filter((runner) => runner !== draw)).toEqual(
      market.runners.filter((runner) => runner.id !== 'draw-y'),
    );
  });

  it('a change with its own tick keeps it', () => {
    const { runners, calls } = spiedRunners();
    const reducer = makeReducer({ runners });
    reducer.update(created(reducer, { ...binary, tickSize: 0.01 }), {
      marketId: binary.marketId,
      tickSize: 0.001,
      rc: [{ id: 'tmatch-y', atb: [[0.3, 100]] }],
    });
    expect((calls[0]?.[2] as Record<string, unknown>).tickSize).toBe(0.001);
  });

  it('merges the order updates of one runner before applying them', () => {
    const { runners, calls } = spiedRunners();
    const reducer = makeReducer({ runners });
    const market = created(reducer, binary);
    const first = { tradeId: 'f1' };
    const second = { tradeId: 'f2' };
    reducer.update(market, {
      marketId: binary.marketId,
      orc: [
        { id: 'tmatch-y', _ownTrd: [[0.4, 1]], _userPositionDelta: first },
        { id: 'tmatch-y', _ownTrd: [[0.41, 2]], _userPositionDelta: second },
      ],
    });
    const change = calls.find(([runner]) => (runner as { id: string }).id === 'tmatch-y')?.[1] as Record<
      string,
      unknown
    >;
    expect(change).toBeDefined();
    expect((change._userPositionDeltas as unknown[]).length).toBe(2);
  });

  it('keeps a fee rate learnt on one record for records of the same condition', () => {
    const reducer = makeReducer();
    created(reducer, yesNo('c1', { fee_rate_bps: 200 }));
    const later = created(reducer, { ...yesNo('other'), sourceConditionIds: ['c1'] });
    expect(later).toMatchObject({ feeRate: 0.02, feeRateBps: 200 });
    const { updated } = reducer.update(created(reducer, yesNo('c1')), { marketId: 'c1', status: 'OPEN' });
    expect(updated.feeRate).toBe(0.02);
  });

  it('gives the same record back when nothing is reprojected', () => {
    const reducer = makeReducer();
    const market = created(reducer, binary);
    expect(reducer.reprojectDisplay(market)).toBe(market);
  });

  it('skips what it cannot read and never throws', () => {
    const reducer = makeReducer();
    const market = created(reducer, binary);
    expect(reducer.update(market, null).updated).toBe(market);
    const { updated } = reducer.update(market, [{ marketId: binary.marketId, rc: [{ id: '' }, 7, { atb: 'x' }] }]);
    expect(updated.runners.map((runner) => runner.id)).toEqual(market.runners.map((runner) => runner.id));
  });

  it('converts the traded volume and marks a full image as loaded', () => {
    const reducer = makeReducer();
    const market = created(reducer, binary);
    expect(market._internalShouldLoad).toBe(true);
    const settings = { currencyCode: 'EUR', currencyExchangeRates: { EUR: { rate: 0.5 } } };
    const { updated } = reducer.update(market, { marketId: binary.marketId, tv: 101, img: true, rc: [] }, settings);
    expect(updated).toMatchObject({ totalMatched: 50.5, _internalShouldLoad: false });
    expect(updated).not.toHaveProperty('img');
    expect(updated).not.toHaveProperty('tv');
  });
});

describe('fee-rate cache', () => {
  it('keeps the newest ids up to its limit', () => {
    const cache = createFeeRateCache(2);
    cache.remember(['a'], 0.01);
    cache.remember(['b'], 0.02);
    cache.remember(['a'], 0.03);
    cache.remember(['c'], 0.04);
    cache.remember(['d'], Number.NaN);
    expect([cache.lookup(['a']), cache.lookup(['b']), cache.lookup(['c']), cache.lookup(['d'])]).toEqual([
      0.03,
      undefined,
      0.04,
      undefined,
    ]);
  });
});

describe('balance and exposure', () => {
  const inventoryRunner = (id: string, back: string, lay: string, inventory: Record<string, unknown>) => ({
    id,
    selectionId: id,
    backRoute: { tokenId: back, routeType: 'yes_token' },
    layRoute: { tokenId: lay, routeType: 'no_token' },
    bestBackBid: 0.5,
    runnerInventory: { yesShares: 10, avgYesEntry: 0.4, noShares: 0, avgNoEntry: 0, ...inventory },
  });

  it('counts a token pair reached through two runners once', () => {
    const reducer = makeReducer();
    const one = inventoryRunner('r1', 'a', 'b', {});
    const mirror = inventoryRunner('r2', 'b', 'a', {});
    const other = inventoryRunner('r3', 'c', 'd', {});
    expect(reducer.calculateMarketBalance({ runners: [one, mirror] }).profit).toBeCloseTo(1);
    expect(reducer.calculateMarketBalance({ runners: [one, mirror, other] }).profit).toBeCloseTo(2);
  });

  it.each([
    ['orders of 5 or more', [{ size: 6 }], { isValid: true, size: 6, side: 'sell', bestPrice: 0.5 }, undefined],
    ['only orders under 5', [{ size: 3 }], null, { size: 3, minSize: 5 }],
    ['no orders', [], null, undefined],
  ])('a position closed by %s', (_, orders, trade, dust) => {
    const reducer = makeReducer({ planCloseOrders: () => orders });
    const runner = inventoryRunner('r1', 'a', 'b', {
      _source: 'rest_positions',
      canCashout: true,
      positionSide: 'back',
      yesShares: 6,
    });
    const result = reducer.calculateExposureAndTrade({ runners: [runner] }).r1;
    expect(result).toMatchObject({ exposure: 2.4, net: 2.4 });
    if (trade) expect(result?.trade).toMatchObject(trade);
    else expect(result?.trade).toBeNull();
    expect(result?.dust).toEqual(dust);
  });

  it('shows a binary position once, on the runner the order named, and counts dust exposure as 0', () => {
    const reducer = makeReducer({ planCloseOrders: () => [{ size: 6 }] });
    const bet = { side: 'BACK', price: 0.4, size: 2, sizeMatched: 2, _displayIntent: { displayRunnerId: 'r2' } };
    const market = {
      displayKind: 'binary_two_runner',
      runners: [
        { id: 'r1', selectionId: 'r1', activeOrders: { matched: [] } },
        { id: 'r2', selectionId: 'r2', activeOrders: { matched: [bet, { side: 'LAY', price: 0.4, size: 2.01 }] } },
      ],
    };
    const result = reducer.calculateExposureAndTrade(market);
    expect(result.r1).toEqual({ exposure: 0, trade: null, net: 0 });
    expect(result.r2).toEqual({ exposure: 0, trade: null, net: -0.01 });
  });

  it.each([
    ['no trades', {}, 5, false],
    ['a valid trade', { r1: { trade: { isValid: true } } }, 5, true],
    ['a profit rounding to 0', { r1: { trade: { isValid: true } } }, 0.004, false],
    ['no valid trade', { r1: { trade: null } }, 5, false],
  ])('trades with %s', (_, marketTrade, profit, show) => {
    expect(makeReducer().calculateTrades({ marketTrade, marketBalance: { profit } }).show).toBe(show);
  });
});
