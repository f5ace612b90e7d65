import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInventoryFlags, ledgerInventory } from './inventory-checks';
import type { RunnerInventory } from './inventory';
import { createLedgerWriters } from './ledger-writers';
import {
  startInventoryWatchdog,
  type ActiveMarkets,
  type WatchdogDeps,
  type WatchedMarket,
} from './inventory-watchdog';
import { createTradeLedger } from './trade-ledger';

const T0 = 1_700_000_000_000;
const W = '0xwallet';
const C = '0xcond';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

const restInventory = (yes: number): RunnerInventory =>
  ({
    yesShares: yes,
    noShares: 0,
    avgYesEntry: 0,
    avgNoEntry: 0,
    realizedPnL: 0,
    feesPaid: 0,
    positionSide: null,
    isHedged: false,
    canCashout: false,
    _source: 'rest_positions',
  }) as RunnerInventory;

const emptyAnswer = {
  yesShares: 0,
  noShares: 0,
  avgYesEntry: 0,
  avgNoEntry: 0,
  realizedPnl: 0,
  _source: 'rest_positions',
  _answerAt: T0 - 10_000,
};

function setup(markets: ActiveMarkets, over: Partial<WatchdogDeps> = {}) {
  const ledger = createTradeLedger();
  const writers = createLedgerWriters({ ledger, recordOwnFill: () => undefined });
  const buy = (tokenId: string, size: number, ago: number, id = `t-${tokenId}-${ago}`) =>
    writers.appendStreamTrade({
      wallet: W,
      conditionId: C,
      tradeId: id,
      tokenId,
      rawSide: 'BUY',
      rawPrice: 0.4,
      size,
      timestamp: Date.now() - ago,
      lifecycleStatus: 'mined',
    });
  let state = markets;
  const setActiveMarkets = vi.fn((next: Record<string, WatchedMarket>) => void (state = next));
  const logger = { error: vi.fn() };
  const stop = startInventoryWatchdog({
    getActiveMarkets: () => state,
    setActiveMarkets,
    ledger,
    getWallet: () => W,
    flags: createInventoryFlags(),
    logger,
    ...over,
  });
  return { ledger, buy, setActiveMarkets, stop, logger, state: () => state };
}

const runner = (id: string, yes: string, no: string, over: Record<string, unknown> = {}) => ({
  selectionId: id,
  backRoute: { tokenId: yes },
  layRoute: { tokenId: no },
  runnerInventory: restInventory(0),
  _userPosition: emptyAnswer,
  ...over,
});

describe('the inventory watchdog', () => {
  it('puts the ledger back over a worker-stored empty REST inventory within 5 s', () => {
    const h = setup({ m: { conditionId: C, runners: [runner('a', 'y', 'n')] } });
    h.buy('y', 10, 120_000);
    vi.advanceTimersByTime(5_000);
    const inv = (h.state().m?.runners as { runnerInventory: RunnerInventory }[])[0]?.runnerInventory;
    expect(inv).toMatchObject({ yesShares: 10, _source: 'ledger:promoted:watchdog' });
    h.stop();
  });

  it('checks once 500 ms after the last ledger change', () => {
    const h = setup({ m: { conditionId: C, runners: [runner('a', 'y', 'n')] } }, { intervalMs: 60_000 });
    h.buy('y', 10, 120_000);
    vi.advanceTimersByTime(300);
    h.buy('y', 2, 110_000);
    vi.advanceTimersByTime(499);
    expect(h.setActiveMarkets).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(h.setActiveMarkets).toHaveBeenCalledTimes(1);
    h.stop();
  });

  it('leaves a runner alone that already holds the inventory the reducer computes from the ledger', () => {
    const h = setup({ m: { conditionId: C, runners: [runner('a', 'y', 'n')] } }, { intervalMs: 1_000 });
    h.buy('y', 10, 120_000);
    const promoted = ledgerInventory(
      { backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } },
      h.ledger.getEntries({ wallet: W, marketKey: C }),
    );
    const markets = { m: { conditionId: C, runners: [runner('a', 'y', 'n', { runnerInventory: promoted })] } };
    const quiet = setup(markets, { intervalMs: 1_000, ledger: h.ledger });
    vi.advanceTimersByTime(5_000);
    expect(quiet.setActiveMarkets).not.toHaveBeenCalled();
    h.stop();
    quiet.stop();
  });

  it('lets REST keep a side the ledger cannot explain', () => {
    const position = { ...emptyAnswer, yesShares: 25, avgYesEntry: 0.5 };
    const markets = {
      m: {
        conditionId: C,
        runners: [runner('a', 'y', 'n', { runnerInventory: restInventory(25), _userPosition: position })],
      },
    };
    const h = setup(markets, { restKnownEmpty: () => false });
    h.buy('y', 10, 120_000);
    vi.advanceTimersByTime(10_000);
    expect(h.setActiveMarkets).not.toHaveBeenCalled();
    h.stop();
  });

  it('mirrors the repaired runner onto the other runner of a binary', () => {
    const markets = {
      m: { conditionId: C, displayKind: 'binary_two_runner', runners: [runner('a', 'y', 'n'), runner('b', 'n', 'y')] },
    };
    const h = setup(markets);
    h.buy('y', 10, 120_000);
    vi.advanceTimersByTime(5_000);
    const [first, second] = (h.state().m?.runners ?? []) as { runnerInventory: RunnerInventory }[];
    expect(first?.runnerInventory).toMatchObject({ yesShares: 10 });
    expect(second?.runnerInventory).toMatchObject({ yesShares: 0, noShares: 10, _source: 'ledger:watchdog-mirror' });
    h.stop();
  });

  it('reports a throwing check and keeps running until stopped', () => {
    let calls = 0;
    const h = setup(
      {},
      {
        getActiveMarkets: () => {
          calls++;
          throw new Error('boom');
        },
      },
    );
    vi.advanceTimersByTime(10_000);
    expect(calls).toBe(2);
    expect(h.logger.error).toHaveBeenCalledWith('[inventoryWatchdog] check threw:', 'boom');
    h.stop();
    vi.advanceTimersByTime(10_000);
    expect(calls).toBe(2);
  });
});
