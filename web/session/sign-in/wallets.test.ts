import { describe, expect, it } from 'vitest';

import vectors from '../clob/wire-vectors.json';
import {
  beaconOfAnswer,
  classifyCode,
  DEPOSIT_PROXY_PREFIXES,
  deriveProxyWallet,
  deriveSafe,
  keyWalletsOf,
  kindAmongKeyWallets,
  PROXY_WALLET_CODE,
  type WalletSettings,
} from './wallets';

const { create2 } = vectors as unknown as {
  create2: { factory: string; initCodeHash: string; owner: string; proxyWallet: string; safe: string };
};
const settings: WalletSettings = {
  proxyFactory: create2.factory,
  proxyInitCodeHash: create2.initCodeHash,
  safeFactory: create2.factory,
  safeInitCodeHash: create2.initCodeHash,
  depositFactory: '0x00000000000000000000000000000000000000f3',
};
const word = '00000000000000000000000000000000000fb5c9adea0298d729a0cb3823cc07';
const beaconWord = '0000000000000000000000007a18edfe055488a3128f01f563e5b479d92ffc3a';

describe('key wallets', () => {
  it('derives the proxy wallet and the Safe of the wire vector', () => {
    expect(deriveProxyWallet(create2.owner, settings)).toBe(create2.proxyWallet.toLowerCase());
    expect(deriveSafe(create2.owner, settings)).toBe(create2.safe.toLowerCase());
  });

  it('derives no wallet from an empty setting', () => {
    const none = keyWalletsOf(create2.owner, undefined, {
      proxyFactory: '',
      proxyInitCodeHash: '',
      safeFactory: '',
      safeInitCodeHash: '',
      depositFactory: '',
    });
    expect(none).toMatchObject({
      proxy: null,
      safe: null,
      deposit: null,
      depositBeacon: null,
      depositBeaconPinned: null,
    });
  });

  it('knows each wallet of the key by its kind, any case', () => {
    const w = keyWalletsOf(create2.owner, '0x00000000000000000000000000000000000000b2', settings);
    expect(w.depositBeacon).not.toBe(w.deposit);
    expect(kindAmongKeyWallets(create2.owner.toUpperCase().replace('0X', '0x'), w)).toBe(0);
    expect(kindAmongKeyWallets(create2.proxyWallet, w)).toBe(1);
    expect(kindAmongKeyWallets(create2.safe, w)).toBe(2);
    expect(kindAmongKeyWallets(w.depositBeacon!, w)).toBe(3);
    expect(kindAmongKeyWallets('0x00000000000000000000000000000000000000aa', w)).toBeNull();
  });

  it.each([
    ['a word', '0x' + '00'.repeat(12) + 'CD'.repeat(20), '0x' + 'cd'.repeat(20)],
    ['a short answer', '0x1234', '0x' + '00'.repeat(20)],
    ['no answer', undefined, '0x' + '00'.repeat(20)],
  ])('reads the beacon of %s', (_what, answer, beacon) => {
    expect(beaconOfAnswer(answer)).toBe(beacon);
  });
});

describe('classifying code', () => {
  it.each([
    ['an EIP-7702 delegation', 'ef0100' + 'ab'.repeat(20), false, 0],
    ['a delegation one byte too long', 'ef0100' + 'ab'.repeat(21), false, null],
    ['the exact proxy wallet code', '0x' + PROXY_WALLET_CODE.toUpperCase(), false, 1],
    ['the proxy code with a byte more', PROXY_WALLET_CODE + '00', false, null],
    ['a contract with owners', '6080604052', true, 2],
    ['a deposit proxy with the expected word', DEPOSIT_PROXY_PREFIXES[0] + word + beaconWord, false, 3],
    ['a beacon proxy with the expected word', DEPOSIT_PROXY_PREFIXES[1] + word + beaconWord, false, 3],
    ['a deposit proxy 31 bytes short', DEPOSIT_PROXY_PREFIXES[0] + word + beaconWord.slice(2), false, null],
    ['a deposit proxy of another implementation', DEPOSIT_PROXY_PREFIXES[0] + beaconWord + beaconWord, false, null],
    ['a contract of no known kind', '6080604052', false, null],
  ])('%s', (_what, code, owners, kind) => {
    expect(classifyCode(code as string, owners as boolean)).toBe(kind);
  });
});
