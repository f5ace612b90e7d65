import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInventoryFlags } from './inventory-checks';
import { installMarketReconciliation } from './market-reconciliation';
import type { MergeHealer } from './merge-heal';
import { createTradeLedger } from './trade-ledger';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('market reconciliation', () => {
  it('runs the watchdog and heals 12 s after a change, until stopped', () => {
    const getActiveMarkets = vi.fn(() => ({
      m: { conditionId: 'c', runners: [{ selectionId: 'a', backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } }] },
    }));
    const healMergeShortfall = vi.fn<MergeHealer['healMergeShortfall']>(() => ({
      reconciled: false,
      reason: 'cooldown',
    }));
    const r = installMarketReconciliation({
      getActiveMarkets,
      setActiveMarkets: vi.fn(),
      ledger: createTradeLedger(),
      getWallet: () => '0xw',
      flags: createInventoryFlags(),
      healer: { healMergeShortfall },
    });
    expect(r.consistency.summary()).toMatchObject({ enabled: true, sampleRate: 100 });
    r.marketsChanged();
    vi.advanceTimersByTime(12_000);
    expect(healMergeShortfall).toHaveBeenCalledWith(
      expect.objectContaining({ wallet: '0xw', conditionId: 'c', tokenIds: ['y', 'n'] }),
    );
    expect(getActiveMarkets.mock.calls.length).toBeGreaterThanOrEqual(3);
    r.marketsChanged();
    r.stop();
    const calls = getActiveMarkets.mock.calls.length;
    vi.advanceTimersByTime(30_000);
    expect(getActiveMarkets.mock.calls.length).toBe(calls);
    expect(healMergeShortfall).toHaveBeenCalledTimes(1);
  });
});
