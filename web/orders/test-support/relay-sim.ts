// The simulator's contracts, factories and home market as its scenario
// defaults set them, for the suites that relay calls on it.

import type { Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';

import wire from '../../session/clob/wire-vectors.json';
import { deriveProxyWallet } from '../relayer/client/derive';
import { viemTypedData, type RelaySigner } from '../relayer/client/relay-client';

export const SIM_RELAY_SETTINGS = Object.freeze({
  PROXY_FACTORY: '0x00000000000000000000000000000000000000f1',
  PROXY_INIT_CODE_HASH: '0xabababababababababababababababababababababababababababababababab',
  SAFE_FACTORY: '0x00000000000000000000000000000000000000f1',
  SAFE_INIT_CODE_HASH: '0xabababababababababababababababababababababababababababababababab',
});
export const SIM_CTF = '0x00000000000000000000000000000000000000c7';
export const SIM_PUSD = '0xc011a7e12a19f7b1f670d46f03b03f3342e82dfb';
/** The home market's condition and its two outcome tokens. */
export const SIM_CONDITION = '0x27cbc0a908076feb6a638381fa06ede33dd5b128a6ae5a4da329644413e99a39';
export const SIM_YES = 71000000000001n;
export const SIM_NO = 71000000000002n;

/** One JSON-RPC call to a simulator node: its `result`. */
export async function simRpc(url: string, method: string, params: unknown[]): Promise<string> {
  const answer = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
  });
  return ((await answer.json()) as { result: string }).result;
}

/** The wire vectors' key, the only key the suites sign with, its address and its proxy wallet. */
export const TEST_OWNER = privateKeyToAccount(wire.privateKey as Hex);
export const TEST_OWNER_ADDRESS = TEST_OWNER.address.toLowerCase();
export const TEST_PROXY = deriveProxyWallet(
  TEST_OWNER_ADDRESS,
  SIM_RELAY_SETTINGS.PROXY_FACTORY,
  SIM_RELAY_SETTINGS.PROXY_INIT_CODE_HASH,
);

/** The relay client's signer of the test key, estimating gas on the node at `rpcUrl()`. */
export const testKeySigner = (rpcUrl: () => string): RelaySigner => ({
  getAddress: () => TEST_OWNER.address,
  estimateGas: async (tx) => BigInt(await simRpc(rpcUrl(), 'eth_estimateGas', [tx])),
  signMessage: (digest) => TEST_OWNER.signMessage({ message: { raw: digest as Hex } }),
  signTypedData: (domain, types, value) => TEST_OWNER.signTypedData(viemTypedData(domain, types, value)),
});
