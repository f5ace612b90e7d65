import { describe, expect, it, vi } from 'vitest';

import type { RestResult } from '../../session/frontdoor/rest-request';
import { createFundsKeeper } from './account-funds';
import { makeAccountService, MAX_POSITION_PAGES, type AccountServiceDeps } from './account-service';

const WALLET = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
const ok = (data: unknown, status = 200): RestResult => ({ data, status, ok: status === 200, headers: {}, url: '' });

/** A data API answering by path; every other read fails unless given. */
function deps(answer: (url: URL) => RestResult | Promise<RestResult>, over: Partial<AccountServiceDeps> = {}) {
  const asked: URL[] = [];
  const d: AccountServiceDeps = {
    restRequest: async (url) => {
      const parsed = new URL(url);
      asked.push(parsed);
      return answer(parsed);
    },
    onchain: { read: async () => null },
    clobClient: async () => ({ getBalanceAllowance: async () => ({ balance: '1234560000' }) }),
    isReadHeld: () => false,
    emit: () => {},
    lookupTakerTier: async () => ({ address: WALLET, tier: 1 }),
    keeper: createFundsKeeper(() => 0),
    ...over,
  };
  return { d, asked };
}
const service = (d: AccountServiceDeps, signer: string | null = WALLET) =>
  makeAccountService(
    {
      walletAddress: WALLET,
      apiCreds: null,
      tradingAuth: { signerAddress: signer, funderAddress: null, signatureType: 0 },
    },
    d,
  );

describe('the account service', () => {
  it('reads collateral only with a signer and skips it while reads are held', async () => {
    const emit = vi.fn();
    const clobClient = vi.fn(async () => ({ getBalanceAllowance: async () => ({ balance: '12.5' }) }));
    const answer = () => ok(null, 500);
    let held = false;
    const { d } = deps(answer, { clobClient, emit, isReadHeld: () => held });
    expect((await service(d).getAccountFunds()).collateralBalance).toBe(12.5);
    expect(clobClient).toHaveBeenCalledWith(expect.objectContaining({ funderAddress: WALLET, signatureType: 0 }));
    held = true;
    const skipped = await service(d).getAccountFunds();
    expect(skipped.availableToBetBalance).toBe(12.5);
    expect(skipped._balanceStale).toBe(true);
    expect(emit).toHaveBeenCalledWith('pm-standdown-skip');
    expect(clobClient).toHaveBeenCalledTimes(1);
    const { d: none } = deps(answer);
    await expect(service(none, null).getAccountFunds()).resolves.toMatchObject({ collateralBalance: null });
  });

  it('flags a failed list as errored, keeps the cursor, and rethrows transport errors only for positions and trades', async () => {
    const { d } = deps((url) =>
      url.pathname === '/v2/activity'
        ? ok({ data: [{ type: 'TRADE' }], pagination: { next_cursor: 'c2' } })
        : ok(null, 503),
    );
    const statement = await service(d).getAccountStatement();
    expect([...statement]).toHaveLength(1);
    expect(statement.nextCursor).toBe('c2');
    expect(statement.errored).toBeUndefined();
    expect(JSON.stringify(statement)).not.toContain('c2');
    const trades = await service(d).getTrades();
    expect(trades.errored).toBe(true);
    expect(Object.keys(trades)).toEqual([]);

    const down = deps(() => Promise.reject(new TypeError('Load failed'))).d;
    await expect(service(down).getPositions()).rejects.toThrow(/Load failed/);
    await expect(service(down).getTrades()).rejects.toThrow(Error);
    await expect(service(down).getAccountStatement()).resolves.toHaveProperty('errored', true);
    await expect(service(down).getAutoRedeemState()).resolves.toBe('unknown');
  });

  it.each([
    // pages the data API has, a failing page (from 1), the rows given and whether the list is flagged
    { pages: 3, failing: 0, rows: 3, errored: false },
    { pages: MAX_POSITION_PAGES, failing: 0, rows: MAX_POSITION_PAGES, errored: false },
    { pages: MAX_POSITION_PAGES + 1, failing: 0, rows: 0, errored: true },
    { pages: 3, failing: 2, rows: 0, errored: true },
  ])('walks positions by cursor, a thousand a page: $pages pages, page $failing failing', async (c) => {
    const { d, asked } = deps((url) => {
      const page = Number(url.searchParams.get('cursor') ?? '1');
      if (page === c.failing) return ok(null, 500);
      return ok({
        data: [{ asset: `t${page}` }],
        pagination: { next_cursor: page < c.pages ? String(page + 1) : null },
      });
    });
    const positions = await service(d).getPositions();
    expect([...positions]).toHaveLength(c.rows);
    expect(positions.errored).toBe(c.errored ? true : undefined);
    expect(asked.length).toBe(Math.min(c.failing || c.pages, MAX_POSITION_PAGES));
    expect(asked[0]?.searchParams.get('limit')).toBe('1000');
    expect(asked[0]?.searchParams.get('filter_type')).toBe('TOKENS');
  });

  it('asks reward activity oldest first from the start, market activity for at most 20 markets', async () => {
    const { d, asked } = deps(() => ok({ data: [] }));
    await service(d).getRewardActivity({ start: 1700000000 });
    expect(asked[0]?.searchParams.getAll('type').join(',')).toContain('MAKER_REBATE');
    expect(asked[0]?.searchParams.get('sort_direction')).toBe('ASC');
    expect(asked[0]?.searchParams.get('start')).toBe('1700000000');
    await service(d).getMarketActivity({ conditionIds: Array.from({ length: 25 }, (_, i) => `0x${i}`) });
    expect(asked[1]?.searchParams.get('condition')?.split(',')).toHaveLength(20);
  });

  it('gives the tier record, or null on any failure', async () => {
    expect(await service(deps(() => ok(null)).d).getTakerTier()).toMatchObject({ tier: 1 });
    const failing = deps(() => ok(null), {
      lookupTakerTier: () => Promise.reject(new Error('net_request: request failed')),
    });
    expect(await service(failing.d).getTakerTier()).toBeNull();
  });
});
