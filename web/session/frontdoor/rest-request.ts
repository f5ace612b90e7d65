// The one request function of the front end's REST reads. Gamma reads, the
// most frequent ones, go through the page's own fetch and skip the IPC
// bridge; everything else (and gamma, once the page fetch has failed) goes
// through the back end's HTTP plugin, which applies the allow-list.

import { APP_VERSION } from '../../shell/roles';
import { HOSTS } from './endpoints';
import { normalizeV2Payload } from './protocol-v2';

export type ResponseType = 'JSON' | 'Text' | 'Binary';

export interface RestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: unknown;
  signal?: AbortSignal;
  responseType?: ResponseType;
}

export interface RestResult<T = unknown> {
  data: T;
  status: number;
  ok: boolean;
  headers: Record<string, string>;
  url: string;
}

/** What both transports answer: the part of a fetch `Response` read here. */
export interface TransportResponse {
  status: number;
  ok?: boolean;
  headers?: Headers | Record<string, string>;
  url?: string;
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface TransportInit {
  method: string;
  headers: Record<string, string>;
  body?: string | Uint8Array;
  signal?: AbortSignal;
  cache?: RequestCache;
}

export type Transport = (url: string, init: TransportInit) => Promise<TransportResponse>;

const VERSION = APP_VERSION;

export function defaultHeaders(makerSite: string = HOSTS.makerSite): Record<string, string> {
  return {
    Accept: 'application/json',
    'Content-Type': 'application/json',
    'User-Agent': `Zentavrill/${VERSION} (+${makerSite})`,
  };
}

/** `Retry-After` in whole seconds, as the exchange sends it; an HTTP date or anything else gives none. */
export function retryAfterMs(headers: unknown): number | undefined {
  let value: unknown;
  if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    value = headers.get('retry-after');
  } else if (typeof headers === 'object' && headers !== null) {
    const key = Object.keys(headers).find((name) => name.toLowerCase() === 'retry-after');
    value = key === undefined ? undefined : (headers as Record<string, unknown>)[key];
  }
  if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? value * 1000 : undefined;
  if (typeof value !== 'string' || !/^\s*\d{1,9}\s*$/.test(value)) return undefined;
  return Number(value) * 1000;
}

const PAIR_FROM = Date.UTC(2026, 10, 2);

function abortError(cause: unknown): Error {
  const error = new Error('The request was aborted', { cause });
  error.name = 'AbortError';
  return error;
}

const RESOURCE_GONE = /resource id \d+ is invalid/i;

function isAbort(error: unknown, signal: AbortSignal | undefined, viaPlugin: boolean): boolean {
  if (signal?.aborted) return true;
  const bag = typeof error === 'object' && error !== null ? (error as Record<string, unknown>) : undefined;
  if (bag?.name === 'AbortError' || bag?.name === 'CanceledError') return true;
  if (!viaPlugin) return false;
  const message = typeof error === 'string' ? error : typeof bag?.message === 'string' ? bag.message : '';
  return RESOURCE_GONE.test(message);
}

function statusOfError(error: unknown): number | undefined {
  const status = typeof error === 'object' && error !== null ? (error as Record<string, unknown>).status : undefined;
  return typeof status === 'number' ? status : undefined;
}

/** The query without the `version=v1&version=v2` pair, or undefined when it has none. */
export function withoutVersionPair(url: string): string | undefined {
  const hashAt = url.indexOf('#');
  const hash = hashAt >= 0 ? url.slice(hashAt) : '';
  const head = hashAt >= 0 ? url.slice(0, hashAt) : url;
  const queryAt = head.indexOf('?');
  if (queryAt < 0) return undefined;
  const parts = head.slice(queryAt + 1).split('&');
  const at = parts.findIndex((part, i) => part === 'version=v1' && parts[i + 1] === 'version=v2');
  if (at < 0) return undefined;
  parts.splice(at, 2);
  const query = parts.join('&');
  return head.slice(0, queryAt) + (query ? `?${query}` : '') + hash;
}

function headersObject(headers: TransportResponse['headers']): Record<string, string> {
  const out: Record<string, string> = {};
  if (!headers) return out;
  if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    headers.forEach((value, key) => {
      out[key.toLowerCase()] = value;
    });
    return out;
  }
  for (const [key, value] of Object.entries(headers)) out[key.toLowerCase()] = String(value);
  return out;
}

async function readBody(response: TransportResponse, type: ResponseType | undefined): Promise<unknown> {
  if (type === 'Binary') return new Uint8Array(await response.arrayBuffer());
  const text = await response.text();
  if (type === 'Text') return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function encodeBody(body: unknown): string | Uint8Array | undefined {
  if (body === undefined || body === null) return undefined;
  if (typeof body === 'string' || body instanceof Uint8Array) return body;
  return JSON.stringify(body);
}

export interface RestRequestDeps {
  pageFetch?: Transport;
  plugin: Transport;
  gammaHost?: string;
  now?: () => number;
}

export function createRestRequest({ pageFetch, plugin, gammaHost = HOSTS.gamma, now = Date.now }: RestRequestDeps) {
  let pageFetchFailed = false;
  let pairDropped = false;
  const gammaOrigin = (() => {
    try {
      return new URL(gammaHost).origin;
    } catch {
      return undefined;
    }
  })();

  const isGamma = (url: string): boolean => {
    try {
      const parsed = new URL(url, 'http://page.invalid');
      return parsed.origin === gammaOrigin || parsed.pathname.startsWith('/__ridi/gamma');
    } catch {
      return false;
    }
  };

  /** Whether gamma queries should still carry the version pair. */
  const versionPairInForce = (at: number = now()): boolean => !pairDropped && at >= PAIR_FROM;

  async function send(url: string, options: RestOptions): Promise<RestResult> {
    const method = (options.method ?? 'GET').toUpperCase();
    const headers = { ...(options.headers ?? defaultHeaders()) };
    const body = encodeBody(options.body);
    const gamma = isGamma(url);
    const init: TransportInit = {
      method,
      headers,
      ...(body !== undefined ? { body } : {}),
      ...(options.signal ? { signal: options.signal } : {}),
    };

    let response: TransportResponse | undefined;
    if (gamma && method === 'GET' && pageFetch && !pageFetchFailed) {
      const pageHeaders = Object.fromEntries(
        Object.entries(headers).filter(([name]) => {
          const lower = name.toLowerCase();
          return lower !== 'user-agent' && !(lower === 'content-type' && body === undefined);
        }),
      );
      try {
        response = await pageFetch(url, { ...init, headers: pageHeaders, cache: 'no-store' });
      } catch (error) {
        if (isAbort(error, options.signal, false)) throw abortError(error);
        // One failure is enough: the page is on the plugin for good.
        pageFetchFailed = true;
      }
    }
    try {
      response ??= await plugin(url, init);
    } catch (error) {
      if (isAbort(error, options.signal, true)) throw abortError(error);
      throw error;
    }

    let data = await readBody(response, options.responseType);
    if (gamma && typeof data === 'object' && data !== null && !(data instanceof Uint8Array))
      data = normalizeV2Payload(data);
    const status = response.status;
    return {
      data,
      status,
      ok: response.ok ?? (status >= 200 && status < 300),
      headers: headersObject(response.headers),
      url: response.url || url,
    };
  }

  async function restRequest(url: string, options: RestOptions = {}): Promise<RestResult> {
    const retryUrl = isGamma(url) ? withoutVersionPair(url) : undefined;
    if (retryUrl === undefined) return send(url, options);

    let first: RestResult | undefined;
    let firstError: unknown;
    try {
      first = await send(url, options);
      if (first.status !== 422) return first;
    } catch (error) {
      if (statusOfError(error) !== 422) throw error;
      firstError = error;
    }
    try {
      const retried = await send(retryUrl, options);
      if (retried.status >= 200 && retried.status < 300) pairDropped = true;
      return retried;
    } catch (error) {
      throw firstError ?? error;
    }
  }

  return { restRequest, versionPairInForce };
}

let pluginTransport: Transport | undefined;

/** The shell installs the back end's HTTP plugin fetch here once it exists. */
export function setHttpPluginTransport(transport: Transport | undefined): void {
  pluginTransport = transport;
}

const pageRest = createRestRequest({
  pageFetch: typeof fetch === 'function' ? (url, init) => fetch(url, init as RequestInit) : undefined,
  plugin: (url, init) =>
    pluginTransport
      ? pluginTransport(url, init)
      : Promise.reject(new Error('The HTTP plugin is not available in this page')),
});

export const restRequest = pageRest.restRequest;
export const versionPairInForce = pageRest.versionPairInForce;
