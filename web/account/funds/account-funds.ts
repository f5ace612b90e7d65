// The account's funds as the balance bar shows them: positions value, CLOB
// collateral, on-chain pUSD and USDC.e and what can be redeemed, read side by
// side, with the last good figures kept per wallet for when a refresh fails.

import type { RestResult } from '../../session/frontdoor/rest-request';
import { positionsRequest } from '../../session/requests/data-api';

export const REDEEMABLE_PAGE = 500;
export const REDEEMABLE_MAX_PAGES = 10;

export interface AccountFunds {
  availableToBetBalance: number | null;
  collateralBalance: number | null;
  cashBalance: number | null;
  pusdBalance: number | null;
  usdcEBalance: number | null;
  positionsValue: number | null;
  portfolioValue: number | null;
  redeemableValue: number;
  currencyCode: 'USDC';
  exposure: 0;
  retainedCommission: 0;
  exposureLimit: -1;
  walletAddress: string;
  _balanceStale?: true;
  _balanceStaleAgeMs?: number;
  _positionsValueStale?: true;
}

/** The five reads of one refresh; each gives null (or 0 for redeemable) when it could not tell. */
export interface FundsReads {
  positionsValue(): Promise<number | null>;
  clobCollateral(): Promise<number | null>;
  onchainPusd(): Promise<number | null>;
  onchainUsdcE(): Promise<number | null>;
  redeemableValue(): Promise<number>;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The CLOB's collateral balance: base units with 6 decimals, or a decimal text. */
export function collateralOfBalance(balance: unknown): number | null {
  const text = typeof balance === 'number' ? String(balance) : balance;
  if (typeof text !== 'string' || !/^\d+(\.\d+)?$/.test(text.trim())) return null;
  const value = text.includes('.') ? Number(text) : Number(text) / 1e6;
  return finite(value) ? value : null;
}

/**
 * The redeemable value: REDEEMABLE positions, largest first, 500 a page, at
 * most 10 pages, summed until a page has no next cursor or ends at a position
 * worth nothing. A non-200 answer gives 0.
 */
export async function sumRedeemable(readPage: (cursor: string | undefined) => Promise<RestResult>): Promise<number> {
  let total = 0;
  let cursor: string | undefined;
  for (let page = 0; page < REDEEMABLE_MAX_PAGES; page++) {
    const answer = await readPage(cursor);
    if (answer.status !== 200) return 0;
    const list = positionsRequest.parse(answer.data) as
      (Record<string, unknown>[] & { nextCursor?: string | null }) | null;
    if (!list) return 0;
    const values = list.map((p) => (finite(p.currentValue) ? p.currentValue : Number(p.currentValue)));
    for (const v of values) if (finite(v)) total += v;
    const last = values[values.length - 1];
    if (!list.nextCursor || last === undefined || !(last > 0)) break;
    cursor = list.nextCursor;
  }
  return total;
}

/** The request parameters of one redeemable page. */
export const redeemablePage = (userAddress: string, cursor: string | undefined) => ({
  userAddress,
  status: 'REDEEMABLE',
  filterType: 'TOKENS',
  filterAmount: 1,
  sortBy: 'CURRENT',
  sortDirection: 'DESC',
  limit: REDEEMABLE_PAGE,
  cursor,
});

interface LastGood {
  funds: AccountFunds;
  balancesAt: number;
}

export interface FundsKeeper {
  getAccountFunds(walletAddress: string, reads: FundsReads): Promise<AccountFunds>;
}

export function createFundsKeeper(now: () => number = Date.now): FundsKeeper {
  const lastGood = new Map<string, LastGood>();
  const key = (wallet: string) => wallet.toLowerCase();

  return Object.freeze({
    async getAccountFunds(walletAddress: string, reads: FundsReads): Promise<AccountFunds> {
      const before = lastGood.get(key(walletAddress));
      let figures: [number | null, number | null, number | null, number | null, number];
      try {
        figures = await Promise.all([
          reads.positionsValue(),
          reads.clobCollateral(),
          reads.onchainPusd(),
          reads.onchainUsdcE(),
          reads.redeemableValue(),
        ]);
      } catch (error) {
        if (!before) throw error;
        return { ...before.funds, _balanceStale: true, _balanceStaleAgeMs: now() - before.balancesAt };
      }
      const [positions, collateral, pusd, usdcE, redeemable] = figures.map((v) => (finite(v) ? v : null)) as [
        number | null,
        number | null,
        number | null,
        number | null,
        number | null,
      ];
      const cash = pusd ?? collateral;
      let funds: AccountFunds = {
        // What can be spent: never the positions' value, which is not money to bet.
        availableToBetBalance: collateral ?? cash,
        collateralBalance: collateral,
        cashBalance: cash,
        pusdBalance: pusd,
        usdcEBalance: usdcE,
        positionsValue: positions,
        portfolioValue: positions,
        redeemableValue: redeemable ?? 0,
        currencyCode: 'USDC',
        exposure: 0,
        retainedCommission: 0,
        exposureLimit: -1,
        walletAddress,
      };
      if (positions === null && before && before.funds.positionsValue !== null) {
        funds = {
          ...funds,
          positionsValue: before.funds.positionsValue,
          portfolioValue: before.funds.portfolioValue,
          _positionsValueStale: true,
        };
      }
      let balancesAt = now();
      if (collateral === null && pusd === null && before) {
        const old = before.funds;
        funds = {
          ...funds,
          availableToBetBalance: old.availableToBetBalance,
          collateralBalance: old.collateralBalance,
          cashBalance: old.cashBalance,
          pusdBalance: old.pusdBalance,
          usdcEBalance: old.usdcEBalance,
          _balanceStale: true,
          _balanceStaleAgeMs: now() - before.balancesAt,
        };
        balancesAt = before.balancesAt;
      }
      const { _balanceStale: _b, _balanceStaleAgeMs: _a, _positionsValueStale: _p, ...kept } = funds;
      lastGood.set(key(walletAddress), { funds: kept, balancesAt });
      return funds;
    },
  });
}
