import { describe, expect, it } from 'vitest';

import {
  accountToUse,
  chooseSignatureType,
  holdingsText,
  keyNotForWallet,
  knownFunderOf,
  pageMayReadClipboard,
  parseAccountField,
  readAccountType,
  readGeoblock,
  rememberFunder,
  returnTarget,
  ACCOUNT_TYPE_KEY,
  WALLET_KIND_KEY,
  type AccountField,
} from './rules';
import type { KeyWallets } from './wallets';

const KEY = '0x' + '1f'.repeat(32);
const ADDR = '0x' + 'Ab'.repeat(20);

function memoryStorage(): Storage {
  const m = new Map<string, string>();
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, String(v)),
    removeItem: (k) => void m.delete(k),
    clear: () => m.clear(),
    key: (i) => [...m.keys()][i] ?? null,
    get length() {
      return m.size;
    },
  };
}

describe('the account field', () => {
  it.each<[string, AccountField]>([
    ['', { kind: 'empty' }],
    [KEY, { kind: 'key' }],
    ['1f'.repeat(32), { kind: 'key' }],
    [ADDR, { kind: 'address', address: ADDR.toLowerCase() }],
    ['ab'.repeat(20), { kind: 'address', address: '0x' + 'ab'.repeat(20) }],
    [`https://www.ridivedaza.com/profile/${ADDR}`, { kind: 'address', address: ADDR.toLowerCase() }],
    ['ridivedaza.com/%40alice', { kind: 'username', username: 'alice' }],
    ['0xab12', { kind: 'partial' }],
    ['0x' + 'ab'.repeat(21), { kind: 'invalid' }],
    ['deadbeef'.repeat(4) + 'zz', { kind: 'invalid' }],
    ['@Alice', { kind: 'username', username: 'Alice' }],
    ['bob.smith_1-x', { kind: 'username', username: 'bob.smith_1-x' }],
    ['two words', { kind: 'invalid' }],
  ])('%j', (text, parsed) => {
    expect(parseAccountField(text)).toEqual(parsed);
  });
});

describe('the signature type sent', () => {
  const signer = '0x' + '11'.repeat(20);
  const wallets: KeyWallets = {
    eoa: signer,
    proxy: '0x' + '22'.repeat(20),
    safe: '0x' + '33'.repeat(20),
    deposit: '0x' + '44'.repeat(20),
    depositBeacon: null,
    depositBeaconPinned: '0x' + '44'.repeat(20),
  };
  const other = '0x' + '99'.repeat(20);
  const inspection = (sigType: 0 | 1 | 2 | 3 | null, ownerEoa: string | null = null) =>
    ({ sigType, ownerEoa }) as Parameters<typeof chooseSignatureType>[0]['inspection'];

  it.each([
    ['a key wallet by its kind', wallets.safe, wallets, null, '0', 2],
    ['no kind, but owned by the key', other, null, inspection(null, signer), '1', 3],
    ['the inspected kind', other, null, inspection(1), '0', 1],
    ['the form when nothing is known', other, null, null, '0', 0],
    ['the default form type', null, null, null, '', 2],
  ])('%s', (_what, resolved, keyWallets, found, form, type) => {
    expect(
      chooseSignatureType({ resolved, keyWallets, signer, inspection: found ?? null, formType: form as string }),
    ).toBe(type);
  });

  it.each([
    ['another owner', other, { ownerEoa: other, sigType: null }, wallets, true],
    ['owned by the key', other, { ownerEoa: signer, sigType: null }, wallets, false],
    ['no owner, a proxy', other, { ownerEoa: null, sigType: 1 }, wallets, true],
    ['no owner, an EOA', other, { ownerEoa: null, sigType: 0 }, wallets, false],
    ['one of the key wallets', wallets.proxy, { ownerEoa: other, sigType: 1 }, wallets, false],
    [
      'no beacon wallet derived',
      other,
      { ownerEoa: other, sigType: 1 },
      { ...wallets, depositBeaconPinned: null },
      false,
    ],
  ] as const)('the ownership warning: %s', (_what, resolved, found, keyWallets, warned) => {
    expect(keyNotForWallet(resolved, keyWallets, signer, found)).toBe(warned);
  });
});

describe('after sign-in', () => {
  it.each([
    ['', '/'],
    ['?returnTo=%2Fmy-bets', '/my-bets'],
    ['?returnTo=%252Fanalytics%253Fx%253D1', '/analytics?x=1'],
    ['?returnTo=/entry/x', '/'],
    ['?returnTo=https%3A%2F%2Fevil.test', '/'],
    ['?returnTo=%2F%2Fevil.test', '/'],
    ['?returnTo=%E0%A4%A', '/'],
  ])('returnTo of %j goes to %s', (search, target) => {
    expect(returnTarget(search)).toBe(target);
  });
});

describe('what the page remembers', () => {
  it('uses the remembered account when nothing the key derives is funded', () => {
    const storage = memoryStorage();
    const signer = '0x' + 'aa'.repeat(20);
    rememberFunder(signer.toUpperCase().replace('0X', '0x'), ADDR, 2, storage, new Date(0));
    const remembered = knownFunderOf(signer, storage);
    expect(remembered).toMatchObject({ address: ADDR.toLowerCase(), signatureType: 2 });
    const empty = { address: '0x' + '22'.repeat(20), kind: 1 as const, holdings: { pUsd: 0, usdc: 0 } };
    expect(accountToUse(remembered, empty)).toEqual({ address: ADDR.toLowerCase(), kind: 2, restoredFromCache: true });
    expect(accountToUse(remembered, null)?.restoredFromCache).toBe(true);
    const funded = { ...empty, holdings: { pUsd: 1, usdc: 0 } };
    expect(accountToUse(remembered, funded)).toEqual({ address: funded.address, kind: 1, restoredFromCache: false });
  });

  it('ignores a remembered entry without a usable address, and a store that is not JSON', () => {
    const storage = memoryStorage();
    storage.setItem('login-known-funders-v1', JSON.stringify({ ['0x' + 'aa'.repeat(20)]: { address: 'nope' } }));
    expect(knownFunderOf('0x' + 'aa'.repeat(20), storage)).toBeNull();
    storage.setItem('login-known-funders-v1', '{');
    expect(knownFunderOf('0x' + 'aa'.repeat(20), storage)).toBeNull();
  });

  it.each([
    [null, null, 'email', 'metamask'],
    ['phantom', null, 'wallet', 'phantom'],
    ['metamask', 'phantom', 'wallet', 'metamask'],
    ['wallet', 'phantom', 'wallet', 'phantom'],
  ])('an account type stored as %j (brand %j) reads %s/%s', (stored, brand, type, kind) => {
    const storage = memoryStorage();
    if (stored) storage.setItem(ACCOUNT_TYPE_KEY, stored);
    if (brand) storage.setItem(WALLET_KIND_KEY, brand);
    expect(readAccountType(storage)).toEqual({ accountType: type, walletKind: kind });
  });
});

describe('what the page shows', () => {
  it.each([
    [1234.56, 0.5, '$1,235.06 pUSD + USDC'],
    [10, 0, '$10.00 pUSD'],
    [0, 50, '$50.00 USDC'],
  ])('holdings %d pUSD and %d USDC', (p, u, text) => {
    expect(holdingsText(p, u)).toBe(text);
  });

  it.each([
    [
      { blocked: false, ip: '1.2.3.4', country: 'pt', region: '11' },
      { state: 'allowed', ip: '1.2.3.4', country: 'PT', region: '11' },
    ],
    [
      { blocked: true, ip: '1.2.3.4', country: 'IE' },
      { state: 'websiteOnly', ip: '1.2.3.4', country: 'IE', region: null },
    ],
    [
      { blocked: true, country: 'US', region: 'NY' },
      { state: 'blocked', ip: null, country: 'US', region: 'NY' },
    ],
    [{ blocked: 'no' }, { state: 'failed' }],
    ['<html>', { state: 'failed' }],
  ])('the geoblock answer %j', (answer, check) => {
    expect(readGeoblock(answer)).toEqual(check);
  });
});

describe('the paste fallback', () => {
  it.each([
    ['The clipboard could not be read.', true],
    ['clipboard_read_for_paste: not available in this build', true],
    ['Command clipboard_read_for_paste not found', true],
    ['The clipboard does not hold a private key.', false],
    ['The clipboard is read here only for the Paste button on the sign-in page.', false],
    ['Restricted to main window', false],
    [new Error('The clipboard could not be read.'), true],
    [undefined, false],
  ])('after %j the page reads the clipboard itself: %s', (error, allowed) => {
    expect(pageMayReadClipboard(error)).toBe(allowed);
  });
});
