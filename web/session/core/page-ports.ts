// The session's ports as the page has them: the shell's bus and windows, the
// back end's commands, the CLOB auth service and the connection code.

import { toast } from 'react-toastify';

import { clobAuthService } from '../clob/auth-service';
import { getClobConnectionMode } from '../connection/modes';
import { pageRegion } from '../connection/region-store';
import { classifyError, friendlyError } from '../connection/taxonomy';
import { showErrorToast } from '../connection/toast-gate';
import { countRejectCode } from '../frontdoor/egress-counters';
import { onSignedTypedData } from '../signer/backend-signer';
import { clearSigner, isSignerLoaded } from '../signer/commands';
import { traderIdentity } from '../identity/page-identity';
import { allWindowLabels, emit, emitTo, getCurrentWindow, listen, windowControls } from '../../shell/native';
import { clearAuthSession, setAuthSession, stopStream } from './backend';
import type { IdentityHooks, SessionPorts } from './session';

// The trader identity of this window: the session tells it of sign-ins,
// sign-outs and every signed order.
const identityHooks: IdentityHooks = {
  hydrate: (wallet) => traderIdentity.hydrate(wallet),
  resetIdentity: () => traderIdentity.resetIdentity(),
  confirmFromOrder: (signed) => traderIdentity.confirmFromOrder(signed.value, signed.signature),
};

export function pagePorts(overrides: Partial<SessionPorts> = {}): SessionPorts {
  return {
    label: getCurrentWindow().label,
    listen,
    emit,
    emitTo,
    windowLabels: allWindowLabels,
    windowHandle: (label) => windowControls(label),
    setAuthSession,
    clearAuthSession,
    stopStream,
    isSignerLoaded,
    clearSigner,
    auth: clobAuthService,
    // The account service's answer before it lands: the wallet, in USDC.
    getAccountDetails: (walletAddress) => Promise.resolve({ walletAddress, currencyCode: 'USDC' }),
    identity: identityHooks,
    onSignedTypedData,
    connectionMode: () => getClobConnectionMode(),
    errorCode: (error) => classifyError(error)?.code,
    countRejectCode,
    noteSignInRegionError: (error, mode) => pageRegion.noteSignInRegionError(error, mode),
    friendlyError,
    successToast: (text) => void toast.success(text),
    errorToast: (text) => showErrorToast(text),
    alert: (text) => globalThis.alert(text),
    logError: (text) => console.error(text),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    now: () => new Date(),
    ...overrides,
  };
}
