// The one road from the signer client to the back end.

import { hasBackend, invoke } from '../../shell/native';

/**
 * The error code for a page that runs without the back end. Such a page has
 * no one to answer its commands, so a call fails at once instead of waiting
 * for an answer that never comes.
 */
export const NO_BACKEND = 'no_backend';

/** Rejects with the command's own error string, or with `NO_BACKEND`. */
export function callBackend<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!hasBackend()) return Promise.reject(NO_BACKEND);
  return invoke<T>(command, args);
}
