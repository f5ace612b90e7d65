import { describe, expect, it, vi } from 'vitest';
import type { BetRecord } from './bet-record';
import type { HeldReading } from './exchange-balance-cache';
import { createLedgerWriters } from './ledger-writers';
import { applyFillDelta, overlayLedgerOf, type PositionOverlay } from './position-overlay';
import { createRunnerInventory, type InventoryRunner, type RunnerInventoryDeps } from './runner-inventory';
import { createTradeLedger } from './trade-ledger';

const T0 = 1_700_000_000_000;
const W = '0xwallet';
const C = '0xcond';
const MIN = 60_000;

const answer = (yes: number, avg = yes ? 0.45 : 0, over: Partial<PositionOverlay> = {}): PositionOverlay => ({
  yesShares: yes,
  noShares: 0,
  avgYesEntry: avg,
  avgNoEntry: 0,
  realizedPnl: 0,
  _source: 'rest_positions',
  _answerAt: T0,
  ...over,
});

function setup(fills: [side: 'BUY' | 'SELL', size: number, ago: number][], over: Partial<RunnerInventoryDeps> = {}) {
  const ledger = createTradeLedger({ now: () => T0 });
  const writers = createLedgerWriters({ ledger, now: () => T0, recordOwnFill: () => undefined });
  fills.forEach(([side, size, ago], i) =>
    writers.appendStreamTrade({
      wallet: W,
      conditionId: C,
      tradeId: `t${i}`,
      tokenId: 'y',
      rawSide: side,
      rawPrice: 0.4,
      size,
      timestamp: T0 - ago,
      lifecycleStatus: 'mined',
    }),
  );
  const calc = createRunnerInventory({
    ledger,
    getWallet: () => W,
    now: () => T0,
    restKnownEmpty: () => false,
    ...over,
  });
  const runner = (position: PositionOverlay | null, matched: BetRecord[] = []): InventoryRunner => ({
    conditionId: C,
    backRoute: { tokenId: 'y' },
    layRoute: { tokenId: 'n' },
    _userPosition: position,
    activeOrders: { matched },
  });
  return { calc, runner, ledger };
}

const confirmed = (shares: number): HeldReading => ({ state: 'confirmed', shares: shares as never, freshFlat: true });

describe('the runner inventory', () => {
  it.each([
    ['REST 0/0, the ledger bought 10 yes 30 s ago: the ledger', [['BUY', 10, 30_000]], answer(0), {}, 10, /^ledger/],
    [
      'REST 0/0, bought 10 min ago and the exchange confirms 0: REST',
      [['BUY', 10, 10 * MIN]],
      answer(0),
      { readHeldBalance: () => confirmed(0) },
      0,
      /^rest_positions/,
    ],
    [
      'REST 12, ledger 10 after a SELL in the last minute: the ledger',
      [
        ['BUY', 12, 5 * MIN],
        ['SELL', 2, 30_000],
      ],
      answer(12),
      {},
      10,
      /^ledger/,
    ],
    ['REST 12, ledger 10 at its peak: REST', [['BUY', 10, 5 * MIN]], answer(12), {}, 12, /^rest_positions/],
  ] as const)('%s', (_name, fills, position, over, yes, source) => {
    const { calc, runner } = setup(
      fills.map((f) => [...f]),
      over,
    );
    const inv = calc.calculateRunnerInventory(runner(position), { market: { conditionId: C } });
    expect(inv.yesShares).toBe(yes);
    expect(inv._source).toMatch(source);
  });

  it('asks for a re-read when REST holds a side the ledger does not', () => {
    const requestHeldRefresh = vi.fn();
    const { calc, runner } = setup(
      [
        ['BUY', 5, 5 * MIN],
        ['SELL', 5, 4 * MIN],
      ],
      { requestHeldRefresh },
    );
    calc.calculateRunnerInventory(runner(answer(3)), { market: { conditionId: C } });
    expect(requestHeldRefresh).toHaveBeenCalledWith('y', 'divergence');
  });

  it('reads REST without a ledger, and does not believe an empty answer right after a buy', () => {
    const calc = createRunnerInventory({ now: () => T0 });
    const base = { backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } };
    expect(calc.calculateRunnerInventory({ ...base, _userPosition: answer(7) }).yesShares).toBe(7);
    const bet: BetRecord = { tokenId: 'y', rawSide: 'BUY', size: 4, rawPrice: 0.5, timestamp: T0 - 5_000 };
    const inv = calc.calculateRunnerInventory({ ...base, _userPosition: answer(0), activeOrders: { matched: [bet] } });
    expect(inv).toMatchObject({ yesShares: 4, _source: 'matched_bets_replay' });
  });

  it.each([
    [
      'a side the matched bets sold out',
      [
        ['BUY', 10],
        ['SELL', 10],
      ],
      answer(10),
      true,
    ],
    [
      'a side still held by the matched bets',
      [
        ['BUY', 10],
        ['SELL', 4],
      ],
      answer(10),
      false,
    ],
    ['shares without an average', [['BUY', 10]], answer(10, 0), true],
  ] as const)('does not believe REST for %s', (_name, bets, position, replayed) => {
    const calc = createRunnerInventory({ now: () => T0 });
    const matched = bets.map(([side, size], i): BetRecord => ({
      tokenId: 'y',
      rawSide: side,
      size,
      rawPrice: 0.5,
      timestamp: T0 - 600_000 + i * 1000,
    }));
    const inv = calc.calculateRunnerInventory({
      backRoute: { tokenId: 'y' },
      layRoute: { tokenId: 'n' },
      _userPosition: position,
      activeOrders: { matched },
    });
    expect(inv._source).toBe(replayed ? 'matched_bets_replay' : 'rest_positions');
  });

  // REST had 5 yes, then this window's stream added a buy of 10 ("t1") that the ledger reports failed.
  const overlay = (pendingId: string): PositionOverlay => ({
    ...answer(15, 0.42),
    _source: 'ws-optimistic',
    _restBaseYes: 5,
    _restBaseNo: 0,
    _pendingFills: [
      {
        id: pendingId,
        tokenId: 'y',
        sharesKey: 'yesShares',
        change: 10,
        at: T0 - 20_000,
        side: 'BUY',
        shares: 10,
        price: 0.4,
        avgBefore: 0.45,
        realized: 0,
      },
    ],
  });

  it.each([
    ['a fill the ledger reports failed', 't1', 5, /^ledger/],
    ['a fill the ledger confirms', 't1-other', 15, /^ledger/],
  ])('judges an optimistic overlay on its base plus confirmed fills: %s', (_name, failedId, yes, source) => {
    const { calc, runner, ledger } = setup([['BUY', 5, 10 * MIN]]);
    const writers = createLedgerWriters({ ledger, now: () => T0, recordOwnFill: () => undefined });
    const [tradeId, rawTradeId] = ['t1', 't1-raw'];
    writers.appendStreamTrade({
      wallet: W,
      conditionId: C,
      tradeId,
      rawTradeId,
      tokenId: 'y',
      rawSide: 'BUY',
      rawPrice: 0.4,
      size: 10,
      timestamp: T0 - 20_000,
    });
    if (failedId === 't1') writers.markTradeFailed({ wallet: W, conditionId: C, rawTradeId });
    const inv = calc.calculateRunnerInventory(runner(overlay('t1')), { market: { conditionId: C } });
    expect(inv.yesShares).toBe(yes);
    expect(inv._source).toMatch(source);
  });

  it('keeps a REST side the ledger history cannot explain, whatever the matched bets net to', () => {
    // The ledger saw one buy of 4; REST holds 10 yes (bought elsewhere) and 3 no. This window's
    // matched bets bought and sold 4 yes, which alone would call REST's 10 stale and show nothing held.
    const { calc, runner } = setup([['BUY', 4, 10 * MIN]]);
    const bet = (side: 'BUY' | 'SELL', ago: number, id: string): BetRecord => ({
      tokenId: 'y',
      rawSide: side,
      size: 4,
      rawPrice: 0.4,
      timestamp: T0 - ago,
      tradeId: id,
    });
    const rest = answer(10, 0.45, { noShares: 3, avgNoEntry: 0.5 });
    const inv = calc.calculateRunnerInventory(runner(rest, [bet('BUY', 10 * MIN, 't0'), bet('SELL', 5 * MIN, 's1')]), {
      market: { conditionId: C },
    });
    expect(inv).toMatchObject({ yesShares: 10, noShares: 3, _source: 'rest_positions' });
  });

  it('gives 0, never NaN, for broken inputs', () => {
    const calc = createRunnerInventory({ now: () => T0 });
    const inv = calc.calculateRunnerInventory({
      _userPosition: { ...answer(0), yesShares: NaN, noShares: -3 } as PositionOverlay,
      activeOrders: { matched: [{ size: Number.NaN } as BetRecord] },
    });
    expect([inv.yesShares, inv.noShares, inv.avgYesEntry, inv.realizedPnL].every((v) => v === 0)).toBe(true);
  });

  it('reuses its result while nothing it depends on changed', () => {
    const { calc, runner, ledger } = setup([['BUY', 10, 10 * MIN]]);
    const r = runner(answer(10, 0.4));
    const first = calc.calculateRunnerInventory(r, { market: { conditionId: C } });
    expect(
      calc.calculateRunnerInventory(
        { ...r, _userPosition: { ...answer(10, 0.4), _exchangeConfirmedFlatYes: true } },
        { market: { conditionId: C } },
      ),
    ).toBe(first);
    ledger.append({
      wallet: W,
      marketKey: C,
      entries: [{ tradeId: 'x', tokenId: 'y', side: 'BUY', size: 1, rawPrice: 0.4, ts: T0 - MIN }],
    });
    expect(calc.calculateRunnerInventory(r, { market: { conditionId: C } })).not.toBe(first);
  });
});

describe('fills the user channel reports after REST listed them', () => {
  // Two crowd fills of resting backs (10 and 8 yes) read first from the REST
  // trades, then answered by REST positions (18), then reported late by the
  // user channel: the runner holds 18, never 36.
  const AT = T0 - 14_000;
  const FILL_AT = T0 - 32_000;
  function withFills(restYes: number, { restRead = true } = {}) {
    const ledger = createTradeLedger({ now: () => T0 });
    const writers = createLedgerWriters({ ledger, now: () => T0, recordOwnFill: () => undefined });
    const fills = [
      ['f10', 10],
      ['f8', 8],
    ] as const;
    const input = (id: string, size: number) => ({
      wallet: W,
      conditionId: C,
      tradeId: id,
      shadowTradeId: `${id}-shadow`,
      tokenId: 'y',
      rawSide: 'BUY',
      rawPrice: 0.5,
      size,
      timestamp: Math.floor(FILL_AT / 1000),
      lifecycleStatus: 'matched',
    });
    if (restRead)
      for (const [id, size] of fills) writers.appendRestTrade({ ...input(id, size), clobTradeId: `c-${id}` });
    const calc = createRunnerInventory({ ledger, getWallet: () => W, now: () => T0, restKnownEmpty: () => false });
    const base: InventoryRunner = {
      conditionId: C,
      backRoute: { tokenId: 'y' },
      layRoute: { tokenId: 'n' },
      _userPosition: answer(restYes, restYes ? 0.5 : 0, { _answerAt: AT }),
      activeOrders: { matched: [] },
    };
    // The late stream report: the ledger learns it first, then the runner gets the delta.
    let position = base._userPosition ?? null;
    const overlayLedger = overlayLedgerOf(ledger, { wallet: W, marketKey: C });
    for (const [id, size] of fills) {
      writers.appendStreamTrade({ ...input(id, size), timestamp: FILL_AT + 339, fillValue: size * 0.5 });
      const delta = { tokenId: 'y', shares: size, price: 0.5, rawSide: 'BUY', tradeId: id, fillFee: 0, _at: T0 };
      position = applyFillDelta({ ...base, _userPosition: position }, delta, T0, overlayLedger);
    }
    const runner = { ...base, _userPosition: position };
    return { position, inventory: calc.calculateRunnerInventory(runner, { market: { conditionId: C } }) };
  }

  it.each([
    ['REST already holds both', 18, true, { shown: 18, pending: [] as string[] }],
    ['REST holds the first only', 10, true, { shown: 18, pending: ['f8'] }],
    ['REST positions lag the trades and hold neither', 0, true, { shown: 18, pending: ['f10', 'f8'] }],
    ['REST never listed the trades', 0, false, { shown: 18, pending: ['f10', 'f8'] }],
  ])('%s: the runner shows 18 yes', (_name, restYes, restRead, want) => {
    const { position, inventory } = withFills(restYes, { restRead });
    expect(inventory.yesShares).toBe(want.shown);
    expect((position?._pendingFills ?? []).map((f) => f.id)).toEqual(want.pending);
    // The overlay never counts a fill twice, whatever the inventory takes.
    expect(position?.yesShares).toBe(18);
  });
});
