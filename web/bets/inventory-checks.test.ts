import { describe, expect, it } from 'vitest';
import {
  createConsistencyCheck,
  createInventoryFlags,
  createTokenKeyedCheck,
  installInventoryHooks,
  reconciledInventory,
  type ConsistencyInputs,
} from './inventory-checks';
import type { RunnerInventory } from './inventory';
import type { LedgerEntry } from './ledger-entry';

const inv = (yes: number, avg = 0.4, over: Partial<RunnerInventory> = {}): RunnerInventory =>
  ({
    yesShares: yes,
    noShares: 0,
    avgYesEntry: yes ? avg : 0,
    avgNoEntry: 0,
    realizedPnL: 0,
    feesPaid: 0,
    positionSide: yes ? 'back' : null,
    isHedged: false,
    canCashout: yes > 0,
    _source: 'x',
    ...over,
  }) as RunnerInventory;

describe('inventory flags', () => {
  it.each([
    ['divergenceSampleRate', 0.5, true, 1],
    ['divergenceSampleRate', 2.7, true, 2],
    ['divergenceSampleRate', 'lots', false, 100],
    ['promote', 'yes', false, true],
  ] as const)('%s = %s', (name, value, accepted, stored) => {
    const flags = createInventoryFlags();
    expect(flags.setFlag(name, value)).toBe(accepted);
    expect(flags.flags()[name]).toBe(stored);
  });

  it('refuses unknown names and resets to the defaults', () => {
    const flags = createInventoryFlags();
    expect(flags.setFlag('turbo', true)).toBe(false);
    flags.setFlag('promote', false);
    flags.reset();
    expect(flags.flags()).toEqual({ shadow: false, promote: true, divergenceSampleRate: 100 });
  });
});

describe('console hooks', () => {
  const deps = () => ({ tokenKeyed: createTokenKeyedCheck(createInventoryFlags()), shadow: createConsistencyCheck() });

  it('are absent in a release build and present in others', () => {
    const page: Record<string, unknown> = {};
    installInventoryHooks(page, { release: true, ...deps() });
    expect(page).toEqual({});
    const remove = installInventoryHooks(page, { release: false, ...deps() });
    expect(Object.keys(page).sort()).toEqual(['__pmInvShadow', '__pmTokenKeyed']);
    remove();
    expect(page).toEqual({});
  });
});

describe('the token-keyed check', () => {
  it('samples every n-th call while shadow is on, and always when forced', () => {
    const flags = createInventoryFlags();
    const check = createTokenKeyedCheck(flags);
    const runner = { backRoute: { tokenId: 'y' }, layRoute: { tokenId: 'n' } };
    const entries: LedgerEntry[] = [
      { tradeId: 'a', tokenId: 'y', side: 'BUY', size: 10, rawPrice: 0.4, ts: 1, lifecycleStatus: 'matched' },
    ];
    expect(check.check('r', runner, entries)).toBeNull();
    expect(check.check('r', runner, entries, { force: true })).toEqual([]);
    flags.setFlag('shadow', true);
    flags.setFlag('divergenceSampleRate', 2);
    const sampled = [1, 2, 3, 4].map(() => check.check('r', runner, entries) !== null);
    expect(sampled.filter(Boolean)).toHaveLength(2);
    expect(check.summary()).toMatchObject({ runs: 3, divergences: 0, divergenceRate: 0 });
  });

  it.each([
    ['a holding both forms read alike', { y: { size: 10, avgPrice: 0.4 } }, true, []],
    ['a holding under the cash-out size', { y: { size: 3, avgPrice: 0.4 } }, true, ['canCashout']],
    [
      'a runner without a lay token',
      { y: { size: 10, avgPrice: 0.4 } },
      false,
      ['yesShares', 'avgYesEntry', 'canCashout', 'positionSide'],
    ],
  ])('compares the REST path per runner: %s', (_name, byToken, layRoute, fields) => {
    const check = createTokenKeyedCheck(createInventoryFlags());
    const runner = { backRoute: { tokenId: 'y' }, layRoute: layRoute ? { tokenId: 'n' } : null };
    expect(check.checkRest('r', runner, new Map(Object.entries(byToken)), { force: true })).toEqual(fields);
    expect(check.summary()).toMatchObject({
      runs: 1,
      divergences: fields.length ? 1 : 0,
      perPath: fields.length ? { rest: 1 } : {},
    });
  });
});

describe('the consistency check', () => {
  const inputs = (over: Partial<ConsistencyInputs>): ConsistencyInputs => ({
    prior: inv(10),
    ledger: inv(10),
    ledgerHasSells: { yes: false, no: false },
    rest: null,
    ...over,
  });

  it.each([
    ['a lower ledger estimate without sells leaves the prior', { ledger: inv(6) }, 10, 'sticky'],
    [
      'a lower ledger estimate with sells is taken',
      { ledger: inv(6), ledgerHasSells: { yes: true, no: false } },
      6,
      'ledger-estimate',
    ],
    ['REST when the ledger has nothing', { ledger: null, rest: { yesShares: 12 } }, 12, 'rest'],
    ['a flat prior with no source stays flat', { prior: inv(0), ledger: null }, 0, 'flat'],
  ])('%s', (_name, over, shares, source) => {
    const r = reconciledInventory(inputs(over));
    expect([r.yesShares, r.sharesSource]).toEqual([shares, source]);
  });

  it('counts a divergence, but not an average still pending', () => {
    const check = createConsistencyCheck();
    check.enable(1);
    expect(check.check(inputs({ ledger: inv(12), ledgerHasSells: { yes: true, no: false } }))).toEqual(['shares']);
    expect(check.check(inputs({ prior: inv(10, 0), ledger: inv(10, 0) }))).toEqual(['reconciled-avg-pending']);
    expect(check.summary()).toMatchObject({ runs: 2, divergences: 1, divergenceRate: 0.5, recentDivergences: [] });
  });
});
