import { describe, expect, it, vi } from 'vitest';
import { createClobDescriptors, parseClobMarketInfo } from './clobDescriptors';

describe('parseClobMarketInfo', () => {
  it.each([
    ['fd r 0.02, e 1, in a data list', { data: [{ fd: { r: 0.02, e: 1 } }] }, 0.02, false],
    ['fd r null', { fd: { r: null, e: 1 }, tbf: 200 }, 0, false],
    ['fd without r falls through', { fd: { e: 1 }, tbf: 200 }, 0.02, false],
    ['fd e 2 keeps r and warns', { fd: { r: 0.03, e: 2 } }, 0.03, true],
    ['taker_base_fee 200 (bps)', { taker_base_fee: 200 }, 0.02, false],
    ['taker_base_fee 0.5 (a fraction)', { taker_base_fee: 0.5 }, 0.5, false],
    ['takerBaseFee as empty text', { takerBaseFee: '' }, 0, false],
    ['fee_rate_bps "150"', { fee_rate_bps: '150' }, 0.015, false],
    ['feeRate as given', [{ feeRate: '0.07' }], 0.07, false],
    ['no fee field', { condition_id: 'c' }, undefined, false],
  ])('%s', (_what, body, rate, warns) => {
    const warn = vi.fn();
    const info = parseClobMarketInfo(body, warn);
    expect(info?.feeRate).toBe(rate);
    expect(info && 'feeRate' in info).toBe(rate !== undefined);
    expect(warn).toHaveBeenCalledTimes(warns ? 1 : 0);
    if (warns) expect(warn.mock.calls[0]?.[0]).toBe('[FEE-PARSE] non-standard fd.e detected — fee math assumes e=1');
  });

  it('takes the short names of the timing fields and keeps every field read', () => {
    const info = parseClobMarketInfo({
      condition_id: 'c',
      oas: 3,
      gst: '2026-05-03T14:00:00Z',
      smt: 'moneyline',
      mts: 0.01,
    });
    expect(info).toEqual({
      condition_id: 'c',
      oas: 3,
      gst: '2026-05-03T14:00:00Z',
      smt: 'moneyline',
      mts: 0.01,
      seconds_delay: 3,
      game_start_time: '2026-05-03T14:00:00Z',
      sports_market_type: 'moneyline',
    });
  });

  it.each([[null], ['text'], [[]], [{ data: [] }], [[1]]])('gives null for %j', (body) => {
    expect(parseClobMarketInfo(body)).toBeNull();
  });
});

describe('CLOB descriptors', () => {
  const clob = createClobDescriptors(() => 'https://clob.test');

  it('build the paths, methods and bodies', () => {
    expect(clob.orderBook.request({ token_id: '12' })).toMatchObject({
      url: 'https://clob.test/book?token_id=12',
      method: 'GET',
    });
    expect(clob.orderBooks.request([{ token_id: '1' }])).toMatchObject({ method: 'POST', body: '[{"token_id":"1"}]' });
    expect(clob.prices.request([{ token_id: '1', side: 'BUY' }]).url).toBe('https://clob.test/prices');
    expect(clob.lastTradePrices.request([{ token_id: '1' }]).url).toBe('https://clob.test/last-trades-prices');
    expect(clob.market.request({ conditionId: '0x/1' }).url).toBe('https://clob.test/markets/0x%2F1');
    expect([clob.market.parse({ a: 1 }), clob.market.parse([{ a: 1 }])]).toEqual([{ a: 1 }, null]);
  });
});
