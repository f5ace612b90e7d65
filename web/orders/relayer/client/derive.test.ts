import { describe, expect, it } from 'vitest';

import wire from '../../../session/clob/wire-vectors.json';
import { deriveProxyWallet, deriveSafe } from './derive';

const { create2 } = wire;

describe('relayed wallet derivations', () => {
  it('derive the wire contract create2 vector', () => {
    expect(deriveProxyWallet(create2.owner, create2.factory, create2.initCodeHash)).toBe(
      create2.proxyWallet.toLowerCase(),
    );
    expect(deriveSafe(create2.owner, create2.factory, create2.initCodeHash)).toBe(create2.safe.toLowerCase());
  });

  it.each([
    ['an empty factory', create2.owner, '', create2.initCodeHash, /no factory/],
    ['an empty init-code hash', create2.owner, create2.factory, '', /no init-code hash/],
    ['a short hash', create2.owner, create2.factory, '0xabab', /no init-code hash/],
    ['an owner that is no address', 'alice', create2.factory, create2.initCodeHash, /owner/],
  ])('throw for %s rather than guess a wallet', (_name, owner, factory, hash, error) => {
    expect(() => deriveProxyWallet(owner, factory, hash)).toThrow(error);
    expect(() => deriveSafe(owner, factory, hash)).toThrow(error);
  });
});
