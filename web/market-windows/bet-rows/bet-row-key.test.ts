import { describe, expect, it } from 'vitest';

import { betRowKey } from '../bet-row-key';

describe('betRowKey', () => {
  it.each([
    ['a fill with order and trade ids', { orderId: ' o1 ', tradeId: ' t9 ' }, {}, 'order:o1::t9'],
    ['the taker order id before the trade id', { betId: 'b1', takerOrderId: 'k1', tradeId: 't1' }, {}, 'order:b1::k1'],
    ['a fill without an order id', { _tradeId: 't2' }, { prefix: 'sidepanel-matched' }, 'sidepanel-matched:t2'],
    ['a blank trade id falls back to the order id', { tradeId: '  ', id: 'i7' }, {}, 'order:i7'],
    ['the order id chain', { transactionHash: '0xab', rfo: 'r', customerOrderRef: 'c' }, {}, 'order:0xab'],
    [
      'the field fallback, averaged price and matched size first',
      {
        selectionId: 's1',
        side: 'BACK',
        avgPriceMatched: 0.5,
        price: 0.4,
        sizeMatched: 3,
        size: 9,
        placedDate: 7,
        runnerName: 'A',
      },
      {},
      'order:s1:BACK:0.5:3:7:A',
    ],
  ])('%s', (_, record, options, key) => {
    expect(betRowKey(record, options)).toBe(key);
  });

  it('keeps empty fields and ends with the index when neither id, time nor name is known', () => {
    const key = betRowKey(
      { selectionId: 's1', side: 'LAY', price: 0.3, size: 5 },
      { prefix: 'single-market-matched', index: 2 },
    );
    expect(key).toBe('single-market-matched:s1:LAY:0.3:5:::2');
    expect(key.endsWith(':::2')).toBe(true);
  });
});
