// The relayed wallets of an owner, by CREATE2 from a factory and the build's
// init-code hashes. The formulas are the sign-in page's (one implementation,
// session/sign-in/wallets); this door throws instead of answering null, so a
// caller that cannot derive falls back to the funder it already has rather
// than relaying from an address nobody controls.

import { CLOB_SETTINGS } from '../../../session/frontdoor/endpoints';
import { deriveProxyWallet as proxyOf, deriveSafe as safeOf } from '../../../session/sign-in/wallets';

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const HASH = /^0x[0-9a-fA-F]{64}$/;

function checked(what: string, owner: string, factory: string, initCodeHash: string): void {
  if (!ADDRESS.test(owner)) throw new Error(`${what}: the owner is not an address`);
  if (!ADDRESS.test(factory)) throw new Error(`${what}: no factory address is configured`);
  if (!HASH.test(initCodeHash)) throw new Error(`${what}: no init-code hash is configured`);
}

const settingsOf = (factory: string, initCodeHash: string) => ({
  proxyFactory: factory,
  proxyInitCodeHash: initCodeHash,
  safeFactory: factory,
  safeInitCodeHash: initCodeHash,
  depositFactory: '',
});

/** The owner's proxy wallet (lower case); throws on an empty factory or hash. */
export function deriveProxyWallet(
  owner: string,
  factory: string,
  initCodeHash: string = CLOB_SETTINGS.PROXY_INIT_CODE_HASH,
): string {
  checked('deriveProxyWallet', owner, factory, initCodeHash);
  return proxyOf(owner, settingsOf(factory, initCodeHash))!;
}

/** The owner's Safe (lower case); throws on an empty factory or hash. */
export function deriveSafe(
  owner: string,
  factory: string,
  initCodeHash: string = CLOB_SETTINGS.SAFE_INIT_CODE_HASH,
): string {
  checked('deriveSafe', owner, factory, initCodeHash);
  return safeOf(owner, settingsOf(factory, initCodeHash))!;
}
