import { describe, expect, it } from 'vitest';
import { inventoryFromLedger } from '../../bets/inventory';
import { createLedgerWriters } from '../../bets/ledger-writers';
import { createTradeLedger } from '../../bets/trade-ledger';
import { tradeKeys, tradeSeconds } from './tradeKeys';

const base = {
  conditionId: 'c',
  token: 't',
  price: 0.43219,
  size: 4.123456,
  userMakerOrderId: '',
  takerOrderId: '',
  transactionHash: '',
  tradeId: '',
  trade: {},
  time: undefined,
};

describe('trade keys', () => {
  it.each([
    [
      'order part and hash',
      { userMakerOrderId: 'm1', transactionHash: '0xh' },
      'c:t:0.432:4.1235:m1:0xh',
      'c:t:0.432:4.1235:m1',
    ],
    [
      'maker order and trade id',
      { userMakerOrderId: 'm1', tradeId: 'tr' },
      'c:t:0.432:4.1235:m1:tr',
      'c:t:0.432:4.1235:m1',
    ],
    ['taker order and trade id only', { takerOrderId: 'k', tradeId: 'tr' }, 'c:t:0.432:4.1235:k', 'c:t:0.432:4.1235:k'],
    [
      'no order part, time in ms',
      { time: 1_700_000_000_000 },
      'c:t:1700000000:0.432:4.1235:',
      'c:t:1700000000:0.432:4.1235:',
    ],
    ['no order part, time 0: the hash', { time: 0, trade: { transactionHash: '0xh', id: 'tr' } }, '0xh', '0xh'],
    ['no order part, no time: the trade id', { trade: { trade_id: 'tr2' } }, 'tr2', 'tr2'],
    ['nothing at all', { price: undefined }, 'c:t:::4.1235:', 'c:t:::4.1235:'],
    [
      'a round price and size, written to their full decimals',
      { price: 0.49, size: 10.2, takerOrderId: 'k', transactionHash: '0xh' },
      'c:t:0.490:10.2000:k:0xh',
      'c:t:0.490:10.2000:k',
    ],
  ])('%s', (_what, fields, tradeKey, shadowKey) => {
    expect(tradeKeys({ ...base, ...fields })).toEqual({ tradeKey, shadowKey });
  });

  it.each([
    [1_700_000_000_000, 1_700_000_000],
    [1_700_000_000.9, 1_700_000_000],
    [0, 0],
    [-5, 0],
    [Number.NaN, 0],
    [undefined, 0],
  ])('reads %s as %s seconds', (time, seconds) => {
    expect(tradeSeconds(time)).toBe(seconds);
  });
});

describe('a fill heard on the user channel and read again from the REST trades', () => {
  it('is one holding in the ledger, not two', () => {
    const ledger = createTradeLedger({ now: () => 1_700_000_000_000 });
    const writers = createLedgerWriters({ ledger, recordOwnFill: () => undefined });
    const fill = { wallet: '0xw', conditionId: 'c', tokenId: 't', rawSide: 'BUY', rawPrice: 0.49, size: 10.2 };
    const ws = tradeKeys({ ...base, price: 0.49, size: 10.2, takerOrderId: 'k', transactionHash: '0xh' });
    writers.appendStreamTrade({ ...fill, tradeId: ws.tradeKey, shadowTradeId: ws.shadowKey, timestamp: 1_700_000_000 });
    // The REST trades' ids: condition, token, price to 3 and size to 4 decimals, order, hash.
    writers.appendRestTrade({
      ...fill,
      tradeId: 'c:t:0.490:10.2000:k:0xh',
      shadowTradeId: 'c:t:0.490:10.2000:k',
      timestamp: 1_700_000_000,
    });
    const entries = ledger.getEntries({ wallet: '0xw', marketKey: 'c' });
    expect(inventoryFromLedger({ backRoute: { tokenId: 't' }, layRoute: { tokenId: 'n' } }, entries).yesShares).toBe(
      10.2,
    );
  });
});
