import { describe, expect, it, vi } from 'vitest';
import { replayLedgerFills } from './inventory';
import { createLedgerWriters, type LedgerWriterDeps } from './ledger-writers';
import { createTradeLedger } from './trade-ledger';

const NOW = 1_700_000_000_000;

function setup(over: Partial<LedgerWriterDeps> = {}) {
  const ledger = createTradeLedger({ now: () => NOW });
  const observe = vi.fn();
  const recordOwnFill = vi.fn();
  const writers = createLedgerWriters({
    ledger,
    now: () => NOW,
    getWindowWallet: () => '0xWIN',
    observeTakerCostRate: observe,
    recordOwnFill,
    ...over,
  });
  const scope = { wallet: '0xwin', marketKey: 'c1' };
  return { ledger, writers, observe, recordOwnFill, scope };
}
const trade = {
  conditionId: 'C1',
  tradeId: 't1',
  tokenId: 'y',
  rawSide: 'BACK',
  rawPrice: 0.4,
  size: 10,
  timestamp: NOW,
};

describe('stream and REST trades', () => {
  it('writes under the given wallet, else the window wallet, and refuses without scope', () => {
    const { writers, ledger } = setup();
    expect(writers.appendStreamTrade(trade)).toMatchObject({ appended: 1 });
    expect(writers.appendStreamTrade({ ...trade, wallet: '0xOther' })).toMatchObject({ appended: 1 });
    expect(ledger.getEntries({ wallet: '0xother', marketKey: 'c1' })).toHaveLength(1);
    expect(setup({ getWindowWallet: () => null }).writers.appendStreamTrade(trade)).toEqual({
      appended: 0,
      added: 0,
      updated: 0,
      reason: 'no-scope',
    });
    expect(writers.appendStreamTrade({ ...trade, conditionId: undefined })).toMatchObject({ reason: 'no-scope' });
  });

  it.each([
    ['no trade id', { tradeId: '' }],
    ['no token', { tokenId: undefined }],
    ['an unknown side', { rawSide: 'HOLD' }],
    ['no size', { size: 0 }],
    ['no price', { rawPrice: undefined }],
    ['a price above 1', { rawPrice: 1.4 }],
  ])('refuses a trade with %s', (_name, over) => {
    expect(setup().writers.appendStreamTrade({ ...trade, ...over })).toMatchObject({ appended: 0, reason: 'invalid' });
  });

  it('maps time, side, lifecycle and trader side', () => {
    const { writers, ledger, scope } = setup();
    writers.appendStreamTrade({
      ...trade,
      timestamp: 1_700_000_000,
      lifecycleStatus: 'CONFIRMED',
      traderSide: 'taker',
      fillValue: 0,
      rawTradeId: 'r',
    });
    writers.appendStreamTrade({ ...trade, tradeId: 't2', timestamp: undefined, rawSide: 'lay' });
    const [a, b] = ledger.getEntries(scope);
    expect(a).toMatchObject({
      ts: NOW,
      side: 'BUY',
      lifecycleStatus: 'mined',
      traderSide: 'TAKER',
      feeRate: 0,
      _rawTradeId: 'r',
      _takerOrderId: null,
      _shadowTradeId: 't1',
      _source: 'ws-user-trade',
    });
    expect(a).not.toHaveProperty('fillValue');
    expect(b).toMatchObject({ ts: NOW, side: 'SELL', lifecycleStatus: 'matched', traderSide: null });
  });

  it('stores REST fields and reports a fresh REST fill to the balance cache', () => {
    const { writers, ledger, scope, recordOwnFill } = setup();
    writers.appendRestTrade({ ...trade, clobTradeId: 'k', feesPaid: 0.02, timestamp: NOW - 14_999, takerOrderId: 'x' });
    writers.appendRestTrade({ ...trade, tradeId: 'old', timestamp: NOW - 15_000 });
    const [old, fresh] = ledger.getEntries(scope);
    expect(fresh).toMatchObject({
      _clobTradeId: 'k',
      feesPaidServer: 0.02,
      _receivedAt: NOW,
      _source: 'rest-clob-trades',
    });
    expect(fresh).not.toHaveProperty('_takerOrderId');
    expect(old?.feesPaidServer).toBeNull();
    expect(recordOwnFill.mock.calls).toEqual([['y', NOW - 14_999, { side: 'BUY', size: 10 }]]);
  });

  it('values shares sold beyond the ledger at the REST basis', () => {
    const { writers, ledger, scope } = setup();
    writers.appendStreamTrade({ ...trade, rawPrice: 0.5, traderSide: 'MAKER' });
    writers.appendStreamTrade({
      ...trade,
      tradeId: 's',
      rawSide: 'SELL',
      size: 12,
      rawPrice: 0.6,
      restHolding: { shares: 12, avg: 0.45 },
      traderSide: 'MAKER',
    });
    expect(ledger.getEntries(scope)[1]?._unledgeredBasis).toBe(0.2);
    expect(replayLedgerFills(ledger.getEntries(scope))).toMatchObject({ shares: 0, realized: 1.8 });
  });

  it('reads the REST holding from the market, skipping mirror and optimistic records', () => {
    const runners = [
      {
        backRoute: { tokenId: 'y' },
        _userPosition: { yesShares: 50, avgYesEntry: 0.9, _source: 'ledger:mirror-derived' },
      },
      {
        backRoute: { tokenId: 'n' },
        layRoute: { tokenId: 'y' },
        _userPosition: { noShares: 5, avgNoEntry: 0.45, _source: 'rest_positions' },
      },
    ];
    const { writers, ledger, scope } = setup({ getMarket: (id) => (id === 'C1' ? { runners } : null) });
    writers.appendStreamTrade({ ...trade, rawSide: 'SELL', size: 5 });
    expect(ledger.getEntries(scope)[0]?._unledgeredBasis).toBe(0.45);
  });
});

describe('failures, activity values and inferred entries', () => {
  it('marks a failed trade in scope', () => {
    const { writers, ledger, scope } = setup();
    writers.appendStreamTrade({ ...trade, takerOrderId: 'o1' });
    expect(writers.markTradeFailed({ conditionId: 'c1', takerOrderId: 'o1' })).toEqual({ updated: 1 });
    expect(writers.markTradeFailed({ conditionId: 'c1' })).toEqual({ updated: 0 });
    expect(ledger.getEntries(scope)[0]?.lifecycleStatus).toBe('failed');
  });

  const taker = (id: string, size: number, fillValue: number) => ({
    ...trade,
    tradeId: id,
    size,
    traderSide: 'TAKER',
    transactionHash: '0xH',
    fillValue,
  });
  it.each([
    ['within tolerance', 4.1, { t1: 1.366667, t2: 2.733333 }, true],
    ['value 20% off', 4.8, {}, false],
  ])('applies activity values %s', (_name, usdcSize, values, observed) => {
    const { writers, ledger, scope, observe } = setup();
    writers.appendStreamTrade(taker('t1', 5, 2));
    writers.appendStreamTrade(taker('t2', 10, 2));
    const activity = {
      conditionId: 'c1',
      transaction_hash: '0xh',
      asset: 'y',
      side: 'BUY',
      usdcSize,
      size: 15.1,
      timestamp: 1_700_000_500,
    };
    writers.applyActivityValues([activity, { ...activity, side: 'SELL' }]);
    const got = Object.fromEntries(
      ledger
        .getEntries(scope)
        .filter((e) => e.usdcValue)
        .map((e) => [e.tradeId, e.usdcValue]),
    );
    expect(got).toEqual(values);
    if (observed)
      expect(observe).toHaveBeenCalledWith('c1', expect.closeTo((4.1 - 4) / (15.1 * (4 / 15.1) * (1 - 4 / 15.1)), 9), {
        observedAtMs: 1_700_000_500_000,
      });
    else expect(observe).not.toHaveBeenCalled();
  });

  it.each([
    ['a MAKER fill among them', { traderSide: 'MAKER' }],
    ['a fill without value', { fillValue: undefined }],
  ])('passes no cost rate with %s', (_name, over) => {
    const { writers, observe, ledger, scope } = setup();
    writers.appendStreamTrade({ ...taker('t1', 5, 2), ...over });
    writers.appendStreamTrade(taker('t2', 10, 2));
    writers.applyActivityValues([
      { conditionId: 'c1', transactionHash: '0xH', tokenId: 'y', side: 'BUY', usdcSize: 4.1, size: 15 },
    ]);
    expect(observe).not.toHaveBeenCalled();
    expect(ledger.getEntries(scope).every((e) => e.usdcValue)).toBe(true);
  });

  it('matches activity after dropping the superseded provisional fill', () => {
    const { writers, ledger, scope } = setup();
    writers.appendStreamTrade({ ...taker('p', 10, 4), shadowTradeId: 'p' });
    writers.appendRestTrade({ ...taker('real', 10, 4), shadowTradeId: 'p' });
    writers.applyActivityValues([
      { conditionId: 'c1', transactionHash: '0xH', asset_id: 'y', side: 'BUY', usdcSize: 4.2, size: 10 },
    ]);
    expect(ledger.getEntries(scope).map((e) => [e.tradeId, e.usdcValue])).toEqual([
      ['p', undefined],
      ['real', 4.2],
    ]);
  });

  it('appends merges that close both tokens without fees', () => {
    const { writers, ledger, scope } = setup();
    writers.appendStreamTrade({ ...trade, traderSide: 'MAKER' });
    writers.appendStreamTrade({ ...trade, tradeId: 't2', tokenId: 'n', traderSide: 'MAKER' });
    expect(
      writers.appendMergeEntries({
        conditionId: 'c1',
        tokenIds: ['y', 'n'],
        amountShares: 10,
        txHash: '0xM',
        timestamp: 1_700_000_001,
      }),
    ).toMatchObject({ appended: 2 });
    const merges = ledger.getEntries(scope).filter((e) => e._source === 'inferred-merge');
    expect(merges.map((e) => [e.tradeId, e.side, e.size, e.rawPrice, e.lifecycleStatus, e.ts])).toEqual([
      ['merge-0xM-y', 'SELL', 10, 0.5, 'mined', 1_700_000_001_000],
      ['merge-0xM-n', 'SELL', 10, 0.5, 'mined', 1_700_000_001_000],
    ]);
    const y = replayLedgerFills(
      ledger.getEntries(scope).filter((e) => e.tokenId === 'y'),
      { feeRate: 0.05 },
    );
    expect(y).toMatchObject({ shares: 0, fees: 0 });
    expect(
      writers.appendMergeEntries({ conditionId: 'c1', tokenIds: ['y'], amountShares: 10, txHash: '0xM' }),
    ).toMatchObject({ reason: 'invalid' });
  });

  it.each([
    ['average inside', 0.42, 'i9', 0.42, 'reconcile-y-i9'],
    ['average outside', 1.3, null, 0.0001, `reconcile-y-${NOW}`],
  ])('appends a reconcile sell with the %s', (_name, avgEntry, incidentId, price, id) => {
    const { writers, ledger, scope } = setup();
    writers.appendReconcileSell({ conditionId: 'c1', tokenId: 'y', size: 3, avgEntry, incidentId });
    expect(ledger.getEntries(scope)[0]).toMatchObject({
      tradeId: id,
      rawPrice: price,
      side: 'SELL',
      lifecycleStatus: 'mined',
      _source: 'inferred-reconcile',
    });
  });

  it('sums unconfirmed buys of the last 90 s', () => {
    const { writers } = setup();
    writers.appendStreamTrade({ ...trade, timestamp: NOW - 90_000, fillValue: 4.2 });
    writers.appendRestTrade({ ...trade, tradeId: 'r', timestamp: NOW - 1_000, size: 5 });
    writers.appendStreamTrade({ ...trade, tradeId: 'old', timestamp: NOW - 90_001 });
    writers.appendStreamTrade({ ...trade, tradeId: 'hashed', transactionHash: '0x1' });
    writers.appendStreamTrade({ ...trade, tradeId: 'mined', lifecycleStatus: 'mined' });
    writers.appendStreamTrade({ ...trade, tradeId: 'sell', rawSide: 'SELL' });
    writers.appendReconcileSell({ conditionId: 'c1', tokenId: 'y', size: 1 });
    expect(writers.recentUnconfirmedBuySpend()).toEqual({ usd: 6.2, fills: 2 });
    expect(writers.recentUnconfirmedBuySpend({ wallet: 'nobody' })).toEqual({ usd: 0, fills: 0 });
  });

  it('reads a scope, its tokens and version', () => {
    const { writers } = setup();
    writers.appendStreamTrade(trade);
    expect([
      writers.entriesOfScope({ marketId: 'c1' }).length,
      writers.tokenEntriesOfScope({ conditionId: 'c1', tokenId: 'n' }).length,
      writers.versionOfScope({ conditionId: 'c1' }),
      writers.versionOfScope({}),
    ]).toEqual([1, 0, 1, 0]);
  });
});
