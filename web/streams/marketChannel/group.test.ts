import { describe, expect, it } from 'vitest';
import { activeMarkets, deepFreeze, line, outright, routeLess, threeWay } from './fixtures';
import { booksToChanges, groupStreamChanges, mergeTokenUpdates } from './group';
import { registerEventBranch } from './mapEvent';
import type { TokenUpdate } from './types';

const group = (streamUpdate: unknown, markets: Record<string, unknown> = activeMarkets) =>
  groupStreamChanges({ streamUpdate, activeMarkets: markets });

describe('groupStreamChanges: token updates of the market channel', () => {
  it('maps a book, text numbers included, and drops unreadable levels', () => {
    const book = line({
      event_type: 'book',
      market: 'tmatch',
      asset_id: 'tmatch-y',
      hash: 'h1',
      bids: [['0.55', '20'], { price: 0.5, size: 'lots' }],
      asks: [{ price: '0.6', size: 10 }, ['x', 1], 7],
    });
    expect(group(book)).toEqual([
      {
        marketId: 'tmatch',
        conditionId: 'tmatch',
        rc: [{ id: 'tmatch-y', atb: [[0.55, 20]], atl: [[0.6, 10]], __pmFullBook: true, __pmBookHash: 'h1' }],
        orc: [],
      },
    ]);
    // buys/sells stand in for bids/asks; a level list that is no list reads as empty.
    const [message] = group(
      line({ event_type: 'book', market: 'tmatch', asset_id: 'tmatch-n', buys: [[0.4, 1]], asks: 'none' }),
    );
    expect(message?.rc).toEqual([{ id: 'tmatch-n', atb: [[0.4, 1]], atl: [], __pmFullBook: true }]);
  });

  it('gathers price changes per token in message order, keeping the last best prices', () => {
    const [message] = group(
      line({
        event_type: 'price_change',
        market: 'tmatch',
        price_changes: [
          { asset_id: 'tmatch-y', price: '0.55', size: '0', side: 'buy', best_bid: '0.54' },
          { asset_id: 'tmatch-n', price: 0.46, size: 5, side: 'SELL', best_ask: 0.46 },
          { asset_id: 'tmatch-y', price: 0.61, size: 3, side: 'SELL', best_bid: 0.56, best_ask: 'n/a' },
          { asset_id: 'tmatch-y', price: 'bad', size: 3, side: 'BUY' },
          { price: 0.5, size: 1, side: 'BUY' },
        ],
      }),
    );
    expect(message?.rc).toEqual([
      { id: 'tmatch-y', atb: [[0.55, 0]], atl: [[0.61, 3]], bestBid: 0.56 },
      { id: 'tmatch-n', atl: [[0.46, 5]], bestAsk: 0.46 },
    ]);
  });

  it.each([
    [
      'best bid and ask',
      { event_type: 'best_bid_ask', best_bid: '0.5', best_ask: 'x' },
      [{ id: 'tmatch-y', bestBid: 0.5 }],
    ],
    [
      'a trade with its size',
      { event_type: 'last_trade_price', price: '0.52', size: 7 },
      [{ id: 'tmatch-y', ltp: 0.52, trd: [[0.52, 7]] }],
    ],
    ['a trade without a size', { event_type: 'last_trade_price', price: 0.52 }, [{ id: 'tmatch-y', ltp: 0.52 }]],
  ])('maps %s', (_name, message, rc) => {
    expect(group(line({ market: 'tmatch', asset_id: 'tmatch-y', ...message }))[0]?.rc).toEqual(rc);
  });

  it('drops what it cannot use and keeps the rest of the line', () => {
    const text = [
      line({ event_type: 'book', market: 'elsewhere', asset_id: 'z', asks: [[0.5, 1]] }),
      line({ event_type: 'book', market: 'tmatch', asks: [[0.5, 1]] }),
      line({ event_type: 'last_trade_price', market: 'tmatch', asset_id: 'tmatch-y', price: 'soon' }),
      line({ event_type: 'best_bid_ask', market: 'tmatch', asset_id: 'tmatch-y' }),
      line({ event_type: 'new_market', market: 'tmatch', asset_id: 'tmatch-y' }),
      line({ event_type: 'order', market: 'tmatch', asset_id: 'tmatch-y' }, 'user'),
      'not json',
      line({ event_type: 'last_trade_price', market: 'draw', asset_id: 'draw-y', price: 0.3 }),
    ].join('\r\n');
    expect(group(text)).toEqual([
      { marketId: threeWay.marketId, conditionId: 'draw', rc: [{ id: 'draw-y', ltp: 0.3 }], orc: [] },
    ]);
  });

  it('closes a resolved market without token updates', () => {
    expect(group(line({ event_type: 'market_resolved', market: 'tmatch' }))).toEqual([
      { marketId: 'tmatch', conditionId: 'tmatch', status: 'CLOSED', rc: [], orc: [] },
    ]);
  });

  it('sends user-channel lines, in any case of the name, to the order changes', () => {
    registerEventBranch('order', ({ raw }) => [
      { id: String((raw as { asset_id: string }).asset_id), uo: [{ id: 'o1' }] },
    ]);
    const [message] = group(line({ event_type: 'order', market: 'tmatch', asset_id: 'tmatch-n' }, 'USER'));
    expect(message).toMatchObject({ rc: [], orc: [{ id: 'tmatch-n', uo: [{ id: 'o1' }] }] });
  });
});

describe('groupStreamChanges: finding the market', () => {
  it.each([
    ['its key', 'tmatch', 'tmatch'],
    ['a source condition of a composite', 'away', threeWay.marketId],
    ['a condition of an outright runner', 'oth2', outright.marketId],
    ['a plain market by condition', routeLess.conditionId, routeLess.marketId],
  ])('by %s', (_name, market, key) => {
    expect(group(line({ event_type: 'best_bid_ask', market, asset_id: 'x', best_bid: 0.5 }))[0]?.marketId).toBe(key);
  });

  it('lets the first market claim a shared condition, and rebuilds the index for a new map', () => {
    const first = deepFreeze({ a: { conditionId: 'a', sourceConditionIds: ['shared'] }, b: { conditionId: 'shared' } });
    const message = line({ event_type: 'best_bid_ask', market: 'shared', asset_id: 'x', best_bid: 0.5 });
    expect(group(message, first)[0]?.marketId).toBe('a');
    expect(group(message, first)[0]?.marketId).toBe('a');
    expect(group(message, { b: first.b })[0]?.marketId).toBe('b');
  });

  it('lists markets in order of first mention, one message each, then order snapshots', () => {
    const snapshot = { conditionId: 'snap-c', orc: [{ id: 'tmatch-y', _displayOrderSnapshot: true }] };
    const messages = group([
      { event_type: 'order_snapshot', market: 'tmatch', snapshot },
      { event_type: 'order_snapshot', market: 'tmatch', snapshot: 'broken' },
      { event_type: 'last_trade_price', market: 'home', asset_id: 'home-y', price: 0.5 },
      { event_type: 'last_trade_price', market: 'tmatch', asset_id: 'tmatch-y', price: 0.5 },
      { event_type: 'last_trade_price', market: 'draw', asset_id: 'draw-y', price: 0.2 },
    ]);
    expect(messages.map((m) => [m.marketId, m.conditionId])).toEqual([
      [threeWay.marketId, 'home'],
      ['tmatch', 'tmatch'],
      ['tmatch', 'snap-c'],
    ]);
    expect(messages[0]?.rc?.map((u) => u.id)).toEqual(['home-y', 'draw-y']);
    expect(messages[2]).toEqual({ ...snapshot, marketId: 'tmatch' });
    // Without its own condition a snapshot takes the event's.
    expect(group({ event_type: 'order_snapshot', market: 'tmatch', snapshot: { orc: [] } })[0]?.conditionId).toBe(
      'tmatch',
    );
  });
});

describe('groupStreamChanges: tick changes', () => {
  it.each([
    [
      'a single-condition market gets a market tick',
      { market: 'tmatch', new_tick_size: '0.001', tick_size: 0.01 },
      { marketId: 'tmatch', tickSize: 0.001, rc: [] },
    ],
    ['the old field serves', { market: 'tmatch', tick_size: 0.005 }, { tickSize: 0.005 }],
    [
      'a three-way change reaches only its runner',
      { market: 'draw', new_tick_size: 0.001 },
      { rc: [{ id: 'draw-y', tickSize: 0.001 }] },
    ],
  ])('%s', (_name, message, expected) => {
    const [change] = group(line({ event_type: 'tick_size_change', ...message }));
    expect(change).toMatchObject(expected);
  });

  it('sets no market tick on a multi-condition market and drops a non-numeric tick', () => {
    expect(group(line({ event_type: 'tick_size_change', market: 'liv', new_tick_size: 0.001 }))[0]).not.toHaveProperty(
      'tickSize',
    );
    expect(group(line({ event_type: 'tick_size_change', market: 'tmatch', new_tick_size: 'fine' }))).toEqual([]);
  });
});

describe('merging token updates in a list', () => {
  it('merges a later message into the token entry, but keeps one message’s updates apart', () => {
    registerEventBranch('trade', ({ raw }) => {
      const { asset_id: id, n } = raw as { asset_id: string; n: number };
      return [
        { id, mb: [[0.5, n]], _userPositionDelta: { n } },
        { id, ltp: 0.5 + n / 100 },
      ];
    });
    const [message] = group(
      [1, 2].map((n) => ({ event_type: 'trade', _channel: 'user', market: 'tmatch', asset_id: 'tmatch-y', n })),
    );
    // The first message's two updates stay apart; the second message merges into the token's latest entry.
    expect(message?.orc).toEqual([
      { id: 'tmatch-y', mb: [[0.5, 1]], _userPositionDelta: { n: 1 } },
      { id: 'tmatch-y', ltp: 0.52, mb: [[0.5, 2]], _userPositionDelta: { n: 2 } },
    ]);
  });

  it('never merges a display-priced update with one in token prices', () => {
    registerEventBranch('order', () => [{ id: 'tmatch-n', uo: [{ id: 'o1' }] }]);
    registerEventBranch('trade', ({ raw }) => {
      const { asset_id: id, n } = raw as { asset_id: string; n: number };
      return [
        { id, ml: [[0.55, n]], _displayPriced: true },
        { id, ltp: 0.45 },
      ];
    });
    const [message] = group([
      { event_type: 'order', _channel: 'user', market: 'tmatch', asset_id: 'tmatch-n' },
      ...[1, 2].map((n) => ({ event_type: 'trade', _channel: 'user', market: 'tmatch', asset_id: 'tmatch-n', n })),
    ]);
    expect(message?.orc).toEqual([
      { id: 'tmatch-n', uo: [{ id: 'o1' }], ltp: 0.45 },
      {
        id: 'tmatch-n',
        ml: [
          [0.55, 1],
          [0.55, 2],
        ],
        _displayPriced: true,
      },
    ]);
  });

  it('finds a token first listed by a later message when the messages after it merge', () => {
    const [message] = group([
      { event_type: 'best_bid_ask', market: 'tmatch', asset_id: 'tmatch-y', best_bid: 0.5 },
      {
        event_type: 'price_change',
        market: 'tmatch',
        price_changes: [
          { asset_id: 'tmatch-n', price: 0.4, size: 1, side: 'BUY' },
          { asset_id: 'tmatch-y', price: 0.6, size: 2, side: 'SELL' },
        ],
      },
      { event_type: 'best_bid_ask', market: 'tmatch', asset_id: 'tmatch-n', best_ask: 0.45 },
    ]);
    expect(message?.rc).toEqual([
      { id: 'tmatch-y', bestBid: 0.5, atl: [[0.6, 2]] },
      { id: 'tmatch-n', atb: [[0.4, 1]], bestAsk: 0.45 },
    ]);
  });

  it('replaces books, concatenates fills, unions deltas and ORs the full-book mark', () => {
    const shared = { k: 's' };
    const earlier: TokenUpdate = deepFreeze({
      id: 't',
      atb: [[0.5, 1]],
      uo: [{ id: 'old' }],
      mb: [[0.5, 1]],
      _ownTrd: [[0.5, 1, 'a']],
      __pmFullBook: true,
      _userPositionDelta: { k: 'e' },
      _userPositionDeltas: [shared],
    });
    const later: TokenUpdate = deepFreeze({
      id: 't',
      atb: [[0.6, 2]],
      trd: [[0.6, 1]],
      uo: [{ id: 'new' }],
      mb: [[0.6, 2]],
      ml: [[0.4, 1]],
      _ownTrd: [[0.6, 2, 'b']],
      __pmFullBook: false,
      _userPositionDelta: { k: 'l' },
      _userPositionDeltas: [shared],
    });
    expect(mergeTokenUpdates(earlier, later)).toEqual({
      id: 't',
      atb: [[0.6, 2]],
      trd: [[0.6, 1]],
      uo: [{ id: 'new' }],
      mb: [
        [0.5, 1],
        [0.6, 2],
      ],
      ml: [[0.4, 1]],
      _ownTrd: [
        [0.5, 1, 'a'],
        [0.6, 2, 'b'],
      ],
      __pmFullBook: true,
      _userPositionDelta: { k: 'l' },
      _userPositionDeltas: [shared, { k: 'e' }, { k: 'l' }],
    });
    expect(mergeTokenUpdates({ id: 't', atl: [[0.5, 1]] }, { id: 't', ltp: 0.5 })).toEqual({
      id: 't',
      atl: [[0.5, 1]],
      ltp: 0.5,
    });
  });
});

describe('booksToChanges', () => {
  it('groups REST books that name their token and condition, with their tick', () => {
    const books = deepFreeze([
      { market: ' tmatch ', asset_id: 'tmatch-y', bids: [], asks: [{ price: '0.6', size: '5' }], tick_size: '0.001' },
      { conditionId: 'home', tokenId: 'home-y', bids: [], asks: [] },
      { market: 'tmatch', bids: [], asks: [] },
      { assetId: 'tmatch-n', bids: [], asks: [] },
    ]);
    const changes = booksToChanges({ books, activeMarkets });
    expect(changes.map((change) => change.marketId)).toEqual(['tmatch', threeWay.marketId]);
    expect(changes[0]?.rc).toEqual([{ id: 'tmatch-y', atb: [], atl: [[0.6, 5]], __pmFullBook: true, tickSize: 0.001 }]);
    expect(booksToChanges({ books: [], activeMarkets })).toEqual([]);
    expect(booksToChanges({ books: 'none', activeMarkets })).toEqual([]);
  });
});
