// The stream service's session commands that sign-in and sign-out call. The
// back end keeps the API credentials in memory for the user channel; they are
// handed over here and never stored by the page.

import { callBackend } from '../signer/backend-call';

export interface AuthSessionArgs {
  apiKey: string;
  apiSecret: string;
  apiPassphrase: string;
}

/** Main window only; the back end refuses a session with an empty member. */
export function setAuthSession(args: AuthSessionArgs): Promise<unknown> {
  return callBackend('set_ridivedaza_auth_session', { ...args });
}

export function clearAuthSession(): Promise<unknown> {
  return callBackend('clear_ridivedaza_auth_session');
}

/** Stops the market and user streams of the calling window. */
export function stopStream(): Promise<unknown> {
  return callBackend('stop_stream');
}
