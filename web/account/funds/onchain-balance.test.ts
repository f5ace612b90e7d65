import { afterEach, describe, expect, it, vi } from 'vitest';

import { COOL_DOWN_MS, createRpcNodes } from '../../session/frontdoor/rpc-nodes';
import {
  type ConnectNode,
  RPC_TIMEOUT_MS,
  createOnchainBalances,
  fromBaseUnits,
  isRefusal,
  raceRpcTimer,
} from './onchain-balance';

const PUSD = { address: '0xC011a7E12a19f7B1f670d46F03B03f3342E82DFB', decimals: 6 };
const OWNER = '0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A';

type Behaviour = bigint | Error | 'hang';

/** Nodes whose answers a test sets; counts the reads each gets. */
function stubNodes(behaviours: Record<string, Behaviour>) {
  const reads: Record<string, number> = {};
  const connect: ConnectNode = async (url) => ({
    balanceOf: async () => {
      reads[url] = (reads[url] ?? 0) + 1;
      const b = behaviours[url];
      if (b === 'hang') return new Promise<bigint>(() => {});
      if (b instanceof Error) throw b;
      return b as bigint;
    },
  });
  return { connect, reads };
}

function httpError(status: number, text: string): Error {
  return Object.assign(new Error(`server response ${status} ${text}`), { code: 'SERVER_ERROR' });
}

afterEach(() => {
  vi.useRealTimers();
});

describe('on-chain balances', () => {
  it('reads base units with six decimals from the first node that answers, marking the failed one', async () => {
    const nodes = createRpcNodes({ publicNodes: ['https://a', 'https://b'] });
    const { connect } = stubNodes({
      'https://a': httpError(500, 'Internal Server Error'),
      'https://b': 1_234_560_000n,
    });
    await expect(createOnchainBalances(nodes, connect).read(PUSD, OWNER)).resolves.toBe(1234.56);
    expect(nodes.ordered()).toEqual(['https://b', 'https://a']);
    expect(nodes.isCoolingDown('https://a')).toBe(false);
  });

  it.each([
    ['401', httpError(401, 'Unauthorized'), true],
    ['403', httpError(403, 'Forbidden'), true],
    ['429', httpError(429, 'Too Many Requests'), true],
    ['rate limit text', new Error('rate limit exceeded'), true],
    ['no network', new Error('JsonRpcProvider failed to startup; could not detect network'), true],
    ['500', httpError(500, 'Internal Server Error'), false],
    ['a 4010 figure', new Error('block 4010 not found'), false],
  ])('a %s failure cools the node: %s', async (_name, error, cools) => {
    let now = 0;
    const nodes = createRpcNodes({ publicNodes: ['https://a'], now: () => now });
    const { connect, reads } = stubNodes({ 'https://a': error });
    const balances = createOnchainBalances(nodes, connect);
    expect(isRefusal(error)).toBe(cools);
    await expect(balances.read(PUSD, OWNER)).resolves.toBeNull();
    await balances.read(PUSD, OWNER);
    expect(reads['https://a']).toBe(cools ? 1 : 2);
    now = COOL_DOWN_MS;
    await balances.read(PUSD, OWNER);
    expect(reads['https://a']).toBe(cools ? 2 : 3);
  });

  it('gives up on a node that does not answer within 2,500 ms and asks the next', async () => {
    vi.useFakeTimers();
    const nodes = createRpcNodes({ publicNodes: ['https://slow', 'https://b'] });
    const { connect, reads } = stubNodes({ 'https://slow': 'hang', 'https://b': 500_000n });
    const read = createOnchainBalances(nodes, connect).read(PUSD, OWNER);
    await vi.advanceTimersByTimeAsync(RPC_TIMEOUT_MS - 1);
    expect(reads['https://b']).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    await expect(read).resolves.toBe(0.5);
    expect(nodes.ordered()).toEqual(['https://b', 'https://slow']);
  });

  it('the timer fails with its own text', async () => {
    vi.useFakeTimers();
    const late = raceRpcTimer(new Promise<never>(() => {}));
    const caught = late.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(RPC_TIMEOUT_MS);
    expect(String(await caught)).toBe('Error: Polygon RPC did not answer within 2500 ms');
  });

  it('no node at all gives null', async () => {
    const nodes = createRpcNodes({ publicNodes: [] });
    await expect(createOnchainBalances(nodes, stubNodes({}).connect).read(PUSD, OWNER)).resolves.toBeNull();
  });

  it.each([
    [0n, 0],
    [5_000n, 0.005],
    [10_000n, 0.01],
    [1_234_560_000n, 1234.56],
    [123_456_789_012_345n, 123456789.012345],
  ])('base units %s are %s', (raw, value) => {
    expect(fromBaseUnits(raw, 6)).toBe(value);
  });
});

describe('the ethers connector', () => {
  it('asks a node for balanceOf(owner) on the token and decodes its answer', async () => {
    const { createServer } = await import('node:http');
    const calls: { to: string; data: string }[] = [];
    const server = createServer((req, res) => {
      let body = '';
      req.on('data', (c: Buffer) => (body += c.toString()));
      req.on('end', () => {
        const one = (m: { id: number; method: string; params: { to: string; data: string }[] }) => {
          if (m.method === 'eth_call') calls.push(m.params[0]!);
          const result = m.method === 'eth_chainId' ? '0x89' : `0x${(1_234_560_000).toString(16).padStart(64, '0')}`;
          return { jsonrpc: '2.0', id: m.id, result };
        };
        const parsed = JSON.parse(body) as Parameters<typeof one>[0] | Parameters<typeof one>[0][];
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify(Array.isArray(parsed) ? parsed.map(one) : one(parsed)));
      });
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    try {
      const { port } = server.address() as { port: number };
      const nodes = createRpcNodes({ publicNodes: [`http://127.0.0.1:${port}`] });
      await expect(createOnchainBalances(nodes).read(PUSD, OWNER)).resolves.toBe(1234.56);
      expect(calls).toHaveLength(1);
      expect(calls[0]!.to.toLowerCase()).toBe(PUSD.address.toLowerCase());
      // balanceOf(address): its selector, then the owner as one word.
      expect(calls[0]!.data.toLowerCase()).toBe(`0x70a08231${OWNER.slice(2).toLowerCase().padStart(64, '0')}`);
    } finally {
      server.close();
    }
  });
});
