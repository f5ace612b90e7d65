import { describe, expect, it } from 'vitest';

import { TOKENS } from '../frontdoor/endpoints';
import { createRpcNodes } from '../frontdoor/rpc-nodes';
import {
  ALL_NODES_FAILED_TEXT,
  createWithPolygonNode,
  EVERY_BALANCE_FAILED_TEXT,
  inspectAddress,
  readHoldings,
  type CallResult,
  type ChainCall,
  type ChainReader,
} from './polygon';
import { PROXY_WALLET_CODE } from './wallets';

const A = '0x00000000000000000000000000000000000000aa';
const ok = (result: unknown): CallResult => ({ status: 'success', result });
const fail: CallResult = { status: 'failure', error: new Error('reverted') };

/** A node that answers from a table of balances (base units) per token and owner, or fails. */
function node(
  code: string,
  balances: Record<string, bigint>,
  extra: Partial<Record<'owner' | 'getOwners', CallResult>> = {},
): ChainReader {
  return {
    getCode: async () => code,
    call: async () => '0x',
    multicall: async (calls: readonly ChainCall[]) =>
      calls.map((c) => {
        if (c.functionName === 'balanceOf') {
          const v = balances[`${c.address.toLowerCase()}:${String(c.args?.[0]).toLowerCase()}`];
          return v === undefined ? ok(0n) : ok(v);
        }
        return extra[c.functionName] ?? fail;
      }),
  };
}
const failing = (message: string): ChainReader => {
  const reject = () => Promise.reject(new Error(message));
  return { getCode: reject, call: reject, multicall: reject };
};

describe('reading Polygon node by node', () => {
  it('tries the next node after a failure, marks it, and asks the good one first next time', async () => {
    let now = 0;
    const nodes = createRpcNodes({ publicNodes: ['https://a', 'https://b'], now: () => now });
    const asked: string[] = [];
    const withNode = createWithPolygonNode(nodes, (url) => {
      asked.push(url);
      return url === 'https://a' ? failing('HTTP 500') : node('0x', {});
    });
    await inspectAddress(A, withNode);
    expect(asked).toEqual(['https://a', 'https://b']);
    expect(nodes.ordered()).toEqual(['https://b', 'https://a']);
    now += 1;
    asked.length = 0;
    await inspectAddress(A, withNode);
    expect(asked).toEqual(['https://b']);
  });

  it('gives the last error when every node fails, and its own text when none was thrown', async () => {
    const nodes = createRpcNodes({ publicNodes: ['https://a', 'https://b'] });
    const withNode = createWithPolygonNode(nodes, (url) => failing(`down ${url}`));
    await expect(inspectAddress(A, withNode)).rejects.toThrow('down https://b');
    const none = createWithPolygonNode(createRpcNodes({ publicNodes: [] }));
    await expect(none(async () => 1)).rejects.toThrow(ALL_NODES_FAILED_TEXT);
  });

  it('counts a batch whose balance reads all failed as the node failing', async () => {
    const allFail: ChainReader = { ...node('0x', {}), multicall: async (calls) => calls.map(() => fail) };
    const nodes = createRpcNodes({ publicNodes: ['https://a', 'https://b'] });
    const withNode = createWithPolygonNode(nodes, (url) => (url === 'https://a' ? allFail : node('0x', {})));
    await expect(inspectAddress(A, withNode)).resolves.toMatchObject({ sigType: 0 });
    expect(nodes.ordered()).toEqual(['https://b', 'https://a']);
    const only = createWithPolygonNode(createRpcNodes({ publicNodes: ['https://a'] }), () => allFail);
    await expect(inspectAddress(A, only)).rejects.toThrow(EVERY_BALANCE_FAILED_TEXT);
  });
});

describe('inspecting an address', () => {
  const one = (reader: ChainReader) =>
    createWithPolygonNode(createRpcNodes({ publicNodes: ['https://a'] }), () => reader);

  it('refuses what is not an address', async () => {
    await expect(inspectAddress('0x12', one(node('0x', {})))).rejects.toThrow('Invalid address');
  });

  it('reads a proxy wallet: kind, size, pUSD apart from both USDC kinds', async () => {
    const balances = {
      [`${TOKENS.pUsd.address.toLowerCase()}:${A}`]: 1_234_560_000n,
      [`${TOKENS.nativeUsdc.address.toLowerCase()}:${A}`]: 250_000n,
      [`${TOKENS.usdcE.address.toLowerCase()}:${A}`]: 250_000n,
    };
    const result = await inspectAddress(A, one(node(`0x${PROXY_WALLET_CODE}`, balances)));
    expect(result).toMatchObject({
      isContract: true,
      bytecodeSize: PROXY_WALLET_CODE.length / 2,
      sigType: 1,
      sigTypeLabel: 'Ridivedaza Proxy',
      pUsdBalance: 1234.56,
      usdcBalance: 0.5,
      ownerEoa: null,
      safeOwners: [],
    });
  });

  it('reads a Safe by its owners and an unknown contract by its owner', async () => {
    const owner = '0x00000000000000000000000000000000000000bb';
    const safe = await inspectAddress(
      A,
      one(node('0x6080', {}, { getOwners: ok([owner.toUpperCase().replace('0X', '0x')]) })),
    );
    expect(safe).toMatchObject({ sigType: 2, safeOwners: [owner] });
    const other = await inspectAddress(A, one(node('0x6080', {}, { owner: ok(owner) })), 'Unknown!');
    expect(other).toMatchObject({ sigType: null, sigTypeLabel: 'Unknown!', ownerEoa: owner, isContract: true });
  });

  it('reads the holdings of several wallets in one batch, zeros when the batch fails', async () => {
    const B = '0x00000000000000000000000000000000000000bb';
    let batches = 0;
    const reader = node('0x', { [`${TOKENS.usdcE.address.toLowerCase()}:${B}`]: 50_000_000n });
    const counting: ChainReader = { ...reader, multicall: (calls) => (batches++, reader.multicall(calls)) };
    expect(await readHoldings([A, B], one(counting))).toEqual([
      { pUsd: 0, usdc: 0 },
      { pUsd: 0, usdc: 50 },
    ]);
    expect(batches).toBe(1);
    expect(await readHoldings([A], one(failing('down')))).toEqual([{ pUsd: 0, usdc: 0 }]);
  });
});
