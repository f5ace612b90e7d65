import { describe, expect, it } from 'vitest';
import type { Shares, TokenPrice, Usd } from '../money/units';
import { expandCompactOrder, isMatchedBet, isOpenOrderMeaningful, mergeLifecycle, type BetRecord } from './bet-record';
import { bets } from './bets';
import { floorToDecimals, sharesForStake } from './conversions';
import { takerFee } from './fees';
import { inventoryFromLedger, replayLedgerFills } from './inventory';
import { isValidLedgerEntry, type LedgerEntry } from './ledger-entry';
import { syntheticOrderCancellation, syntheticOrderPlacement, syntheticOrderUpdate } from './synthetic-orders';

describe('bet record', () => {
  it.each([
    [100, 0.9, false],
    [400, 4.9, true],
    [400, 3.9, false],
    [0, 6, true],
    [0, 0.005, false],
  ])('matched %d with %d remaining is meaningful: %s', (matched, remaining, expected) => {
    expect(isOpenOrderMeaningful({ sizeMatched: matched, size_remaining: String(remaining) })).toBe(expected);
  });

  it.each([
    [{ _fullMatched: true, sizeMatched: 0 }, false],
    [{ _fullMatched: true, sizeMatched: 2 }, true],
    [{ _fullMatched: true, sizeMatched: 2, _lifecycleStatus: 'failed' }, false],
    [{ size: 10, sizeMatched: 0, sizeRemaining: 0, status: 'EC' }, false],
    [{ size: 10, sizeMatched: 4, sizeVoided: 6, sizeRemaining: 0, status: 'EXECUTION_COMPLETE' }, true],
  ])('isMatchedBet(%j) = %s', (bet, expected) => {
    expect(isMatchedBet(bet as BetRecord)).toBe(expected);
  });

  it('expands a compact open order keeping the carried keys only', () => {
    const intent = { displaySide: 'back' };
    expect(
      expandCompactOrder({
        id: 'o1',
        p: 0.5,
        s: 10,
        side: 'B',
        status: 'E',
        sm: 2,
        sr: 8,
        tokenId: 't',
        rawSide: 'BUY',
        _displayIntent: intent,
        junk: 1,
      }),
    ).toEqual({
      betId: 'o1',
      price: 0.5,
      size: 10,
      side: 'BACK',
      status: 'EXECUTABLE',
      sizeMatched: 2,
      sizeRemaining: 8,
      tokenId: 't',
      rawSide: 'BUY',
      _displayIntent: intent,
    });
  });

  it('keeps the higher lifecycle state and the newer record on a tie', () => {
    const cancel = { betId: 'o', _lifecycleState: 'pending-cancel', _source: 'synthetic-order' };
    expect(mergeLifecycle(cancel, { betId: 'o', _lifecycleState: 'live', _source: 'ws-order', size: 3 })).toMatchObject(
      {
        _lifecycleState: 'pending-cancel',
        _source: 'synthetic-order',
        size: 3,
      },
    );
    expect(mergeLifecycle(cancel, { betId: 'o', _lifecycleState: 'error', _source: 'ws-order' })._lifecycleState).toBe(
      'error',
    );
    expect(mergeLifecycle({ betId: 'o', size: 1 }, { betId: 'o', size: 2 }).size).toBe(2);
  });
});

describe('bets module', () => {
  it('refuses a bet without side, size or price', () => {
    expect(() => bets.create({ side: 'BACK', size: 0, price: 0.5 })).toThrow(
      'must be provided a side a size, and a price',
    );
    expect(Object.isFrozen(bets.create({ side: 'BACK', size: 1, price: 0.5 }))).toBe(true);
  });

  it.each([
    [
      'SELL typed value first',
      {
        rawSide: 'SELL',
        size: 100,
        sizeRemaining: 40,
        displayStakeValue: 30,
        _displayIntent: { displayTypedValue: 50 },
      },
      20,
    ],
    [
      'BUY stake first',
      {
        rawSide: 'BUY',
        size: 100,
        sizeRemaining: 40,
        displayStakeValue: 30,
        _displayIntent: { displayTypedValue: 50 },
      },
      12,
    ],
    [
      'no size falls back to price x shares',
      { rawSide: 'BUY', size: 0, sizeRemaining: 40, rawPrice: 0.25, displayStakeValue: 30 },
      10,
    ],
    ['no markers gives the shares', { size: 10, sizeRemaining: 4 }, 4],
  ])('getDisplayAmount: %s', (_name, bet, amount) => {
    expect(bets.getDisplayAmount({ bet: bet as BetRecord })).toBe(amount);
  });

  it('sums orders on one display row', () => {
    const orders: BetRecord[] = [
      { rawSide: 'BUY', price: 0.523, size: 10, sizeRemaining: 10, rawPrice: 0.523 },
      { rawSide: 'BUY', price: 0.52, size: 10, sizeRemaining: 5, rawPrice: 0.52 },
      { rawSide: 'BUY', price: 0.53, size: 10, sizeRemaining: 10, rawPrice: 0.53 },
    ];
    expect(bets.sumOrdersByOdd({ orders, center: 0.52 })).toBe(7.83);
  });
});

describe('synthetic order lines', () => {
  const input = {
    orderId: 'o1',
    marketId: 'm',
    tokenId: 't',
    side: 'BACK',
    price: 0.5,
    size: '10',
    sizeMatched: 4,
    displayIntent: { displaySide: 'back' },
  };
  const at = () => Date.parse('2026-01-02T03:04:05.000Z');
  it('builds one line per type', () => {
    const common = {
      _stream: 'ridivedaza',
      _channel: 'user',
      _source: 'synthetic-order',
      event_type: 'order',
      id: 'o1',
      market: 'm',
      asset_id: 't',
      side: 'BUY',
      price: '0.5',
      original_size: '10',
      size_matched: '4',
      created_at: '2026-01-02T03:04:05.000Z',
      timestamp: '2026-01-02T03:04:05.000Z',
      _displayIntent: { displaySide: 'back' },
    };
    expect(syntheticOrderPlacement(input, at)).toEqual({
      ...common,
      type: 'PLACEMENT',
      status: 'live',
      _lifecycleState: 'pending-place',
      size_remaining: '6',
    });
    expect(syntheticOrderUpdate({ ...input, sizeMatched: 10, lifecycleState: 'live' }, at)).toEqual({
      ...common,
      type: 'UPDATE',
      status: 'matched',
      _lifecycleState: 'live',
      size_matched: '10',
      size_remaining: '0',
    });
    expect(syntheticOrderCancellation({ ...input, side: 'L', price: '0.5' }, at)).toEqual({
      ...common,
      side: 'SELL',
      type: 'CANCELLATION',
      status: 'canceled',
      _lifecycleState: 'pending-cancel',
      size_remaining: '0',
    });
    expect(syntheticOrderPlacement({ ...input, tokenId: undefined }, at)).toBeNull();
    expect(syntheticOrderUpdate(input, at)).toBeNull();
  });
});

const fill = (over: Partial<LedgerEntry>): LedgerEntry => ({
  tradeId: String(Math.random()),
  tokenId: 'y',
  side: 'BUY',
  size: 10,
  rawPrice: 0.5,
  ts: 1,
  traderSide: 'MAKER',
  ...over,
});

describe('ledger replay', () => {
  it.each([
    [
      'average and realized',
      [fill({ rawPrice: 0.4 }), fill({ rawPrice: 0.6, ts: 2 }), fill({ side: 'SELL', size: 5, rawPrice: 0.7, ts: 3 })],
      { shares: 15, avgCost: 0.5, realized: 1 },
    ],
    [
      'unledgered basis',
      [fill({ rawPrice: 0.5 }), fill({ side: 'SELL', size: 12, rawPrice: 0.6, ts: 2, _unledgeredBasis: 0.3 })],
      { shares: 0, realized: 1.6 },
    ],
    [
      'same-time BUY pulled before an overdrawing SELL',
      [
        fill({ side: 'SELL', size: 5, rawPrice: 0.7, ts: 5, _source: 'ws-user-trade' }),
        fill({ rawPrice: 0.5, ts: 5, _source: 'rest-clob-trades' }),
      ],
      { shares: 5, avgCost: 0.5, realized: 1 },
    ],
    [
      'dust left reads as flat',
      [fill({ size: 1 }), fill({ side: 'SELL', size: 0.9995, ts: 2 })],
      { shares: 0, avgCost: 0 },
    ],
    [
      'activity value sets cost without fee',
      [fill({ size: 12, usdcValue: 7.2, traderSide: 'TAKER', feeRate: 0.05 })],
      { avgCost: 0.6, fees: 0 },
    ],
    [
      'inferred merges carry no fee',
      [fill({ traderSide: 'TAKER', feeRate: 0.05, _source: 'inferred-merge' })],
      { fees: 0 },
    ],
    [
      'taker fee goes into cost',
      [fill({ size: 100, traderSide: 'TAKER', feeRate: 0.05 })],
      { fees: 1.25, avgCost: 0.5125 },
    ],
    [
      'failed and invalid fills never count',
      [fill({ lifecycleStatus: 'failed' }), fill({ size: -1 }), fill({ side: 'SELL', size: 3 })],
      { shares: 0, realized: 0 },
    ],
  ])('%s', (_name, entries, expected) => {
    expect(replayLedgerFills(entries)).toMatchObject(expected);
  });

  it('builds the runner inventory from both route tokens', () => {
    const inv = inventoryFromLedger({ backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } }, [
      fill({}),
      fill({ tokenId: 'n', size: 2, rawPrice: 0.3 }),
    ]);
    expect(inv).toMatchObject({
      yesShares: 10,
      noShares: 2,
      isHedged: true,
      positionSide: null,
      canCashout: true,
      _source: 'ledger',
    });
  });

  it('checks ledger entries and fees', () => {
    expect([
      isValidLedgerEntry(fill({})),
      isValidLedgerEntry(fill({ rawPrice: 1.2 })),
      isValidLedgerEntry({ ...fill({}), ts: NaN }),
    ]).toEqual([true, false, false]);
    const [shares, price] = [100 as Shares, 0.5 as TokenPrice];
    expect([takerFee(shares, price, 0.05, 'TAKER'), takerFee(shares, price, 0.05, 'maker')]).toEqual([1.25, 0]);
  });
});

describe('conversions', () => {
  it.each([
    [4.35, 2, 4.35],
    [0.29999999, 1, 0.3],
    [1.23459, 4, 1.2345],
    [-1.005, 2, -1.01],
  ])('floorToDecimals(%d, %d) = %d', (value, decimals, expected) => {
    expect(floorToDecimals(value, decimals)).toBe(expected);
  });

  it('buys at least the stake', () => {
    const price = 0.3 as TokenPrice;
    expect([sharesForStake(10 as Usd, price), sharesForStake(0 as Usd, price)]).toEqual([33.3334, null]);
  });
});
