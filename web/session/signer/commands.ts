// Thin wrappers round the back end's signer and keychain commands. Each lets
// the command's own error string through unchanged: callers map those texts
// to what the trader reads. Addresses coming back are checked and lower-cased
// before anything else sees them.

import { hasBackend, invoke } from '../../shell/native';

import { NO_BACKEND, callBackend as call } from './backend-call';
import { normalizeAddress } from './keys';

export { NO_BACKEND, hasBackend };

function addressReply(command: string, reply: unknown): string {
  const address = normalizeAddress(reply);
  if (address === undefined) throw new Error(`${command} returned an invalid address`);
  return address;
}

function optionalAddressReply(command: string, reply: unknown): string | null {
  return reply === null || reply === undefined ? null : addressReply(command, reply);
}

/** Loads the key into the back-end signer; answers the address it controls. */
export async function loadSigner(privateKey: string): Promise<string> {
  return addressReply('signer_load', await call('signer_load', { privateKey }));
}

/** Loads the stored key; null when none is stored. */
export async function loadSignerFromKeychain(): Promise<string | null> {
  return optionalAddressReply('signer_load_from_keychain', await call('signer_load_from_keychain'));
}

/** The address of the stored key, or null; the key is not loaded. */
export async function readKeychainAddress(): Promise<string | null> {
  return optionalAddressReply('keychain_pk_address', await call('keychain_pk_address'));
}

/** The address of the loaded key. */
export async function readSignerAddress(): Promise<string> {
  return addressReply('signer_address', await call('signer_address'));
}

/** The address a key controls, without loading it. */
export async function previewSignerAddress(privateKey: string): Promise<string> {
  return addressReply('signer_preview_address', await call('signer_preview_address', { privateKey }));
}

export async function isSignerLoaded(): Promise<boolean> {
  return (await call('signer_is_loaded')) === true;
}

export async function clearSigner(): Promise<void> {
  await call('signer_clear');
}

/** False when there is no back end to keep it. */
export async function saveKeyToKeychain(privateKey: string): Promise<boolean> {
  if (!hasBackend()) return false;
  await invoke('keychain_save_pk', { privateKey });
  return true;
}

/** False when there is no back end. */
export async function clearKeyFromKeychain(): Promise<boolean> {
  if (!hasBackend()) return false;
  await invoke('keychain_clear_pk');
  return true;
}
