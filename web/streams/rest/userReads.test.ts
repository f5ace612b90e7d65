import { describe, expect, it, vi } from 'vitest';
import { isErrored, isPartial } from './flaggedList';
import { CEILING_COOLDOWN_MS, NO_LISTING_METHOD_TEXT, STAND_DOWN_TEXT } from './userReads';
import { AUTH, facade, fakeDeps, fakeTransport, ok, WALLET, type Route } from './test-kit';
import type { MarketRequestDeps } from './shared';

const order = (fields: Record<string, unknown>) => ({
  id: 'o1',
  market: 'A',
  asset_id: 'tA',
  side: 'BUY',
  price: '0.43',
  original_size: '10',
  size_matched: '4',
  created_at: 1_700_000_000,
  ...fields,
});

function withClient(client: object, overrides: Partial<MarketRequestDeps> = {}) {
  const deps = fakeDeps(() => Promise.reject(new Error('no REST here')), {
    createAuthenticatedClobClient: vi.fn(() => Promise.resolve({ client })),
    ...overrides,
  });
  return { deps, reads: facade(deps) };
}

describe('getOpenBets', () => {
  it('asks with the market filter only for exactly one id and keeps only the ids asked for', async () => {
    const getOrders = vi.fn(() =>
      Promise.resolve([order({}), order({ id: 'o2', market: 'B' }), order({ id: 'o3', market: 'C' })]),
    );
    const { reads, deps } = withClient({ getOrders });
    const both = await reads.getOpenBets({ conditionIds: ['A', 'B'], conditionId: 'A' });
    expect(getOrders).toHaveBeenLastCalledWith({});
    expect(both.map((row) => row.orderId)).toEqual(['o1', 'o2']);
    await reads.getOpenBets({ conditionId: 'A' });
    expect(getOrders).toHaveBeenLastCalledWith({ market: 'A' });
    expect(deps.clearReadBackoff).toHaveBeenCalledTimes(2);
    expect((await reads.getOpenBets()).map((row) => row.orderId)).toEqual(['o1', 'o2', 'o3']);
  });

  it('asks once more without the filter when the client refuses the argument', async () => {
    const listOrders = vi.fn((filter?: object) =>
      filter && Object.keys(filter).length > 0
        ? Promise.reject(new Error('Unexpected argument: market'))
        : Promise.resolve({ data: [order({})] }),
    );
    const { reads } = withClient({ listOrders });
    const rows = await reads.getOpenBets({ conditionId: 'A' });
    expect(listOrders.mock.calls).toEqual([[{ market: 'A' }], [{}]]);
    expect(rows).toHaveLength(1);

    const noArgs = vi.fn((...args: unknown[]) =>
      args.length > 0 ? Promise.reject(new TypeError('too many arguments')) : Promise.resolve({ orders: [] }),
    );
    await withClient({ get_orders: noArgs }).reads.getOpenBets({ conditionIds: ['A', 'B'] });
    expect(noArgs.mock.calls).toEqual([[{}], []]);

    // An error that carries a status is the server's answer, not a signature mismatch.
    const refused = Object.assign(new Error('unexpected argument'), { status: 400 });
    const once = vi.fn(() => Promise.reject(refused));
    await expect(withClient({ getOrders: once }).reads.getOpenBets({ conditionId: 'A' })).rejects.toBe(refused);
    expect(once).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no signer', { signerAddress: '' }],
    ['no identity', null],
  ])('gives [] without a request for %s', async (_what, auth) => {
    const getOrders = vi.fn();
    const deps = fakeDeps(() => Promise.reject(new Error('unused')), {
      createAuthenticatedClobClient: vi.fn(() => Promise.resolve({ client: { getOrders } })),
    });
    await expect(facade(deps, WALLET, auth).getOpenBets({ conditionId: 'A' })).resolves.toEqual([]);
    expect(deps.createAuthenticatedClobClient).not.toHaveBeenCalled();
  });

  it('stands down without asking', async () => {
    const getOrders = vi.fn();
    const { reads, deps } = withClient({ getOrders }, { isReadStandDown: vi.fn(() => true) });
    await expect(reads.getOpenBets({ conditionId: 'A' })).rejects.toEqual(new Error(STAND_DOWN_TEXT));
    expect(deps.signalStandDownSkip).toHaveBeenCalledOnce();
    expect(deps.createAuthenticatedClobClient).not.toHaveBeenCalled();
  });

  it.each([
    ['an error answer', { error: 'rate limited', status: 429 }, 'rate limited', [429], 0],
    ['a bare failing status', { status: 500 }, 'open-orders read failed (status 500)', [], 0],
    ['a region block through the gateway', { error: 'blocked', status: 451 }, 'blocked', [], 1],
  ])('rejects %s and tells the back-off or the region check', async (_what, answer, text, armed, latched) => {
    const { reads, deps } = withClient(
      { getOpenOrders: () => Promise.resolve(answer) },
      { isProxyEgress: vi.fn(() => true) },
    );
    await expect(reads.getOpenBets({ conditionId: 'A' })).rejects.toEqual(new Error(text));
    expect(vi.mocked(deps.armReadBackoff).mock.calls.map((call) => call[0])).toEqual(armed);
    expect(deps.latchReadStandDown).toHaveBeenCalledTimes(latched);
    expect(deps.clearReadBackoff).not.toHaveBeenCalled();
  });

  it('passes a thrown client error on after arming the back-off, and refuses a client without a listing method', async () => {
    const thrown = Object.assign(new Error('busy'), { statusCode: 503 });
    const { reads, deps } = withClient({ getOrders: () => Promise.reject(thrown) });
    await expect(reads.getOpenBets()).rejects.toBe(thrown);
    expect(deps.armReadBackoff).toHaveBeenCalledWith(503, undefined);
    await expect(withClient({ getTrades: vi.fn() }).reads.getOpenBets()).rejects.toEqual(
      new Error(NO_LISTING_METHOD_TEXT),
    );
  });
});

describe('bet rows', () => {
  const rowsOf = async (orders: object[], lookup: MarketRequestDeps['lookupDisplayIntent'] = () => null) =>
    withClient(
      { getOrders: () => Promise.resolve(orders) },
      { lookupDisplayIntent: vi.fn(lookup) },
    ).reads.getOpenBets();

  it('turns sides, prices, sizes and dates into the bet fields', async () => {
    const [sell, intended, milli, bare] = await rowsOf([
      order({ side: 'sell' }),
      order({ id: 'o2', _displayIntent: { displaySide: 'back', displayPrice: 0.557, displayTick: 0.01 } }),
      order({ id: 'o3', created_at: 1_700_000_000_000, size_remaining: '1.5' }),
      order({
        id: 'o4',
        original_size: undefined,
        size: undefined,
        size_matched: undefined,
        price: 'x',
        status: 'MATCHED',
      }),
    ]);
    expect(sell).toMatchObject({
      side: 'LAY',
      rawSide: 'SELL',
      price: 0.43,
      rawPrice: 0.43,
      size: 10,
      sizeMatched: 4,
      sizeRemaining: 6,
    });
    expect(sell).toMatchObject({
      placedDate: '2023-11-14T22:13:20.000Z',
      status: 'live',
      betId: 'o1',
      selectionId: 'tA',
      _rawTokenId: 'tA',
    });
    expect(sell && '_displayIntent' in sell).toBe(false);
    expect(intended).toMatchObject({
      side: 'BACK',
      price: 0.55,
      _displayPrice: 0.55,
      _displayIntent: { displayPrice: 0.55 },
    });
    expect(milli).toMatchObject({ placedDate: '2023-11-14T22:13:20.000Z', sizeRemaining: 1.5 });
    expect(bare).toMatchObject({ size: 0, sizeMatched: 0, sizeRemaining: 0, price: null, status: 'matched' });
    expect(bare && 'rawPrice' in bare).toBe(false);
  });

  it('takes the intent from the store, snapped to its own tick, and drops orders without market or token', async () => {
    const rows = await rowsOf(
      [order({ side: 'BUY' }), order({ id: 'o5', market: undefined }), order({ id: 'o6', asset_id: undefined })],
      (id) => (id === 'o1' ? { displaySide: 'lay', displayPrice: 0.9876, displayTick: 0.001 } : null) as never,
    );
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ side: 'LAY', rawSide: 'BUY', price: 0.987, _displayPrice: 0.987 });
  });
});

const trade = (fields: Record<string, unknown>) => ({
  id: 'tr1',
  market: 'A',
  asset_id: 'yes',
  side: 'BUY',
  size: '10',
  price: '0.6',
  status: 'MATCHED',
  taker_order_id: 'taker-9',
  match_time_nano: '1700000000987654321',
  trader_side: 'TAKER',
  fee_rate_bps: '0',
  maker_orders: [],
  ...fields,
});

function tradeReads(
  pages: Record<string, object[]>,
  overrides: Partial<MarketRequestDeps> = {},
  activity: Route = () => ok({ data: [] }),
) {
  const transport = fakeTransport({ 'GET /v2/activity': activity });
  const getTradesPaginated = vi.fn(({ market }: { market: string }, cursor?: string) => {
    const list = pages[market] ?? [];
    const at = cursor ? Number(cursor) : 0;
    return Promise.resolve(list[at] ?? { error: 'missing page', status: 500 });
  });
  const deps = fakeDeps(transport.sendRequest, {
    createAuthenticatedClobClient: vi.fn(() => Promise.resolve({ client: { getTrades: vi.fn(), getTradesPaginated } })),
    ...overrides,
  });
  return { reads: facade(deps), deps, transport, getTradesPaginated };
}

const onePage = (trades: object[]) => [{ trades, next_cursor: 'LTE=' }];

describe('fetchUserMatchedTrades', () => {
  it('makes one row per own maker entry, on the complementary token with the taker side, else the opposite side', async () => {
    const makers = [
      { order_id: 'm1', maker_address: WALLET.toLowerCase(), asset_id: 'no', matched_amount: '4', price: '0.4' },
      { order_id: 'm2', owner: 'key-1', asset_id: 'yes', matched_amount: '6', price: '0.6' },
      { order_id: 'other', maker_address: '0xsomeone', asset_id: 'yes', matched_amount: '1', price: '0.6' },
    ];
    const { reads } = tradeReads({ A: onePage([trade({ maker_orders: makers })]) });
    const rows = await reads.fetchUserMatchedTrades({ conditionIds: ['A'] });
    expect(rows.map((row) => [row.id, row.tokenId, row.side, row.size, row.price, row._negRiskComplement])).toEqual([
      ['tr1', 'no', 'BUY', '4', 0.4, true],
      ['tr1#1', 'yes', 'SELL', '6', 0.6, false],
    ]);
    expect(rows[1]).toMatchObject({
      type: 'TRADE',
      _source: 'clob-trades',
      timestamp: 1_700_000_000,
      takerOrderId: 'taker-9',
      _originalTakerOrderId: 'taker-9',
      _userMakerOrderId: 'm2',
      _userMakerEntryIndex: 1,
      _tradePrimaryAssetId: 'yes',
      _tradePrimaryPrice: 0.6,
      feeRateBps: 0,
    });
  });

  it('falls back to own orders known by intent or registry, and else gives the taker fill with its value', async () => {
    const makers = [
      { order_id: 'mine', maker_address: '0xx', asset_id: 'yes', matched_amount: '10', price: '0.6' },
      { order_id: 'theirs', maker_address: '0xy', asset_id: 'no', matched_amount: '5', price: '0.3' },
    ];
    const known = tradeReads(
      { A: onePage([trade({ maker_orders: makers })]) },
      { lookupOrderRegistry: vi.fn((id: unknown) => (id === 'mine' ? { side: 'SELL' } : null)) },
    );
    const [maker] = await known.reads.fetchUserMatchedTrades({ conditionIds: ['A'] });
    expect(maker).toMatchObject({ id: 'tr1', side: 'SELL', _userMakerOrderId: 'mine' });

    const taker = tradeReads({ A: onePage([trade({ size: '15', maker_orders: makers })]) });
    const [fill] = await taker.reads.fetchUserMatchedTrades({ conditionIds: ['A'] });
    // 10 × 0.6 on the same token and 5 × (1 − 0.3) on the other.
    expect(fill).toMatchObject({ id: 'tr1', tokenId: 'yes', side: 'BUY', size: '15', price: '0.6', fillValue: 9.5 });
  });

  it('marks the CLOB part errored for a broken page walk and cools a market down at the page ceiling', async () => {
    let clock = 10_000_000;
    const endless = Array.from({ length: 41 }, (_, at) => ({
      trades: [trade({ id: `e${at}` })],
      next_cursor: String(at + 1),
    }));
    const pages = {
      A: endless,
      B: [
        { trades: [trade({ id: 'b0', market: 'B' })], next_cursor: '1' },
        { trades: [], next_cursor: '' },
      ],
      C: onePage([trade({ id: 'c0', market: 'C' })]),
    };
    const { reads, getTradesPaginated, deps } = tradeReads(pages, { now: () => clock });

    const first = await reads.fetchUserMatchedTrades({ conditionIds: ['A', 'B', 'C'] });
    const clob = (first as unknown as { clobTrades: object[] }).clobTrades;
    expect(isErrored(clob)).toBe(true);
    expect(isErrored(first)).toBe(false);
    expect(first.map((row) => row.id)).toEqual(['c0']);
    expect(getTradesPaginated.mock.calls.filter(([filter]) => filter.market === 'A')).toHaveLength(40);
    expect(deps.clearReadBackoff).not.toHaveBeenCalled();

    clock += CEILING_COOLDOWN_MS - 1;
    getTradesPaginated.mockClear();
    const cooling = await reads.fetchUserMatchedTrades({ conditionIds: ['A'] });
    expect(isErrored((cooling as unknown as { clobTrades: object[] }).clobTrades)).toBe(true);
    expect(getTradesPaginated).not.toHaveBeenCalled();

    clock += 1;
    await reads.fetchUserMatchedTrades({ conditionIds: ['C'] });
    expect(deps.clearReadBackoff).toHaveBeenCalledOnce();
  });

  it('keeps the id order with three markets in flight and never sends more than 20 ids to the data API', async () => {
    const ids = Array.from({ length: 21 }, (_, at) => `c${at}`);
    const pages = Object.fromEntries(ids.map((id) => [id, onePage([trade({ id: `t-${id}`, market: id })])]));
    let inFlight = 0;
    let most = 0;
    const slow = tradeReads(pages);
    const inner = slow.getTradesPaginated.getMockImplementation();
    slow.getTradesPaginated.mockImplementation(async (filter, cursor) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((settle) => setTimeout(settle, Number(filter.market.slice(1)) % 3));
      inFlight -= 1;
      return inner!(filter, cursor);
    });
    const rows = await slow.reads.fetchUserMatchedTrades({ conditionIds: ids });
    expect(rows.map((row) => row.id)).toEqual(ids.map((id) => `t-${id}`));
    expect(most).toBe(3);
    expect(slow.transport.sent.map((request) => request.query.get('condition'))).toEqual([null]);
  });

  it('adds the cash-out activity of the markets asked for and hands the trade rows to the ledger', async () => {
    const activity = [
      { condition_id: 'A', type: 'MERGE', size: 5 },
      { condition_id: 'Z', type: 'REDEEM', size: 1 },
      { condition_id: 'A', type: 'trade', size: 2, transaction_hash: '0x1' },
    ];
    const { reads, deps, transport } = tradeReads({ A: onePage([]) }, {}, () => ok({ data: activity }));
    const rows = await reads.fetchUserMatchedTrades({ conditionIds: ['A'], limit: 20 });
    expect(rows.map((row) => row.type)).toEqual(['MERGE']);
    expect(vi.mocked(deps.applyActivityUsdcValues).mock.calls[0]?.[0].map((row) => row.transactionHash)).toEqual([
      '0x1',
    ]);
    expect(Object.fromEntries(transport.sent[0]?.query ?? [])).toEqual({ user: WALLET, limit: '20' });

    const down = tradeReads({ A: onePage([]) }, {}, () => ({ status: 503 }));
    const parts = (await down.reads.fetchUserMatchedTrades({ conditionIds: ['A'] })) as unknown as Record<
      string,
      object[]
    >;
    expect(isErrored(parts.activityCashouts)).toBe(true);
    expect(isErrored(parts.clobTrades)).toBe(false);
    expect(down.deps.armReadBackoff).toHaveBeenCalledWith(503, undefined);
  });

  it.each([
    ['all ids synthetic', { conditionIds: ['1::x'] }, {}, true],
    ['a stand-down', { conditionIds: ['A'] }, { isReadStandDown: vi.fn(() => true) }, true],
    [
      'a client that cannot be made',
      { conditionIds: ['A'] },
      { createAuthenticatedClobClient: vi.fn(() => Promise.reject(new Error('no signer'))) },
      true,
    ],
    ['no ids', { conditionIds: [] }, {}, false],
  ])('gives an %s CLOB part without reading trades', async (_what, args, overrides, errored) => {
    const { reads, getTradesPaginated } = tradeReads({}, overrides);
    const result = (await reads.fetchUserMatchedTrades(args)) as unknown as Record<string, object[]>;
    expect(isErrored(result.clobTrades)).toBe(errored);
    expect(getTradesPaginated).not.toHaveBeenCalled();
  });
});

describe('fetchUserPositions', () => {
  const position = (condition: string, token: string) => ({
    condition_id: condition,
    token_id: token,
    current_size: 3,
  });

  function positionReads(answer: (query: URLSearchParams) => { status?: number; data?: unknown }) {
    const transport = fakeTransport({ 'GET /v2/positions': (url) => answer(url.searchParams) });
    const deps = fakeDeps(transport.sendRequest);
    return { reads: facade(deps), transport, deps };
  }

  it('repeats an empty scoped read unscoped and then keeps the market asked for', async () => {
    const { reads, transport } = positionReads((query) =>
      ok(query.get('condition') ? { data: [] } : { data: [position('A', 'a1'), position('B', 'b1')] }),
    );
    const rows = await reads.fetchUserPositions({ conditionIds: ['A'] });
    expect(rows.map((row) => row.asset)).toEqual(['a1']);
    expect(transport.sent.map((request) => Object.fromEntries(request.query))).toEqual([
      { user: WALLET, condition: 'A', filter_type: 'TOKENS', filter_amount: '1', limit: '500' },
      { user: WALLET, filter_type: 'TOKENS', filter_amount: '1', limit: '500' },
    ]);
  });

  it('keeps the rows of the pages read when a later page fails, and flags them partial', async () => {
    const { reads, transport } = positionReads((query) =>
      query.get('cursor') === 'p2'
        ? ok('not a list')
        : ok({ data: [position('A', 'a1'), position('B', 'b1')], pagination: { next_cursor: 'p2' } }),
    );
    const rows = await reads.fetchUserPositions({ conditionIds: ['A', 'B'] });
    expect(rows.map((row) => row.asset)).toEqual(['a1', 'b1']);
    expect(isPartial(rows)).toBe(true);
    expect(JSON.parse(JSON.stringify(rows))).toHaveLength(2);
    expect(transport.sent[0]?.query.get('condition')).toBeNull();
  });

  it.each([
    ['another status', () => ({ status: 429 }), [429]],
    ['a body that is not a list', () => ok({ data: 'x' }), []],
    ['a failure', () => Promise.reject(new Error('down')) as never, []],
  ])('flags the result errored for %s on the first page', async (_what, answer, armed) => {
    const { reads, deps } = positionReads(answer);
    const rows = await reads.fetchUserPositions({ conditionIds: ['A'] });
    expect([rows.length, isErrored(rows)]).toEqual([0, true]);
    expect(vi.mocked(deps.armReadBackoff).mock.calls.map((call) => call[0])).toEqual(armed);
  });

  it('gives [] without a wallet', async () => {
    const { transport } = positionReads(() => ok({ data: [] }));
    const deps = fakeDeps(transport.sendRequest);
    await expect(facade(deps, '', AUTH).fetchUserPositions({ conditionIds: ['A'] })).resolves.toEqual([]);
    expect(transport.sent).toEqual([]);
  });
});
