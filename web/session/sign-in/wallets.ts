// The exchange wallets a signer key controls, derived by CREATE2 from the
// build's factory settings, and the kinds an address can be. An empty setting
// derives no wallet: a wrong guess would send the trader's funds elsewhere.

import { concat, encodeAbiParameters, getContractAddress, keccak256, pad, type Hex } from 'viem';

import { CLOB_SETTINGS, type ClobSettings } from '../frontdoor/endpoints';

/** Signature types: 0 EOA, 1 proxy wallet, 2 Safe, 3 deposit wallet. */
export type WalletKind = 0 | 1 | 2 | 3;

export const KIND_LABELS: Readonly<Record<WalletKind, string>> = Object.freeze({
  0: 'EOA',
  1: 'Ridivedaza Proxy',
  2: 'Magic / Email (Safe)',
  3: 'Deposit Wallet (RIDI_1271)',
});

export const PROXY_WALLET_CODE =
  '363d3d373d3d3d363d7344e999d5c2f66ef0861317f9a4805ac2e90aeb4f5af43d82803e903d91602b57fd5bf3';
export const DEPOSIT_PROXY_PREFIXES: readonly string[] = Object.freeze([
  '363d3d373d3d363d7f360894a13ba1a3210667c828492db98dca3e2076cc3735a920a3ca505d382bbc545af43d6000803e6038573d6000fd5b3d6000f3',
  '363d3d373d3d363d602036600436635c60da1b60e01b36527fa3f0ad74e5423aebfd80d3ef4346578335a9a72aeaee59ff6cb3582b35133d50545afa5036515af43d6000803e604d573d6000fd5b3d6000f3',
]);
export const DEPOSIT_IMPLEMENTATION = '0x00000000000Fb5C9ADea0298D729A0CB3823Cc07';
export const PINNED_DEPOSIT_BEACON = '0x7a18edfe055488a3128f01f563e5b479d92ffc3a';
/** Call data of the deposit-wallet factory's beacon read. */
export const BEACON_CALL_DATA = '0x49493a4d';
export const ZERO_ADDRESS = '0x0000000000000000000000000000000000000000';

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const HASH = /^0x[0-9a-fA-F]{64}$/;

export interface WalletSettings {
  proxyFactory: string;
  proxyInitCodeHash: string;
  safeFactory: string;
  safeInitCodeHash: string;
  depositFactory: string;
}

const buildEnv = (import.meta.env ?? {}) as Record<string, unknown>;
const depositFactorySetting = (): string => {
  const value = buildEnv.VITE_DEPOSIT_FACTORY;
  return typeof value === 'string' && ADDRESS.test(value.trim()) ? value.trim() : '';
};

export const walletSettingsOf = (clob: ClobSettings, depositFactory = ''): WalletSettings => ({
  proxyFactory: clob.PROXY_FACTORY,
  proxyInitCodeHash: clob.PROXY_INIT_CODE_HASH,
  safeFactory: clob.SAFE_FACTORY,
  safeInitCodeHash: clob.SAFE_INIT_CODE_HASH,
  depositFactory,
});

export const WALLET_SETTINGS: Readonly<WalletSettings> = Object.freeze(
  walletSettingsOf(CLOB_SETTINGS, depositFactorySetting()),
);

const create2 = (factory: string, salt: Hex, bytecodeHash: string): string =>
  getContractAddress({
    opcode: 'CREATE2',
    from: factory as Hex,
    salt,
    bytecodeHash: bytecodeHash as Hex,
  }).toLowerCase();

const ownerWord = (owner: string): Hex => encodeAbiParameters([{ type: 'address' }], [owner as Hex]);

export function deriveProxyWallet(owner: string, s: WalletSettings = WALLET_SETTINGS): string | null {
  if (!ADDRESS.test(s.proxyFactory) || !HASH.test(s.proxyInitCodeHash)) return null;
  return create2(s.proxyFactory, keccak256(owner as Hex), s.proxyInitCodeHash);
}

export function deriveSafe(owner: string, s: WalletSettings = WALLET_SETTINGS): string | null {
  if (!ADDRESS.test(s.safeFactory) || !HASH.test(s.safeInitCodeHash)) return null;
  return create2(s.safeFactory, keccak256(ownerWord(owner)), s.safeInitCodeHash);
}

/** The deposit wallet behind `beacon`: the factory deploys the beacon proxy salted by the owner. */
export function deriveBeaconDepositWallet(
  owner: string,
  beacon: string,
  s: WalletSettings = WALLET_SETTINGS,
): string | null {
  if (!ADDRESS.test(s.depositFactory) || !ADDRESS.test(beacon) || beacon.toLowerCase() === ZERO_ADDRESS) return null;
  const code = concat([
    `0x${DEPOSIT_PROXY_PREFIXES[0]}`,
    pad(DEPOSIT_IMPLEMENTATION as Hex, { size: 32 }),
    pad(beacon as Hex, { size: 32 }),
  ]);
  return create2(s.depositFactory, keccak256(ownerWord(owner)), keccak256(code));
}

/** The deposit wallet of the factory as deployed today (the pinned beacon). */
export const deriveDepositWallet = (owner: string, s: WalletSettings = WALLET_SETTINGS): string | null =>
  deriveBeaconDepositWallet(owner, PINNED_DEPOSIT_BEACON, s);

export interface KeyWallets {
  eoa: string;
  proxy: string | null;
  safe: string | null;
  deposit: string | null;
  depositBeacon: string | null;
  depositBeaconPinned: string | null;
}

const safely = (derive: () => string | null): string | null => {
  try {
    return derive();
  } catch {
    return null;
  }
};

/** Every wallet of a signer; `liveBeacon` undefined while it has not been read. */
export function keyWalletsOf(
  signer: string,
  liveBeacon: string | null | undefined,
  s: WalletSettings = WALLET_SETTINGS,
): KeyWallets {
  const eoa = signer.toLowerCase();
  return {
    eoa,
    proxy: safely(() => deriveProxyWallet(eoa, s)),
    safe: safely(() => deriveSafe(eoa, s)),
    deposit: safely(() => deriveDepositWallet(eoa, s)),
    depositBeacon: liveBeacon ? safely(() => deriveBeaconDepositWallet(eoa, liveBeacon, s)) : null,
    depositBeaconPinned: safely(() => deriveDepositWallet(eoa, s)),
  };
}

/** The kind of `address` among a key's wallets, or null when it is none of them. */
export function kindAmongKeyWallets(address: string, wallets: KeyWallets): WalletKind | null {
  const a = address.toLowerCase();
  if (a === wallets.eoa) return 0;
  if (a === wallets.proxy) return 1;
  if (a === wallets.safe) return 2;
  if ([wallets.deposit, wallets.depositBeacon, wallets.depositBeaconPinned].includes(a)) return 3;
  return null;
}

export const isKeyWallet = (address: string, wallets: KeyWallets): boolean =>
  kindAmongKeyWallets(address, wallets) !== null;

/** The beacon from the factory's answer: its last 20 bytes, zero for a short answer. */
export function beaconOfAnswer(answer: string | null | undefined): string {
  const hex = typeof answer === 'string' && /^0x[0-9a-fA-F]*$/.test(answer) ? answer.slice(2) : '';
  if (hex.length < 64) return ZERO_ADDRESS;
  return `0x${hex.slice(-40)}`.toLowerCase();
}

/**
 * The kind of a contract's code (hex, any case, with or without "0x"), given
 * whether `getOwners()` gave a non-empty list; null when no kind fits.
 */
export function classifyCode(code: string, hasOwners: boolean): WalletKind | null {
  const hex = code.toLowerCase().replace(/^0x/, '');
  if (hex.length === 46 && hex.startsWith('ef0100')) return 0;
  if (hex === PROXY_WALLET_CODE) return 1;
  if (hasOwners) return 2;
  const word = DEPOSIT_IMPLEMENTATION.toLowerCase().slice(2).padStart(64, '0');
  for (const prefix of DEPOSIT_PROXY_PREFIXES) {
    const head = prefix + word;
    if (hex.startsWith(head) && hex.length === head.length + 64) return 3;
  }
  return null;
}
