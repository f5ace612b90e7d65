// The relayer transports against the simulator, on a run of their own (the
// relay client's wallets and relayer key): the key test at the exchange's
// relayer, a merge through the shared relayer with a gateway session and
// through the own relayer with the key, and refusals the relayer answers as
// the mode `relayer_answer` sets them. The run's clock is still; the client's
// sleep steps it.

import { createHash } from 'node:crypto';

import { afterEach, describe, expect, inject, it } from 'vitest';
import { encodeFunctionData, getAddress, parseAbi, type Hex } from 'viem';

import { makeGatewaySession } from '../../navigator/gateway/gateway-session';
import { RELAY_SUITE_KEY } from '../../shell/test-support/exchange-sim-setup';
import { units } from '../test-support/reference-units';
import {
  SIM_CONDITION as CONDITION,
  SIM_CTF as CTF,
  SIM_NO as NO,
  SIM_PUSD as PUSD,
  SIM_RELAY_SETTINGS as SETTINGS,
  SIM_YES as YES,
  simRpc,
  TEST_OWNER as owner,
  TEST_OWNER_ADDRESS as OWNER,
  TEST_PROXY as PROXY,
  testKeySigner,
} from '../test-support/relay-sim';
import { classifyRelayerError, relayerRefusalText } from './refusals';
import { makeRelayClient, settleRelayerTransaction } from './relay';
import { RelayerKeyService } from './relayer-keys';
import { resolveRelayerTransport } from './routes';

const sims = inject('sims');
const run = () => sims.transport!;

const ABI = parseAbi([
  'function mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 conditionId, uint256[] partition, uint256 amount)',
  'function balanceOf(address owner, uint256 id) view returns (uint256)',
  'function balanceOf(address owner) view returns (uint256)',
]);
// 1.5 complete sets of the home market back into collateral.
const MERGE = {
  to: CTF,
  data: encodeFunctionData({
    abi: ABI,
    functionName: 'mergePositions',
    args: [PUSD, `0x${'0'.repeat(64)}`, CONDITION, [1n, 2n], units('1.5')],
  }),
};

const rpc = (method: string, params: unknown[]) => simRpc(run().rpc, method, params);
const balance = async (data: Hex, to = CTF) => BigInt(await rpc('eth_call', [{ to, data }, 'latest']));
const holdings = async () => ({
  yes: await balance(encodeFunctionData({ abi: ABI, functionName: 'balanceOf', args: [PROXY as Hex, YES] })),
  no: await balance(encodeFunctionData({ abi: ABI, functionName: 'balanceOf', args: [PROXY as Hex, NO] })),
  cash: await balance(encodeFunctionData({ abi: ABI, functionName: 'balanceOf', args: [PROXY as Hex] }), PUSD),
});

const signer = testKeySigner(() => run().rpc);

const session = () =>
  makeGatewaySession({
    fetch: (url, init) => fetch(url, init),
    signerAddress: async () => OWNER,
    signMessage: (message) => owner.signMessage({ message }),
    origin: run().gateway,
  });

const transportOf = (mode: 'shared' | 'own', getGatewayToken?: () => Promise<string>) =>
  resolveRelayerTransport({
    mode,
    relayerKey: mode === 'own' ? RELAY_SUITE_KEY : null,
    signerAddress: OWNER,
    getGatewayToken,
    conditionId: CONDITION,
    gatewayUrl: `${run().gateway}/relayer`,
    directUrl: run().relayer,
  });

async function clientFor(transport: ReturnType<typeof transportOf>) {
  const client = await makeRelayClient({
    relayerUrl: transport.relayerUrl!,
    chainId: 137,
    relayTxType: 'PROXY',
    builderConfig: transport.builderConfig,
    options: {
      settings: SETTINGS,
      sleep: async (ms) => {
        await fetch(`${run().control}/step?n=${Math.ceil(ms / 1000)}`, { method: 'POST' });
      },
    },
  });
  client.signer = signer;
  return client;
}

const setModes = (modes: Record<string, unknown>) =>
  fetch(`${run().control}/modes`, { method: 'POST', body: JSON.stringify(modes) });

/** The headers of the newest relayer request on that path, names in lower case. */
async function lastHeaders(path: string): Promise<Record<string, string>> {
  const answer = await fetch(`${run().control}/received-http?service=relayer`);
  const { requests } = (await answer.json()) as { requests: { path: string; headers: [string, string][] }[] };
  const last = requests.filter((r) => r.path === path).at(-1);
  return Object.fromEntries((last?.headers ?? []).map(([name, value]) => [name.toLowerCase(), value]));
}
const digest = (text: string) => `sha256:${createHash('sha256').update(text).digest('hex')}`;

const keys = () =>
  new RelayerKeyService({ directUrl: run().relayer, fetch: (url, init) => fetch(url, init), storage: () => null });

describe.skipIf(sims.missing !== null)('relayer transports on the simulator', () => {
  afterEach(async () => {
    await setModes({ relayer_answer: null });
  });

  it('tests a relayer key: the scenario key is taken, another refused, a held connection unreachable', async () => {
    const service = keys();
    expect(await service.testRelayerKey({ key: RELAY_SUITE_KEY, address: OWNER })).toEqual({
      ok: true,
      reason: null,
      status: 200,
    });
    expect(await service.testRelayerKey({ key: 'someone-elses-key', address: OWNER })).toEqual({
      ok: false,
      reason: 'refused',
      status: 401,
    });
    await setModes({ relayer_answer: { hold: true } });
    expect(await service.testRelayerKey({ key: RELAY_SUITE_KEY, address: OWNER, timeoutMs: 200 })).toEqual({
      ok: false,
      reason: 'unreachable',
      status: 0,
    });
  });

  it('merges 1.5 sets through the shared relayer with the gateway session, then through the own key', async () => {
    const gateway = session();
    const cases = [
      {
        transport: transportOf('shared', () => gateway.getToken()),
        path: '/relayer/submit',
        sent: async () => ({
          'x-zentavrill-version': '2.0.51',
          authorization: digest(`Bearer ${await gateway.getToken()}`),
          'x-pm-condition': CONDITION,
        }),
      },
      {
        transport: transportOf('own'),
        path: '/submit',
        sent: async () => ({ relayer_api_key: digest(RELAY_SUITE_KEY), relayer_api_key_address: getAddress(OWNER) }),
      },
    ];
    for (const { transport, path, sent } of cases) {
      const before = await holdings();
      const client = await clientFor(transport);
      const { mined, settled } = await settleRelayerTransaction(client, await client.execute([MERGE], 'merge 1.5'));
      expect(settled).toBeNull();
      expect(mined?.state).toMatch(/^STATE_(MINED|CONFIRMED)$/);
      expect(await lastHeaders(path)).toMatchObject(await sent());
      expect(await holdings()).toEqual({
        yes: before.yes - units('1.5'),
        no: before.no - units('1.5'),
        cash: before.cash + units('1.5'),
      });
    }
  });

  it.each([
    [
      429,
      { code: 'relayer_budget_exhausted', scope: 'wallet', retryAfterSeconds: 42 },
      'You have used the merge allowance for now — try again in 42s.',
    ],
    [
      451,
      { code: 'geo_restricted' },
      "Zentavrill's shared relayer is not available in your region. Add your own relayer key in Settings → Relayer. Your position is unchanged.",
    ],
  ])('words a relayer answer %i for the trader', async (status, body, text) => {
    await setModes({ relayer_answer: { status, body } });
    const client = await clientFor(transportOf('shared', () => session().getToken()));
    const before = await holdings();
    const failure = await client.execute([MERGE]).catch((e: unknown) => e);
    expect(relayerRefusalText(classifyRelayerError(failure))).toBe(text);
    expect(await holdings()).toEqual(before);
  });
});
