// The merge checks against the simulator's chain, on a run of their own (the
// test key's proxy wallet holding 3.5 complete sets): balances read over the
// three nodes, a merge of more sets than held simulated and stopped, a node
// that disagrees, a relayed merge whose effect lands late and is confirmed
// by the watcher, and the gateway's preflight report.

import { afterEach, describe, expect, inject, it } from 'vitest';
import { encodeFunctionData, parseAbi, type Hex } from 'viem';

import { createLedgerWriters } from '../../bets/ledger-writers';
import { createTradeLedger } from '../../bets/trade-ledger';
import { makeGatewaySession } from '../../navigator/gateway/gateway-session';
import { createRpcNodes } from '../../session/frontdoor/rpc-nodes';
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
import { makeRelayClient } from '../relayer/relay';
import { resolveRelayerTransport } from '../relayer/routes';
import { mergeConfirmWatcher } from './confirm-watcher';
import {
  estimateGasAcrossNodes,
  MergePreflightRevert,
  preflightCall,
  preflightReporter,
  simulateCall,
} from './preflight';
import { makeMarkedRpcCall } from './rpc';
import { readTokenBalances, viemBatchReader, type ConnectBatchReader } from './token-balances';

const sims = inject('sims');
const run = () => sims.chain!;

// The V2 market of the board and the PositionManager that holds its tokens.
const V2_YES = '71000000000007';
const V2_NO = '71000000000008';
const POSITION_MANAGER = '0x006f54f7f9a22e0000cc2ab60031000000ae9fef';

const nodeUrls = () => [`${run().rpc}/rpc1`, run().rpc2, run().rpc3];

const ABI = parseAbi([
  'function mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 conditionId, uint256[] partition, uint256 amount)',
]);
const mergeOf = (sets: string) =>
  encodeFunctionData({
    abi: ABI,
    functionName: 'mergePositions',
    args: [PUSD, `0x${'0'.repeat(64)}`, CONDITION, [1n, 2n], units(sets)],
  });

const setModes = async (modes: Record<string, unknown>) => {
  const answer = await fetch(`${run().control}/modes`, { method: 'POST', body: JSON.stringify(modes) });
  expect(answer.status).toBe(200);
};

const rpc = simRpc;

/** Shares as the reference works them out: base units ÷ 10^6, from the exact decimal text. */
const shares = (text: string) => Number(units(text)) / 1e6;

const walkInput = (data: Hex) => {
  const nodes = createRpcNodes({ publicNodes: [] });
  return {
    nodes,
    input: {
      from: PROXY,
      to: CTF,
      data,
      providerUrls: nodeUrls(),
      rpcCall: makeMarkedRpcCall({ fetchFn: (url, init) => fetch(url, init), nodes }),
      order: (urls: readonly string[]) => [...urls],
    },
  };
};

describe.skipIf(sims.missing !== null)('merge checks on the simulator chain', () => {
  afterEach(async () => {
    await setModes({
      rpc_nodes: { rpc1: 'ok', rpc2: 'ok', rpc3: 'ok' },
      rpc_node_calls: { rpc1: null, rpc2: null, rpc3: null },
      chain_effect_delay_ms: 0,
    });
  });

  it('reads the wallet holdings on the CTF and on the PositionManager, and asks a hanging node last', async () => {
    const nodes = createRpcNodes({ publicNodes: [] });
    const asked: string[] = [];
    const connect: ConnectBatchReader = (url) => {
      asked.push(url);
      return viemBatchReader(url);
    };
    const read = (tokenIds: string[], contractAddress: string) =>
      readTokenBalances({ owner: PROXY, tokenIds, providerUrls: nodeUrls(), contractAddress, connect, nodes });
    expect(await read([String(YES), String(NO)], CTF)).toEqual({
      [String(YES)]: shares('3.5'),
      [String(NO)]: shares('3.5'),
    });
    expect(await read([V2_YES, V2_NO], POSITION_MANAGER)).toEqual({
      [V2_YES]: shares('2.25'),
      [V2_NO]: shares('1.75'),
    });

    await setModes({ rpc_nodes: { rpc1: 'hang' } });
    asked.length = 0;
    expect(await read([String(YES)], CTF)).toEqual({ [String(YES)]: 3.5 });
    expect(asked).toEqual(nodeUrls().slice(0, 2));
    await setModes({ rpc_nodes: { rpc1: 'ok' } });
    asked.length = 0;
    await read([String(YES)], CTF);
    expect(asked).toEqual([nodeUrls()[1]]);
    expect(nodes.isFailing(nodeUrls()[0]!)).toBe(true);
  });

  it('stops a merge of more sets than held, confirmed by node 2, with the chain reason', async () => {
    const { input } = walkInput(mergeOf('4'));
    const error = await preflightCall({ ...input, relayTxType: 'PROXY' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(MergePreflightRevert);
    expect(error).toMatchObject({
      reason: 'insufficient complete sets',
      rpcUrl: nodeUrls()[0],
      confirmedBy: nodeUrls()[1],
      from: PROXY,
      callData: mergeOf('4'),
    });
    // Within the holding the same call goes through on the first node.
    await expect(simulateCall({ ...input, data: mergeOf('3.5') })).resolves.toEqual({
      status: 'ok',
      rpcUrl: nodeUrls()[0],
    });
  });

  it('lets a SAFE call through when only node 1 reverts, noting the disagreement; gives the node gas', async () => {
    await setModes({ rpc_node_calls: { rpc1: { kind: 'revert', error: 'node one\nsays no', to: CTF } } });
    const { input } = walkInput(mergeOf('1'));
    expect(await simulateCall({ ...input, relayTxType: 'SAFE' })).toEqual({
      status: 'ok',
      rpcUrl: nodeUrls()[1],
      disagreed: {
        reason: 'node one says no',
        rpcUrl: nodeUrls()[0],
        revertData: expect.stringMatching(/^0x08c379a0/),
      },
    });
    await setModes({ rpc_node_calls: { rpc1: null } });
    const gas = await estimateGasAcrossNodes(input);
    const reference = BigInt(
      await rpc(nodeUrls()[0]!, 'eth_estimateGas', [{ from: PROXY, to: CTF, data: mergeOf('1') }]),
    );
    expect(gas).toEqual({ status: 'ok', rpcUrl: nodeUrls()[0], gas: reference });
  });

  it('confirms a relayed merge whose effect lands 600 ms late, and records both burned tokens', async () => {
    await setModes({ chain_effect_delay_ms: 600 });
    const transport = resolveRelayerTransport({
      mode: 'own',
      relayerKey: RELAY_SUITE_KEY,
      signerAddress: OWNER,
      conditionId: CONDITION,
      gatewayUrl: `${run().gateway}/relayer`,
      directUrl: run().relayer,
    });
    const client = await makeRelayClient({
      relayerUrl: transport.relayerUrl!,
      chainId: 137,
      relayTxType: 'PROXY',
      builderConfig: transport.builderConfig,
      options: { settings: SETTINGS },
    });
    client.signer = testKeySigner(() => run().rpc);

    const nodes = createRpcNodes({ publicNodes: [] });
    const tokenIds = [String(YES), String(NO)];
    const read = (ids: string[], contractAddress = CTF) =>
      readTokenBalances({ owner: PROXY, tokenIds: ids, providerUrls: nodeUrls(), contractAddress, nodes });
    const before = (await read(tokenIds))!;
    const ledger = createTradeLedger();
    const writers = createLedgerWriters({ ledger });
    const watcher = mergeConfirmWatcher({
      readBalances: ({ tokenIds: ids, contractAddress }) => read(ids, contractAddress),
      appendMergeEntries: writers.appendMergeEntries,
      delays: [200, 500, 1000, 2000, 4000],
    });

    const sent = await client.execute([{ to: CTF, data: mergeOf('1.25') }], 'merge 1.25');
    const result = await watcher.watch({
      owner: PROXY,
      conditionId: CONDITION,
      tokenIds: tokenIds as [string, string],
      amountShares: 1.25,
      txHash: sent.transactionHash,
      before,
    });
    expect(result.confirmed).toBe(true);
    expect(result).toMatchObject({
      reason: 'burn-observed',
      attempt: expect.toSatisfy((n: number) => n === 2 || n === 3),
    });
    const entries = ledger.getRecentEntriesForWallet({ wallet: PROXY });
    expect(entries.map((e) => [e.tokenId, e.size, e.side]).sort()).toEqual([
      [String(YES), shares('1.25'), 'SELL'],
      [String(NO), shares('1.25'), 'SELL'],
    ]);
    expect(await read(tokenIds)).toEqual({ [String(YES)]: shares('2.25'), [String(NO)]: shares('2.25') });
  });

  it('reports a stopped merge to the gateway once, the second within the hour deduped', async () => {
    const session = makeGatewaySession({
      fetch: (url, init) => fetch(url, init),
      signerAddress: async () => OWNER,
      signMessage: (message) => owner.signMessage({ message }),
      origin: run().gateway,
    });
    const report = preflightReporter({ fetchFn: (url, init) => fetch(url, init), exchangeRelayerUrl: run().relayer });
    const error = new MergePreflightRevert({
      reason: 'insufficient complete sets',
      from: PROXY,
      to: CTF,
      rpcUrl: `${nodeUrls()[0]}`,
      confirmedBy: nodeUrls()[1]!,
      callData: mergeOf('4'),
    });
    const input = {
      relayerUrl: `${run().gateway}/relayer`,
      getGatewayToken: () => session.getToken(),
      txType: 'PROXY',
      conditionId: CONDITION,
      error,
    };
    expect(await report(input)).toBe('sent');
    expect(await report(input)).toBe('deduped');
    const { reports } = (await (await fetch(`${run().control}/preflight-reports`)).json()) as { reports: unknown[] };
    expect(reports).toEqual([
      {
        txType: 'PROXY',
        wallet: PROXY,
        conditionId: CONDITION,
        to: CTF,
        data: mergeOf('4'),
        reason: 'insufficient complete sets',
        rpcUrl: run().rpc,
        confirmedBy: run().rpc2,
      },
    ]);
  });
});
