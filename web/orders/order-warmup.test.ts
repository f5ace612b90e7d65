import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBalanceChecks } from './balance-checks';
import { BUILDER_FEE_TEXT, refreshBuilderFeeRate, warmOrderPlacementCaches } from './order-warmup';
import { fakeClob, HANG, type FakeClob } from './test-support/fake-clob';

const BUILDER = '0x' + 'b1'.repeat(32);
const A = '1001';
const B = '1002';

function checksFor() {
  return createBalanceChecks({
    account: '0x' + '1a'.repeat(20),
    signatureType: 0,
    held: { recordHeldRead: () => {}, hasRecentOwnFill: () => false },
    isV2Token: () => false,
  });
}

async function warm(fake: FakeClob, tokenIds: unknown, checks = checksFor()) {
  const done = warmOrderPlacementCaches(
    { tokenIds },
    { getClient: async () => ({ client: fake.client }), checks, builderCode: BUILDER },
  );
  await vi.advanceTimersByTimeAsync(30_000);
  await done;
  return checks;
}

const healthy = () =>
  fakeClob({
    getBalanceAllowance: { balance: '5000000', allowances: {} },
    ensureBuilderFeeRateCached: () => ({ maker: 0, taker: 25 }),
    resolveVersion: 2,
    getFeeExponent: 2,
    getTickSize: '0.01',
    getNegRisk: true,
    getFeeRateBps: 0,
  });

describe('warmOrderPlacementCaches', () => {
  beforeEach(() => vi.useFakeTimers({ now: 9_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('reads every cache a placement needs, once per distinct token, in order', async () => {
    const fake = healthy();
    fake.script.ensureBuilderFeeRateCached = () => {
      fake.client.builderFeeRates[BUILDER] = { maker: 0, taker: 25 };
      return fake.client.builderFeeRates[BUILDER];
    };
    fake.script.getFeeExponent = (token: unknown) => {
      fake.client.feeInfos[String(token)] = { e: 2 };
      return 2;
    };
    const checks = await warm(fake, [` ${A} `, A, '', B]);
    expect(fake.calls.map(({ method, args }) => `${method}(${typeof args[0] === 'string' ? args[0] : ''})`)).toEqual([
      'getBalanceAllowance()',
      `ensureBuilderFeeRateCached(${BUILDER})`,
      'resolveVersion()',
      `getFeeExponent(${A})`,
      `getFeeExponent(${B})`,
      `getTickSize(${A})`,
      `getNegRisk(${A})`,
      `getFeeRateBps(${A})`,
      `getTickSize(${B})`,
      `getNegRisk(${B})`,
      `getFeeRateBps(${B})`,
    ]);
    expect(fake.sent('getBalanceAllowance')[0]?.args[0]).toEqual({ asset_type: 'COLLATERAL' });
    expect(checks.cacheEntry('COLLATERAL:')).toMatchObject({ balance: 5 });
    expect(fake.client.tickSizes).toEqual({ [A]: '0.01', [B]: '0.01' });
    expect(fake.client.negRisk).toEqual({ [A]: true, [B]: true });

    // a known fee exponent is not read again
    await warm(fake, [A, B], checks);
    expect(fake.sent('getFeeExponent')).toHaveLength(2);
  });

  it('stops the fee-exponent warm-up at its first failure and forgets the half-learned condition', async () => {
    const fake = healthy();
    fake.script.getFeeExponent = (token: unknown) => {
      fake.client.tokenConditionMap[String(token)] = '0xcond';
      return { error: 'failed to fetch market info for token ' + String(token), status: 500 };
    };
    await warm(fake, [A, B]);
    expect(fake.sent('getFeeExponent').map((call) => call.args[0])).toEqual([A]);
    expect(fake.client.tokenConditionMap).toEqual({});
    // the per-token reads still ran for both
    expect(fake.sent('getTickSize')).toHaveLength(2);
  });

  it('never leaves a wrong-shaped answer in a cache', async () => {
    const fake = healthy();
    fake.script.getNegRisk = 'yes';
    fake.script.getFeeRateBps = 'ten';
    fake.script.ensureBuilderFeeRateCached = () => {
      fake.client.builderFeeRates[BUILDER] = { maker: 'x', taker: 1 };
      return {};
    };
    fake.client.builderFeeRates[BUILDER] = { maker: null, taker: 1 };
    await warm(fake, A);
    expect(fake.client.negRisk).toEqual({});
    expect(fake.client.feeRates).toEqual({});
    expect(fake.client.builderFeeRates).toEqual({});
  });

  it('ends quietly when the client cannot be had or reads hang', async () => {
    const failing = warmOrderPlacementCaches(
      { tokenIds: A },
      { getClient: () => Promise.reject(new Error('Still connecting — try again in a moment')), checks: checksFor() },
    );
    await expect(failing).resolves.toBeUndefined();

    const hanging = fakeClob({
      getBalanceAllowance: HANG,
      resolveVersion: HANG,
      getFeeExponent: HANG,
      getTickSize: HANG,
      getNegRisk: HANG,
      getFeeRateBps: HANG,
      ensureBuilderFeeRateCached: HANG,
    });
    await warm(hanging, [A, B]);
    expect(hanging.sent('getFeeExponent')).toHaveLength(1);
    expect(hanging.sent('getTickSize')).toHaveLength(2);
  });

  it('reads the collateral balance only when its cache entry is missing or 5 s old', async () => {
    const fake = healthy();
    const checks = checksFor();
    const done = warmOrderPlacementCaches(
      { tokenIds: A },
      { getClient: async () => ({ client: fake.client }), checks, builderCode: BUILDER },
    );
    await done;
    await warm(fake, A, checks);
    expect(fake.sent('getBalanceAllowance')).toHaveLength(1);
    vi.advanceTimersByTime(5_000);
    await warm(fake, A, checks);
    expect(fake.sent('getBalanceAllowance')).toHaveLength(2);
  });
});

describe('refreshBuilderFeeRate', () => {
  it.each([
    { name: 'a read that fills the rate', fills: { maker: 0, taker: 10 }, fails: false },
    { name: 'a read that leaves it missing', fills: undefined, fails: true },
    { name: 'a read that stores a bad rate', fills: { maker: NaN, taker: 10 }, fails: true },
  ])('$name', async ({ fills, fails }) => {
    const fake = fakeClob({
      ensureBuilderFeeRateCached: () => {
        if (fills) fake.client.builderFeeRates[BUILDER] = fills;
        return fills ?? { error: 'not found', status: 404 };
      },
    });
    const refresh = refreshBuilderFeeRate(fake.client, BUILDER);
    if (fails) {
      await expect(refresh).rejects.toThrow(BUILDER_FEE_TEXT);
      expect(fake.client.builderFeeRates).toEqual({});
    } else {
      await expect(refresh).resolves.toBeUndefined();
    }
  });

  it('does nothing without a builder code', async () => {
    const fake = fakeClob();
    await refreshBuilderFeeRate(fake.client, '');
    expect(fake.calls).toHaveLength(0);
  });
});
