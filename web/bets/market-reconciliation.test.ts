import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HeldReading } from './exchange-balance-cache';
import { inventoryFromLedger, type RunnerInventory } from './inventory';
import { createInventoryFlags } from './inventory-checks';
import type { WatchedMarket } from './inventory-watchdog';
import { installMarketReconciliation } from './market-reconciliation';
import type { MergeHealer } from './merge-heal';
import { createPageOrderStores, type PageIdentity } from './page-order-stores';
import { positionsKnownEmpty, startPageReconciliation } from './page-reconciliation';
import { createTradeLedger } from './trade-ledger';

const T0 = 1_700_000_000_000;
const W = '0xwallet';
const C = '0xcond';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe('market reconciliation', () => {
  it('enables the consistency check at 100, heals for the window wallet, and stops the watchdog', () => {
    const getActiveMarkets = vi.fn(() => ({}));
    const healMergeShortfall = vi.fn<MergeHealer['healMergeShortfall']>(() => ({
      reconciled: false,
      reason: 'cooldown',
    }));
    const r = installMarketReconciliation({
      getActiveMarkets,
      setActiveMarkets: vi.fn(),
      ledger: createTradeLedger(),
      getWallet: () => W,
      flags: createInventoryFlags(),
      healer: { healMergeShortfall },
    });
    expect(r.consistency.summary()).toMatchObject({ enabled: true, sampleRate: 100 });
    r.reconcileChainHoldings({ conditionId: C, tokenIds: ['y', 'n'] });
    r.reconcileChainHoldings({ conditionId: C, tokenIds: ['y', 'n'], wallet: '0xother' });
    expect(healMergeShortfall.mock.calls.map(([request]) => request.wallet)).toEqual([W, '0xother']);
    vi.advanceTimersByTime(5_000);
    const calls = getActiveMarkets.mock.calls.length;
    expect(calls).toBeGreaterThan(0);
    r.stop();
    vi.advanceTimersByTime(30_000);
    expect(getActiveMarkets.mock.calls.length).toBe(calls);
  });

  it.each([
    [[], true],
    [[{ asset: 'y' }], false],
    [undefined, 'unknown'],
    [null, 'unknown'],
  ])('reads the published positions %j as known empty: %s', (positions, expected) => {
    expect(positionsKnownEmpty(positions)).toBe(expected);
  });
});

const identity = (wallet: string): PageIdentity => ({
  wallet,
  matchesOwner: () => false,
  matchesUserAddress: () => false,
});

const restZero = {
  yesShares: 0,
  noShares: 0,
  avgYesEntry: 0,
  avgNoEntry: 0,
  realizedPnL: 0,
  feesPaid: 0,
  positionSide: null,
  isHedged: false,
  canCashout: false,
  _source: 'rest_positions',
} as unknown as RunnerInventory;

/** A window's own stores, one runner of market "m" and a balance cache answering `held`. */
function page(held: Record<string, number | null> = {}) {
  const stores = createPageOrderStores({ now: () => Date.now() });
  stores.setIdentity(identity(W));
  const buy = (tokenId: string, size: number, ago: number) =>
    stores.ledgerWriters.appendStreamTrade({
      wallet: W,
      conditionId: C,
      tradeId: `t-${tokenId}-${ago}`,
      tokenId,
      rawSide: 'BUY',
      rawPrice: 0.4,
      size,
      timestamp: Date.now() - ago,
      lifecycleStatus: 'mined',
    });
  const reading = (token: string): HeldReading =>
    typeof held[token] === 'number'
      ? { state: 'confirmed', shares: held[token] as never, freshFlat: held[token] === 0 }
      : { state: 'unknown', shares: null, freshFlat: false };
  const balance = {
    readHeldBalance: vi.fn(reading),
    hasRecentOwnFill: () => false,
    requestHeldRefresh: vi.fn(() => true),
  };
  const runner = {
    selectionId: 'a',
    backRoute: { tokenId: 'y' },
    layRoute: { tokenId: 'n' },
    runnerInventory: restZero,
    _userPosition: {
      yesShares: 0,
      noShares: 0,
      avgYesEntry: 0,
      avgNoEntry: 0,
      realizedPnl: 0,
      _source: 'rest_positions',
      _answerAt: T0 - 10_000,
    },
  };
  let map: Record<string, WatchedMarket> = { m: { conditionId: C, feeRate: 0, runners: [runner] } };
  const hooks: Record<string, unknown> = {};
  const start = (release = false, positions: unknown = []) =>
    startPageReconciliation({
      getActiveMarkets: () => map,
      setActiveMarkets: (next) => void (map = next),
      stores,
      balance: balance as never,
      wasCancelledRecently: () => false,
      latestPositions: () => positions,
      flags: createInventoryFlags(),
      release,
      hookTarget: hooks,
    });
  const inventory = () => (map.m?.runners as { runnerInventory: RunnerInventory }[])[0]?.runnerInventory;
  return { stores, buy, start, inventory, hooks, balance, runner };
}

describe("the window's reconciliation", () => {
  it('repairs a worker-stored empty REST inventory from the window ledger within 5 s', () => {
    const p = page();
    p.buy('y', 10, 120_000);
    const r = p.start();
    vi.advanceTimersByTime(4_999);
    expect(p.inventory()?.yesShares).toBe(0);
    vi.advanceTimersByTime(1);
    expect(p.inventory()).toMatchObject({ yesShares: 10, _source: 'ledger:promoted:watchdog' });
    r.stop();
  });

  it('keeps the empty REST inventory while no positions read has been published and the exchange holds nothing', () => {
    const p = page({ y: 0, n: 0 });
    p.buy('y', 10, 600_000);
    const r = p.start(false, undefined);
    vi.advanceTimersByTime(10_000);
    expect(p.inventory()).toMatchObject({ yesShares: 0, _source: 'rest_positions' });
    r.stop();
  });

  it('heals a merge the ledger missed through the window stores, once per cool-down', () => {
    const p = page({ y: 0, n: 0 });
    p.buy('y', 10, 600_000);
    p.buy('n', 10, 600_000);
    const r = p.start();
    const check = { conditionId: C, tokenIds: ['y', 'n'] as [string, string], runnerData: p.runner };
    expect(r.reconcileChainHoldings(check)).toMatchObject({ reconciled: true, reason: 'merge-healed', burned: 10 });
    const entries = p.stores.tradeLedger.getEntries({ wallet: W, marketKey: C });
    const inv = inventoryFromLedger(p.runner, entries);
    expect([inv.yesShares, inv.noShares]).toEqual([0, 0]);
    expect(r.reconcileChainHoldings(check)).toMatchObject({ reconciled: false, reason: 'cooldown' });
    // A provider mounted again in the same window keeps the cool-down.
    r.stop();
    expect(p.start().reconcileChainHoldings(check)).toMatchObject({ reason: 'cooldown' });
  });

  it.each([
    [false, true],
    [true, false],
  ])('a release build %s has the console hooks: %s', (release, present) => {
    const p = page();
    const r = p.start(release);
    expect('__pmTokenKeyed' in p.hooks && '__pmInvShadow' in p.hooks).toBe(present);
    r.stop();
    expect(Object.keys(p.hooks)).toEqual([]);
  });

  it('the console hooks drive the checks the watchdog runs', () => {
    const p = page();
    p.buy('y', 10, 120_000);
    const r = p.start();
    const shadow = p.hooks.__pmInvShadow as { enable(rate: number): void; summary(): { runs: number } };
    shadow.enable(1);
    vi.advanceTimersByTime(5_000);
    expect(shadow.summary().runs).toBeGreaterThan(0);
    const keyed = p.hooks.__pmTokenKeyed as {
      setFlag(name: string, value: unknown): boolean;
      flags(): { divergenceSampleRate: number };
      summary(): { runs: number };
    };
    expect(keyed.setFlag('divergenceSampleRate', 0.5)).toBe(true);
    expect(keyed.flags().divergenceSampleRate).toBe(1);
    expect(keyed.setFlag('shadow', true)).toBe(true);
    vi.advanceTimersByTime(5_000);
    expect(keyed.summary().runs).toBeGreaterThan(0);
    r.stop();
  });
});
