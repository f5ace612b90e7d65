// The window's market reducer, the market service built on the page's REST
// facade and the port the bet service reports to. The services context
// builds the one market service of the window through the trading part,
// again whenever the credentials, wallet, trading identity or currency change.

import { exchangeBalanceCache } from '../bets/exchange-balance-cache';
import { pageOrderStores } from '../bets/page-order-stores';
import { createRunnerInventory } from '../bets/runner-inventory';
import { takerCostRate } from '../bets/taker-cost-rates';
import { makeMarketReducer, type MarketReducer } from './market';
import { makeMarketService, type MarketService } from './marketService';
import { makePageRunnerReducer, pageFeeRates, registerPageUserChannel } from './pageOwnOrders';
import { makeMarketRequests as pageMarketRequests, type MakeMarketRequests, type TradingAuth } from './rest';
import { reportOrderReject } from './signals';
import { emitSyntheticStream } from './stream-data-emitter';
import { pageTradedStore } from './traded';

let reducer: MarketReducer | null = null;

/**
 * The window's one market reducer, shared by the service and the market
 * windows: runners with the user's bets and position, inventories from the
 * trade ledger and close orders from the close planner. Making it also
 * installs the user-channel mapping, so the user's lines reach it.
 */
export function pageMarketReducer(): MarketReducer {
  if (reducer) return reducer;
  const stores = pageOrderStores();
  registerPageUserChannel();
  reducer = makeMarketReducer({
    runners: makePageRunnerReducer(stores),
    feeRates: pageFeeRates,
    marketFeeRate: (conditionId) => pageFeeRates.lookup([conditionId]),
    inventory: createRunnerInventory({
      ledger: stores.tradeLedger,
      getWallet: () => stores.wallet(),
      readHeldBalance: (token, options) => exchangeBalanceCache.readHeldBalance(token, options),
      requestHeldRefresh: (token, reason) => void exchangeBalanceCache.requestHeldRefresh(token, reason),
      takerCostRate: (market) => takerCostRate([market.conditionId, market.marketId]),
    }),
    planCloseOrders: ({ marketId, selectionId, runnerData, displayPrice, forceFlatten }) =>
      stores.closeLegs
        .planCloseLegs({ marketId, selectionId, runnerData, displayPrice, forceFlatten })
        .map((leg) => ({ ...leg })),
  });
  return reducer;
}

export interface PageMarketServiceInput {
  apiCreds?: unknown;
  walletAddress?: string | null;
  tradingAuth?: unknown;
  currencyCode?: string;
  /** The REST facade factory; the page's own unless another is given. */
  makeMarketRequests?: unknown;
  locale?: string;
}

/** The market service of this window: the page's reducer, REST facade and traded store. */
export function makePageMarketService(input: PageMarketServiceInput): MarketService {
  const requests =
    typeof input.makeMarketRequests === 'function'
      ? (input.makeMarketRequests as MakeMarketRequests)
      : pageMarketRequests;
  return makeMarketService({
    apiCreds: input.apiCreds,
    walletAddress: input.walletAddress ?? null,
    tradingAuth: (input.tradingAuth ?? null) as TradingAuth | null,
    currencyCode: input.currencyCode,
    makeMarketRequests: requests,
    locale: input.locale,
    reducer: pageMarketReducer(),
    traded: pageTradedStore,
  });
}

/** What the bet service reports to: the status banner's reject signal and the synthetic stream of every window. */
export const pageMarketServicePort = Object.freeze({
  reportOrderReject: (error: unknown, code?: string | null) => reportOrderReject(error, code ?? null),
  emitSyntheticStream: (line: Record<string, unknown>) => emitSyntheticStream({ messages: [line] }),
});
