import { describe, expect, it } from 'vitest';

import vectors from '../clob/wire-vectors.json';
import { createRpcNodes } from '../frontdoor/rpc-nodes';
import { TOKENS } from '../frontdoor/endpoints';
import { bestFunded, discoverFunders, type Candidate } from './discover';
import { createWithPolygonNode, type CallResult, type ChainReader } from './polygon';
import { keyWalletsOf, type WalletSettings } from './wallets';

const { create2 } = vectors as unknown as { create2: { factory: string; initCodeHash: string; owner: string } };
const settings: WalletSettings = {
  proxyFactory: create2.factory,
  proxyInitCodeHash: create2.initCodeHash,
  safeFactory: create2.factory,
  safeInitCodeHash: create2.initCodeHash,
  depositFactory: '',
};
const wallets = keyWalletsOf(create2.owner, undefined, settings);

/** One node holding `balances` (dollars) by token and owner. */
function chain(balances: Record<string, number>) {
  const reader: ChainReader = {
    getCode: async () => '0x',
    call: async () => '0x',
    multicall: async (calls) =>
      calls.map((c): CallResult => ({
        status: 'success',
        result: BigInt(Math.round((balances[`${c.address.toLowerCase()}:${String(c.args?.[0])}`] ?? 0) * 1e6)),
      })),
  };
  return createWithPolygonNode(createRpcNodes({ publicNodes: ['https://a'] }), () => reader);
}
const pUsd = TOKENS.pUsd.address.toLowerCase();
const usdcE = TOKENS.usdcE.address.toLowerCase();

describe('discovering the funder of a key', () => {
  it('takes the pUSD holder before a larger USDC.e holder', async () => {
    const withNode = chain({ [`${pUsd}:${wallets.proxy}`]: 10, [`${usdcE}:${wallets.safe}`]: 50 });
    const found = await discoverFunders(create2.owner, {
      withNode,
      liveBeacon: () => undefined,
      knownToExchange: async () => true,
      settings,
    });
    expect(found.best).toMatchObject({ address: wallets.proxy, kind: 1, holdings: { pUsd: 10, usdc: 0 } });
  });

  it('asks the data API only when nothing is funded, and takes the first known wallet', async () => {
    const asked: string[] = [];
    const found = await discoverFunders(create2.owner, {
      withNode: chain({}),
      liveBeacon: () => undefined,
      knownToExchange: async (address) => {
        asked.push(address);
        if (address === wallets.proxy) throw new Error('data API down');
        return address === wallets.safe;
      },
      settings,
    });
    expect(asked).toEqual([wallets.proxy, wallets.safe]);
    expect(found.best).toMatchObject({ address: wallets.safe, kind: 2 });
  });

  it('ranks by pUSD first, then by the largest total', () => {
    const c = (address: string, p: number, u: number): Candidate => ({
      address,
      kind: 1,
      holdings: { pUsd: p, usdc: u },
    });
    expect(bestFunded([c('a', 0, 0), c('b', 0, 0)])).toBeNull();
    expect(bestFunded([c('a', 0, 900), c('b', 1, 0)])?.address).toBe('b');
    expect(bestFunded([c('a', 5, 0), c('b', 6, 0), c('c', 6, 0)])?.address).toBe('b');
  });
});
