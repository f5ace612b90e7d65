// The account service as the page builds it: the page's REST reads, the
// shared Polygon node list, the CLOB auth client and the auxiliary host
// through the back end. One funds keeper per page, so the last good figures
// outlive a sign-in's service.

import { clobAuthService } from '../../session/clob/auth-service';
import { emitPageEvent, type PageEventName } from '../../session/frontdoor/page-events';
import { readBackoff } from '../../session/frontdoor/read-backoff';
import { restRequest } from '../../session/frontdoor/rest-request';
import { polygonNodes } from '../../session/frontdoor/rpc-nodes';
import { invoke } from '../../shell/native';
import { lookupTakerTier as readTakerTier, type NetRequest } from '../../sports/aux-host/client';
import { createFundsKeeper } from './account-funds';
import { makeAccountService, type AccountServiceArgs, type AccountServiceDeps } from './account-service';
import { createOnchainBalances } from './onchain-balance';

const netRequest: NetRequest = (args) => invoke('net_request', { ...args });

/** The wallet's tier record from the auxiliary host: one read serves the whole app. */
export const lookupTakerTier = (address: string) => readTakerTier(netRequest, address);

const pageDeps: AccountServiceDeps = {
  restRequest: (url, options) => restRequest(url, options),
  onchain: createOnchainBalances(polygonNodes),
  clobClient: async ({ apiCreds, signatureType, funderAddress }) =>
    (await clobAuthService.createAuthenticatedClobClient({ apiCreds, signatureType, funderAddress })).client,
  isReadHeld: () => readBackoff.isReadHeld(),
  emit: (name) => emitPageEvent(name as PageEventName),
  lookupTakerTier,
  keeper: createFundsKeeper(),
};

export const makePageAccountService = (args: AccountServiceArgs) => makeAccountService(args, pageDeps);
