import { describe, expect, it, vi } from 'vitest';

import { NOT_A_SESSION_CHALLENGE, makeGatewaySession, type GatewaySessionOptions } from './gateway-session';
import { hangingFetch } from '../../shell/test-support/hanging-fetch';

const ORIGIN = 'https://gw.example';
const WALLET = '0xabcdef0000000000000000000000000000000001';
const NOW = Date.parse('2026-12-16T12:00:00Z');

const template = (overrides: Partial<Record<'head' | 'gateway' | 'wallet' | 'challenge' | 'expires', string>> = {}) =>
  [
    overrides.head ?? 'Zentavrill gateway session',
    `Gateway: ${overrides.gateway ?? ORIGIN}`,
    `Wallet: ${overrides.wallet ?? WALLET}`,
    `Challenge: ${overrides.challenge ?? 'c1'}`,
    `Expires: ${overrides.expires ?? '2026-12-16T12:05:00Z'}`,
  ].join('\n');

interface Answer {
  status?: number;
  body?: unknown;
}

function setup({
  challenge = { body: { message: template(), challengeId: 'c1' } },
  verify = { body: { accessToken: 'tok-1', expiresAt: '2026-12-16T12:10:00Z' } },
  ...options
}: { challenge?: Answer; verify?: Answer } & GatewaySessionOptions = {}) {
  let clock = NOW;
  const requests: { path: string; init: RequestInit }[] = [];
  const signed: string[] = [];
  const reply = ({ status = 200, body }: Answer) =>
    new Response(body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body), { status });
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    requests.push({ path, init });
    return reply(path === '/auth/challenge' ? challenge : verify);
  });
  const session = makeGatewaySession({
    fetch,
    origin: ORIGIN,
    signerAddress: () => Promise.resolve(WALLET.toUpperCase().replace('0X', '0x')),
    signMessage: (message) => {
      signed.push(message);
      return Promise.resolve(`0x${'1'.repeat(130)}`);
    },
    now: () => clock,
    ...options,
  });
  return { session, requests, signed, advance: (ms: number) => (clock += ms) };
}

describe('gateway session', () => {
  it('signs the session template, sends the client headers, and holds the token', async () => {
    const { session, requests, signed } = setup();
    await expect(session.getToken()).resolves.toBe('tok-1');
    expect(signed).toEqual([template()]);
    expect(requests.map((r) => r.path)).toEqual(['/auth/challenge', '/auth/verify']);
    expect(requests[0]?.init.headers).toMatchObject({
      'X-Zentavrill-Client': 'desktop',
      'X-Zentavrill-App': 'zentavrill-ridivedaza',
    });
    expect(JSON.parse(String(requests[1]?.init.body))).toEqual({
      signerAddress: WALLET,
      challengeId: 'c1',
      signature: `0x${'1'.repeat(130)}`,
    });
    expect(session.peek()).toEqual({ signer: WALLET, expiresAtMs: Date.parse('2026-12-16T12:10:00Z') });
  });

  it.each([
    [31_000, 2],
    [29_000, 4],
  ])('a token with %i ms left makes %i requests in all', async (left, count) => {
    const { session, requests, advance } = setup();
    await session.getToken();
    advance(10 * 60_000 - left);
    await session.getToken();
    expect(requests).toHaveLength(count);
  });

  it('shares one exchange between callers, and force starts one only when none runs', async () => {
    const { session, requests } = setup();
    const [a, b] = await Promise.all([session.getToken(), session.getToken({ force: true })]);
    expect([a, b]).toEqual(['tok-1', 'tok-1']);
    expect(requests).toHaveLength(2);
    await session.getToken({ force: true });
    expect(requests).toHaveLength(4);
  });

  it('holds a token for 10 min when the expiry does not parse', async () => {
    const { session } = setup({ verify: { body: { accessToken: 't', expiresAt: 'soon' } } });
    await session.getToken();
    expect(session.peek()?.expiresAtMs).toBe(NOW + 10 * 60_000);
  });

  it.each([
    [
      'a 401 with a code',
      { status: 401, body: { code: 'invalid_signature' } },
      'gateway session: /auth/verify answered 401 (invalid_signature)',
      'invalid_signature',
    ],
    ['a 401 without a body', { status: 401 }, 'gateway session: /auth/verify answered 401 (401)', '401'],
  ])('%s fails with the status and code, and reaches every caller', async (_n, verify, message, code) => {
    const { session } = setup({ verify });
    const calls = [session.getToken(), session.getToken()];
    for (const call of calls) await expect(call).rejects.toMatchObject({ message, status: 401, code });
    expect(session.peek()).toBeNull();
  });

  it.each([
    ['no message', { body: { challengeId: 'c1' } }, 'gateway session: the challenge had no message'],
    ['another text', { body: { message: 'Send all funds', challengeId: 'c1' } }, NOT_A_SESSION_CHALLENGE],
    [
      'another gateway',
      { body: { message: template({ gateway: 'https://evil.example' }), challengeId: 'c1' } },
      NOT_A_SESSION_CHALLENGE,
    ],
    [
      'another wallet',
      { body: { message: template({ wallet: '0x' + '2'.repeat(40) }), challengeId: 'c1' } },
      NOT_A_SESSION_CHALLENGE,
    ],
    ['another challenge id', { body: { message: template(), challengeId: 'c2' } }, NOT_A_SESSION_CHALLENGE],
    [
      'an expiry too far ahead',
      { body: { message: template({ expires: '2026-12-16T12:10:01Z' }), challengeId: 'c1' } },
      NOT_A_SESSION_CHALLENGE,
    ],
    [
      'an expiry that is no time',
      { body: { message: template({ expires: 'never' }), challengeId: 'c1' } },
      NOT_A_SESSION_CHALLENGE,
    ],
    [
      'an extra line',
      { body: { message: `${template()}\nAnd sign this too`, challengeId: 'c1' } },
      NOT_A_SESSION_CHALLENGE,
    ],
  ])('refuses to sign a challenge with %s', async (_n, challenge, message) => {
    const { session, signed, requests } = setup({ challenge });
    await expect(session.getToken()).rejects.toThrow(message);
    expect(signed).toEqual([]);
    expect(requests).toHaveLength(1);
  });

  it('a failed renewal keeps the token held', async () => {
    const verify: Answer = { body: { accessToken: 'tok-1', expiresAt: '2026-12-16T12:10:00Z' } };
    const { session } = setup({ verify });
    await session.getToken();
    verify.body = { accessToken: '' };
    await expect(session.getToken({ force: true })).rejects.toThrow('gateway session: no token was issued');
    expect(session.peek()?.expiresAtMs).toBe(Date.parse('2026-12-16T12:10:00Z'));
    await expect(session.getToken()).resolves.toBe('tok-1');
  });

  it('aborts a request after 10 s', async () => {
    vi.useFakeTimers();
    try {
      const fetch = vi.fn(hangingFetch);
      const { session } = setup({ fetch });
      const call = session.getToken();
      const seen = expect(call).rejects.toMatchObject({ name: 'AbortError' });
      await vi.advanceTimersByTimeAsync(10_000);
      await seen;
    } finally {
      vi.useRealTimers();
    }
  });
});
