// The relay vectors, which the simulator's relayer checks from its side too:
// the builders give each vector's digest from its submit body, and the wire
// key's signature over it is the vector's byte for byte.

import { describe, expect, it } from 'vitest';
import { privateKeyToAccount } from 'viem/accounts';
import type { Hex } from 'viem';

import wire from '../../../session/clob/wire-vectors.json';
import relay from './relay-vectors.json';
import {
  depositBatchTypedData,
  proxyCallData,
  proxyRelayDigest,
  safeTxTypedData,
  typedDataDigest,
  viemTypedData,
  type RelayTypedData,
} from './digests';

const account = privateKeyToAccount(wire.privateKey as Hex);
type Body = (typeof relay.vectors)[number]['body'] & { signatureParams: Record<string, string> };

function typedOf(body: Body): RelayTypedData {
  const call = { to: body.to, data: body.data };
  return body.type === 'SAFE'
    ? safeTxTypedData(body.proxyWallet, call, body.nonce, relay.chainId)
    : depositBatchTypedData(
        body.proxyWallet,
        [{ target: body.to, value: '0', data: body.data }],
        body.nonce,
        body.signatureParams.deadline!,
        relay.chainId,
      );
}

describe('relay vectors', () => {
  it('wrap the PROXY call in the factory call the vector pins', () => {
    const body = relay.vectors[0]!.body;
    expect(proxyCallData({ to: body.to, data: body.data })).toBe(relay.proxyCallData);
  });

  it.each(relay.vectors.map((v) => [v.body.type, v] as const))('%s: digest and signature', async (_type, v) => {
    const body = v.body as Body;
    expect(body.from).toBe(account.address.toLowerCase());
    if (body.type === 'PROXY') {
      const p = body.signatureParams;
      const digest = proxyRelayDigest({
        from: body.from,
        to: relay.proxyFactory,
        data: relay.proxyCallData,
        relayerFee: p.relayerFee!,
        gasPrice: p.gasPrice!,
        gasLimit: p.gasLimit!,
        nonce: body.nonce,
        relayHub: p.relayHub!,
      });
      expect(digest).toBe(v.digest);
      expect(await account.signMessage({ message: { raw: digest } })).toBe(body.signature);
      return;
    }
    const typed = typedOf(body);
    expect(typedDataDigest(typed)).toBe(v.digest);
    expect(typed.primaryType).toBe(body.type === 'SAFE' ? 'SafeTx' : 'Batch');
    const signature = await account.signTypedData(viemTypedData(typed.domain, typed.types, typed.value));
    expect(signature).toBe(body.signature);
  });
});
