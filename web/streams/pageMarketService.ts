// The window's market reducer and the market service built on the page's
// REST facade, rebuilt whenever the credentials, wallet, trading identity or
// currency change.

import { useMemo } from 'react';

import { ticks } from '../ladder/ticks';
import { useCore } from '../session/core/CoreProvider';
import { makeMarketReducer, type MarketReducer } from './market';
import { makeMarketService, type MarketService } from './marketService';
import { createMarketRequestsFactory, pageMarketRequestDeps, type MakeMarketRequests } from './rest';
import { makeRunnerReducer } from './runner';

let reducer: MarketReducer | null = null;
let requests: MakeMarketRequests | null = null;

/** The window's one market reducer, shared by the service and the market windows. */
export function pageMarketReducer(): MarketReducer {
  reducer ??= makeMarketReducer({ runners: makeRunnerReducer({ ticks }) });
  return reducer;
}

function pageMarketRequests(): MakeMarketRequests {
  requests ??= createMarketRequestsFactory(pageMarketRequestDeps());
  return requests;
}

export function usePageMarketService(): MarketService {
  const { apiCreds, walletAddress, tradingAuth, currencyCode } = useCore();
  return useMemo(
    () =>
      makeMarketService({
        apiCreds,
        walletAddress,
        tradingAuth,
        currencyCode,
        makeMarketRequests: pageMarketRequests(),
        reducer: pageMarketReducer(),
      }),
    [apiCreds, walletAddress, tradingAuth, currencyCode],
  );
}
