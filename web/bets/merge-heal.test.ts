import { describe, expect, it, vi } from 'vitest';
import type { HeldReading } from './exchange-balance-cache';
import { inventoryFromLedger } from './inventory';
import { createLedgerWriters } from './ledger-writers';
import { createMergeHealer, installMergeHealing, type MergeHealDeps } from './merge-heal';
import { createTradeLedger } from './trade-ledger';

const T0 = 1_700_000_000_000;
const W = '0xwallet';
const C = '0xcond';

function setup({ yes = 10, no = 10, held = { y: 0, n: 0 } as Record<string, number | null> } = {}) {
  const clock = { now: T0 };
  const ledger = createTradeLedger({ now: () => clock.now });
  const writers = createLedgerWriters({ ledger, now: () => clock.now, recordOwnFill: () => undefined });
  const buy = (tokenId: string, size: number) =>
    size > 0 &&
    writers.appendStreamTrade({
      wallet: W,
      conditionId: C,
      tradeId: `t-${tokenId}`,
      tokenId,
      rawSide: 'BUY',
      rawPrice: 0.5,
      size,
      timestamp: T0 - 600_000,
    });
  buy('y', yes);
  buy('n', no);
  const reading = (token: string): HeldReading =>
    held[token] === null || held[token] === undefined
      ? { state: 'unknown', shares: null, freshFlat: false }
      : { state: 'confirmed', shares: held[token] as never, freshFlat: false };
  const deps: MergeHealDeps = {
    ledger,
    writers,
    balance: { readHeldBalance: reading, hasRecentOwnFill: () => false },
    wasCancelledRecently: () => false,
    committedSells: () => 0,
    now: () => clock.now,
  };
  const request = { wallet: W, conditionId: C, tokenIds: ['y', 'n'] };
  return { clock, ledger, deps, request };
}

describe('merge healing', () => {
  it('appends the merge the ledger missed 12 s after the markets changed, leaving it flat', () => {
    vi.useFakeTimers();
    try {
      const { deps, ledger } = setup();
      const healer = createMergeHealer(deps);
      const heal = vi.fn(healer.healMergeShortfall);
      const runner = { backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } };
      const install = installMergeHealing({
        heal,
        getActiveMarkets: () => ({ m: { conditionId: C, runners: [runner, { backRoute: { tokenId: 'z' } }] } }),
        getWallet: () => W,
      });
      install.marketsChanged();
      vi.advanceTimersByTime(11_999);
      expect(heal).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(heal.mock.results[0]?.value).toEqual({
        reconciled: true,
        reason: 'merge-healed',
        burned: 10,
        shortYes: 10,
        shortNo: 10,
      });
      expect(heal).toHaveBeenCalledTimes(1);
      const entries = ledger.getEntries({ wallet: W, marketKey: C });
      expect(
        entries.filter((e) => e._source === 'inferred-merge').map((e) => [e.tokenId, e.size, e._transactionHash]),
      ).toEqual([
        ['y', 10, `heal-${T0}`],
        ['n', 10, `heal-${T0}`],
      ]);
      const inv = inventoryFromLedger({ backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } }, entries);
      expect([inv.yesShares, inv.noShares]).toEqual([0, 0]);
      install.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it('waits out its cool-down per wallet and market', () => {
    const { deps, request, clock } = setup();
    const healer = createMergeHealer(deps);
    expect(healer.healMergeShortfall(request).reason).toBe('merge-healed');
    clock.now += 59_000;
    expect(healer.healMergeShortfall(request).reason).toBe('cooldown');
    clock.now += 2_000;
    // Past the cool-down the healed merge is counted: nothing is short any more.
    expect(healer.healMergeShortfall(request)).toMatchObject({ reason: 'not-both-short', shortYes: 0, shortNo: 0 });
  });

  it.each([
    ['no-scope', {}, { wallet: '' }],
    ['same-token', {}, { tokenIds: ['y', 'y'] }],
    ['not-confirmed', { held: { y: 0, n: null } }, {}],
    ['not-both-short', { no: 0.5 }, {}],
    ['asymmetric', { yes: 3, no: 3.5 }, {}],
    ['empty-ledger', { yes: 0, no: 0 }, {}],
  ] as const)('refuses with %s', (reason, shape, over) => {
    const { deps, request } = setup(shape as Parameters<typeof setup>[0]);
    expect(createMergeHealer(deps).healMergeShortfall({ ...request, ...over }).reason).toBe(reason);
  });

  it.each([
    ['recent-own-fill', (d: MergeHealDeps) => (d.balance.hasRecentOwnFill = (t) => t === 'n')],
    ['recent-cancel', (d: MergeHealDeps) => (d.wasCancelledRecently = (k) => k === C)],
    ['hydrating', (d: MergeHealDeps) => d.ledger.markHydrating()],
    ['has-committed-reservation', (d: MergeHealDeps) => (d.committedSells = () => 1.5)],
  ] as const)('refuses with %s', (reason, arrange) => {
    const { deps, request, ledger } = setup();
    arrange(deps);
    expect(createMergeHealer(deps).healMergeShortfall(request).reason).toBe(reason);
    expect(ledger.getEntries({ wallet: W, marketKey: C }).some((e) => e._source === 'inferred-merge')).toBe(false);
  });
});
