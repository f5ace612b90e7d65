import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  allowanceCooldownKey,
  createBalanceChecks,
  feeEstimate,
  FEE_NOT_COVERED_TEXT,
  NOT_ENOUGH_BALANCE_TEXT,
  NOT_ENOUGH_SHARES_TEXT,
  recordInstantFillOfAnswer,
  requiredAmount,
  UNSETTLED_BUY_SPEND,
  type BalanceChecksDeps,
  type CheckInput,
} from './balance-checks';
import { createOrderWindowState } from './window-state';
import { fakeClob, HANG } from './test-support/fake-clob';
import { centsText, cutToCents, orderCost, takerFee, units, unitsOfNumber } from './test-support/reference-units';

/** A reference amount as the number the code holds. */
const ref = (amount: bigint): number => Number(amount) / 1_000_000;
import { vi } from 'vitest';

const TOKEN = '7001';
const ACCOUNT = '0x' + '1a'.repeat(20);
const EXCHANGE = '0x' + 'e1'.repeat(20);
const NEG_EXCHANGE = '0x' + 'e2'.repeat(20);
const CONTRACTS = {
  EXCHANGE_ADDRESS: EXCHANGE,
  NEG_RISK_EXCHANGE_ADDRESS: NEG_EXCHANGE,
  V2_EXCHANGE_ADDRESS: '0x' + 'e3'.repeat(20),
  NEG_RISK_ADAPTER_ADDRESS: '',
};

function setup(overrides: Partial<BalanceChecksDeps> = {}) {
  const state = overrides.state ?? createOrderWindowState();
  const heldReads: unknown[][] = [];
  const recentFills = new Set<string>();
  const deps: BalanceChecksDeps = {
    account: ACCOUNT,
    signatureType: 1,
    state,
    contracts: CONTRACTS,
    isV2Token: () => false,
    held: {
      recordHeldRead: (...args: unknown[]) => void heldReads.push(args),
      hasRecentOwnFill: (token: string) => recentFills.has(token),
    },
    ...overrides,
  };
  return { checks: createBalanceChecks(deps), state, heldReads, recentFills };
}

const balanceAnswer = (balance: string, allowances: Record<string, string> = {}) => ({ balance, allowances });

async function outcome<T>(promise: Promise<T>): Promise<{ value: T } | { error: Error & Record<string, unknown> }> {
  return promise.then(
    (value) => ({ value }),
    (error: Error & Record<string, unknown>) => ({ error }),
  );
}

describe('required amounts and fees', () => {
  it.each([
    {
      order: { side: 'BUY', price: 0.5, size: 10 },
      rate: 0.02,
      cost: orderCost('0.5', '10'),
      fee: takerFee('10', '0.02', '0.5'),
    },
    {
      order: { side: 'buy', price: 0.37, size: 13.3 },
      rate: 0.05,
      cost: orderCost('0.37', '13.3'),
      fee: takerFee('13.3', '0.05', '0.37'),
    },
    { order: { side: 'BUY', price: 0.5, size: 10, orderType: 'FOK' }, rate: 0, cost: units('5'), fee: 0n },
    { order: { side: 'SELL', price: 0.5, size: 20 }, rate: 0.02, cost: units('20'), fee: 0n },
  ])('$order.side $order.size at $order.price', ({ order, rate, cost, fee }) => {
    expect(unitsOfNumber(requiredAmount(order))).toBe(cost);
    expect(unitsOfNumber(feeEstimate({ ...order, feeRate: rate }))).toBe(fee);
  });
});

describe('checkBalanceBeforePost', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  const buy = (overrides: Partial<CheckInput> = {}): Omit<CheckInput, 'client'> => ({
    tokenId: TOKEN,
    side: 'BUY',
    price: 0.5,
    size: 10,
    feeRate: 0.02,
    ...overrides,
  });
  const sell = (size: number, known: number): Omit<CheckInput, 'client'> => ({
    tokenId: TOKEN,
    side: 'SELL',
    price: 0.5,
    size,
    knownPositionShares: known,
  });

  const cases: {
    name: string;
    input: Omit<CheckInput, 'client'>;
    balance: string;
    signatureType?: number;
    spend?: number;
    refused?: string;
    result?: Record<string, unknown>;
  }[] = [
    { name: 'a buy short of the fee', input: buy(), balance: '5020000', refused: FEE_NOT_COVERED_TEXT },
    {
      name: 'a buy covering the fee',
      input: buy(),
      balance: '5050000',
      result: {
        requiredTotal: ref(orderCost('0.5', '10') + takerFee('10', '0.02', '0.5')),
        settledOnly: null,
        advisoryRead: false,
      },
    },
    {
      name: 'a deposit wallet short of the fee',
      input: buy(),
      balance: '5020000',
      signatureType: 3,
      result: { advisoryRead: true },
    },
    { name: 'a buy short of the cost', input: buy(), balance: '4000000', refused: NOT_ENOUGH_BALANCE_TEXT },
    {
      name: 'a deposit wallet short of the cost',
      input: buy(),
      balance: '1000000',
      signatureType: 3,
      result: { advisoryRead: true },
    },
    {
      name: 'a sell the exchange sees partly settled',
      input: sell(20, 20),
      balance: '12347000',
      result: { settledOnly: { shares: ref(cutToCents(units('12.347'))), requested: 20 }, requiredTotal: 20 },
    },
    {
      name: 'a sell with too few settled shares',
      input: sell(20, 20),
      balance: '3000000',
      refused: `Not sold — only ${centsText(units('3'))} settled, retry shortly`,
    },
    {
      name: 'a sell the program does not know about',
      input: sell(20, 0),
      balance: '3000000',
      refused: NOT_ENOUGH_SHARES_TEXT,
    },
    { name: 'a sell of settled shares', input: sell(12, 20), balance: '12347000', result: { settledOnly: null } },
    {
      name: 'unsettled buys leaving less than a cent short',
      input: buy({ feeRate: 0 }),
      balance: '10000000',
      spend: 5.004,
      refused: `Only $${centsText(units('10') - units('5.004'))} free right now — retry shortly`,
    },
    {
      name: 'unsettled buys leaving enough',
      input: buy({ feeRate: 0 }),
      balance: '10000000',
      spend: 5,
      result: { requiredTotal: 5 },
    },
  ];

  it.each(cases)('$name', async ({ input, balance, signatureType, spend, refused, result }) => {
    const { checks } = setup({
      signatureType: signatureType ?? 1,
      unsettledBuySpend: () => ({ usd: spend ?? 0 }),
    });
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer(balance) });
    const got = await outcome(checks.checkBalanceBeforePost({ ...input, client: fake.client }));
    if (refused) {
      expect(got).toMatchObject({ error: { message: refused } });
    } else {
      expect(got).toMatchObject({ value: result });
    }
  });

  it('cuts the free rest to the cent in units and tags the refusal', async () => {
    expect(centsText(units('4.996'))).toBe('4.99');
    const { checks } = setup({ unsettledBuySpend: () => ({ usd: 5.004 }) });
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('10000000') });
    const got = await outcome(checks.checkBalanceBeforePost({ ...buy({ feeRate: 0 }), client: fake.client }));
    expect(got).toMatchObject({
      error: { message: 'Only $4.99 free right now — retry shortly', code: UNSETTLED_BUY_SPEND },
    });
  });

  it('attaches the veto facts to a not-sold refusal and reports the shares it read', async () => {
    const { checks, heldReads } = setup();
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('3000000') });
    const got = await outcome(checks.checkBalanceBeforePost({ ...sell(20, 20), client: fake.client }));
    expect(got).toMatchObject({
      error: {
        pmClobAuthorityVeto: {
          tokenId: TOKEN,
          clobBalance: 3,
          effectiveBalance: 3,
          knownShares: 20,
          requestedSize: 20,
          balanceShares: 3,
          balanceUnambiguous: true,
        },
      },
    });
    expect(fake.sent('getBalanceAllowance')[0]?.args[0]).toEqual({ asset_type: 'CONDITIONAL', token_id: TOKEN });
    expect(heldReads).toEqual([[TOKEN, 3, 'get', 1_000_000]]);
  });

  it('trusts the program over the exchange right after an own fill', async () => {
    const { checks, recentFills } = setup();
    recentFills.add(TOKEN);
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('3000000') });
    const got = await outcome(checks.checkBalanceBeforePost({ ...sell(20, 20), client: fake.client }));
    expect(got).toMatchObject({ value: { settledOnly: null } });
  });

  it('counts an instant buy fill for a sell for 15 s', async () => {
    const { checks, state } = setup();
    recordInstantFillOfAnswer(
      TOKEN,
      'BUY',
      { status: 'matched', takingAmount: '8', makingAmount: '4' },
      Date.now(),
      state,
    );
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('0') });
    vi.advanceTimersByTime(14_000);
    expect(await outcome(checks.checkBalanceBeforePost({ ...sell(8, 0), client: fake.client }))).toMatchObject({
      value: { requiredTotal: 8 },
    });
    vi.advanceTimersByTime(1_000);
    expect(await outcome(checks.checkBalanceBeforePost({ ...sell(8, 0), client: fake.client }))).toMatchObject({
      error: { message: NOT_ENOUGH_SHARES_TEXT },
    });
  });

  it('drops the instant fill once the exchange shows it', async () => {
    const { checks, state } = setup();
    recordInstantFillOfAnswer(TOKEN, 'BUY', { status: 'matched', takingAmount: '8' }, Date.now(), state);
    recordInstantFillOfAnswer(TOKEN, 'BUY', { status: 'live', takingAmount: '5' }, Date.now(), state);
    expect(state.instantFills.get(TOKEN)?.netDelta).toBe(8);
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('8000000') });
    await checks.checkBalanceBeforePost({ ...sell(8, 0), client: fake.client });
    expect(state.instantFills.has(TOKEN)).toBe(false);
  });

  it('uses a covering cached balance without a read, and re-reads it behind a stale one once', async () => {
    const { checks } = setup();
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('100000000', { [EXCHANGE]: '0' }) });
    const first = await checks.checkBalanceBeforePost({ ...buy(), client: fake.client });
    expect(first?.allowances?.get(EXCHANGE)).toBe('0');
    const second = await checks.checkBalanceBeforePost({ ...buy(), client: fake.client });
    expect(second?.allowances).toBeNull();
    expect(fake.sent('getBalanceAllowance')).toHaveLength(1);

    vi.advanceTimersByTime(5_000);
    await Promise.all([
      checks.checkBalanceBeforePost({ ...buy(), client: fake.client }),
      checks.checkBalanceBeforePost({ ...buy(), client: fake.client }),
    ]);
    expect(fake.sent('getBalanceAllowance')).toHaveLength(2);
  });

  it('lets the order go when the read hangs, and fails it when the read fails', async () => {
    const { checks } = setup();
    const hanging = checks.checkBalanceBeforePost({ ...buy(), client: fakeClob({ getBalanceAllowance: HANG }).client });
    await vi.advanceTimersByTimeAsync(4_000);
    expect(await hanging).toMatchObject({ allowances: null, advisoryRead: false });

    const refused = fakeClob({ getBalanceAllowance: { error: 'Unauthorized/Invalid api key', status: 401 } });
    expect(await outcome(checks.checkBalanceBeforePost({ ...buy(), client: refused.client }))).toMatchObject({
      error: { message: 'Unauthorized/Invalid api key' },
    });
  });

  it('does no check without a balance reader or an amount', async () => {
    const { checks } = setup();
    expect(await checks.checkBalanceBeforePost({ ...buy(), client: {} })).toBeUndefined();
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('0') });
    expect(await checks.checkBalanceBeforePost({ ...buy({ size: 0 }), client: fake.client })).toBeUndefined();
    expect(fake.calls).toHaveLength(0);
  });
});

describe('allowances', () => {
  beforeEach(() => vi.useFakeTimers({ now: 2_000_000 }));
  afterEach(() => vi.useRealTimers());

  /** Reads answer the allowance of the exchange as the script's n-th entry (the last repeats). */
  function allowanceReads(...values: string[]) {
    let n = 0;
    return fakeClob({
      getBalanceAllowance: () =>
        balanceAnswer('100000000', { [` ${EXCHANGE.toUpperCase()} `]: values[Math.min(n++, values.length - 1)]! }),
      updateBalanceAllowance: {},
    });
  }

  async function check(checks: ReturnType<typeof setup>['checks'], client: object) {
    return checks.checkBalanceBeforePost({ tokenId: TOKEN, side: 'BUY', price: 0.5, size: 10, feeRate: 0.02, client });
  }

  it('refreshes a short allowance and stops at the read that shows it lifted', async () => {
    const { checks, state } = setup();
    const fake = allowanceReads('0', '0', '0', units('5.05').toString());
    const pre = await check(checks, fake.client);
    const done = checks.ensureAllowanceBeforePost({ client: fake.client, check: pre, negRisk: false, orderVersion: 2 });
    await vi.advanceTimersByTimeAsync(2_000);
    await done;
    expect(fake.sent('updateBalanceAllowance')).toHaveLength(1);
    // the pre-check's read, then three re-index reads
    expect(fake.sent('getBalanceAllowance')).toHaveLength(4);
    expect(state.allowanceCooldowns.size).toBe(0);
  });

  it('puts a spender that stays short on a 10-minute cool-down, and orders still go', async () => {
    const { checks, state } = setup();
    const fake = allowanceReads((orderCost('0.5', '10') + takerFee('10', '0.02', '0.5') - 1n).toString());
    const pre = await check(checks, fake.client);
    const done = checks.ensureAllowanceBeforePost({ client: fake.client, check: pre, negRisk: false, orderVersion: 2 });
    await vi.advanceTimersByTimeAsync(2_000);
    await expect(done).resolves.toBeUndefined();
    const key = allowanceCooldownKey(ACCOUNT, 1, 'COLLATERAL', EXCHANGE);
    // set when the 2 s of trying ended
    expect(state.allowanceCooldowns.get(key)).toBeGreaterThanOrEqual(2_000_000 + 600_000);
    expect(state.allowanceCooldowns.get(key)).toBeLessThanOrEqual(2_000_000 + 602_000);

    // a rebuilt layer (no cached balance) shares the window's cool-downs
    const refreshAgainAfter = async (ms: number) => {
      vi.advanceTimersByTime(ms);
      const layer = setup({ state }).checks;
      const again = await check(layer, fake.client);
      const ensured = layer.ensureAllowanceBeforePost({
        client: fake.client,
        check: again,
        negRisk: false,
        orderVersion: 2,
      });
      await vi.advanceTimersByTimeAsync(2_000);
      await ensured;
      return fake.sent('updateBalanceAllowance').length;
    };
    expect(await refreshAgainAfter(599_000)).toBe(1);
    expect(await refreshAgainAfter(0)).toBe(2);
  });

  it('counts a hanging update as not lifted and passes on any other failure', async () => {
    const { checks, state } = setup();
    const hanging = fakeClob({ updateBalanceAllowance: HANG });
    const lifted = checks.refreshAllowance({
      client: hanging.client,
      allowanceParams: { asset_type: 'COLLATERAL' },
      spender: EXCHANGE,
      requiredTotal: 5,
      cooldownKey: 'k',
    });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(await lifted).toBe(false);
    expect(hanging.sent('getBalanceAllowance')).toHaveLength(0);
    expect(state.allowanceCooldowns.has('k')).toBe(true);

    const failing = fakeClob({ updateBalanceAllowance: new Error('Unauthorized') });
    await expect(
      checks.refreshAllowance({
        client: failing.client,
        allowanceParams: { asset_type: 'COLLATERAL' },
        spender: EXCHANGE,
        requiredTotal: 5,
        cooldownKey: 'k2',
      }),
    ).rejects.toThrow('Unauthorized');
  });

  it.each([
    { name: 'covering', allowance: units('5.05').toString(), negRisk: false, signatureType: 1 },
    { name: 'unknown', allowance: 'lots', negRisk: false, signatureType: 1 },
    { name: "another spender's", allowance: '0', negRisk: true, signatureType: 1 },
    { name: 'advisory', allowance: '0', negRisk: false, signatureType: 3, balance: '1000000' },
  ])('leaves a $name allowance alone', async ({ allowance, negRisk, signatureType, balance }) => {
    const { checks } = setup({ signatureType });
    const fake = fakeClob({
      getBalanceAllowance: balanceAnswer(balance ?? '100000000', { [EXCHANGE]: allowance }),
      updateBalanceAllowance: {},
    });
    const pre = await check(checks, fake.client);
    await checks.ensureAllowanceBeforePost({ client: fake.client, check: pre, negRisk, orderVersion: 2 });
    expect(fake.sent('updateBalanceAllowance')).toHaveLength(0);
  });
});

describe('the held-share reader', () => {
  it('reads shares by token version, stores them and fails with the answer text', async () => {
    const { checks } = setup({ isV2Token: () => true });
    const fake = fakeClob({ getBalanceAllowance: balanceAnswer('12347000') });
    expect(await checks.readHeldShares(fake.client, TOKEN)).toBe(12.347);
    expect(fake.sent('getBalanceAllowance')[0]?.args[0]).toEqual({ asset_type: 'CONDITIONAL-V2', token_id: TOKEN });
    expect(checks.cacheEntry(`CONDITIONAL-V2:${TOKEN}`)).toMatchObject({ balance: 12.347 });
    await expect(
      checks.readHeldShares(fakeClob({ getBalanceAllowance: { error: 'not found' } }).client, TOKEN),
    ).rejects.toThrow('not found');
    await expect(checks.readHeldShares(null, TOKEN)).rejects.toThrow('no client');
  });
});
