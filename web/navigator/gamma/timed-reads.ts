// The navigator's timed gamma reads, for the boards and sweeps that must
// know why a read failed: each waits a bounded time, answers null when its
// caller has gone, and otherwise throws a NavigatorReadError.

import type { RestResult } from '../../session/frontdoor/rest-request';
import type { QueryParams, GetRequest } from '../../session/requests/query';
import { NavigatorReadError } from './read-error';
import { isAbortFailure, responseStatusOf, type NavigatorReadDeps } from './shared';

type Id = string | number;

export interface LightKeysetQuery {
  params?: QueryParams;
  cursor?: string | null;
  signal?: AbortSignal;
}

export interface ByIdQuery {
  /** Only the first 20 are asked for. */
  ids: readonly Id[];
  signal?: AbortSignal;
  /** Keeps the address, and so any cached answer, the same within this many ms. */
  freshEvery?: number;
}

export const DEFAULT_TIMEOUT_MS = 10_000;

function stoppedError(): Error {
  const error = new Error('The request was stopped');
  error.name = 'AbortError';
  return error;
}

export function createTimedReads({ restRequest, requests, timeoutMs = DEFAULT_TIMEOUT_MS }: NavigatorReadDeps) {
  async function timedRead<R>(
    label: string,
    request: GetRequest,
    parse: (answer: unknown) => R | null,
    signal: AbortSignal | undefined,
  ): Promise<R | null> {
    if (signal?.aborted) return null;
    const controller = new AbortController();
    let timedOut = false;
    let left = false;
    const leave = () => {
      left = true;
      controller.abort();
    };
    signal?.addEventListener('abort', leave, { once: true });
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    // A transport that ignores its signal must not keep the read waiting past its own abort.
    const stopped = new Promise<never>((_, reject) => {
      controller.signal.addEventListener('abort', () => reject(stoppedError()), { once: true });
    });
    const fail = (what: string, status: number, code: string) =>
      new NavigatorReadError(`gamma ${label}: ${what}`, status, code);

    try {
      let result: RestResult;
      try {
        result = await Promise.race([
          restRequest(request.url, { headers: request.headers, signal: controller.signal }),
          stopped,
        ]);
      } catch (error) {
        if (left) return null;
        if (timedOut) throw fail(`no answer in ${timeoutMs} ms`, 0, 'timeout');
        if (isAbortFailure(error)) return null;
        const status = responseStatusOf(error);
        throw status === undefined
          ? fail('network error', 0, 'network')
          : fail(`answered ${status}`, status, String(status));
      }
      if (left) return null;
      if (result.status !== 200) throw fail(`answered ${result.status}`, result.status, String(result.status));
      const value = parse(result.data);
      if (value === null) throw fail('unexpected shape', result.status, 'bad_shape');
      return value;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener('abort', leave);
    }
  }

  /** Raw keyset events (not normalised) and the next cursor; null when the caller left. */
  const readLightKeyset = ({ params = {}, cursor = null, signal }: LightKeysetQuery = {}) =>
    timedRead(
      'light keyset',
      requests.rawEventsKeysetRequest.get({ params, cursor }),
      requests.rawEventsKeysetRequest.parse,
      signal,
    );

  /** The raw answer list, without markets; null when the caller left. */
  const readEventsById = ({ ids, signal, freshEvery }: ByIdQuery) =>
    timedRead(
      'light by id',
      requests.eventsByIdsRequest.get({ ids, freshEvery }),
      requests.eventsByIdsRequest.parse,
      signal,
    );

  /** Normalised markets; null when the caller left. */
  const readMarketsById = ({ ids, signal, freshEvery }: ByIdQuery) =>
    timedRead(
      'markets by id',
      requests.marketsByIdsRequest.get({ ids, freshEvery }),
      requests.marketsByIdsRequest.parse,
      signal,
    );

  return { readLightKeyset, readEventsById, readMarketsById };
}
