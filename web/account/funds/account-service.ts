// The account service of a signed-in wallet: its funds (kept last good per
// wallet), statement, reward activity, positions, trades, taker tier and
// auto-redeem state. Every read resolves: a failed list is empty and flagged
// `errored`, a state is "unknown", the tier is null.

import type { ApiCredentials } from '../../session/clob/auth-service';
import type { BalanceAllowanceParams, ErrorAnswer } from '../../session/clob/client';
import { TOKENS } from '../../session/frontdoor/endpoints';
import { PAGE_EVENTS } from '../../session/frontdoor/page-events';
import type { RestResult } from '../../session/frontdoor/rest-request';
import {
  activityRequest,
  approvalsRequest,
  positionsRequest,
  tradesRequest,
  valueRequest,
} from '../../session/requests/data-api';
import { DATA_PAGE_SIZE, DEFAULT_TRADE_FILTER, type DataList } from '../../session/requests/query';
import { REWARD_TYPES } from '../../session/fees/rewards';
import type { Bag } from '../../session/fees/read';
import {
  collateralOfBalance,
  createFundsKeeper,
  redeemablePage,
  sumRedeemable,
  type AccountFunds,
  type FundsKeeper,
} from './account-funds';
import { autoRedeemStateOf, type AutoRedeemState } from './auto-redeem';
import type { OnchainBalances } from './onchain-balance';

export const STATEMENT_PAGE = 50;
export const REWARD_PAGE = 500;
export const MARKET_ACTIVITY_PAGE = 1000;
export const MAX_CONDITION_IDS = 20;
export const MAX_POSITION_PAGES = 20;

export interface TradingAuthLike {
  signerAddress: string | null;
  funderAddress: string | null;
  signatureType: number;
}

export interface AccountServiceArgs {
  walletAddress: string;
  apiCreds: ApiCredentials | null;
  tradingAuth: TradingAuthLike;
  locale?: string;
}

export interface CollateralClient {
  getBalanceAllowance(params: BalanceAllowanceParams): Promise<Bag | ErrorAnswer>;
}

/** What the service reaches outside itself. */
export interface AccountServiceDeps {
  restRequest: (url: string, options?: { signal?: AbortSignal }) => Promise<RestResult>;
  onchain: OnchainBalances;
  clobClient: (request: {
    apiCreds: ApiCredentials | null;
    signatureType: number;
    funderAddress: string;
  }) => Promise<CollateralClient>;
  isReadHeld: () => boolean;
  emit: (name: string) => void;
  /** The one `/tiers` read: the wallet's record, or null for no tier. */
  lookupTakerTier: (address: string) => Promise<Bag | null>;
  keeper: FundsKeeper;
}

export type ReadList<T = Bag> = DataList<T> & { readonly errored?: true };

function flagged<T>(list: T[], nextCursor: string | null | undefined, errored: boolean): ReadList<T> {
  Object.defineProperty(list, 'nextCursor', { value: nextCursor ?? null, enumerable: false });
  if (errored) Object.defineProperty(list, 'errored', { value: true, enumerable: false });
  return list as ReadList<T>;
}

const errorOf = (e: unknown): Error => (e instanceof Error ? e : new Error(String(e)));

export function makeAccountService(args: AccountServiceArgs, deps: AccountServiceDeps) {
  const wallet = args.walletAddress.toLowerCase();

  /** One data-API page: the list, or an empty errored one; transport errors only when `rethrow`. */
  async function readList(
    url: string,
    parse: (answer: unknown) => DataList<Bag> | null,
    rethrow = false,
    signal?: AbortSignal,
  ): Promise<ReadList> {
    let answer: RestResult;
    try {
      answer = await deps.restRequest(url, signal ? { signal } : {});
    } catch (e) {
      if (rethrow) throw new Error(`Ridivedaza read failed: ${errorOf(e).message}`, { cause: e });
      return flagged([], null, true);
    }
    const list = answer.status === 200 ? parse(answer.data) : null;
    return list ? flagged([...list], list.nextCursor, false) : flagged([], null, true);
  }

  async function clobCollateral(): Promise<number | null> {
    const signer = args.tradingAuth.signerAddress;
    if (!signer) return null;
    if (deps.isReadHeld()) {
      deps.emit(PAGE_EVENTS.standdownSkip);
      return null;
    }
    try {
      const client = await deps.clobClient({
        apiCreds: args.apiCreds,
        signatureType: args.tradingAuth.signatureType,
        funderAddress: args.tradingAuth.funderAddress ?? wallet,
      });
      const answer = await client.getBalanceAllowance({ asset_type: 'COLLATERAL' });
      return collateralOfBalance((answer as Bag).balance);
    } catch {
      return null;
    }
  }

  async function positionsValue(): Promise<number | null> {
    try {
      const answer = await deps.restRequest(valueRequest.get({ userAddress: wallet }).url);
      if (answer.status !== 200) return null;
      const value = Number(valueRequest.parse(answer.data)?.value);
      return Number.isFinite(value) ? value : null;
    } catch {
      return null;
    }
  }

  const service = {
    getAccountDetails: async () => ({ walletAddress: wallet, currencyCode: 'USDC' as const }),

    getAccountFunds: (): Promise<AccountFunds> =>
      deps.keeper.getAccountFunds(wallet, {
        positionsValue,
        clobCollateral,
        onchainPusd: () => deps.onchain.read(TOKENS.pUsd, wallet),
        onchainUsdcE: () => deps.onchain.read(TOKENS.usdcE, wallet),
        redeemableValue: () =>
          sumRedeemable((cursor) => deps.restRequest(positionsRequest.get(redeemablePage(wallet, cursor)).url)).catch(
            () => 0,
          ),
      }),

    getAccountStatement: ({ cursor, limit = STATEMENT_PAGE }: { cursor?: string; limit?: number } = {}) =>
      readList(
        activityRequest.get({ userAddress: wallet, sortDirection: 'DESC', limit, cursor }).url,
        activityRequest.parse,
      ),

    getRewardActivity: ({ start, cursor }: { start?: number; cursor?: string } = {}) =>
      readList(
        activityRequest.get({
          userAddress: wallet,
          type: [...REWARD_TYPES],
          start,
          sortDirection: 'ASC',
          limit: REWARD_PAGE,
          cursor,
        }).url,
        activityRequest.parse,
      ),

    getMarketActivity: ({
      conditionIds,
      cursor,
      signal,
    }: {
      conditionIds: readonly string[];
      cursor?: string;
      signal?: AbortSignal;
    }) =>
      readList(
        activityRequest.get({
          userAddress: wallet,
          conditionId: conditionIds.slice(0, MAX_CONDITION_IDS),
          sortDirection: 'DESC',
          limit: MARKET_ACTIVITY_PAGE,
          cursor,
        }).url,
        activityRequest.parse,
        false,
        signal,
      ),

    /** Every position, or an empty errored list: a part of them would pass for the whole. */
    async getPositions(): Promise<ReadList> {
      const all: Bag[] = [];
      let cursor: string | undefined;
      for (let page = 0; page < MAX_POSITION_PAGES; page++) {
        const list = await readList(
          positionsRequest.get({ userAddress: wallet, ...DEFAULT_TRADE_FILTER, limit: DATA_PAGE_SIZE, cursor }).url,
          positionsRequest.parse,
          true,
        );
        if (list.errored) return flagged([], null, true);
        all.push(...list);
        if (!list.nextCursor) return flagged(all, null, false);
        cursor = list.nextCursor;
      }
      return flagged([], null, true);
    },

    getTrades: ({ limit = STATEMENT_PAGE, cursor }: { limit?: number; cursor?: string } = {}) =>
      readList(tradesRequest.get({ userAddress: wallet, limit, cursor }).url, tradesRequest.parse, true),

    async getTakerTier(): Promise<Bag | null> {
      try {
        return await deps.lookupTakerTier(wallet);
      } catch {
        return null;
      }
    },

    async getAutoRedeemState(): Promise<AutoRedeemState> {
      try {
        const answer = await deps.restRequest(approvalsRequest.get({ userAddress: wallet }).url);
        return answer.status === 200 ? autoRedeemStateOf(answer.data, wallet) : 'unknown';
      } catch {
        return 'unknown';
      }
    },

    getExchangeRates: async () => ({ USDC: 1 }),

    keepAliveToken: async () => ({ status: 'SUCCESS' as const, token: args.apiCreds?.apiKey ?? null }),
  };
  return Object.freeze(service);
}

export type AccountService = ReturnType<typeof makeAccountService>;

export { createFundsKeeper };
