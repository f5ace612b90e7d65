// On-chain token balances (pUSD, USDC.e) of an address, read over the Polygon
// nodes in their order: a node in its cool-down is skipped, each read races a
// 2,500 ms timer, and the first node to answer gives the balance. No node
// answering gives null, never an error.

import type { RpcNodes } from '../../session/frontdoor/rpc-nodes';

export const RPC_TIMEOUT_MS = 2500;

export interface TokenRef {
  address: string;
  decimals: number;
}

/** One node's view of token balances, in base units. */
export interface BalanceReader {
  balanceOf(token: string, owner: string): Promise<bigint>;
}

export type ConnectNode = (url: string) => Promise<BalanceReader>;

/** Errors after which a node is left alone for its cool-down. */
const REFUSAL = /\b(401|403|429)\b|rate limit|unauthorized|forbidden|could not detect network/i;

function errorText(error: unknown): string {
  if (!error || typeof error !== 'object') return String(error);
  const e = error as { message?: unknown; status?: unknown; code?: unknown; info?: { responseStatus?: unknown } };
  return [e.message, e.status, e.code, e.info?.responseStatus].filter((v) => v !== undefined).join(' ');
}

export const isRefusal = (error: unknown): boolean => REFUSAL.test(errorText(error));

/** Base units as a number with `decimals` places, exactly as far as the digits go. */
export function fromBaseUnits(raw: bigint, decimals: number): number {
  const scale = 10n ** BigInt(decimals);
  const sign = raw < 0n ? '-' : '';
  const abs = raw < 0n ? -raw : raw;
  return Number(`${sign}${abs / scale}.${(abs % scale).toString().padStart(decimals, '0')}`);
}

/** `work`, or the timer's error once `ms` have passed. */
export function raceRpcTimer<T>(work: Promise<T>, ms = RPC_TIMEOUT_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Polygon RPC did not answer within ${ms} ms`)), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

/** ethers, loaded once, with one provider per node. */
export function ethersConnector(): ConnectNode {
  let ethers: Promise<typeof import('ethers')> | undefined;
  const readers = new Map<string, Promise<BalanceReader>>();
  const abi = ['function balanceOf(address) view returns (uint256)'];
  return (url) => {
    let reader = readers.get(url);
    if (!reader) {
      ethers ??= import('ethers');
      reader = ethers.then((lib) => {
        const provider = new lib.JsonRpcProvider(url, 137, { staticNetwork: true });
        return {
          balanceOf: async (token: string, owner: string) =>
            BigInt(await new lib.Contract(token, abi, provider).getFunction('balanceOf')(owner)),
        };
      });
      // A failed load is tried again next time.
      reader.catch(() => readers.delete(url));
      readers.set(url, reader);
    }
    return reader;
  };
}

export interface OnchainBalances {
  read(token: TokenRef, owner: string): Promise<number | null>;
}

export function createOnchainBalances(
  nodes: RpcNodes,
  connect: ConnectNode = ethersConnector(),
  timeoutMs = RPC_TIMEOUT_MS,
): OnchainBalances {
  return Object.freeze({
    async read(token: TokenRef, owner: string): Promise<number | null> {
      for (const url of nodes.ordered()) {
        if (nodes.isCoolingDown(url)) continue;
        try {
          // Loading the library is not the node's time: only its answer is raced.
          const reader = await connect(url);
          const raw = await raceRpcTimer(reader.balanceOf(token.address, owner), timeoutMs);
          nodes.clearFailure(url);
          return fromBaseUnits(raw, token.decimals);
        } catch (error) {
          nodes.markFailed(url);
          if (isRefusal(error)) nodes.coolDown(url);
        }
      }
      return null;
    },
  });
}
