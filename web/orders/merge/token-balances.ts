// The wallet's real holdings of a condition's tokens, read on-chain over the
// public Polygon nodes (the position shown may lag the chain): one
// `balanceOfBatch` on the Conditional Tokens contract, or on the
// PositionManager for V2 markets, first node to answer wins.

import { createPublicClient, http, parseAbi, type Hex } from 'viem';
import { polygon } from 'viem/chains';

import { markNodeFailing, markNodeHealthy, orderedNodes, type RpcNodes } from '../../session/frontdoor/rpc-nodes';
import { RPC_CALL_TIMEOUT_MS } from './rpc';

const BALANCE_ABI = parseAbi(['function balanceOfBatch(address[] accounts, uint256[] ids) view returns (uint256[])']);

/** One node's `balanceOfBatch`. */
export type BatchReader = (args: { contract: string; owners: string[]; ids: bigint[] }) => Promise<unknown>;
export type ConnectBatchReader = (url: string) => BatchReader;

/** A viem public client per node: HTTP, 2,500 ms, no retries. */
export const viemBatchReader: ConnectBatchReader = (url) => {
  const client = createPublicClient({
    chain: polygon,
    transport: http(url, { timeout: RPC_CALL_TIMEOUT_MS, retryCount: 0 }),
  });
  return ({ contract, owners, ids }) =>
    client.readContract({
      address: contract as Hex,
      abi: BALANCE_ABI,
      functionName: 'balanceOfBatch',
      args: [owners as Hex[], ids],
    });
};

export interface ReadTokenBalancesInput {
  owner: string | null | undefined;
  tokenIds: readonly (string | bigint | null | undefined)[] | null | undefined;
  decimals?: number;
  providerUrls: readonly string[];
  contractAddress: string;
  connect?: ConnectBatchReader;
  nodes?: RpcNodes;
}

/** Base units as a number of `decimals` places, exact as far as the digits go; not a number → 0. */
function sharesOf(raw: unknown, decimals: number): number {
  let units: bigint;
  try {
    if (typeof raw === 'bigint') units = raw;
    else if (typeof raw === 'number' && Number.isFinite(raw)) units = BigInt(Math.trunc(raw));
    else if (typeof raw === 'string' && raw.trim() !== '') units = BigInt(raw.trim());
    else return 0;
  } catch {
    return 0;
  }
  const scale = 10n ** BigInt(decimals);
  const sign = units < 0n ? '-' : '';
  const abs = units < 0n ? -units : units;
  const value = Number(`${sign}${abs / scale}.${(abs % scale).toString().padStart(decimals, '0')}`);
  return Number.isFinite(value) ? value : 0;
}

/** Token id → shares; {} without an owner or tokens; null when no node answered. */
export async function readTokenBalances({
  owner,
  tokenIds,
  decimals = 6,
  providerUrls,
  contractAddress,
  connect = viemBatchReader,
  nodes,
}: ReadTokenBalancesInput): Promise<Record<string, number> | null> {
  const ids = [
    ...new Set(
      (tokenIds ?? []).map((id) => (id === null || id === undefined ? '' : String(id).trim())).filter(Boolean),
    ),
  ];
  if (!owner || ids.length === 0) return {};
  for (const url of orderedNodes(providerUrls, nodes)) {
    let values: unknown;
    try {
      const read = connect(url);
      values = await read({
        contract: contractAddress,
        owners: ids.map(() => owner),
        ids: ids.map((id) => BigInt(id)),
      });
    } catch {
      markNodeFailing(url, nodes);
      continue;
    }
    if (!Array.isArray(values) || values.length !== ids.length) {
      markNodeFailing(url, nodes);
      continue;
    }
    markNodeHealthy(url, nodes);
    return Object.fromEntries(ids.map((id, i) => [id, sharesOf(values[i], decimals)]));
  }
  return null;
}
