import { describe, expect, it } from 'vitest';
import {
  answerLostError,
  classifyOrderError,
  createStatusCodeTable,
  freeBalanceText,
  friendlyOrderError,
  isAnswerLost,
  isAnswerPossiblyLost,
  orderVerdict,
  remainingOfOrder,
  STATUS_CODE_TABLE,
} from './status-codes';
import { TimeoutError } from './with-timeout';

const V2 = '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa';
const OTHER_SPENDER = '0x4bfb41d5b3570defd03c39a9a4d8de6bd8b8982e';
const PAGE = '<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>';

const ENTRY_ROWS: [string, unknown, string][] = [
  [
    'ENGINE_RESTARTING',
    new Error('Request failed with status code 425'),
    'Not placed — orders paused for a few seconds',
  ],
  ['CANCEL_ONLY', { error: 'market is in cancel-only mode' }, 'Not placed — cancels only for a few minutes'],
  ['POST_ONLY_WINDOW', 'post only window active', 'Not placed — orders paused for a few minutes'],
  ['CLOB_INTERMITTENT', 'matching is paused', 'Orders may not match for a few minutes'],
  ['GATEWAY_CHALLENGED', 'upstream is rate-limiting or challenging', 'Not placed — try again in a moment'],
  ['SERVICE_UNAVAILABLE', 'status code 503', 'Not placed — Ridivedaza unavailable, retry soon'],
  ['MARKET_NOT_ACCEPTING', 'the market is not accepting orders', 'Market not accepting orders right now'],
  ['RATE_LIMITED', 'status code 429', 'Too many orders — wait a few seconds'],
  [
    'SIGNER_API_KEY_MISMATCH',
    'the order signer address has to be the address of the API KEY',
    'Wrong key for this wallet — sign in again',
  ],
  ['AUTH_SESSION', { message: 'Unauthorized/Invalid api key', status: 401 }, 'Session expired — sign in again'],
  ['BALANCE_FEE_MARGIN', 'not enough balance to cover the fee estimate', 'Not enough for the fee — lower the size'],
  [
    'BALANCE_INSUFFICIENT_STALE',
    'not enough balance / allowance: balance is not enough -> balance: 3000000, sum of active orders: 0, sum of matched orders: 0.000',
    'Position out of date — retry in a few seconds',
  ],
  [
    'BALANCE_INSUFFICIENT',
    'balance is not enough -> balance: 3, sum of active orders: 2000000, sum of matched orders: 0',
    'Not enough free balance — size down or cancel',
  ],
  [
    'PROTOCOL_V2_APPROVAL_MISSING',
    `not enough balance / allowance: allowance is not enough -> spender: ${V2.toLowerCase()}, allowance: 0`,
    "Your wallet hasn't approved Ridivedaza's V2 exchange yet, so this V2 market can't be traded from it. Nothing was placed.",
  ],
  ['ALLOWANCE_PENDING', 'token not approved', 'Approval syncing — retry in a few seconds'],
  [
    'TICK_SIZE_UNAVAILABLE',
    "Couldn't confirm this market's price increment, so nothing was placed. Please try again in a moment.",
    'Not placed — try again in a moment',
  ],
  ['PRICE_OFF_GRID', 'invalid price (0.553), min: 0.01 - max: 0.99', 'Price not allowed — move it one tick'],
  ['BELOW_MIN_SIZE', 'Size (2) lower than the minimum: 5', 'Below minimum size — cancel your other order'],
  ['SELF_CROSS', 'order crosses the book', 'Crosses your own order — cancel it first'],
  ['ORDER_NOT_FOUND', 'order not found', 'Order not found — check My Bets'],
  [
    'GATEWAY_REGION_BLOCKED',
    { message: 'refused', status: 400, data: { code: 'geo_restricted' } },
    'Blocked in your region — sign out and back in',
  ],
  [
    'RIDIVEDAZA_REGION_CLOSE_ONLY',
    {
      message: 'request refused',
      sdkResult: { error: { error: 'Trading restricted in your region, please refer to the terms' } },
    },
    'Not placed — from your location Ridivedaza only allows closing',
  ],
  ['CONNECTION_OR_BLOCKED', new TypeError('Failed to fetch'), "Couldn't reach Ridivedaza — check My Bets"],
];

describe('classifyOrderError: one row per entry', () => {
  it.each(ENTRY_ROWS)('%s', (code, error, friendly) => {
    expect(classifyOrderError(error)).toMatchObject({ code, friendly });
    expect(friendlyOrderError(error)).toBe(friendly);
  });

  it('keeps the entries frozen and in precedence order', () => {
    expect(Object.isFrozen(STATUS_CODE_TABLE)).toBe(true);
    expect(STATUS_CODE_TABLE.every((entry) => Object.isFrozen(entry) && Object.isFrozen(entry.patterns))).toBe(true);
    expect(STATUS_CODE_TABLE.map((entry) => entry.code)).toEqual(ENTRY_ROWS.map(([code]) => code));
  });
});

describe('classifyOrderError: precedence', () => {
  it.each<[string, unknown, string | undefined]>([
    [
      'a 429 that also says unavailable',
      { message: 'rate limit exceeded, order endpoint unavailable', status: 429 },
      'RATE_LIMITED',
    ],
    ['invalid signature', 'invalid signature', 'AUTH_SESSION'],
    ['a 401 in lower-case text is still a number', 'status code 401', 'AUTH_SESSION'],
    [
      'a fee-estimate balance answer',
      'balance is not enough -> fee estimate: 0.2, required total: 5.2',
      'BALANCE_FEE_MARGIN',
    ],
    [
      'stale: both sums zero at the end',
      'balance is not enough -> sum of matched orders: 0, sum of active orders: 0',
      'BALANCE_INSUFFICIENT_STALE',
    ],
    [
      'not stale: a sum of 0.5',
      'balance is not enough -> sum of active orders: 0.5, sum of matched orders: 0',
      'BALANCE_INSUFFICIENT',
    ],
    [
      'not stale: zero followed by more digits',
      'balance is not enough -> sum of active orders: 05, sum of matched orders: 0)',
      'BALANCE_INSUFFICIENT',
    ],
    ['not stale: one sum missing', 'balance is not enough -> sum of active orders: 0', 'BALANCE_INSUFFICIENT'],
    [
      'the V2 spender in upper case',
      `allowance is not enough -> spender: ${V2.toUpperCase().replace('0X', '0x')}`,
      'PROTOCOL_V2_APPROVAL_MISSING',
    ],
    ['another spender', `allowance is not enough -> spender: ${OTHER_SPENDER}`, 'ALLOWANCE_PENDING'],
    ['a bare 403', { status: 403 }, 'CONNECTION_OR_BLOCKED'],
    ['a bare 451', { status: 451 }, 'CONNECTION_OR_BLOCKED'],
    [
      'a 451 with the region text',
      { status: 451, message: 'This service is not available in your region.' },
      'GATEWAY_REGION_BLOCKED',
    ],
    [
      'a 451 with the region text and another code',
      { status: 451, message: 'This service is not available in your region.', code: 'blocked' },
      'CONNECTION_OR_BLOCKED',
    ],
    [
      'geo_restricted on a 400',
      { status: 400, message: 'bad request', code: 'geo_restricted' },
      'GATEWAY_REGION_BLOCKED',
    ],
    ['an HTML page with a 403', { status: 403, message: PAGE }, 'EDGE_BLOCKED'],
    ['status 425 as a number is no pattern', { status: 425 }, undefined],
    ['a 500 with no text', { status: 500 }, undefined],
    ['an unknown text', 'Error', undefined],
  ])('%s', (_, error, code) => {
    expect(classifyOrderError(error)?.code).toBe(code);
  });

  it('builds the V2 approval entry from the configured exchange address', () => {
    const configured = '0x1111111111111111111111111111111111111111';
    const table = createStatusCodeTable(configured);
    const naming = (spender: string) => `allowance is not enough -> spender: ${spender}, allowance: 0`;
    expect(classifyOrderError(naming(configured), table)?.code).toBe('PROTOCOL_V2_APPROVAL_MISSING');
    expect(classifyOrderError(naming(V2), table)?.code).toBe('ALLOWANCE_PENDING');
  });

  it('hides an edge page behind its own sentence and keeps the page as raw', () => {
    expect(classifyOrderError(PAGE)).toEqual({
      code: 'EDGE_BLOCKED',
      friendly: 'Order blocked — check My Bets before retrying',
      raw: PAGE,
    });
  });

  it.each([null, undefined, 0, [], {}, { message: '' }, { status: Number.NaN }])('gives nothing for %j', (error) => {
    expect(classifyOrderError(error)).toBeUndefined();
  });

  it('falls back to the text itself', () => {
    expect(friendlyOrderError('Error')).toBe('Error');
    expect(friendlyOrderError({ error: 'something odd' })).toBe('something odd');
    expect(friendlyOrderError(null)).toBe('');
  });
});

describe('freeBalanceText', () => {
  it.each<[string, Record<string, unknown>, string | undefined]>([
    [
      'a buy',
      { side: 'BUY', balance: 12_340_000, activeSum: 2_000_000, matchedSum: 0, orderAmount: 5_000_000 },
      'Only $10.34 free — cancel an order or size down',
    ],
    ['nothing committed', { side: 'BUY', balance: 12_340_000, activeSum: 0, matchedSum: 0, orderAmount: 1 }, undefined],
    [
      'a sell',
      { side: 'SELL', balance: 5_000_000, matchedSum: 2_000_000, orderAmount: 4 },
      'Only 3.00 contracts free — cancel an order or size down',
    ],
    [
      'grouping',
      { balance: 1_234_500_000, activeSum: 1, orderAmount: 1 },
      'Only $1,234.50 free — cancel an order or size down',
    ],
    [
      'more committed than held',
      { balance: 1_000_000, activeSum: 3_000_000, orderAmount: 1 },
      'Only $0.00 free — cancel an order or size down',
    ],
    ['a text balance', { balance: '12340000', activeSum: 1, orderAmount: 1 }, undefined],
    ['no order amount', { balance: 12_340_000, activeSum: 1 }, undefined],
  ])('%s', (_, input, expected) => {
    expect(freeBalanceText(input)).toBe(expected);
  });
});

describe('answer lost', () => {
  it.each<[string, unknown, boolean]>([
    ['a 502 with a plain sentence', { status: 502, message: 'the order could not be processed' }, true],
    ['status code 524 in the text without a status', new Error('Request failed with status code 524'), true],
    ['a 504 as statusCode', { statusCode: 504 }, true],
    ['a 500', { status: 500, message: 'status code 502' }, false],
    ['an HTML bad-gateway page', { message: PAGE }, true],
    ['a plain bad-gateway sentence', { message: 'bad gateway' }, false],
    ['a time-out', new TimeoutError('order post', 15000), true],
    ['a marked error', { code: 'PLACE_ANSWER_LOST' }, true],
    ['a text', 'status code 502', false],
    ['nothing', null, false],
  ])('%s', (_, error, expected) => {
    expect(isAnswerPossiblyLost(error)).toBe(expected);
  });

  it('builds the marked error from its cause', () => {
    const timeout = Object.assign(new TimeoutError('order post', 15000), { statusCode: 504 });
    const lost = answerLostError(timeout);
    expect(lost).toMatchObject({
      message: 'Order not confirmed — check your open orders',
      code: 'PLACE_ANSWER_LOST',
      answerLost: true,
      name: 'TimeoutError',
      isTimeout: true,
      status: 504,
    });
    expect(lost.cause).toBe(timeout);
    expect(isAnswerLost(lost)).toBe(true);

    const plain = answerLostError({ status: 502 });
    expect(plain.name).toBe('Error');
    expect(plain.isTimeout).toBeUndefined();
    expect(isAnswerLost(new TimeoutError('x', 1))).toBe(false);
  });
});

describe('order records', () => {
  it.each<[string, unknown, number | undefined]>([
    ['remaining text', { size_remaining: '2.5', original_size: 10 }, 2.5],
    ['negative remaining floors at 0', { sizeRemaining: -1 }, 0],
    ['original minus matched', { original_size: '10', size_matched: '4' }, 6],
    ['camel case and no match yet', { originalSize: 3 }, 3],
    ['over-matched', { size: 1, sizeMatched: 2 }, 0],
    ['no sizes', { status: 'LIVE' }, undefined],
  ])('remaining: %s', (_, order, expected) => {
    expect(remainingOfOrder(order)).toBe(expected);
  });

  it.each<[string, unknown, string]>([
    ['matched with nothing left', { status: 'MATCHED', size_remaining: '0' }, 'filled'],
    ['live without sizes', { status: 'LIVE' }, 'live'],
    ['delayed with size left', { status: 'delayed', original_size: '10', size_matched: '9.5' }, 'live'],
    ['a dust remainder', { status: 'LIVE', size_remaining: '0.0000005' }, 'filled'],
    ['cancelled in any case', { status: 'CANCELED', size_remaining: '5' }, 'cancelled'],
    ['a cancel-like status', { status: 'CANCELED_MARKET_RESOLVED' }, 'cancelled'],
    ['a not-found error', { error: 'order not found' }, 'gone'],
    ['a 404 error', { error: { message: 'nope' }, status: 404 }, 'gone'],
    ['another error with 500', { error: 'internal error', status: 500 }, 'unknown'],
    ['an unknown status without sizes', { status: 'UNMATCHED' }, 'unknown'],
    ['not an object', 'LIVE', 'unknown'],
    ['null', null, 'unknown'],
  ])('verdict: %s', (_, order, expected) => {
    expect(orderVerdict(order)).toBe(expected);
  });
});
