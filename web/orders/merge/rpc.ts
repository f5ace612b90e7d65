// One JSON-RPC request to one Polygon node, and the same request keeping the
// page's health marks: a node that answers (a result, or a revert it reports)
// stays in its place, any other outcome sets it aside for five minutes.

import { markNodeFailing, markNodeHealthy, type RpcNodes } from '../../session/frontdoor/rpc-nodes';

export const RPC_CALL_TIMEOUT_MS = 2500;

export type FetchFn = (url: string, init: RequestInit) => Promise<Response>;

export interface RpcRequest {
  url: string;
  payload: unknown;
  timeoutMs?: number;
}

/** An RPC call as the walks make it: the parsed answer, or a rejection. */
export type RpcCall = (request: RpcRequest & { timeoutMs: number }) => Promise<unknown>;

/** The parsed JSON answer of one POST; the request is aborted once `timeoutMs` have passed. */
export async function rpcPost({
  url,
  payload,
  timeoutMs = RPC_CALL_TIMEOUT_MS,
  fetchFn = globalThis.fetch?.bind(globalThis),
}: RpcRequest & { fetchFn?: FetchFn | undefined }): Promise<unknown> {
  if (typeof fetchFn !== 'function') throw new Error('no fetch');
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error(`timed out after ${timeoutMs} ms`));
    }, timeoutMs);
  });
  const work = (async () => {
    const response = await fetchFn(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(payload),
      signal: controller.signal,
    });
    return (await response.json()) as unknown;
  })();
  // The losing side must not surface as an unhandled rejection.
  work.catch(() => undefined);
  try {
    return await Promise.race([work, late]);
  } finally {
    clearTimeout(timer);
  }
}

const errorOf = (answer: unknown): { code?: unknown; message?: unknown } | null => {
  if (!answer || typeof answer !== 'object') return null;
  const error = (answer as { error?: unknown }).error;
  return error && typeof error === 'object' ? (error as { code?: unknown; message?: unknown }) : null;
};

/** A node's revert: a JSON-RPC error of code 3, or one whose message speaks of a revert. */
export function isRevertAnswer(answer: unknown): boolean {
  const error = errorOf(answer);
  if (!error) return false;
  return error.code === 3 || (typeof error.message === 'string' && /revert/i.test(error.message));
}

/** The answer's text `result`, if it has one. */
export function textResultOf(answer: unknown): string | undefined {
  if (!answer || typeof answer !== 'object') return undefined;
  const result = (answer as { result?: unknown }).result;
  return typeof result === 'string' ? result : undefined;
}

/** The answer's error message, if it has one. */
export function errorMessageOf(answer: unknown): string | undefined {
  const message = errorOf(answer)?.message;
  return typeof message === 'string' ? message : undefined;
}

/** `rpcPost` that marks the node healthy on a text result or a revert, failing otherwise (a throw is rethrown). */
export function makeMarkedRpcCall({
  fetchFn,
  nodes,
}: { fetchFn?: FetchFn | undefined; nodes?: RpcNodes | undefined } = {}): RpcCall {
  return async ({ url, payload, timeoutMs }) => {
    let answer: unknown;
    try {
      answer = await rpcPost({ url, payload, timeoutMs, ...(fetchFn ? { fetchFn } : {}) });
    } catch (error) {
      markNodeFailing(url, nodes);
      throw error;
    }
    if (textResultOf(answer) !== undefined || isRevertAnswer(answer)) markNodeHealthy(url, nodes);
    else markNodeFailing(url, nodes);
    return answer;
  };
}

/** The page's marked call over the page-wide node marks. */
export const markedRpcCall: RpcCall = makeMarkedRpcCall();
