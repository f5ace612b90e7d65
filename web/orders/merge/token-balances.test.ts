import { describe, expect, it, vi } from 'vitest';

import { createRpcNodes } from '../../session/frontdoor/rpc-nodes';
import { readTokenBalances, type BatchReader } from './token-balances';

const OWNER = '0x' + 'ab'.repeat(20);
const CTF = '0x' + 'c7'.repeat(20);
const URLS = ['https://n1.test', 'https://n2.test'];

function nodesWith(readers: Record<string, BatchReader | 'no-client'>) {
  const nodes = createRpcNodes({ publicNodes: [] });
  const asked: string[] = [];
  const connect = (url: string): BatchReader => {
    asked.push(url);
    const reader = readers[url];
    if (!reader || reader === 'no-client') throw new Error('no client');
    return reader;
  };
  return { nodes, connect, asked };
}

describe('readTokenBalances', () => {
  it('asks balanceOfBatch once per unique id, the owner repeated, and divides the base units exactly', async () => {
    const read = vi.fn<BatchReader>(async () => [3_500_000n, 1n]);
    const n = nodesWith({ [URLS[0]!]: read });
    const got = await readTokenBalances({
      owner: OWNER,
      tokenIds: ['71000000000001', 71000000000002n, '71000000000001', '', null],
      providerUrls: URLS,
      contractAddress: CTF,
      connect: n.connect,
      nodes: n.nodes,
    });
    expect(got).toEqual({ '71000000000001': 3.5, '71000000000002': 0.000001 });
    expect(read).toHaveBeenCalledWith({
      contract: CTF,
      owners: [OWNER, OWNER],
      ids: [71000000000001n, 71000000000002n],
    });
  });

  it.each([
    ['a node that cannot be reached', async () => Promise.reject(new Error('timed out'))],
    ['a node giving a non-list', async () => '0x'],
    ['a node giving a list of another length', async () => [1n]],
    ['a node whose client cannot be made', 'no-client' as const],
  ])('passes over %s, marking it failing, to the next node', async (_, first) => {
    const n = nodesWith({ [URLS[0]!]: first, [URLS[1]!]: async () => [2_000_000n, 'junk'] });
    n.nodes.markFailed(URLS[1]!);
    const got = await readTokenBalances({
      owner: OWNER,
      tokenIds: ['1', '2'],
      providerUrls: URLS,
      contractAddress: CTF,
      connect: n.connect,
      nodes: n.nodes,
    });
    // A value that is not a number counts as nothing held.
    expect(got).toEqual({ '1': 2, '2': 0 });
    expect(n.nodes.isFailing(URLS[0]!)).toBe(true);
    expect(n.nodes.isFailing(URLS[1]!)).toBe(false);
    expect(n.asked).toEqual(URLS);
  });

  it('gives null when no node answered, and {} without an owner or tokens', async () => {
    const n = nodesWith({});
    const input = { providerUrls: URLS, contractAddress: CTF, connect: n.connect, nodes: n.nodes };
    await expect(readTokenBalances({ ...input, owner: OWNER, tokenIds: ['1'] })).resolves.toBeNull();
    await expect(readTokenBalances({ ...input, owner: '', tokenIds: ['1'] })).resolves.toEqual({});
    await expect(readTokenBalances({ ...input, owner: OWNER, tokenIds: ['', null] })).resolves.toEqual({});
    expect(n.asked).toEqual(URLS);
  });
});
