import { describe, expect, it, vi } from 'vitest';
import type { BetRecord } from './bet-record';
import type { HeldReading } from './exchange-balance-cache';
import { createLedgerWriters } from './ledger-writers';
import type { PositionOverlay } from './position-overlay';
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
