import { describe, expect, it } from 'vitest';

import { statementRecords } from '../../../tests/reference/account-figures.mjs';
import { activityRowKey, normalizeConditionId, timeMsOf, toStatementBet, uniqueIds } from './statement-bet';

const KEY = '0xAbC0000000000000000000000000000000000001';
const COND = '0x' + 'ab'.repeat(32);

const trade = (over: Record<string, unknown> = {}) => ({
  timestamp: 1_700_000_000,
  type: 'TRADE',
  side: 'BUY',
  size: 40,
  usdcSize: 10,
  price: 0.25,
  transactionHash: '0xFeed',
  conditionId: COND,
  asset: '123',
  outcomeIndex: 1,
  outcome: 'Yes',
  title: 'Will it rain?',
  slug: 'rain',
  icon: 'https://img.test/rain.png',
  name: 'alice',
  pseudonym: 'Brave-Owl',
  bio: 'hi',
  profileImage: 'p.png',
  profileImageOptimized: 'p-small.png',
  proxyWallet: KEY,
  ...over,
});

describe('the time of a row', () => {
  it.each([
    ['ten digits are seconds', 1_700_000_000, 1_700_000_000_000],
    ['ten digits as text', '1700000000', 1_700_000_000_000],
    ['thirteen digits are milliseconds', 1_700_000_000_123, 1_700_000_000_123],
    ['a fraction of a second', 1_700_000_000.5, 1_700_000_000_500],
    ['nine digits are still seconds', 999_999_999, 999_999_999_000],
    ['zero', 0, null],
    ['negative', -5, null],
    ['text that is no number', 'soon', null],
    ['empty text', '', null],
    ['missing', undefined, null],
    ['past the calendar', 1e300, null],
  ])('%s', (_, stamp, ms) => {
    expect(timeMsOf(stamp)).toBe(ms);
    expect(toStatementBet(trade({ timestamp: stamp }), KEY) === null).toBe(ms === null);
  });
});

describe('a statement record', () => {
  it.each([
    [
      'BUY 10 at 0.25',
      trade(),
      { profitLoss: -10, stake: 10, side: 'back', odds: 4, price: 0.25, transactionType: 'TRADE' },
    ],
    ['SELL of the same', trade({ side: 'SELL' }), { profitLoss: 10, stake: 10, side: 'lay', odds: 4 }],
    ['BACK counts as a buy', trade({ side: 'back' }), { profitLoss: -10, side: 'back' }],
    [
      'REDEEM of 10 without a side',
      trade({ type: 'redeem', side: undefined, price: undefined }),
      { profitLoss: 10, stake: 0, odds: 0, price: null, side: 'lay', transactionType: 'REDEEM' },
    ],
    ['price 0', trade({ price: 0 }), { price: null, odds: 0, stake: 10 }],
    ['price above 1', trade({ price: 1.5 }), { price: null, odds: 0 }],
    ['price 1', trade({ price: 1 }), { price: 1, odds: 1 }],
    ['price as text', trade({ price: '0.5' }), { price: 0.5, odds: 2 }],
    ['a negative amount counts by its size', trade({ usdcSize: -10 }), { profitLoss: -10, stake: 10 }],
    ['an amount that is no number', trade({ usdcSize: 'n/a' }), { profitLoss: 0, stake: 0 }],
    [
      'no hash, market or outcome',
      trade({ transactionHash: undefined, conditionId: undefined, outcomeIndex: undefined, title: undefined }),
      { refId: null, eventId: 0, selectionId: 0, eventName: '', fullMarketName: '' },
    ],
    ['a hash under its short name', trade({ transactionHash: undefined, hash: '0xbeef' }), { refId: '0xbeef' }],
    ['a market id instead of a condition', trade({ conditionId: '', marketId: 'm-1' }), { eventId: 'm-1' }],
  ])('%s', (_, row, expected) => {
    const record = toStatementBet(row, KEY);
    expect(record).toMatchObject(expected);
    expect([record]).toEqual(statementRecords([row], KEY));
  });

  it('has every field of the table and keeps the row without its trader profile', () => {
    const record = toStatementBet({ ...trade(), fee_rate_bps: 100, trader_side: 'TAKER' }, KEY);
    expect(record).toEqual({
      id: `ridivedaza_0xFeed_1700000000_${COND}_1_BUY_40_0.25_10_TRADE`,
      provider: 'ridivedaza',
      refId: '0xFeed',
      settledDate: '2023-11-14T22:13:20.000Z',
      placedDate: '2023-11-14T22:13:20.000Z',
      profitLoss: -10,
      stake: 10,
      side: 'back',
      odds: 4,
      price: 0.25,
      eventId: COND,
      sportId: 0,
      eventName: 'Will it rain?',
      fullMarketName: 'Will it rain?',
      competitionName: '',
      marketName: 'Yes',
      selectionName: 'Yes',
      selectionId: 1,
      result: 'void',
      eventStartTime: '',
      strategy: '',
      commissionRate: null,
      rawWinLose: null,
      vendorClientId: KEY,
      transactionType: 'TRADE',
      itemClass: 'TRADE',
      slug: 'rain',
      icon: 'https://img.test/rain.png',
      raw: {
        timestamp: 1_700_000_000,
        type: 'TRADE',
        side: 'BUY',
        size: 40,
        usdcSize: 10,
        price: 0.25,
        transactionHash: '0xFeed',
        conditionId: COND,
        asset: '123',
        outcomeIndex: 1,
        outcome: 'Yes',
        title: 'Will it rain?',
        slug: 'rain',
        icon: 'https://img.test/rain.png',
        fee_rate_bps: 100,
        trader_side: 'TAKER',
      },
    });
  });

  it.each([
    [
      'absent values have their placeholders',
      { timestamp: 1_700_000_000_999 },
      'ridivedaza_notx_1700000000_nomarket_noidx_noside_0_nopx_noval_notype',
    ],
    [
      'numbers as their shortest text',
      trade({ size: 1e-7, price: 0.1 + 0.2, usdcSize: '10.50' }),
      `ridivedaza_0xFeed_1700000000_${COND}_1_BUY_1e-7_0.30000000000000004_10.50_TRADE`,
    ],
  ])('id: %s', (_, row, id) => {
    expect(toStatementBet(row, KEY)?.id).toBe(id);
  });

  it('gives no record for values that are not rows', () => {
    for (const value of [null, 'row', 7, [trade()]]) expect(toStatementBet(value, KEY)).toBeNull();
  });
});

describe('ids of one batch', () => {
  it('numbers repeated ids in order and lets records without an id pass', () => {
    const out = uniqueIds([{ id: 'X' }, { id: 'Y' }, { id: 'X' }, {}, { id: 'X' }]);
    expect(out.map((r) => r.id)).toEqual(['X', 'Y', 'X#2', undefined, 'X#3']);
  });

  it('makes two identical rows X and X#2, as the reference does', () => {
    const rows = [trade(), trade()];
    const ours = uniqueIds(rows.map((r) => toStatementBet(r, KEY)!));
    expect(ours[1]!.id).toBe(`${ours[0]!.id}#2`);
    expect(ours).toEqual(statementRecords(rows, KEY));
  });
});

describe('condition ids and row keys', () => {
  it.each([
    ['64 hex digits without 0x, in capitals', '  ' + 'AB'.repeat(32) + ' ', COND],
    ['the 0x form in capitals', '0x' + 'AB'.repeat(32), COND],
    ['63 digits are only lower-cased', 'A'.repeat(63), 'a'.repeat(63)],
    ['any other text', ' Market-7 ', 'market-7'],
    ['a number', 42, '42'],
    ['nothing', undefined, ''],
  ])('%s', (_, value, expected) => {
    expect(normalizeConditionId(value)).toBe(expected);
  });

  it('keys a row the same whatever the hash case and condition form, and names the asset only for trades', () => {
    const key = activityRowKey(trade());
    expect(key).toBe(`0xfeed|1700000000|${COND}|123|BUY|40|0.25|10|TRADE`);
    expect(activityRowKey(trade({ transactionHash: '0xFEED', conditionId: 'AB'.repeat(32) }))).toBe(key);
    expect(activityRowKey(trade({ type: 'REDEEM', side: '' }))).toBe(
      `0xfeed|1700000000|${COND}||noside|40|0.25|10|REDEEM`,
    );
    expect(activityRowKey(trade({ asset: '' }))).toContain('|noasset|');
    expect(activityRowKey(trade({ timestamp: 0 }))).toBeNull();
    expect(activityRowKey('row')).toBeNull();
  });
});
