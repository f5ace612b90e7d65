import { describe, expect, it, vi } from 'vitest';
import type { LedgerEntry } from './ledger-entry';
import { replayLedgerFills } from './inventory';
import { createTradeLedger, splitStoreKey, storeKeyOf } from './trade-ledger';

const entry = (tradeId: string, over: Partial<LedgerEntry> = {}): LedgerEntry => ({
  tradeId,
  tokenId: 'y',
  side: 'BUY',
  size: 10,
  rawPrice: 0.5,
  ts: 1_000,
  ...over,
});
const scope = { wallet: '0xAbC', marketKey: '0xCOND' };

function setup() {
  let clock = 5_000;
  const logger = { error: vi.fn() };
  const ledger = createTradeLedger({ now: () => clock, logger });
  return { ledger, logger, tick: (ms: number) => (clock += ms), at: () => clock };
}

describe('trade ledger', () => {
  it('adds a fill once and updates it only for what it brings', () => {
    const { ledger } = setup();
    const events: unknown[] = [];
    ledger.subscribe((e) => events.push(e));
    expect(ledger.append({ ...scope, entries: [entry('a'), entry('a')] })).toEqual({ added: 1, updated: 0 });
    expect(ledger.append({ ...scope, entries: [entry('a', { rawPrice: 0.9 })] })).toEqual({ added: 0, updated: 0 });
    expect(ledger.append({ ...scope, entries: [entry('a', { fillValue: 5 })] })).toEqual({ added: 0, updated: 1 });
    expect(ledger.append({ ...scope, entries: [entry('a', { fillValue: 6 })] })).toEqual({ added: 0, updated: 0 });
    expect(ledger.append({ ...scope, entries: [entry('a', { side: 'SELL', _unledgeredBasis: 0.3 })] }).updated).toBe(1);
    expect(ledger.append({ ...scope, entries: [entry('a', { lifecycleStatus: 'failed' })] }).updated).toBe(1);
    expect(ledger.getEntries(scope)[0]).toMatchObject({
      lifecycleStatus: 'failed',
      failedAt: 5_000,
      fillValue: 5,
      _seq: 1,
    });
    expect(events).toEqual([
      { type: 'append', wallet: '0xabc', marketKey: '0xcond', added: 1, updated: 0 },
      { type: 'append', wallet: '0xabc', marketKey: '0xcond', added: 0, updated: 1 },
      { type: 'append', wallet: '0xabc', marketKey: '0xcond', added: 0, updated: 1 },
      { type: 'append', wallet: '0xabc', marketKey: '0xcond', added: 0, updated: 1 },
    ]);
    expect(ledger.getVersion(scope)).toBe(4);
  });

  it('skips invalid entries', () => {
    const { ledger } = setup();
    const bad = [
      entry('p', { rawPrice: 1.5 }),
      entry('s', { size: 0 }),
      { ...entry('x'), side: 'HOLD' },
      entry('t', { ts: Number.NaN }),
      null,
    ];
    expect(ledger.append({ ...scope, entries: bad })).toEqual({ added: 0, updated: 0 });
  });

  it('orders by time, then insertion, then trade id, and keeps the newest 5,000', () => {
    const { ledger } = setup();
    ledger.append({ ...scope, entries: [entry('b', { ts: 2 }), entry('a', { ts: 2 }), entry('c', { ts: 1 })] });
    expect(ledger.getEntries(scope).map((e) => e.tradeId)).toEqual(['c', 'b', 'a']);
    const many = Array.from({ length: 5_000 }, (_, i) => entry(`n${i}`, { ts: 10 + i }));
    ledger.append({ ...scope, entries: many });
    const list = ledger.getEntries(scope);
    expect([list.length, list[0]?.tradeId]).toEqual([5_000, 'n0']);
  });

  it('evicts the store read least recently when a 51st is created', () => {
    const { ledger, tick } = setup();
    for (let i = 0; i < 50; i++) {
      tick(1);
      ledger.append({ wallet: 'w', marketKey: `m${i}`, entries: [entry('a')] });
    }
    tick(1);
    ledger.getEntries({ wallet: 'w', marketKey: 'm0' });
    ledger.append({ wallet: 'w', marketKey: 'm50', entries: [entry('a')] });
    expect([
      ledger.getEntries({ wallet: 'w', marketKey: 'm0' }).length,
      ledger.getEntries({ wallet: 'w', marketKey: 'm1' }).length,
    ]).toEqual([1, 0]);
  });

  it('marks fills failed by raw trade id, else taker order', () => {
    const { ledger } = setup();
    ledger.append({
      ...scope,
      entries: [entry('a', { _rawTradeId: 'r1', _takerOrderId: 'o' }), entry('b', { _takerOrderId: 'o' })],
    });
    expect(ledger.markFailed({ ...scope, rawTradeId: 'r1', takerOrderId: 'o' })).toEqual({ updated: 1 });
    expect(ledger.markFailed({ ...scope, takerOrderId: 'o' })).toEqual({ updated: 1 });
    expect(ledger.markFailed({ ...scope, takerOrderId: 'o' })).toEqual({ updated: 0 });
    expect(replayLedgerFills(ledger.getEntries(scope)).shares).toBe(0);
  });

  it('settles the fills of a mined trade, one the REST trades brought first among them, and never a failed one', () => {
    const { ledger } = setup();
    ledger.append({
      ...scope,
      entries: [
        entry('a', { _rawTradeId: 't1' }),
        entry('b', { _clobTradeId: 't1', _source: 'rest-clob-trades' }),
        entry('c', { _rawTradeId: 't1', lifecycleStatus: 'failed' }),
        entry('d', { _rawTradeId: 't2' }),
      ],
    });
    expect(ledger.markMined({ ...scope, rawTradeId: 't1', takerOrderId: 'o' })).toEqual({ updated: 2 });
    expect(ledger.getEntries(scope).map((e) => [e.tradeId, e.lifecycleStatus ?? 'matched'])).toEqual([
      ['a', 'mined'],
      ['b', 'mined'],
      ['c', 'failed'],
      ['d', 'matched'],
    ]);
    expect(ledger.markMined({ ...scope, rawTradeId: 't1' })).toEqual({ updated: 0 });
  });

  it('sets positive, changed USDC values', () => {
    const { ledger } = setup();
    ledger.append({ ...scope, entries: [entry('a'), entry('b')] });
    expect(
      ledger.setUsdcValues({
        ...scope,
        values: [
          { tradeId: 'a', usdcValue: 4.2 },
          { tradeId: 'b', usdcValue: 0 },
          { tradeId: 'z', usdcValue: 1 },
        ],
      }),
    ).toEqual({ updated: 1 });
    expect(ledger.setUsdcValues({ ...scope, values: [{ tradeId: 'a', usdcValue: 4.2 }] })).toEqual({ updated: 0 });
  });

  it('reads tokens, recent entries and stats, prunes and clears', () => {
    const { ledger, tick } = setup();
    ledger.append({ ...scope, entries: [entry('a', { ts: 1 }), entry('b', { ts: 2, tokenId: 'n' })] });
    ledger.append({ wallet: '0xabc', marketKey: 'other', entries: [entry('c', { ts: 3 })] });
    const yes = ledger.getEntriesForToken({ ...scope, tokenId: 'y' });
    expect(ledger.getEntriesForToken({ ...scope, tokenId: 'y' })).toBe(yes);
    expect(
      ledger
        .getRecentEntriesForWallet({ wallet: '0xABC', sinceTs: 2 })
        .map((e) => e.tradeId)
        .sort(),
    ).toEqual(['b', 'c']);
    expect(ledger.getLatestTs(scope)).toBe(2);
    expect(ledger.stats()[0]).toMatchObject({
      wallet: '0xabc',
      marketKey: '0xcond',
      count: 2,
      oldestTs: 1,
      latestTs: 2,
      bytesEstimate: 2048,
    });
    tick(30 * 60 * 1000 + 1);
    ledger.getEntries(scope);
    expect(ledger.pruneStaleStores()).toBe(1);
    ledger.clear({ wallet: '0xabc' });
    expect(ledger.stats()).toEqual([]);
  });

  it('keeps notifying the others when a subscriber throws', () => {
    const { ledger, logger } = setup();
    const after = vi.fn();
    ledger.subscribe(() => {
      throw new Error('boom');
    });
    ledger.subscribe(after);
    ledger.append({ ...scope, entries: [entry('a')] });
    expect(logger.error).toHaveBeenCalledWith('[tradeLedger] subscriber threw:', 'boom');
    expect(after).toHaveBeenCalledOnce();
  });

  it('starts hydrated and splits store keys', () => {
    const { ledger } = setup();
    expect(ledger.isHydrated()).toBe(true);
    ledger.markHydrating();
    expect(ledger.isHydrated()).toBe(false);
    expect(storeKeyOf('0xA', 'M')).toBe('0xa::m');
    expect([splitStoreKey('w::m'), splitStoreKey('nokey'), splitStoreKey('::m'), splitStoreKey('w::')]).toEqual([
      { wallet: 'w', marketKey: 'm' },
      null,
      null,
      null,
    ]);
  });

  it('keeps a "__proto__" trade id as a plain key', () => {
    const { ledger } = setup();
    ledger.append({ ...scope, entries: [entry('__proto__')] });
    expect(ledger.getEntries(scope).map((e) => e.tradeId)).toEqual(['__proto__']);
  });
});
