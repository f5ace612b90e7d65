// The relay client against the simulator's own relayer, on a run of its own
// (RELAY_WALLETS: the test key's proxy wallet and Safe each holding 10
// complete home sets, its deposit wallet, and its relayer key). The run's
// clock is still: the client's injected sleep steps it, a second a step, so
// each poll of wait() finds the scenario time moved as a real wait would.
// Balances are read on the simulator's JSON-RPC node.

import { describe, expect, inject, it } from 'vitest';
import { encodeFunctionData, getAddress, parseAbi, type Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';

import wire from '../../../session/clob/wire-vectors.json';
import { deriveBeaconDepositWallet } from '../../../session/sign-in/wallets';
import { RELAY_SUITE_KEY } from '../../../shell/test-support/exchange-sim-setup';
import { units } from '../../test-support/reference-units';
import {
  SIM_CONDITION as CONDITION,
  SIM_CTF as CTF,
  SIM_NO as NO,
  SIM_PUSD as PUSD,
  SIM_RELAY_SETTINGS as SETTINGS,
  SIM_YES as YES,
} from '../../test-support/relay-sim';
import { fetchAdapter, type RelayHttpRequest } from './http';
import { deriveProxyWallet, deriveSafe } from './derive';
import { RelayClient, viemTypedData, type RelaySigner, type RelayTxType } from './relay-client';

const sims = inject('sims');
const run = () => sims.relay!;

const OPERATOR = '0x00000000000000000000000000000000000000b7';

const owner = privateKeyToAccount(wire.privateKey as Hex);
const other = privateKeyToAccount(`0x${'22'.repeat(32)}`);
const OWNER = owner.address.toLowerCase();
const PROXY = deriveProxyWallet(OWNER, SETTINGS.PROXY_FACTORY, SETTINGS.PROXY_INIT_CODE_HASH);
const SAFE = deriveSafe(OWNER, SETTINGS.SAFE_FACTORY, SETTINGS.SAFE_INIT_CODE_HASH);
const DEPOSIT = deriveBeaconDepositWallet(OWNER, '0x7a18edfe055488a3128f01f563e5b479d92ffc3a', {
  ...{ proxyFactory: '', proxyInitCodeHash: '', safeFactory: '', safeInitCodeHash: '' },
  depositFactory: '0x00000000000000000000000000000000000000f3',
})!;

const ABI = parseAbi([
  'function mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 conditionId, uint256[] partition, uint256 amount)',
  'function setApprovalForAll(address operator, bool approved)',
  'function isApprovedForAll(address owner, address operator) view returns (bool)',
  'function balanceOf(address owner, uint256 id) view returns (uint256)',
  'function balanceOf(address owner) view returns (uint256)',
]);
const mergeOf = (shares: string) => ({
  to: CTF,
  data: encodeFunctionData({
    abi: ABI,
    functionName: 'mergePositions',
    args: [PUSD, `0x${'0'.repeat(64)}`, CONDITION, [1n, 2n], units(shares)],
  }),
});

async function ethCall(to: string, data: Hex): Promise<bigint> {
  const answer = await fetch(run().rpc, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'eth_call', params: [{ to, data }, 'latest'] }),
  });
  return BigInt(((await answer.json()) as { result: string }).result);
}

/** Both outcome tokens and the collateral of a wallet, in base units. */
const holdings = async (wallet: string) => ({
  yes: await ethCall(CTF, encodeFunctionData({ abi: ABI, functionName: 'balanceOf', args: [wallet as Hex, YES] })),
  no: await ethCall(CTF, encodeFunctionData({ abi: ABI, functionName: 'balanceOf', args: [wallet as Hex, NO] })),
  cash: await ethCall(PUSD, encodeFunctionData({ abi: ABI, functionName: 'balanceOf', args: [wallet as Hex] })),
});
const approved = async (wallet: string) =>
  (await ethCall(
    CTF,
    encodeFunctionData({ abi: ABI, functionName: 'isApprovedForAll', args: [wallet as Hex, OPERATOR] }),
  )) === 1n;

/** A signer of `key` that names the test key's address as its own (a foreign signature when they differ). */
function testSigner(key = owner): RelaySigner {
  return {
    getAddress: () => owner.address,
    estimateGas: async (tx) => {
      const answer = await fetch(run().rpc, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'eth_estimateGas', params: [tx] }),
      });
      return BigInt(((await answer.json()) as { result: string }).result);
    },
    signMessage: (digest) => key.signMessage({ message: { raw: digest as Hex } }),
    signTypedData: (domain, types, value) => key.signTypedData(viemTypedData(domain, types, value)),
  };
}

const builderConfig = {
  isValid: true,
  generateBuilderHeaders: () => ({ RELAYER_API_KEY: RELAY_SUITE_KEY, RELAYER_API_KEY_ADDRESS: getAddress(OWNER) }),
};

function clientOf(type: RelayTxType | undefined, signer = testSigner()) {
  const sent: RelayHttpRequest[] = [];
  const page = fetchAdapter();
  const client = new RelayClient(run().relayer, 137, signer, builderConfig, type, {
    settings: SETTINGS,
    adapter: (request) => {
      sent.push(request);
      return page(request);
    },
    sleep: async (ms) => {
      await fetch(`${run().control}/step?n=${Math.ceil(ms / 1000)}`, { method: 'POST' });
    },
  });
  return { client, sent };
}

/** The transaction's record once its state is final, the clock stepped a second at a time. */
async function settled(client: RelayClient, id: string) {
  for (let i = 0; i < 20; i++) {
    const [record] = await client.getTransaction(id);
    if (record && record.state !== 'STATE_NEW' && record.state !== 'STATE_MINED') return record;
    await fetch(`${run().control}/step`, { method: 'POST' });
  }
  throw new Error(`transaction ${id} did not settle`);
}

const requestError = (error: unknown) => JSON.parse((error as Error).message) as Record<string, unknown>;

describe.skipIf(sims.missing !== null)('the relay client on the simulator', () => {
  it.each([
    ['PROXY', PROXY],
    ['SAFE', SAFE],
  ] as const)(
    'a %s merge of 2.5 sets is confirmed and moves exactly 2.5 sets into collateral',
    async (type, wallet) => {
      const before = await holdings(wallet);
      const { client } = clientOf(type);
      const submitted = await client.execute([mergeOf('2.5')], 'merge 2.5');
      const mined = await submitted.wait();
      expect(mined?.state).toMatch(/^STATE_(MINED|CONFIRMED)$/);
      expect((await settled(client, submitted.transactionID)).state).toBe('STATE_CONFIRMED');
      const after = await holdings(wallet);
      expect(after).toEqual({
        yes: before.yes - units('2.5'),
        no: before.no - units('2.5'),
        cash: before.cash + units('2.5'),
      });
    },
  );

  it('a deposit-wallet batch approving an operator confirms and flips the approval read', async () => {
    expect(await approved(DEPOSIT)).toBe(false);
    const { client } = clientOf(undefined);
    const call = {
      target: CTF,
      value: '0',
      data: encodeFunctionData({ abi: ABI, functionName: 'setApprovalForAll', args: [OPERATOR, true] }),
    };
    const deadline = String(Math.floor(Date.now() / 1000) + 600);
    const submitted = await client.executeDepositWalletBatch([call], DEPOSIT, deadline);
    expect(await submitted.wait()).toBeDefined();
    expect((await settled(client, submitted.transactionID)).state).toBe('STATE_CONFIRMED');
    expect(await approved(DEPOSIT)).toBe(true);
  });

  it('the same body again is a used nonce, another key a bad signature; neither moves anything', async () => {
    const { client, sent } = clientOf('PROXY');
    const first = await client.execute([mergeOf('1')]);
    await first.wait();
    await settled(client, first.transactionID);
    const before = { proxy: await holdings(PROXY), safe: await holdings(SAFE) };

    const submit = sent.find((r) => r.url.endsWith('/submit'))!;
    const again = await fetch(submit.url, { method: 'POST', headers: submit.headers, body: submit.data });
    expect(again.status).toBe(400);
    expect(((await again.json()) as { code: string }).code).toBe('nonce_used');

    const forged = clientOf('PROXY', testSigner(other)).client;
    const refusal = requestError(await forged.execute([mergeOf('1')]).catch((e: unknown) => e));
    expect(refusal).toMatchObject({ error: 'request error', status: 400, data: { code: 'bad_signature' } });

    expect({ proxy: await holdings(PROXY), safe: await holdings(SAFE) }).toEqual(before);
  });
});
