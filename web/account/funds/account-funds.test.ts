import { describe, expect, it } from 'vitest';

import type { RestResult } from '../../session/frontdoor/rest-request';
import { type FundsReads, collateralOfBalance, createFundsKeeper, sumRedeemable } from './account-funds';

const WALLET = '0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A';

const reads = (over: Partial<Record<keyof FundsReads, unknown>> = {}): FundsReads => {
  const base = {
    positionsValue: 100,
    clobCollateral: 1234.56,
    onchainPusd: 1234.56,
    onchainUsdcE: 0.5,
    redeemableValue: 12.34,
  };
  const all = { ...base, ...over } as Record<keyof FundsReads, unknown>;
  const op = (v: unknown) => () => (v instanceof Error ? Promise.reject(v) : Promise.resolve(v));
  return {
    positionsValue: op(all.positionsValue),
    clobCollateral: op(all.clobCollateral),
    onchainPusd: op(all.onchainPusd),
    onchainUsdcE: op(all.onchainUsdcE),
    redeemableValue: op(all.redeemableValue),
  } as FundsReads;
};

describe('account funds', () => {
  it('combines the reads: cash is pUSD else collateral; available is collateral else cash, never positions', async () => {
    const keeper = createFundsKeeper(() => 0);
    const full = await keeper.getAccountFunds(WALLET, reads());
    expect(full).toMatchObject({
      availableToBetBalance: 1234.56,
      cashBalance: 1234.56,
      positionsValue: 100,
      portfolioValue: 100,
      redeemableValue: 12.34,
      usdcEBalance: 0.5,
      currencyCode: 'USDC',
      exposureLimit: -1,
    });
    expect(full._balanceStale).toBeUndefined();

    const other = createFundsKeeper(() => 0);
    const onlyPusd = await other.getAccountFunds(WALLET, reads({ clobCollateral: null, onchainPusd: 7 }));
    expect([onlyPusd.cashBalance, onlyPusd.availableToBetBalance]).toEqual([7, 7]);
    const onlyPositions = await createFundsKeeper().getAccountFunds(
      WALLET,
      reads({ clobCollateral: null, onchainPusd: null }),
    );
    expect([onlyPositions.cashBalance, onlyPositions.availableToBetBalance]).toEqual([null, null]);
    const nan = await createFundsKeeper().getAccountFunds(WALLET, reads({ positionsValue: NaN, redeemableValue: NaN }));
    expect([nan.positionsValue, nan.redeemableValue]).toEqual([null, 0]);
  });

  it('keeps the last good balances, stale with their age, when no balance could be read', async () => {
    let now = 1_000;
    const keeper = createFundsKeeper(() => now);
    await keeper.getAccountFunds(WALLET, reads());
    now = 60_000;
    const stale = await keeper.getAccountFunds(
      WALLET,
      reads({ clobCollateral: null, onchainPusd: null, onchainUsdcE: null, positionsValue: 150 }),
    );
    expect(stale).toMatchObject({
      cashBalance: 1234.56,
      availableToBetBalance: 1234.56,
      usdcEBalance: 0.5,
      positionsValue: 150,
      _balanceStale: true,
      _balanceStaleAgeMs: 59_000,
    });
    // Still stale a minute later: the age counts from the last good balances.
    now = 120_000;
    const later = await keeper.getAccountFunds(WALLET, reads({ clobCollateral: null, onchainPusd: null }));
    expect(later._balanceStaleAgeMs).toBe(119_000);
  });

  it('keeps the old positions value, stale, when it is missing', async () => {
    const keeper = createFundsKeeper(() => 0);
    await keeper.getAccountFunds(WALLET, reads());
    const funds = await keeper.getAccountFunds(WALLET, reads({ positionsValue: null, onchainPusd: 50 }));
    expect(funds).toMatchObject({
      positionsValue: 100,
      portfolioValue: 100,
      cashBalance: 50,
      _positionsValueStale: true,
    });
    expect(funds._balanceStale).toBeUndefined();
  });

  it('a failed refresh gives the last good funds, stale; a first failure rejects; wallets keep their own', async () => {
    let now = 0;
    const keeper = createFundsKeeper(() => now);
    await expect(keeper.getAccountFunds(WALLET, reads({ onchainPusd: new Error('boom') }))).rejects.toThrow('boom');
    await keeper.getAccountFunds(WALLET, reads());
    now = 5_000;
    const stale = await keeper.getAccountFunds(WALLET, reads({ positionsValue: new Error('boom') }));
    expect(stale).toMatchObject({ cashBalance: 1234.56, _balanceStale: true, _balanceStaleAgeMs: 5_000 });
    await expect(
      keeper.getAccountFunds('0x5555000000000000000000000000000000000001', reads({ onchainPusd: new Error('x') })),
    ).rejects.toThrow('x');
  });

  it.each([
    ['1234560000', 1234.56],
    ['12.5', 12.5],
    ['0', 0],
    ['', null],
    ['-5', null],
    ['1e6', null],
    [undefined, null],
  ])('collateral %j is %j', (given, expected) => {
    expect(collateralOfBalance(given)).toBe(expected);
  });
});

describe('redeemable value', () => {
  const page = (values: number[], next: string | null, status = 200): RestResult => ({
    status,
    ok: status === 200,
    headers: {},
    url: '',
    data: { data: values.map((v) => ({ current_value: v })), pagination: { next_cursor: next } },
  });

  it.each([
    ['one page without a cursor', [page([10, 2.34], null)], 12.34, 1],
    ['stops at a page ending at 0', [page([5, 0], 'c1'), page([99], null)], 5, 1],
    ['follows cursors', [page([5, 4], 'c1'), page([3], null)], 12, 2],
    ['a non-200 answer gives 0', [page([5], 'c1'), page([], null, 500)], 0, 2],
  ])('%s', async (_name, pages, total, asked) => {
    const cursors: (string | undefined)[] = [];
    const sum = await sumRedeemable(async (cursor) => {
      cursors.push(cursor);
      return pages[cursors.length - 1]!;
    });
    expect(sum).toBeCloseTo(total, 9);
    expect(cursors).toHaveLength(asked);
  });

  it('reads at most ten pages', async () => {
    let asked = 0;
    const sum = await sumRedeemable(async () => (asked++, page([1], `c${asked}`)));
    expect([sum, asked]).toEqual([10, 10]);
  });
});
