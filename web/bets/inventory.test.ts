import { describe, expect, it } from 'vitest';
import type { Shares, TokenPrice, Usd } from '../money/units';
import type { BetRecord } from './bet-record';
import {
  inventoryByToken,
  isFlatByLedger,
  matchedBetsInventory,
  mirrorInventory,
  newestSellTs,
  orderFills,
  peakHolding,
  replayLedgerFills,
  tokenProjectedInventory,
  validFillsOf,
  type RunnerInventory,
} from './inventory';
import type { LedgerEntry } from './ledger-entry';

let seq = 0;
const fill = (over: Partial<LedgerEntry>): LedgerEntry => ({
  tradeId: `t${seq++}`,
  tokenId: 'y',
  side: 'BUY',
  size: 10,
  rawPrice: 0.5,
  ts: 1,
  traderSide: 'MAKER',
  ...over,
});
const runner = {
  backRoute: { tokenId: 'y', routeType: 'yes_token' },
  layRoute: { tokenId: 'n', routeType: 'no_token' },
};

describe('fill order with superseded provisional fills', () => {
  it('drops the provisional twin and keeps its earlier place on a tie', () => {
    const entries = [
      fill({ tradeId: 'p', _shadowTradeId: 'p', ts: 5 }),
      fill({ tradeId: 'other', ts: 5 }),
      fill({ tradeId: 'real', _shadowTradeId: 'p', ts: 5 }),
    ];
    expect(orderFills(entries).map((e) => e.tradeId)).toEqual(['real', 'other']);
  });

  it('judges the pull-forward by the source of the replaced twin', () => {
    // The confirmed BUY came in through the same stream as the SELL, but it
    // replaced a REST-reported provisional, so it still counts as another source.
    const entries = [
      fill({ tradeId: 'sell', side: 'SELL', size: 5, ts: 5, _source: 'ws-user-trade' }),
      fill({ tradeId: 'p', _shadowTradeId: 'p', ts: 3, _source: 'rest-clob-trades' }),
      fill({ tradeId: 'real', _shadowTradeId: 'p', ts: 5, _source: 'ws-user-trade' }),
    ];
    expect(orderFills(entries).map((e) => e.tradeId)).toEqual(['real', 'sell']);
    const sameSource = entries.map((e) => (e.tradeId === 'p' ? { ...e, _source: 'ws-user-trade' } : e));
    expect(orderFills(sameSource).map((e) => e.tradeId)).toEqual(['sell', 'real']);
  });

  it('pulls a REST BUY read a second apart but not one read together', () => {
    const at = (receivedAt: number) => [
      fill({ tradeId: 'sell', side: 'SELL', size: 5, ts: 5, _source: 'rest-clob-trades', _receivedAt: 0 }),
      fill({ tradeId: 'buy', ts: 5, _source: 'rest-clob-trades', _receivedAt: receivedAt }),
    ];
    expect(orderFills(at(1_000))[0]?.tradeId).toBe('buy');
    expect(orderFills(at(999))[0]?.tradeId).toBe('sell');
  });

  it('replays a superseded pair as one fill', () => {
    const entries = [fill({ tradeId: 'p', _shadowTradeId: 'p' }), fill({ tradeId: 'real', _shadowTradeId: 'p' })];
    expect(replayLedgerFills(entries).shares).toBe(10);
  });
});

describe('ledger readings', () => {
  const entries = [
    fill({ size: 10, ts: 1 }),
    fill({ side: 'SELL', size: 4, ts: 2 }),
    fill({ size: 8, ts: 3 }),
    fill({ side: 'SELL', size: 14, rawPrice: 0.6, ts: 4 }),
    fill({ side: 'SELL', size: 3, ts: 9, lifecycleStatus: 'failed' }),
    fill({ tokenId: 'n', size: 2, ts: 1 }),
  ];

  it('reads peak, flatness and the newest sell of a token', () => {
    expect(peakHolding(entries, 'y')).toBe(14);
    expect([isFlatByLedger(entries, 'y'), isFlatByLedger(entries, 'n'), isFlatByLedger(entries, 'none')]).toEqual([
      true,
      false,
      false,
    ]);
    expect([newestSellTs(entries, 'y'), newestSellTs(entries, 'n')]).toEqual([4, 0]);
    expect(validFillsOf(entries, 'y').map((e) => e.ts)).toEqual([1, 2, 3, 4]);
    expect(validFillsOf(entries, 'y')).toBe(validFillsOf(entries, 'y'));
  });

  it('replays per token and leaves out tokens with nothing to show', () => {
    const byToken = inventoryByToken([...entries, fill({ tokenId: 'z', lifecycleStatus: 'failed' })]);
    expect([...byToken.keys()].sort()).toEqual(['n', 'y']);
    expect(byToken.get('n')).toMatchObject({ shares: 2, avgCost: 0.5 });
    expect(byToken.get('y')).toMatchObject({ shares: 0, realized: 1.4 });
  });
});

describe('matched bets replay', () => {
  it.each<[string, BetRecord[], Record<string, unknown>]>([
    [
      'buys and a sell in fill-time order',
      [
        {
          orderId: 'b',
          rawSide: 'SELL',
          rawSizeMatched: 5,
          rawPrice: 0.7,
          tokenId: 'y',
          timestamp: 1_700_000_003_000,
          traderSide: 'MAKER',
        },
        {
          orderId: 'a',
          rawSide: 'BUY',
          rawSizeMatched: 10,
          rawPrice: 0.4,
          tokenId: 'y',
          timestamp: 1_700_000_001,
          traderSide: 'MAKER',
        },
        {
          orderId: 'c',
          rawSide: 'BUY',
          sizeMatched: 10,
          rawPrice: 0.6,
          tokenId: 'y',
          timestamp: 1_700_000_002,
          traderSide: 'MAKER',
        },
      ],
      { yesShares: 15, avgYesEntry: 0.5, realizedPnL: 1, positionSide: 'back', _source: 'matched_bets_replay' },
    ],
    [
      'lay display side without token goes to the lay route at 1 - p',
      [{ side: 'LAY', sizeMatched: 4, price: 0.3, _traderSide: 'maker' }],
      { noShares: 4, avgNoEntry: 0.7, positionSide: 'lay' },
    ],
    [
      'failed and sizeless bets are skipped',
      [
        { rawSide: 'BUY', sizeMatched: 4, rawPrice: 0.3, tokenId: 'y', _lifecycleStatus: 'failed' },
        { rawSide: 'BUY', sizeMatched: 0, rawPrice: 0.3, tokenId: 'y' },
      ],
      { yesShares: 0, avgYesEntry: 0, canCashout: false },
    ],
    [
      'taker fees go into cost',
      [{ rawSide: 'BUY', sizeMatched: 100, rawPrice: 0.5, tokenId: 'y', traderSide: 'TAKER' }],
      { avgYesEntry: 0.5125, feesPaid: 1.25 },
    ],
  ])('%s', (_name, bets, expected) => {
    expect(matchedBetsInventory(runner, bets, 0.05)).toMatchObject(expected);
  });
});

describe('token projection', () => {
  it.each<[string, Record<string, object>, object]>([
    [
      '0.4 / 0.3 shares',
      { y: { shares: 0.4, avgPrice: 0.5 }, n: { shares: 0.3, avgPrice: 0.4 } },
      { isHedged: false, positionSide: null, canCashout: false },
    ],
    [
      'hedged above half a share each',
      {
        y: { size: 6, avgCost: 0.4, curPrice: 0.5, realizedPnl: 1, fees: 0.1 },
        n: { shares: 0.6, avgPrice: 0.55, curPrice: 0.45, realized: 0.5 },
      },
      { isHedged: true, positionSide: null, canCashout: true, realizedPnL: 1.5, feesPaid: 0.1 },
    ],
    [
      'lay side only',
      { n: { shares: 3, avgPrice: 0.2 } },
      { positionSide: 'lay', noShares: 3, avgNoEntry: 0.2, canCashout: false, unrealizedPnL: null },
    ],
    ['dust counts as absent', { y: { shares: 0.0000001, avgPrice: 0.5 } }, { yesShares: 0, yes: null }],
  ])('%s', (_name, positions, expected) => {
    expect(tokenProjectedInventory(runner, positions)).toMatchObject({ _source: 'token-projected', ...expected });
  });

  it('values each side on its own route', () => {
    const inv = tokenProjectedInventory(runner, new Map([['n', { shares: 10, avgPrice: 0.3, curPrice: 0.4 }]]));
    expect(inv.no).toMatchObject({
      displayAvgPrice: 0.7,
      displayCurPrice: 0.6,
      stake: 3,
      payout: 10,
      liability: 7,
      unrealized: 1,
      cashOutable: true,
    });
    expect(inv.unrealizedPnL).toBe(1);
  });

  it('needs both route tokens and gives no unrealized total when a held side has no price', () => {
    expect(tokenProjectedInventory({ backRoute: { tokenId: 'y' } }, { y: { shares: 10 } })).toMatchObject({
      yesShares: 0,
      unrealizedPnL: null,
    });
    const half = tokenProjectedInventory(runner, {
      y: { shares: 10, avgPrice: 0.4, curPrice: 0.5 },
      n: { shares: 10, avgPrice: 0.4 },
    });
    expect(half.unrealizedPnL).toBeNull();
  });
});

describe('mirror inventory', () => {
  const base: RunnerInventory = {
    yesShares: 0 as Shares,
    noShares: 8 as Shares,
    avgYesEntry: 0 as TokenPrice,
    avgNoEntry: 0.35 as TokenPrice,
    realizedPnL: 1.2 as Usd,
    feesPaid: 0.1 as Usd,
    positionSide: 'lay',
    isHedged: false,
    canCashout: true,
    _source: 'ledger',
    _restRecentSellTsNo: 77,
  };

  it('swaps the sides and keeps the totals', () => {
    expect(mirrorInventory(base, { suffix: 'watchdog-mirror' })).toEqual({
      ...base,
      yesShares: 8,
      noShares: 0,
      avgYesEntry: 0.35,
      avgNoEntry: 0,
      positionSide: 'back',
      _source: 'ledger:watchdog-mirror',
      _restRecentSellTsNo: undefined,
      _restRecentSellTsYes: 77,
    });
  });

  it('falls back to the REST source and flags a mirrored no-only holding', () => {
    const out = mirrorInventory({
      ...base,
      yesShares: 8 as Shares,
      noShares: 0.05 as Shares,
      positionSide: 'back',
      _source: '',
      _restRecentSellTsNo: undefined,
    });
    expect(out).toMatchObject({ _source: 'rest_positions:mirror-derived', _mirrorNoShares: true, positionSide: 'lay' });
    expect(mirrorInventory(base)._mirrorNoShares).toBeUndefined();
  });
});
