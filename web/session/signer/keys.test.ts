import { describe, expect, it } from 'vitest';

import { isValidAddress, isValidPrivateKey, normalizeAddress, normalizePastedKey } from './keys';

const hex64 = 'ab'.repeat(32);

describe('normalizePastedKey', () => {
  it.each([
    ['bare upper-case digits with blanks round them', `  ${hex64.toUpperCase()}\n`, `0x${hex64.toUpperCase()}`],
    ['the 0X spelling', `0X${hex64}`, `0x${hex64}`],
    ['an accepted key with blanks, as typed', ` 0x${hex64} `, ` 0x${hex64} `],
    ['63 digits, unchanged', hex64.slice(1), hex64.slice(1)],
    ['65 digits, unchanged', `${hex64}a`, `${hex64}a`],
    ['a non-hex digit, unchanged', `${hex64.slice(1)}g`, `${hex64.slice(1)}g`],
    ['words, unchanged', ' my key ', ' my key '],
  ])('%s', (_case, pasted, field) => {
    expect(normalizePastedKey(pasted)).toBe(field);
  });

  it('gives what the key check accepts for every form it rewrites', () => {
    expect(isValidPrivateKey(normalizePastedKey(hex64))).toBe(true);
    expect(isValidPrivateKey(normalizePastedKey(`0X${hex64}`))).toBe(true);
  });
});

describe('key and address shapes', () => {
  it.each([
    ['0x and 64 digits', `0x${hex64}`, true],
    ['the same with blanks round it', ` 0x${hex64}\t`, true],
    ['the 0X spelling', `0X${hex64}`, false],
    ['bare digits', hex64, false],
    ['62 digits', `0x${hex64.slice(2)}`, false],
    ['66 digits', `0x${hex64}00`, false],
    ['nothing', undefined, false],
  ])('private key: %s', (_case, key, valid) => {
    expect(isValidPrivateKey(key)).toBe(valid);
  });

  it.each([
    ['0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A', '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a'],
    [' 0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a ', '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a'],
    ['0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2', undefined],
    ['19e7e376e7c213b7e7e7e46cc70a5dd086daff2a00', undefined],
    [42, undefined],
  ])('address %s → %s', (text, normal) => {
    expect(normalizeAddress(text)).toBe(normal);
    expect(isValidAddress(text)).toBe(normal !== undefined);
  });
});
