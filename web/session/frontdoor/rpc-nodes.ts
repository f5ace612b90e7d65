// The Polygon JSON-RPC nodes the page reads the chain through: the build's own
// node first (when set), then the public ones, without repeats. A node that
// failed in the last five minutes goes to the back of the list; a node that
// refused us (rate limit, authorisation) also sits out a one-minute cool-down.

import { POLYGON_RPC_OVERRIDE } from './endpoints';

export const FAILURE_MARK_MS = 5 * 60_000;
export const COOL_DOWN_MS = 60_000;

/**
 * The public nodes (a setting: `VITE_POLYGON_PUBLIC_NODES`, comma-separated, replaces them). The
 * build passes the page policy's three node hosts; these defaults are the same hosts.
 */
export const DEFAULT_PUBLIC_NODES: readonly string[] = Object.freeze([
  'https://polygon-rpc.com',
  'https://polygon-bor-rpc.publicnode.com',
  'https://polygon.drpc.org',
]);

export interface RpcNodes {
  /** Every node, those failed in the last five minutes last (each group in list order). */
  ordered(): string[];
  /** Whether the node failed in the last five minutes. */
  isFailing(url: string): boolean;
  markFailed(url: string): void;
  clearFailure(url: string): void;
  coolDown(url: string): void;
  isCoolingDown(url: string): boolean;
}

export interface RpcNodesOptions {
  override?: string | undefined;
  publicNodes?: readonly string[];
  now?: () => number;
}

export function createRpcNodes({
  override,
  publicNodes = DEFAULT_PUBLIC_NODES,
  now = Date.now,
}: RpcNodesOptions = {}): RpcNodes {
  const nodes = [...new Set([override, ...publicNodes].filter((u): u is string => !!u && u.trim() !== ''))];
  const failedAt = new Map<string, number>();
  const coolUntil = new Map<string, number>();
  const recentlyFailed = (url: string): boolean => {
    const at = failedAt.get(url);
    return at !== undefined && now() - at < FAILURE_MARK_MS;
  };
  return Object.freeze({
    ordered: () => [...nodes.filter((u) => !recentlyFailed(u)), ...nodes.filter(recentlyFailed)],
    isFailing: recentlyFailed,
    markFailed: (url: string) => void failedAt.set(url, now()),
    clearFailure: (url: string) => void failedAt.delete(url),
    coolDown: (url: string) => void coolUntil.set(url, now() + COOL_DOWN_MS),
    isCoolingDown: (url: string) => (coolUntil.get(url) ?? 0) > now(),
  });
}

const configuredPublicNodes = (): readonly string[] => {
  const env = (import.meta.env ?? {}) as Record<string, unknown>;
  const raw = env.VITE_POLYGON_PUBLIC_NODES;
  if (typeof raw !== 'string' || raw.trim() === '') return DEFAULT_PUBLIC_NODES;
  return raw
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
};

/** The page's one list: the sign-in reads and the balance reads share its marks. */
export const polygonNodes: RpcNodes = createRpcNodes({
  override: POLYGON_RPC_OVERRIDE,
  publicNodes: configuredPublicNodes(),
});

/** A node that threw, timed out or answered without a result: asked last for five minutes. */
export const markNodeFailing = (url: string, nodes: RpcNodes = polygonNodes): void => nodes.markFailed(url);

/** A node that answered (a result, or a revert it reported): back in its place. */
export const markNodeHealthy = (url: string, nodes: RpcNodes = polygonNodes): void => nodes.clearFailure(url);

/** `list` without repeats or blanks: the nodes not set aside, then those set aside, each group in list order. */
export function orderedNodes(list: readonly string[], nodes: RpcNodes = polygonNodes): string[] {
  const unique = [...new Set(list.filter((u) => typeof u === 'string' && u.trim() !== ''))];
  return [...unique.filter((u) => !nodes.isFailing(u)), ...unique.filter((u) => nodes.isFailing(u))];
}
