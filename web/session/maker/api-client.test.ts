import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../signer/fake-backend')).fakeNative);

import { answer, backend, commandsSent, invoke, resetBackend } from '../signer/fake-backend';
import {
  ApiError,
  NO_BACKEND,
  ZENTAVRILL_API_BASE_URL,
  clearAffiliateSession,
  readSessionToken,
  requestAffiliateApi,
  sendAffiliateRequest,
  storeSessionToken,
} from './api-client';

interface Sent {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
  includeRefreshCookie: boolean;
}

type Reply = { status: number; body: string };
type Route = (request: Sent) => Reply | Promise<Reply>;

const json = (status: number, value: unknown): Reply => ({ status, body: JSON.stringify(value) });

let token: string | null;
let routes: Record<string, Route>;

/** A back end holding the session token in front of the maker's service, answered per path. */
beforeEach(() => {
  resetBackend();
  token = 'old-token';
  routes = {};
  answer('zentavrill_session_get', () => token);
  answer('zentavrill_session_set', (args) => {
    token = args.token as string;
    return null;
  });
  answer('zentavrill_api_request', (args) => {
    const request = args as unknown as Sent;
    const path = request.url.slice(ZENTAVRILL_API_BASE_URL.length);
    const route = routes[path];
    if (!route) throw `no route for ${path}`;
    return route(request);
  });
});

const sent = (path?: string): Sent[] =>
  (commandsSent('zentavrill_api_request') as unknown as Sent[]).filter(
    (request) => path === undefined || request.url === ZENTAVRILL_API_BASE_URL + path,
  );

/** Answers 401 to anything but the current token. */
const guarded =
  (reply: Reply): Route =>
  (request) =>
    request.headers.Authorization === `Bearer ${token}` && token !== 'old-token'
      ? reply
      : json(401, { code: 'unauthorized' });

const refreshTo =
  (next: string): Route =>
  () =>
    json(200, { accessToken: next });

async function rejection(promise: Promise<unknown>): Promise<ApiError> {
  const error = await promise.then(
    () => undefined,
    (caught: unknown) => caught,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

describe('refresh on 401', () => {
  it('two requests answered 401 at once share one refresh, then each retries with the new token', async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    routes['/affiliates/me'] = guarded(json(200, { nickname: 'a' }));
    routes['/wallets/lookup?address=0x1'] = guarded(json(200, { found: true }));
    routes['/auth/refresh'] = async () => {
      await released;
      return json(200, { accessToken: 'new-token' });
    };

    const first = requestAffiliateApi('/affiliates/me');
    const second = requestAffiliateApi('wallets/lookup?address=0x1');
    await vi.waitFor(() => expect(sent().length).toBe(3));
    release();

    await expect(first).resolves.toEqual({ nickname: 'a' });
    await expect(second).resolves.toEqual({ found: true });
    expect(sent('/auth/refresh')).toEqual([
      expect.objectContaining({
        method: 'POST',
        includeRefreshCookie: true,
        headers: { 'Content-Type': 'application/json' },
      }),
    ]);
    const retries = sent().filter((request) => request.headers.Authorization === 'Bearer new-token');
    expect(retries.map((request) => request.url).sort()).toEqual(
      [`${ZENTAVRILL_API_BASE_URL}/affiliates/me`, `${ZENTAVRILL_API_BASE_URL}/wallets/lookup?address=0x1`].sort(),
    );
  });

  it('a second 401 after a refresh is final', async () => {
    routes['/affiliates/me'] = () => json(401, { error: { code: 'unauthorized', message: 'session ended' } });
    routes['/auth/refresh'] = refreshTo('new-token');
    const error = await rejection(requestAffiliateApi('/affiliates/me'));
    expect([error.status, error.code, error.message]).toEqual([401, 'unauthorized', 'session ended']);
    expect(sent('/auth/refresh')).toHaveLength(1);
    expect(sent('/affiliates/me')).toHaveLength(2);
  });

  it.each<[string, Route]>([
    ['is refused', () => json(401, {})],
    ['answers no token', () => json(200, { ok: true })],
    ['answers text', () => ({ status: 200, body: 'fine' })],
    ['cannot be sent', () => Promise.reject('connection reset')],
  ])('a refresh that %s is silent: the first 401 is the error', async (_case, refresh) => {
    routes['/affiliates/me'] = () => json(401, { code: 'token_expired' });
    routes['/auth/refresh'] = refresh;
    const error = await rejection(requestAffiliateApi('/affiliates/me'));
    expect([error.status, error.code]).toEqual([401, 'token_expired']);
    expect(sent('/affiliates/me')).toHaveLength(1);
    expect(token).toBe('old-token');
  });

  it.each([
    ['skipAuth', { skipAuth: true }],
    ['skipRefresh', { skipRefresh: true }],
  ])('%s is never refreshed', async (_case, options) => {
    routes['/auth/trader/siwe/nonce'] = () => json(401, {});
    routes['/auth/refresh'] = refreshTo('new-token');
    const error = await rejection(requestAffiliateApi('/auth/trader/siwe/nonce', options));
    expect(error.status).toBe(401);
    expect(sent('/auth/refresh')).toEqual([]);
  });

  it('skipAuth never reads the token nor carries Authorization', async () => {
    routes['/auth/trader/siwe/nonce'] = () => json(200, { nonce: 'n' });
    await requestAffiliateApi('/auth/trader/siwe/nonce', { skipAuth: true });
    expect(sent()[0]!.headers).toEqual({ Accept: 'application/json' });
    expect(commandsSent('zentavrill_session_get')).toEqual([]);
  });
});

describe('request headers and body', () => {
  beforeEach(() => {
    routes['/auth/trader/register'] = () => json(200, {});
  });

  it.each([
    ['no body, a token', {}, { Accept: 'application/json', Authorization: 'Bearer old-token' }, null],
    [
      'an object body',
      { method: 'POST', body: { nickname: 'x' } },
      { Accept: 'application/json', 'Content-Type': 'application/json', Authorization: 'Bearer old-token' },
      '{"nickname":"x"}',
    ],
    [
      'a text body, unchanged',
      { method: 'POST', body: 'nickname=x' },
      { Accept: 'application/json', 'Content-Type': 'application/json', Authorization: 'Bearer old-token' },
      'nickname=x',
    ],
    [
      "the caller's headers win, whatever their case",
      {
        method: 'POST',
        body: 'a',
        headers: { 'content-type': 'text/plain', authorization: 'Bearer other', 'X-Trace': '1' },
      },
      { Accept: 'application/json', 'content-type': 'text/plain', authorization: 'Bearer other', 'X-Trace': '1' },
      'a',
    ],
  ])('%s', async (_case, options, headers, body) => {
    await requestAffiliateApi('/auth/trader/register', options);
    const [request] = sent();
    expect(request).toEqual({
      method: (options as { method?: string }).method ?? 'GET',
      url: `${ZENTAVRILL_API_BASE_URL}/auth/trader/register`,
      headers,
      body,
      includeRefreshCookie: false,
    });
  });

  it('no Authorization without a stored token', async () => {
    token = null;
    await requestAffiliateApi('/auth/trader/register');
    expect(sent()[0]!.headers).toEqual({ Accept: 'application/json' });
  });
});

describe('answers', () => {
  const nested = { error: { code: 'nickname_taken', message: 'x' }, code: 'outer', message: 'outer' };
  const flat = { code: 'bad_email', message: 'y' };
  const page = '<html>bad gateway</html>';
  it.each<[string, Reply, { code: string | null; message: string; details: unknown }]>([
    [
      "the error member's code and message",
      json(409, nested),
      { code: 'nickname_taken', message: 'x', details: nested },
    ],
    ["the body's own code and message", json(400, flat), { code: 'bad_email', message: 'y', details: flat }],
    [
      'a body that is not JSON',
      { status: 502, body: page },
      { code: null, message: 'Request failed (502)', details: { raw: page } },
    ],
    ['an empty body', { status: 500, body: '' }, { code: null, message: 'Request failed (500)', details: null }],
  ])('a failure with %s', async (_case, reply, expected) => {
    routes['/affiliates/me'] = () => reply;
    const error = await rejection(requestAffiliateApi('/affiliates/me'));
    const { name, status, code, message, details } = error;
    expect({ name, status, code, message, details }).toEqual({ name: 'ApiError', status: reply.status, ...expected });
  });

  it.each([
    ['JSON', json(200, { nickname: 'a' }), { nickname: 'a' }],
    ['text', { status: 201, body: 'created' }, { raw: 'created' }],
    ['nothing', { status: 204, body: '' }, null],
  ])('a success with %s resolves to the parsed body', async (_case, reply, parsed) => {
    routes['/affiliates/me'] = () => reply;
    await expect(requestAffiliateApi('/affiliates/me')).resolves.toEqual(parsed);
  });
});

describe('sendAffiliateRequest', () => {
  it.each([
    ['an error string', 'zentavrill_api_request: refused', 'zentavrill_api_request: refused'],
    ['an Error', new Error('timed out'), 'timed out'],
    ['nothing useful', {}, 'Network request failed'],
  ])('a failed send with %s is a network_error of status 0', async (_case, failure, message) => {
    answer('zentavrill_api_request', () => Promise.reject(failure));
    const error = await rejection(sendAffiliateRequest('GET', '/affiliates/me'));
    expect([error.status, error.code, error.message, error.details]).toEqual([0, 'network_error', message, null]);
  });

  it('without the back end: status 0, no_backend, nothing sent', async () => {
    backend.present = false;
    const error = await rejection(requestAffiliateApi('/affiliates/me'));
    expect([error.status, error.code, error.message]).toEqual([0, NO_BACKEND, 'no_backend']);
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('session token', () => {
  it.each([
    ['a stored token', () => 'abc', 'abc'],
    ['an empty one', () => '', null],
    ['nothing stored', () => null, null],
    ['a failing read', () => Promise.reject('bundle unreadable'), null],
  ])('readSessionToken with %s', async (_case, reply, expected) => {
    answer('zentavrill_session_get', reply);
    await expect(readSessionToken()).resolves.toBe(expected);
  });

  it('storeSessionToken stores only a non-empty text, and says whether it did', async () => {
    await expect(storeSessionToken('t')).resolves.toBe(true);
    await expect(storeSessionToken('')).resolves.toBe(false);
    await expect(storeSessionToken(42)).resolves.toBe(false);
    expect(commandsSent('zentavrill_session_set')).toEqual([{ token: 't' }]);
    answer('zentavrill_session_set', () => Promise.reject('bundle unwritable'));
    await expect(storeSessionToken('u')).resolves.toBe(false);
  });

  it('without the back end nothing is read, stored or cleared', async () => {
    backend.present = false;
    await expect(readSessionToken()).resolves.toBeNull();
    await expect(storeSessionToken('t')).resolves.toBe(false);
    await clearAffiliateSession();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('clearAffiliateSession clears the token, then the cookie, past a failure', async () => {
    answer('zentavrill_session_clear', () => Promise.reject('bundle unwritable'));
    answer('zentavrill_refresh_cookie_clear', () => null);
    await expect(clearAffiliateSession()).resolves.toBeUndefined();
    expect(invoke.mock.calls.map(([command]) => command)).toEqual([
      'zentavrill_session_clear',
      'zentavrill_refresh_cookie_clear',
    ]);
  });
});

describe('ApiError', () => {
  it.each([
    [{ status: 400, code: 'c', message: 'm' }, 'm'],
    [{ status: 400, code: 'c' }, 'c'],
    [{ status: 503 }, 'Request failed with status 503'],
  ])('message of %j', (init, message) => {
    const error = new ApiError(init);
    expect([error.message, error.name, error instanceof Error]).toEqual([message, 'ApiError', true]);
  });
});
