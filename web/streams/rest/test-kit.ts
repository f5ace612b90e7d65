// A fake transport and a full set of fake services for the facade's tests:
// routes answer by method and path, every request is recorded, and the
// back-off, region check and CLOB client are plain recorders.

import { vi } from 'vitest';
import type { RestOptions, RestResult } from '../../session/frontdoor/rest-request';
import { activityRequest, positionsRequest, tradesRequest } from '../../session/requests/data-api';
import { createGammaRequests } from '../../session/requests/gamma';
import { bucketOrderGridPrice } from '../../ladder/ticks';
import { createClobDescriptors } from './clobDescriptors';
import { createMarketRequestsFactory } from './makeMarketRequests';
import type { MarketRequestDeps } from './shared';

export interface Answer {
  status?: number;
  data?: unknown;
}

export type Route = (url: URL, body: unknown) => Answer | Promise<Answer>;

export interface SentRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
}

export function fakeTransport(routes: Record<string, Route>) {
  const sent: SentRequest[] = [];
  const sendRequest = async (url: string, options: RestOptions = {}): Promise<RestResult> => {
    const parsed = new URL(url);
    const method = (options.method ?? 'GET').toUpperCase();
    const body = typeof options.body === 'string' ? (JSON.parse(options.body) as unknown) : options.body;
    sent.push({ method, path: parsed.pathname, query: parsed.searchParams, body });
    const route =
      routes[`${method} ${parsed.pathname}`] ??
      Object.entries(routes).find(
        ([key]) => key.endsWith('*') && `${method} ${parsed.pathname}`.startsWith(key.slice(0, -1)),
      )?.[1];
    if (!route) return { status: 404, data: { error: 'no route' }, ok: false, headers: {}, url };
    const answer = await route(parsed, body);
    const status = answer.status ?? 200;
    return { status, data: answer.data, ok: status >= 200 && status < 300, headers: {}, url };
  };
  return { sendRequest, sent, paths: () => sent.map((r) => `${r.method} ${r.path}`) };
}

export const ok = (data: unknown): Answer => ({ status: 200, data });

export function fakeDeps(sendRequest: MarketRequestDeps['sendRequest'], overrides: Partial<MarketRequestDeps> = {}) {
  const deps: MarketRequestDeps = {
    sendRequest,
    gamma: createGammaRequests({ host: 'https://gamma.test', versionPairInForce: () => false }),
    clob: createClobDescriptors(() => 'https://clob.test'),
    data: { positions: positionsRequest, activity: activityRequest, trades: tradesRequest },
    normalizeApiCreds: (creds) => {
      const bag = creds as { apiKey?: string; secret?: string; passphrase?: string } | null;
      return bag?.apiKey && bag.secret && bag.passphrase
        ? { apiKey: bag.apiKey, key: bag.apiKey, secret: bag.secret, passphrase: bag.passphrase }
        : null;
    },
    createAuthenticatedClobClient: vi.fn(() => Promise.resolve({ client: {} })),
    isReadStandDown: vi.fn(() => false),
    armReadBackoff: vi.fn(),
    clearReadBackoff: vi.fn(),
    latchReadStandDown: vi.fn(),
    signalStandDownSkip: vi.fn(),
    reportRegionBlock: vi.fn(() => true),
    isProxyEgress: vi.fn(() => false),
    lookupDisplayIntent: vi.fn(() => null),
    lookupOrderRegistry: vi.fn(() => null),
    applyActivityUsdcValues: vi.fn(),
    bucketOrderGridPrice,
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    hookTarget: null,
    warn: vi.fn(),
    ...overrides,
  };
  return deps;
}

export const CREDS = Object.freeze({ apiKey: 'key-1', secret: 'c2VjcmV0', passphrase: 'phrase' });
export const WALLET = '0xWallet000000000000000000000000000000000A';
export const AUTH = Object.freeze({
  signerAddress: '0xSigner000000000000000000000000000000000B',
  funderAddress: '0xFunder000000000000000000000000000000000C',
  signatureType: 2,
});

export function facade(deps: MarketRequestDeps, wallet: string = WALLET, auth: object | null = AUTH) {
  return createMarketRequestsFactory(deps)(CREDS, wallet, auth);
}
