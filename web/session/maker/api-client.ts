// The page's client of the maker's identity and affiliate API. Every request
// goes through the back end, which also holds the access token and the
// refresh cookie: the page never sends these requests itself and never sees
// the cookie.

import { hasBackend, invoke } from '../../shell/native';
import { HOSTS } from '../frontdoor/endpoints';
import { NO_BACKEND } from '../signer/commands';

export { NO_BACKEND };

/** The base address; the build setting `VITE_ZENTAVRILL_API_BASE_URL` moves it. */
export const ZENTAVRILL_API_BASE_URL: string = HOSTS.identity;

export const NETWORK_ERROR = 'network_error';

export interface ApiErrorInit {
  status: number;
  code?: string | null;
  message?: string;
  details?: unknown;
}

export class ApiError extends Error {
  override readonly name = 'ApiError';
  /** 0 when no answer came. */
  readonly status: number;
  readonly code: string | null;
  /** The parsed body, or null. */
  readonly details: unknown;

  constructor({ status, code = null, message, details = null }: ApiErrorInit) {
    super(message || code || `Request failed with status ${status}`);
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

/** What `zentavrill_api_request` answers. */
export interface ApiRequestReply {
  status: number;
  body: string;
  set_cookie_names?: string[];
}

export type RequestHeaders = Record<string, string>;

export async function readSessionToken(): Promise<string | null> {
  if (!hasBackend()) return null;
  try {
    const token = await invoke<unknown>('zentavrill_session_get');
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

export async function storeSessionToken(token: unknown): Promise<boolean> {
  if (!hasBackend() || typeof token !== 'string' || token === '') return false;
  try {
    await invoke('zentavrill_session_set', { token });
    return true;
  } catch {
    return false;
  }
}

async function quietly(command: string): Promise<void> {
  if (!hasBackend()) return;
  try {
    await invoke(command);
  } catch {
    // nothing the caller could do about it
  }
}

export const clearSessionToken = (): Promise<void> => quietly('zentavrill_session_clear');
export const clearRefreshCookie = (): Promise<void> => quietly('zentavrill_refresh_cookie_clear');

/** Signs the page out of the maker's service: token first, then the cookie. */
export async function clearAffiliateSession(): Promise<void> {
  await clearSessionToken();
  await clearRefreshCookie();
}

function failureText(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  return 'Network request failed';
}

const bodyText = (body: unknown): string | null =>
  body === undefined || body === null ? null : typeof body === 'string' ? body : JSON.stringify(body);

/** One request as given, through the back end; no authentication, no retry. */
export async function sendAffiliateRequest(
  method: string,
  path: string,
  headers?: RequestHeaders,
  body?: unknown,
  includeRefreshCookie?: boolean,
): Promise<ApiRequestReply> {
  if (!hasBackend()) throw new ApiError({ status: 0, code: NO_BACKEND });
  const url = ZENTAVRILL_API_BASE_URL + (path.startsWith('/') ? path : `/${path}`);
  try {
    return await invoke<ApiRequestReply>('zentavrill_api_request', {
      method,
      url,
      headers: headers ?? {},
      body: bodyText(body),
      includeRefreshCookie: includeRefreshCookie === true,
    });
  } catch (error) {
    throw new ApiError({ status: 0, code: NETWORK_ERROR, message: failureText(error) });
  }
}

/** Empty gives null, JSON its value, any other text `{ raw }`. */
export function parseBody(text: unknown): unknown {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return { raw: text };
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function textMember(value: unknown, key: string): string | undefined {
  if (!isRecord(value)) return undefined;
  const member = value[key];
  return typeof member === 'string' && member !== '' ? member : undefined;
}

function errorOf(status: number, details: unknown): ApiError {
  const inner = isRecord(details) ? details.error : undefined;
  return new ApiError({
    status,
    code: textMember(inner, 'code') ?? textMember(details, 'code') ?? null,
    message: textMember(inner, 'message') ?? textMember(details, 'message') ?? `Request failed (${status})`,
    details,
  });
}

let refreshInFlight: Promise<boolean> | null = null;

async function refreshOnce(): Promise<boolean> {
  try {
    const reply = await sendAffiliateRequest(
      'POST',
      '/auth/refresh',
      { 'Content-Type': 'application/json' },
      null,
      true,
    );
    if (!(reply.status >= 200 && reply.status < 300)) return false;
    const token = textMember(parseBody(reply.body), 'accessToken');
    // Without the new token stored, a retry would carry the old one again.
    return token !== undefined && (await storeSessionToken(token));
  } catch {
    return false;
  }
}

/** Renews the access token; callers arriving while a renewal runs share it. */
export function refreshAffiliateSession(): Promise<boolean> {
  refreshInFlight ??= refreshOnce().finally(() => {
    refreshInFlight = null;
  });
  return refreshInFlight;
}

export interface AffiliateRequestOptions {
  method?: string;
  body?: unknown;
  headers?: RequestHeaders;
  skipAuth?: boolean;
  skipRefresh?: boolean;
  includeRefreshCookie?: boolean;
}

/** Later layers win; header names compare ignoring case, as HTTP reads them. */
function mergeHeaders(...layers: (RequestHeaders | undefined)[]): RequestHeaders {
  const merged: RequestHeaders = {};
  for (const layer of layers) {
    for (const [name, value] of Object.entries(layer ?? {})) {
      for (const existing of Object.keys(merged)) {
        if (existing.toLowerCase() === name.toLowerCase()) delete merged[existing];
      }
      merged[name] = value;
    }
  }
  return merged;
}

/**
 * A request with the session's bearer token. A 401 renews the token once and
 * sends the request once more. Resolves to the parsed body of a 2xx answer;
 * rejects with an `ApiError` otherwise.
 */
export async function requestAffiliateApi<T = unknown>(
  path: string,
  options: AffiliateRequestOptions = {},
): Promise<T> {
  const { method = 'GET', body, headers, skipAuth = false, skipRefresh = false, includeRefreshCookie } = options;
  const token = skipAuth ? null : await readSessionToken();
  const hasBody = body !== undefined && body !== null;
  const sent = mergeHeaders(
    { Accept: 'application/json' },
    hasBody ? { 'Content-Type': 'application/json' } : undefined,
    token ? { Authorization: `Bearer ${token}` } : undefined,
    headers,
  );
  const reply = await sendAffiliateRequest(method, path, sent, body, includeRefreshCookie);
  const status = typeof reply?.status === 'number' ? reply.status : 0;

  if (status === 401 && !skipAuth && !skipRefresh && (await refreshAffiliateSession())) {
    return requestAffiliateApi<T>(path, { ...options, skipRefresh: true });
  }

  const parsed = parseBody(reply?.body);
  if (status < 200 || status > 299) throw errorOf(status, parsed);
  return parsed as T;
}
