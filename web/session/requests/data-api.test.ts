import { describe, expect, it } from 'vitest';
import {
  activityRequest,
  historyBucketSeconds,
  holdersRequest,
  leaderboardPnlRequest,
  positionsRequest,
  priceHistoryRequest,
  tradesRequest,
  userStatsRequest,
  valueRequest,
} from './data-api';

const ADDR = '0xabc0000000000000000000000000000000000001';
const pathAndQuery = (url: string) => {
  const parsed = new URL(url);
  return `${parsed.pathname}${parsed.search}`;
};

describe('data-API requests', () => {
  it.each([
    [
      'a user with an undefined limit and an empty cursor',
      () => positionsRequest.get({ userAddress: ADDR, limit: undefined, cursor: '' }),
      `/v2/positions?user=${ADDR}`,
    ],
    [
      'positions in the key order of the service',
      () =>
        positionsRequest.get({
          cursor: 'c',
          limit: 5,
          filterType: 'TOKENS',
          conditionId: ['0x1', '0x2'],
          userAddress: ADDR,
        }),
      `/v2/positions?user=${ADDR}&condition=0x1%2C0x2&filter_type=TOKENS&limit=5&cursor=c`,
    ],
    [
      'trades default to taker fills',
      () => tradesRequest.get({ conditionId: '0x1' }),
      '/v2/trades?condition=0x1&taker_only=true',
    ],
    [
      'holders default to a balance of 1',
      () => holdersRequest.get({ conditionId: '0x1', limit: 20 }),
      '/v2/holders?condition=0x1&limit=20&min_balance=1',
    ],
    [
      'the leaderboard defaults to all time',
      () => leaderboardPnlRequest.get({ userAddress: ADDR }),
      `/v2/leaderboard?time_period=all&limit=1&user=${ADDR}`,
    ],
  ])('%s', (_, get, expected) => {
    const request = get();
    expect(request.method).toBe('GET');
    expect(pathAndQuery(request.url)).toBe(expected);
  });

  it('gives every request its own headers', () => {
    const a = valueRequest.get({ userAddress: ADDR });
    const b = valueRequest.get({ userAddress: ADDR });
    expect(a.headers).toEqual(b.headers);
    expect(a.headers).not.toBe(b.headers);
    expect(a.headers.Accept).toBe('application/json');
    expect(Object.isFrozen(valueRequest)).toBe(true);
  });

  it('throws only for more than 20 condition ids', () => {
    const ids = Array.from({ length: 21 }, (_, i) => `0x${i}`);
    expect(() => activityRequest.get({ conditionId: ids })).toThrow('got 21');
  });
});

describe('list answers', () => {
  it('maps positions to record keys, drops other keys and keeps the cursor apart', () => {
    const list = positionsRequest.parse({
      data: [
        { proxy_wallet: ADDR, token_id: '7', current_size: 3, redeemable: false, unrealized_pnl: -1, secret_extra: 1 },
      ],
      pagination: { next_cursor: 'page-2' },
    });
    expect(list).toEqual([{ proxyWallet: ADDR, asset: '7', size: 3, redeemable: false, cashPnl: -1 }]);
    expect(list?.nextCursor).toBe('page-2');
    expect(JSON.stringify(list)).not.toContain('page-2');
  });

  it('reads data null as no positions', () => {
    const list = positionsRequest.parse({ data: null });
    expect(list).toEqual([]);
    expect(list?.nextCursor).toBeNull();
  });

  it('maps trades and activity by their own tables', () => {
    const raw = { transaction_hash: '0xh', usdc_size: 2, profile_image: 'p', token_id: '9' };
    expect(tradesRequest.parse({ data: [raw] })).toEqual([{ transactionHash: '0xh', profileImage: 'p', asset: '9' }]);
    expect(activityRequest.parse({ data: [raw] })).toEqual([
      { transactionHash: '0xh', usdcSize: 2, profileImage: 'p', asset: '9' },
    ]);
  });

  it('keeps the fee and reward sub-type fields of an activity row as the service names them', () => {
    const kept = {
      fee_rate_bps: 100,
      feeRateBps: 50,
      feeRate: 0.01,
      fee_rate: 0.02,
      fees_paid: 0.12,
      feesPaid: 0.1,
      fee_amount: 0.3,
      trader_side: 'TAKER',
      traderSide: 'MAKER',
      subType: 'LIQUIDITY',
      rewardType: 'DAILY',
      bonusType: 'SIGNUP',
      category: 'sports',
    };
    expect(activityRequest.parse({ data: [{ ...kept, transaction_hash: '0xh', unknown_field: 1 }] })).toEqual([
      { ...kept, transactionHash: '0xh' },
    ]);
  });

  it('reads holders per token, with a missing list as none', () => {
    const list = holdersRequest.parse({
      data: [
        { token_id: '1', holders: [{ proxy_wallet: ADDR, amount: 5, display_username_public: true }, 'x'] },
        { token_id: '2' },
      ],
    });
    expect(list).toEqual([
      { token: '1', holders: [{ proxyWallet: ADDR, amount: 5, displayUsernamePublic: true }] },
      { token: '2', holders: [] },
    ]);
  });
});

describe('object answers', () => {
  it.each([
    ['value', () => valueRequest.parse({ data: { proxy_wallet: ADDR, value: 12.5 } }), { user: ADDR, value: 12.5 }],
    ['value without data', () => valueRequest.parse({ data: [1] }), null],
    ['pnl of a data object', () => leaderboardPnlRequest.parse({ data: { pnl: '-3.25' } }), { amount: -3.25 }],
    ['pnl of a bare list', () => leaderboardPnlRequest.parse([{ pnl: 7 }]), { amount: 7 }],
    ['pnl of a data list', () => leaderboardPnlRequest.parse({ data: [{ pnl: 1 }] }), { amount: 1 }],
    ['empty pnl', () => leaderboardPnlRequest.parse({ data: { pnl: '' } }), null],
    ['pnl that is not a number', () => leaderboardPnlRequest.parse({ data: { pnl: 'NaN' } }), null],
    [
      'user stats',
      () => userStatsRequest.parse({ data: { trades: 4, join_date: 1_700_000_000 } }),
      { trades: 4, joinDate: '2023-11-14T22:13:20.000Z' },
    ],
    [
      'user stats with unreadable fields',
      () => userStatsRequest.parse({ data: { trades: '4', join_date: 0 } }),
      { trades: null, joinDate: null },
    ],
    [
      'a join date beyond the calendar',
      () => userStatsRequest.parse({ data: { join_date: 1e300 } }),
      { trades: null, joinDate: null },
    ],
    ['user stats without data', () => userStatsRequest.parse('oops'), null],
  ])('%s', (_, parse, expected) => expect(parse()).toEqual(expected));
});

describe('price history', () => {
  it.each([
    ['1w', 1, 300],
    ['1h', 5, 300],
    ['1h', 10_000, 86_400],
    ['1m', 1, 600],
    ['all', 20, 1200],
    ['1d', 0.5, 60],
    ['1d', 0, undefined],
    ['1d', Number.POSITIVE_INFINITY, undefined],
  ])('interval %s at fidelity %s has bucket %s', (interval, fidelity, bucket) =>
    expect(historyBucketSeconds(interval, fidelity)).toBe(bucket),
  );

  it.each([
    ['defaults', {}, '/v2/prices-history?tokenId=5&interval=1d&bucketSeconds=3600'],
    [
      'an end alone is not sent',
      { interval: '1w', fidelity: 1, endTs: 9 },
      '/v2/prices-history?tokenId=5&interval=1w&bucketSeconds=300',
    ],
    [
      'a start sends start and end, no interval',
      { startTs: 100, endTs: 200, fidelity: 5 },
      '/v2/prices-history?tokenId=5&bucketSeconds=300&start=100&end=200',
    ],
  ])('%s', (_, params, expected) =>
    expect(pathAndQuery(priceHistoryRequest.get({ tokenId: '5', ...params }).url)).toBe(expected),
  );

  it.each([
    [
      'finite points only',
      { data: [{ timestamp: 1, price: 0.5 }, { timestamp: 2, price: null }, { timestamp: 'x', price: 0.4 }, 7] },
      { history: [{ t: 1, p: 0.5 }] },
    ],
    ['data null', { data: null }, { history: [] }],
    ['no data list', { history: [] }, null],
    ['not an object', 'oops', null],
  ])('parses %s', (_, answer, expected) => expect(priceHistoryRequest.parse(answer)).toEqual(expected));
});
