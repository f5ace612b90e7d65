import { createHmac } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { vectorSigner, vectors } from './test-kit';
import { l1Headers, l2Headers, l2Signature } from './wire';

describe('level-1 headers', () => {
  it.each([
    { name: 'checksummed signer, numeric time', address: vectors.address, timestamp: 1765800000 as number | string },
    { name: 'lower-case signer, text time', address: vectors.address.toLowerCase(), timestamp: '1765800000' },
  ])('sign the vector record ($name)', async ({ address, timestamp }) => {
    const { signer, signed } = vectorSigner(address);
    const headers = await l1Headers(signer, timestamp, 0, { prefix: 'RIDI_' });
    expect(headers).toEqual({
      RIDI_ADDRESS: vectors.address,
      RIDI_SIGNATURE: vectors.level1.signature,
      RIDI_TIMESTAMP: '1765800000',
      RIDI_NONCE: '0',
    });
    expect(signed).toHaveLength(1);
    expect(signed[0]).toMatchObject({
      domain: vectors.level1.domain,
      types: vectors.level1.types,
      value: vectors.level1.message,
    });
    expect(signed[0]?.digest).toBe(vectors.level1.digest);
  });

  it('carries the nonce into the record and the header, under the given prefix', async () => {
    const { signer, signed } = vectorSigner();
    const headers = await l1Headers(signer, 1765800000, 7, { prefix: 'ZZ_' });
    expect(Object.keys(headers)).toEqual(['ZZ_ADDRESS', 'ZZ_SIGNATURE', 'ZZ_TIMESTAMP', 'ZZ_NONCE']);
    expect(headers.ZZ_NONCE).toBe('7');
    expect(signed[0]?.value.nonce).toBe(7);
    expect(headers.ZZ_SIGNATURE).not.toBe(vectors.level1.signature);
  });
});

describe('level-2 headers', () => {
  it('give the vector signature and the five headers', async () => {
    const { secret, timestamp, method, path, body, signature } = vectors.level2;
    const identity = { address: vectors.address.toLowerCase(), key: 'key-1', secret, passphrase: 'pass-1' };
    expect(await l2Headers(identity, method, path, body, timestamp, 'RIDI_')).toEqual({
      RIDI_ADDRESS: vectors.address,
      RIDI_SIGNATURE: signature,
      RIDI_TIMESTAMP: timestamp,
      RIDI_API_KEY: 'key-1',
      RIDI_PASSPHRASE: 'pass-1',
    });
  });

  // An independent HMAC over the text the contract names, against the one sent.
  const oracle = (secretBytes: Buffer, text: string): string =>
    createHmac('sha256', secretBytes).update(text).digest('base64').replace(/\+/g, '-').replace(/\//g, '_');

  const urlSafeSecret = Buffer.from([0xfb, 0xff, 0xbf, 0x3e, 0x3f, 0x00, 0x10]);
  it.each([
    {
      name: 'query left out of the text',
      method: 'GET',
      path: '/data/orders?market=0x1&next_cursor=MA%3D%3D',
      body: undefined,
      text: '1765800000GET/data/orders',
    },
    {
      name: 'no body adds nothing',
      method: 'DELETE',
      path: '/cancel-all',
      body: undefined,
      text: '1765800000DELETE/cancel-all',
    },
    {
      name: 'method upper-cased',
      method: 'delete',
      path: '/order',
      body: '{"orderID":"1"}',
      text: '1765800000DELETE/order{"orderID":"1"}',
    },
  ])('sign exactly timestamp + method + path + body ($name)', async ({ method, path, body, text }) => {
    const secret = vectors.level2.secret;
    expect(await l2Signature(secret, 1765800000, method, path, body)).toBe(oracle(Buffer.from(secret, 'base64'), text));
  });

  it('decode the secret as base64url, with or without padding', async () => {
    const urlSafe = urlSafeSecret.toString('base64url');
    expect(urlSafe).toMatch(/[-_]/);
    const expected = oracle(urlSafeSecret, '1GET/ok');
    expect(await l2Signature(urlSafe, 1, 'GET', '/ok')).toBe(expected);
    expect(await l2Signature(`${urlSafe}=`, 1, 'GET', '/ok')).toBe(expected);
    expect(expected.endsWith('=')).toBe(true);
  });
});
