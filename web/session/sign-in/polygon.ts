// The sign-in page's chain reads: one node at a time in the shared node order,
// each read on a fresh client with a 2,500 ms limit and no retries, the next
// node after a failure. What an address is and what a key's wallets hold.

import { createPublicClient, http, parseAbi, type Hex } from 'viem';
import { polygon } from 'viem/chains';

import { TOKENS } from '../frontdoor/endpoints';
import { polygonNodes, type RpcNodes } from '../frontdoor/rpc-nodes';
import { isValidAddress } from '../signer/keys';
import { BEACON_CALL_DATA, beaconOfAnswer, classifyCode, KIND_LABELS, type WalletKind } from './wallets';

export const NODE_TIMEOUT_MS = 2500;
export const ALL_NODES_FAILED_TEXT = 'All Polygon RPCs failed';
export const EVERY_BALANCE_FAILED_TEXT = 'Every ' + 'balance' + ' read failed on this endpoint';
export const INVALID_ADDRESS_TEXT = 'Invalid address';
export const MULTICALL3 = '0xcA11bde05977b3631167028862bE2a173976CA11';

/** One call of a multicall batch, and what it gave. */
export interface ChainCall {
  address: string;
  functionName: 'balanceOf' | 'owner' | 'getOwners';
  args?: readonly unknown[];
}
export type CallResult = { status: 'success'; result: unknown } | { status: 'failure'; error: unknown };

/** What the page asks of one node. */
export interface ChainReader {
  getCode(address: string): Promise<string | undefined>;
  multicall(calls: readonly ChainCall[]): Promise<CallResult[]>;
  call(to: string, data: string): Promise<string | undefined>;
}

export type ConnectReader = (url: string) => ChainReader;

const ABI = parseAbi([
  'function balanceOf(address) view returns (uint256)',
  'function owner() view returns (address)',
  'function getOwners() view returns (address[])',
]);

export const viemReader: ConnectReader = (url) => {
  const client = createPublicClient({
    chain: polygon,
    transport: http(url, { timeout: NODE_TIMEOUT_MS, retryCount: 0 }),
  });
  return {
    getCode: (address) => client.getCode({ address: address as Hex }),
    multicall: async (calls) =>
      (await client.multicall({
        multicallAddress: MULTICALL3,
        allowFailure: true,
        contracts: calls.map((c) => ({
          address: c.address as Hex,
          abi: ABI,
          functionName: c.functionName,
          args: c.args ?? [],
        })) as never,
      })) as CallResult[],
    call: async (to, data) => (await client.call({ to: to as Hex, data: data as Hex })).data,
  };
};

export type WithNode = <T>(read: (reader: ChainReader) => Promise<T>) => Promise<T>;

/** Runs `read` on the first node that answers; every failure marks its node. */
export function createWithPolygonNode(nodes: RpcNodes = polygonNodes, connect: ConnectReader = viemReader): WithNode {
  return async <T>(read: (reader: ChainReader) => Promise<T>): Promise<T> => {
    let last: unknown;
    for (const url of nodes.ordered()) {
      try {
        const value = await read(connect(url));
        nodes.clearFailure(url);
        return value;
      } catch (error) {
        nodes.markFailed(url);
        last = error;
      }
    }
    throw last instanceof Error ? last : new Error(ALL_NODES_FAILED_TEXT);
  };
}

const BALANCE_TOKENS = [TOKENS.pUsd.address, TOKENS.nativeUsdc.address, TOKENS.usdcE.address] as const;

const baseUnits = (r: CallResult | undefined): number | null =>
  r?.status === 'success' && typeof r.result === 'bigint' ? Number(r.result) / 1e6 : null;

export interface Holdings {
  pUsd: number;
  usdc: number;
}

export const totalOf = (h: Holdings): number => h.pUsd + h.usdc;

export interface Inspection extends Holdings {
  isContract: boolean;
  bytecodeSize: number;
  sigType: WalletKind | null;
  sigTypeLabel: string;
  pUsdBalance: number;
  usdcBalance: number;
  ownerEoa: string | null;
  safeOwners: string[];
}

/** What the address is and holds. `unrecognised` is the label of a contract of no known kind. */
export async function inspectAddress(
  address: string,
  withNode: WithNode,
  unrecognised = 'Unrecognised contract',
): Promise<Inspection> {
  if (!isValidAddress(address)) throw new Error(INVALID_ADDRESS_TEXT);
  const a = address.trim().toLowerCase();
  return withNode(async (reader) => {
    const code = ((await reader.getCode(a)) ?? '0x').toLowerCase();
    const results = await reader.multicall([
      ...BALANCE_TOKENS.map((token) => ({ address: token, functionName: 'balanceOf' as const, args: [a] })),
      { address: a, functionName: 'owner' },
      { address: a, functionName: 'getOwners' },
    ]);
    const balances = results.slice(0, 3).map(baseUnits);
    if (balances.every((b) => b === null)) throw new Error(EVERY_BALANCE_FAILED_TEXT);
    const [pUsd = 0, usdc = 0, usdcE = 0] = balances.map((b) => b ?? 0);
    const owner = results[3];
    const owners = results[4];
    const ownerEoa =
      owner?.status === 'success' && isValidAddress(owner.result) ? (owner.result as string).toLowerCase() : null;
    const safeOwners =
      owners?.status === 'success' && Array.isArray(owners.result)
        ? (owners.result as unknown[]).filter(isValidAddress).map((o) => (o as string).toLowerCase())
        : [];
    const hex = code.replace(/^0x/, '');
    const sigType = hex === '' ? 0 : classifyCode(hex, safeOwners.length > 0);
    return {
      isContract: sigType !== 0,
      bytecodeSize: hex.length / 2,
      sigType,
      sigTypeLabel: sigType === null ? unrecognised : KIND_LABELS[sigType],
      pUsd,
      usdc: usdc + usdcE,
      pUsdBalance: pUsd,
      usdcBalance: usdc + usdcE,
      ownerEoa,
      safeOwners,
    };
  });
}

/** The holdings of each address in one batch; zeros when the batch fails. */
export async function readHoldings(addresses: readonly string[], withNode: WithNode): Promise<Holdings[]> {
  const zeros = () => addresses.map(() => ({ pUsd: 0, usdc: 0 }));
  if (addresses.length === 0) return [];
  try {
    return await withNode(async (reader) => {
      const results = await reader.multicall(
        addresses.flatMap((owner) =>
          BALANCE_TOKENS.map((token) => ({ address: token, functionName: 'balanceOf' as const, args: [owner] })),
        ),
      );
      if (results.every((r) => r.status !== 'success')) throw new Error(EVERY_BALANCE_FAILED_TEXT);
      return addresses.map((_, i) => {
        const [p, u, e] = [0, 1, 2].map((k) => baseUnits(results[i * 3 + k]) ?? 0);
        return { pUsd: p ?? 0, usdc: (u ?? 0) + (e ?? 0) };
      });
    });
  } catch {
    return zeros();
  }
}

/** The deposit-wallet factory's live beacon; the zero address when it will not say. */
export async function readLiveBeacon(factory: string, withNode: WithNode): Promise<string> {
  if (!isValidAddress(factory)) throw new Error(INVALID_ADDRESS_TEXT);
  return withNode(async (reader) => {
    try {
      return beaconOfAnswer(await reader.call(factory, BEACON_CALL_DATA));
    } catch (error) {
      // A revert is an answer: the factory has no beacon to give.
      if (/revert|out of gas/i.test(String((error as { message?: unknown })?.message ?? error)))
        return beaconOfAnswer(undefined);
      throw error;
    }
  });
}
