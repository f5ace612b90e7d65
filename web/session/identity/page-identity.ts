// The page's trader identity: the maker's API through the back end, the
// back end's signer, and this build's builder code.

import { useSyncExternalStore } from 'react';

import { builderCode } from '../../shell/roles';
import { clearAffiliateSession, clearSessionToken, requestAffiliateApi, storeSessionToken } from '../maker/api-client';
import { createBackendSigner } from '../signer/backend-signer';
import { isSignerLoaded } from '../signer/commands';
import { createTraderIdentity, type IdentityState, type TraderIdentity } from './trader-identity';

export const traderIdentity: TraderIdentity = createTraderIdentity({
  request: requestAffiliateApi,
  storeSessionToken,
  clearSessionToken,
  clearAffiliateSession,
  isSignerLoaded,
  signMessage: (wallet, message) => createBackendSigner(wallet).signMessage(message),
  builderCode: () => builderCode,
  logError: (text) => console.error(text),
});

/** The current identity state; re-renders on every change. */
export function useIdentity(service: TraderIdentity = traderIdentity): IdentityState {
  return useSyncExternalStore((onChange) => service.subscribe(onChange), service.getIdentity, service.getIdentity);
}
