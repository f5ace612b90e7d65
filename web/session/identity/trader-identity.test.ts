import { describe, expect, it, vi } from 'vitest';

import { ApiError, type AffiliateRequestOptions } from '../maker/api-client';
import { createTraderIdentity, type IdentityDeps, type IdentityState } from './trader-identity';

const W = '0xabcdef0000000000000000000000000000000001';
const OTHER = '0xabcdef0000000000000000000000000000000002';
const CODE = '0x7a656e74617672696c6c2d746573742d6275696c646572000000000000000000';

type Route = (body: Record<string, unknown>) => unknown;
const fail = (status: number, code?: string) => () => {
  throw new ApiError({ status, code, message: code ?? `failed ${status}` });
};
const session = (extra: Record<string, unknown> = {}) => ({
  accessToken: 'acc-1',
  nickname: 'bob-1',
  public_id: 'zv-1',
  nickname_confirmed: false,
  email: null,
  ...extra,
});

// The maker's API as a table of paths; every call is recorded.
function fixture(routes: Record<string, Route>, extra: Partial<IdentityDeps> = {}) {
  const calls: string[] = [];
  const deps: IdentityDeps = {
    request: vi.fn(async (path: string, options: AffiliateRequestOptions = {}) => {
      const key = `${options.method ?? 'GET'} ${path.split('?')[0]}`;
      calls.push(key);
      const route = routes[key];
      if (!route) throw new ApiError({ status: 404, code: 'not_found' });
      return route((options.body ?? {}) as Record<string, unknown>);
    }) as IdentityDeps['request'],
    storeSessionToken: vi.fn(async () => true),
    clearSessionToken: vi.fn(async () => {}),
    clearAffiliateSession: vi.fn(async () => {}),
    isSignerLoaded: vi.fn(async () => true),
    signMessage: vi.fn(async () => `0x${'1'.repeat(130)}`),
    builderCode: () => CODE,
    ...extra,
  };
  return { identity: createTraderIdentity(deps), deps, calls };
}

const LOOKUP = 'GET /wallets/lookup';
const found = () => ({ has_nickname: true, nickname: 'bob-1', public_id: 'zv-1', has_email: false });

describe('hydrate', () => {
  it.each<[string, Record<string, Route>, Partial<IdentityState>, string[]]>([
    [
      'no nickname: me is never asked',
      { [LOOKUP]: () => ({ has_nickname: false }) },
      { kind: 'no-nickname' },
      [LOOKUP],
    ],
    ['lookup 404', { [LOOKUP]: fail(404, 'wallet_not_found') }, { kind: 'no-nickname' }, [LOOKUP]],
    ['lookup 500', { [LOOKUP]: fail(500, 'boom') }, { kind: 'error', error: 'boom' }, [LOOKUP]],
    [
      'me answers: pending with the e-mail',
      { [LOOKUP]: found, 'GET /affiliates/me': () => session({ email: 'a@b.co' }) },
      { kind: 'pending', nickname: 'bob-1', publicId: 'zv-1', email: 'a@b.co', hasEmail: true },
      [LOOKUP, 'GET /affiliates/me'],
    ],
    [
      'me 401 and re-authentication fails: read-only from the lookup',
      { [LOOKUP]: found, 'GET /affiliates/me': fail(401), 'POST /auth/trader/siwe/nonce': fail(500) },
      { kind: 'confirmed-readonly', nickname: 'bob-1', publicId: 'zv-1', hasEmail: false },
      [LOOKUP, 'GET /affiliates/me', 'POST /auth/trader/siwe/nonce'],
    ],
    [
      'me 401, then SIWE gives a confirmed session',
      {
        [LOOKUP]: found,
        'GET /affiliates/me': fail(401),
        'POST /auth/trader/siwe/nonce': () => ({ message: 'sign me' }),
        'POST /auth/trader/siwe/verify': () => session({ nickname_confirmed: true }),
      },
      { kind: 'confirmed', nickname: 'bob-1', hasEmail: false },
      [LOOKUP, 'GET /affiliates/me', 'POST /auth/trader/siwe/nonce', 'POST /auth/trader/siwe/verify'],
    ],
  ])('%s', async (_name, routes, expected, calls) => {
    const f = fixture(routes);
    const state = await f.identity.hydrate(W.toUpperCase().replace('0X', '0x'));
    expect(state).toMatchObject({ ...expected, wallet: W });
    expect(Object.isFrozen(state)).toBe(true);
    expect(f.calls).toEqual(calls);
  });

  it('drops the token on me 401 and only then signs the nonce with the wallet', async () => {
    const f = fixture({
      [LOOKUP]: found,
      'GET /affiliates/me': fail(401),
      'POST /auth/trader/siwe/nonce': () => ({ message: 'sign me' }),
      'POST /auth/trader/siwe/verify': (body) => (body.signature ? session() : {}),
    });
    await f.identity.hydrate(W);
    expect(f.deps.clearSessionToken).toHaveBeenCalledTimes(1);
    expect(f.deps.signMessage).toHaveBeenCalledWith(W, 'sign me');
    expect(f.deps.storeSessionToken).toHaveBeenCalledWith('acc-1');
  });

  it('keeps a claimed state of the same wallet, drops the token for another, and ignores a stale answer', async () => {
    let release: (value: unknown) => void = () => {};
    const routes: Record<string, Route> = { [LOOKUP]: found, 'GET /affiliates/me': () => session() };
    const f = fixture(routes);
    const first = await f.identity.hydrate(W);
    expect(await f.identity.hydrate(W)).toBe(first);
    expect(f.calls).toHaveLength(2);

    routes[LOOKUP] = () => new Promise((resolve) => (release = resolve));
    const slow = f.identity.hydrate(OTHER);
    await vi.waitFor(() => expect(f.calls).toHaveLength(3));
    expect(f.deps.clearSessionToken).toHaveBeenCalledTimes(1);
    await f.identity.resetIdentity();
    release({ has_nickname: false });
    expect(await slow).toEqual({ kind: 'unknown' });
    expect(f.identity.getIdentity()).toEqual({ kind: 'unknown' });
  });

  it('gives no-wallet without a wallet', async () => {
    expect(await fixture({}).identity.hydrate('')).toEqual({ kind: 'no-wallet' });
  });
});

describe('reauthenticateWithWallet', () => {
  it.each<[string, Partial<IdentityDeps>, Record<string, Route>]>([
    ['no key loaded', { isSignerLoaded: async () => false }, {}],
    ['a nonce without message', {}, { 'POST /auth/trader/siwe/nonce': () => ({ nonce: 'n' }) }],
    [
      'a verify without token',
      {},
      { 'POST /auth/trader/siwe/nonce': () => ({ message: 'm' }), 'POST /auth/trader/siwe/verify': () => ({}) },
    ],
    [
      'a signer that refuses',
      { signMessage: async () => Promise.reject(new Error('no')) },
      { 'POST /auth/trader/siwe/nonce': () => ({ message: 'm' }) },
    ],
  ])('null for %s', async (_name, extra, routes) => {
    const f = fixture(routes, extra);
    expect(await f.identity.reauthenticateWithWallet(W)).toBeNull();
    expect(f.deps.storeSessionToken).not.toHaveBeenCalled();
  });
});

describe('claimNickname', () => {
  it.each<[string, Route, Record<string, unknown>]>([
    ['a good answer', () => session(), { ok: true, state: { kind: 'pending', wallet: W, nickname: 'bob-1' } }],
    [
      'an answer without a token',
      () => ({ nickname: 'bob-1', public_id: 'zv-1' }),
      { ok: false, code: 'invalid_register_response', message: 'Bad server response.', status: 500 },
    ],
    ['taken', fail(409, 'nickname_taken'), { ok: false, code: 'nickname_taken', status: 409 }],
    ['an error without code', fail(502), { ok: false, code: 'register_failed', status: 502 }],
    [
      'a thrown non-API error',
      () => Promise.reject(new TypeError('socket closed')),
      { ok: false, code: 'network_error', message: 'socket closed' },
    ],
  ])('%s', async (_name, route, expected) => {
    const f = fixture({ 'POST /auth/trader/register': route });
    const result = await f.identity.claimNickname(W, ' Bob-1 ');
    expect(result).toMatchObject(expected);
    expect(f.deps.request).toHaveBeenCalledWith(
      '/auth/trader/register',
      expect.objectContaining({ body: { wallet: W, nickname: 'bob-1' }, skipAuth: true }),
    );
  });

  it('refuses before sending: a bad nickname, no wallet', async () => {
    const f = fixture({});
    expect(await f.identity.claimNickname(W, 'ab')).toMatchObject({ ok: false, code: 'invalid_nickname' });
    expect(await f.identity.claimNickname('', 'bob-1')).toEqual({
      ok: false,
      code: 'no_wallet',
      message: 'Connect a wallet first.',
    });
    expect(f.calls).toEqual([]);
  });
});

describe('e-mail', () => {
  const pendingFixture = async (routes: Record<string, Route>) => {
    const f = fixture({ 'POST /auth/trader/register': () => session(), ...routes });
    await f.identity.claimNickname(W, 'bob-1');
    return f;
  };

  it('needs a session, a good address and six digits', async () => {
    const none = fixture({});
    expect(await none.identity.requestEmailCode('a@b.co')).toMatchObject({ ok: false, code: 'no_session' });
    const f = await pendingFixture({});
    expect(await f.identity.requestEmailCode('a@b')).toMatchObject({ code: 'invalid_email', hint: 'domain' });
    expect(await f.identity.confirmEmailCode('a@b.co', '12345')).toEqual({
      ok: false,
      code: 'bad_code',
      message: 'Enter the six-digit code.',
    });
    expect(f.calls).toEqual(['POST /auth/trader/register']);
  });

  it('a verified code adds the address to the state; the gate closes', async () => {
    const f = await pendingFixture({
      'POST /auth/trader/email/challenge': () => ({ sent: true }),
      'POST /auth/trader/email/verify': () => ({}),
    });
    expect(f.identity.emailGateShouldOpen(f.identity.getIdentity())).toBe(true);
    expect(await f.identity.requestEmailCode(' Trader@Example.test')).toEqual({
      ok: true,
      email: 'trader@example.test',
    });
    const result = await f.identity.confirmEmailCode('trader@example.test', ' 123456 ');
    expect(result).toMatchObject({
      ok: true,
      state: { kind: 'pending', email: 'trader@example.test', hasEmail: true },
    });
    expect(f.identity.emailGateShouldOpen(f.identity.getIdentity())).toBe(false);
    expect(f.deps.request).toHaveBeenCalledWith(
      '/auth/trader/email/challenge',
      expect.objectContaining({ body: { wallet: W, email: 'trader@example.test', consent: true } }),
    );
  });

  it('a wallet change while the code is checked leaves the new state alone', async () => {
    let release: (value: unknown) => void = () => {};
    const f = await pendingFixture({
      'POST /auth/trader/email/verify': () => new Promise((resolve) => (release = resolve)),
      [LOOKUP]: () => ({ has_nickname: false }),
    });
    const waiting = f.identity.confirmEmailCode('a@b.co', '123456');
    await vi.waitFor(() => expect(f.calls).toContain('POST /auth/trader/email/verify'));
    await f.identity.hydrate(OTHER);
    release({});
    expect(await waiting).toEqual({ ok: true, state: { kind: 'no-nickname', wallet: OTHER } });
    expect(f.identity.getIdentity()).toEqual({ kind: 'no-nickname', wallet: OTHER });
  });

  it.each<[string, Route, boolean]>([
    ['404 switches e-mail off for the page', fail(404), true],
    ['a 503', fail(503), true],
    ['the configuration code', fail(400, 'email_challenge_not_configured'), true],
    ['taken keeps it on', fail(409, 'email_taken'), false],
  ])('%s', async (_name, route, off) => {
    const f = await pendingFixture({ 'POST /auth/trader/email/challenge': route });
    expect((await f.identity.requestEmailCode('a@b.co')).ok).toBe(false);
    expect(f.identity.emailGateShouldOpen(f.identity.getIdentity())).toBe(!off);
  });

  it('the gate opens only for hasEmail exactly false', () => {
    const { identity } = fixture({});
    const base = { wallet: W, nickname: 'n', publicId: 'p' };
    expect(identity.emailGateShouldOpen({ kind: 'confirmed-readonly', ...base })).toBe(false);
    expect(identity.emailGateShouldOpen({ kind: 'confirmed-readonly', ...base, hasEmail: false })).toBe(true);
    expect(identity.emailGateShouldOpen({ kind: 'confirmed-readonly', ...base, hasEmail: false }, false)).toBe(false);
    expect(identity.emailGateShouldOpen({ kind: 'no-nickname', wallet: W })).toBe(false);
  });
});

describe('confirmFromOrder', () => {
  const order = (metadata: string) => ({ salt: '1', signer: W, metadata });
  const SIG = `0x${'2'.repeat(130)}`;

  it.each<[string, string, Record<string, unknown>]>([
    [
      'the builder code in upper case',
      CODE.toUpperCase().replace('0X', '0x'),
      { ok: true, state: { kind: 'confirmed' } },
    ],
    [
      'another builder',
      `0x${'9'.repeat(64)}`,
      { ok: false, code: 'wrong_builder', message: 'Order is not attributed to Zentavrill.' },
    ],
  ])('%s', async (_name, metadata, expected) => {
    const f = fixture({
      'POST /auth/trader/register': () => session({ email: 'a@b.co' }),
      'POST /auth/trader/confirm-order': () => session({ accessToken: 'acc-2', nickname_confirmed: true }),
    });
    await f.identity.claimNickname(W, 'bob-1');
    expect(await f.identity.confirmFromOrder(order(metadata), SIG)).toMatchObject(expected);
    if (expected.ok) {
      expect(f.identity.getIdentity()).toMatchObject({ kind: 'confirmed', email: 'a@b.co', hasEmail: true });
      expect(f.deps.storeSessionToken).toHaveBeenLastCalledWith('acc-2');
    }
  });

  it('refuses when nothing is pending, without payload, and on a bad answer', async () => {
    const f = fixture({
      'POST /auth/trader/register': () => session(),
      'POST /auth/trader/confirm-order': () => ({ accessToken: 'x' }),
    });
    expect(await f.identity.confirmFromOrder(order(CODE), SIG)).toMatchObject({ code: 'not_pending' });
    await f.identity.claimNickname(W, 'bob-1');
    expect(await f.identity.confirmFromOrder(null, SIG)).toMatchObject({ code: 'missing_payload' });
    expect(await f.identity.confirmFromOrder(order(CODE), '')).toMatchObject({ code: 'missing_payload' });
    expect(await f.identity.confirmFromOrder(order(CODE), SIG)).toMatchObject({
      code: 'invalid_confirm_response',
      status: 500,
    });
    expect(f.identity.getIdentity()).toMatchObject({ kind: 'pending' });
  });
});

describe('listeners', () => {
  it('a new listener hears the state at once; a throwing one does not stop the others', async () => {
    const logError = vi.fn();
    const f = fixture({ [LOOKUP]: () => ({ has_nickname: false }) }, { logError });
    const heard: string[] = [];
    f.identity.subscribe(() => {
      throw new Error('broken');
    });
    const stop = f.identity.subscribe((state) => heard.push(state.kind));
    await f.identity.hydrate(W);
    stop();
    await f.identity.resetIdentity();
    expect(heard).toEqual(['unknown', 'no-nickname']);
    expect(logError).toHaveBeenCalled();
    expect(f.deps.clearAffiliateSession).toHaveBeenCalled();
  });
});
