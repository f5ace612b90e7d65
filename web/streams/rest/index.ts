// The page's market REST facade: the factory on the window's own request
// function, back-off, region check, CLOB client and tick model.

import { pageOrderStores } from '../../bets/page-order-stores';
import { bucketOrderGridPrice } from '../../ladder/ticks';
import { clobAuthService } from '../../session/clob/auth-service';
import { pageRegion } from '../../session/connection/region-store';
import { HOSTS } from '../../session/frontdoor/endpoints';
import { emitPageEvent, PAGE_EVENTS } from '../../session/frontdoor/page-events';
import { readBackoff } from '../../session/frontdoor/read-backoff';
import { restRequest } from '../../session/frontdoor/rest-request';
import { activityRequest, positionsRequest, tradesRequest } from '../../session/requests/data-api';
import { gammaRequests } from '../../session/requests/gamma';
import { createClobDescriptors } from './clobDescriptors';
import { createMarketRequestsFactory } from './makeMarketRequests';
import type { MarketRequestDeps } from './shared';

export { createClobDescriptors, parseClobMarketInfo } from './clobDescriptors';
export type { ClobMarketInfo, ClobDescriptors } from './clobDescriptors';
export { createMarketRequestsFactory } from './makeMarketRequests';
export type { MakeMarketRequests, MarketRequests } from './makeMarketRequests';
export type { MarketRequestDeps, TradingAuth } from './shared';
export { flagList, isErrored, isPartial } from './flaggedList';
export type { FlaggedList } from './flaggedList';

export const clobDescriptors = createClobDescriptors(() => HOSTS.clob);

const isPage = typeof window !== 'undefined' && typeof document !== 'undefined';

/** The page's services; the bets subsystem hands in its intent store, registry and ledger. */
export function pageMarketRequestDeps(overrides: Partial<MarketRequestDeps> = {}): MarketRequestDeps {
  return {
    sendRequest: restRequest,
    gamma: gammaRequests,
    clob: clobDescriptors,
    data: { positions: positionsRequest, activity: activityRequest, trades: tradesRequest },
    normalizeApiCreds: clobAuthService.normalizeApiCreds,
    createAuthenticatedClobClient: (request) => clobAuthService.createAuthenticatedClobClient(request),
    isReadStandDown: () => readBackoff.isReadHeld(),
    armReadBackoff: (status, retryAfterMs) => readBackoff.noteReadBackoff(status, retryAfterMs),
    clearReadBackoff: () => readBackoff.clearReadBackoff(),
    latchReadStandDown: () => readBackoff.armStandDown(),
    signalStandDownSkip: () => emitPageEvent(PAGE_EVENTS.standdownSkip),
    reportRegionBlock: (value, { source }) => {
      pageRegion.noteRegionError(value, source);
      return pageRegion.isRegionRefusal(value) && pageRegion.isRegionRestricted();
    },
    isProxyEgress: () => clobAuthService.isProxyEgress(),
    lookupDisplayIntent: (ref) => pageOrderStores().displayIntents.getDisplayIntent(ref),
    lookupOrderRegistry: (orderId) => pageOrderStores().orderRegistry.lookupOrder(orderId),
    applyActivityUsdcValues: (rows, { wallet }) =>
      pageOrderStores().ledgerWriters.applyActivityValues(rows, { wallet }),
    recordIdentity: (identity) => pageOrderStores().setIdentity(identity),
    bucketOrderGridPrice,
    now: Date.now,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    hookTarget: isPage ? (window as unknown as Record<string, unknown>) : null,
    warn: (message, ...details) => console.warn(message, ...details),
    ...overrides,
  };
}

export const makeMarketRequests = createMarketRequestsFactory(pageMarketRequestDeps());
