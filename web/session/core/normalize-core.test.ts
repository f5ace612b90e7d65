import { describe, expect, it } from 'vitest';

import { EXCHANGE } from '../frontdoor/endpoints';
import { needsRewrite, normalizeCore } from './normalize-core';

const SIGNER = '0x1111111111111111111111111111111111111111';
const FUNDER = '0x2222222222222222222222222222222222222222';
const KEY = `0x${'ab'.repeat(32)}`;

describe('normalizeCore', () => {
  it.each([
    ['a key member is dropped', { walletAddress: SIGNER, privateKey: KEY }, { walletAddress: SIGNER }],
    ['signature type "x" reads as 0', { signatureType: 'x' }, { signatureType: 0 }],
    ['signature type 4 reads as 0', { signatureType: 4 }, { signatureType: 0 }],
    ['signature type "2" is kept', { signatureType: '2' }, { signatureType: 2 }],
    [
      'the funder stands in for the wallet',
      { funderAddress: FUNDER },
      { walletAddress: FUNDER, funderAddress: FUNDER },
    ],
    ['the wallet stands in for the funder', { walletAddress: FUNDER }, { funderAddress: FUNDER }],
    ['the signer stands in for both', { signerAddress: SIGNER }, { walletAddress: SIGNER, funderAddress: SIGNER }],
    [
      'a funder other than the signer is the proxy',
      { signerAddress: SIGNER, funderAddress: FUNDER },
      { proxyAddress: FUNDER },
    ],
    [
      'the signer as funder is no proxy',
      { signerAddress: SIGNER, walletAddress: SIGNER, proxyAddress: FUNDER },
      { proxyAddress: null },
    ],
    [
      'addresses are kept in lower case',
      { walletAddress: '0xAbCdEf0000000000000000000000000000000000' },
      { walletAddress: '0xabcdef0000000000000000000000000000000000' },
    ],
    [
      'a key as login name gives way to the wallet',
      { walletAddress: SIGNER, loginUsername: KEY },
      { loginUsername: SIGNER },
    ],
    ['a bare key as login name too', { walletAddress: SIGNER, loginUsername: KEY.slice(2) }, { loginUsername: SIGNER }],
    [
      'credentials and token are never stored',
      { apiCreds: { apiKey: 'k', secret: 's', passphrase: 'p' }, exchangeToken: SIGNER },
      { apiCreds: null, exchangeToken: null },
    ],
    [
      'an unknown currency table falls back to USDC at 1',
      { currencyExchangeRates: { USDC: 'one' } },
      { currencyExchangeRates: { USDC: 1 }, currencyCode: 'USDC' },
    ],
    [
      'a given currency is kept',
      { currencyCode: 'EUR', currencyExchangeRates: { EUR: 0.9 } },
      { currencyCode: 'EUR', currencyExchangeRates: { EUR: 0.9 } },
    ],
    ['a stored exchange is replaced', { exchange: { name: 'elsewhere' } }, { exchange: EXCHANGE }],
  ])('%s', (_name, input, expected) => {
    expect(normalizeCore(input)).toMatchObject(expected);
  });

  it('keeps nothing it does not know and never the key anywhere', () => {
    const stored = normalizeCore({ walletAddress: SIGNER, privateKey: KEY, password: KEY, extra: 1 });
    expect(Object.keys(stored)).not.toContain('privateKey');
    expect(Object.keys(stored)).not.toContain('password');
    expect(JSON.stringify(stored)).not.toContain(KEY.slice(2));
  });

  it.each([
    [{ privateKey: KEY }, true],
    [{ apiCreds: { apiKey: 'k' } }, true],
    [{ loginUsername: KEY }, true],
    [normalizeCore({ walletAddress: SIGNER }), false],
    [null, false],
  ])('tells a record that must be rewritten: %j', (stored, expected) => {
    expect(needsRewrite(stored)).toBe(expected);
  });
});
