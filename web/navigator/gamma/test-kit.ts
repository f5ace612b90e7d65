// Test double of the gamma service under the real request function and
// builders: a script answers each request, refuses it or never answers.

import { createRestRequest, type Transport, type TransportResponse } from '../../session/frontdoor/rest-request';
import { createGammaRequests } from '../../session/requests/gamma';
import { createNavigatorReads } from './index';
import type { GammaEventRecord } from './shared';

export const GAMMA = 'https://gamma.test';
export const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);

export type Step =
  | { status?: number; body: unknown }
  | { refuse: unknown }
  /** Never answers; rejects on abort unless it ignores its signal. */
  | { hang: true; deaf?: boolean };

export const named = (name: string, extra: Record<string, unknown> = {}) =>
  Object.assign(new Error('failed'), { name }, extra);

function response(status: number, body: unknown): TransportResponse {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return {
    status,
    text: () => Promise.resolve(text),
    arrayBuffer: () => Promise.resolve(new TextEncoder().encode(text).buffer),
  };
}

export interface ScriptOptions {
  timeoutMs?: number;
  slim?: (events: GammaEventRecord[]) => GammaEventRecord[];
}

export function scriptedReads(route: (url: URL) => Step, options: ScriptOptions = {}) {
  const calls: URL[] = [];
  const clock = { t: NOW };
  const plugin: Transport = (url, init) => {
    const parsed = new URL(url);
    calls.push(parsed);
    const step = route(parsed);
    if ('refuse' in step) return Promise.reject(step.refuse);
    if ('hang' in step) {
      return new Promise((_, reject) => {
        if (!step.deaf) init.signal?.addEventListener('abort', () => reject(named('AbortError')));
      });
    }
    return Promise.resolve(response(step.status ?? 200, step.body));
  };
  const rest = createRestRequest({ plugin, gammaHost: GAMMA, now: () => clock.t });
  const requests = createGammaRequests({
    host: GAMMA,
    versionPairInForce: rest.versionPairInForce,
    now: () => clock.t,
  });
  const reads = createNavigatorReads({ restRequest: rest.restRequest, requests, now: () => clock.t, ...options });
  return { reads, calls, clock };
}

/** Events with the ids from..from+count-1. */
export const eventsFrom = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ id: String(from + i) }));

export const ids = (events: readonly unknown[]) =>
  events.map((event) => (event as { id?: unknown; slug?: unknown }).id ?? (event as { slug?: unknown }).slug);
