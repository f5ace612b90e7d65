import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../signer/fake-backend')).fakeNative);

import type { TransportResponse } from '../frontdoor/rest-request';
import { createProxyEgressFlag } from '../frontdoor/proxy-egress';
import { answer, commandsSent, resetBackend, wireVectors } from '../signer/fake-backend';
import {
  CREDENTIALS_FALLBACK_TEXT,
  INVALID_PRIVATE_KEY_TEXT,
  SIGN_IN_TIMED_OUT_TEXT,
  createClobAuthService,
  normalizeApiCreds,
  resolveFunder,
  resolveSignatureType,
  type ClobAuthError,
} from './auth-service';
import { createClobHosts } from './hosts';
import { hangingFetch } from '../../shell/test-support/hanging-fetch';

const CLOB = 'https://clob.test';
const GATEWAY = 'https://gateway.test';
const START = Date.parse('2026-12-15T12:00:00Z');
const KEY = wireVectors.privateKey;
const SIGNER = wireVectors.address;
const OTHER = '0x00000000000000000000000000000000000000aa';
const ISSUED = { apiKey: 'issued-key', secret: 'c2VjcmV0LXRoYXQtaXMtbG9uZw==', passphrase: 'issued-pass' };

/** One scripted answer: a JSON body (or text), after `delayMs` of the faked clock; `throws` fails the transport. */
interface Reply {
  status?: number;
  body?: unknown;
  delayMs?: number;
  throws?: boolean;
}
type Script = (Reply | (() => Reply))[];

interface Sent {
  path: string;
  host: string;
  at: number;
  headers: Record<string, string>;
}

/** A fetch answering by path; each path's last reply repeats. */
function scriptedFetch(scripts: Record<string, Script>) {
  const sent: Sent[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit): Promise<TransportResponse> => {
    const parsed = new URL(url);
    const path = parsed.pathname.replace(/^\/clob/, '');
    sent.push({ path, host: parsed.origin, at: Date.now(), headers: { ...(init.headers as Record<string, string>) } });
    const script = scripts[path] ?? [{ status: 404, body: { error: 'not found' } }];
    const count = sent.filter((request) => request.path === path).length;
    const step = script[Math.min(count, script.length) - 1] ?? {};
    const reply = typeof step === 'function' ? step() : step;
    if (reply.delayMs === Number.POSITIVE_INFINITY) return new Promise<never>(() => {});
    if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
    if (reply.throws) throw new TypeError('Failed to fetch');
    const text =
      reply.body === undefined ? '' : typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
    return {
      status: reply.status ?? 200,
      ok: (reply.status ?? 200) < 300,
      headers: {},
      text: () => Promise.resolve(text),
      arrayBuffer: () => Promise.resolve(new TextEncoder().encode(text).buffer),
    };
  });
  const paths = () => sent.map((request) => request.path);
  return { fetch, sent, paths };
}

const serverSeconds = (): Reply => ({ body: Math.floor(Date.now() / 1000) });
const clockReply = { '/time': [serverSeconds] };

interface Setup {
  scripts?: Record<string, Script>;
  /** How far the local wall clock runs ahead of the exchange's. */
  localAheadMs?: number;
  mode?: string;
  builderCode?: string;
}

function setup({ scripts = {}, localAheadMs = 0, mode = 'direct', builderCode = '' }: Setup = {}) {
  const net = scriptedFetch({ ...clockReply, ...scripts });
  const hosts = createClobHosts({
    clob: CLOB,
    gatewayBase: GATEWAY,
    pinned: undefined,
    readConnectionMode: () => mode,
  });
  const egress = createProxyEgressFlag();
  const cancelLatches = { clearCancelLatches: vi.fn() };
  const readBackoff = { clearStandDown: vi.fn() };
  const service = createClobAuthService({
    hosts,
    builderCode,
    now: () => Date.now() + localAheadMs,
    perfNow: () => Date.now() - START,
    fetch: net.fetch,
    proxyEgress: egress,
    cancelLatches,
    readBackoff,
  });
  return { service, net, hosts, egress, cancelLatches, readBackoff };
}

/** Settles `promise` while the faked clock runs on, up to `limitMs`. */
async function settle<T>(promise: Promise<T>, limitMs = 120_000): Promise<{ value?: T; error?: ClobAuthError }> {
  const outcome = promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: error as ClobAuthError }),
  );
  let done = false;
  void outcome.then(() => {
    done = true;
  });
  for (let ran = 0; !done && ran < limitMs; ran += 100) await vi.advanceTimersByTimeAsync(100);
  return outcome;
}

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  resetBackend();
  answer('signer_load', () => SIGNER);
  answer('signer_address', () => SIGNER);
  answer('signer_preview_address', () => SIGNER);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('normalizeApiCreds', () => {
  it.each([
    {
      name: 'key only, padded',
      input: { key: ' k ', secret: ' s ', passphrase: ' p ' },
      out: { apiKey: 'k', key: 'k', secret: 's', passphrase: 'p' },
    },
    {
      name: 'apiKey wins over key',
      input: { apiKey: 'a', key: 'k', secret: 's', passphrase: 'p' },
      out: { apiKey: 'a', key: 'a', secret: 's', passphrase: 'p' },
    },
    {
      name: 'a blank apiKey falls back to key',
      input: { apiKey: '  ', key: 'k', secret: 's', passphrase: 'p' },
      out: { apiKey: 'k', key: 'k', secret: 's', passphrase: 'p' },
    },
    { name: 'a blank secret', input: { apiKey: 'a', secret: '   ', passphrase: 'p' }, out: null },
    { name: 'a missing passphrase', input: { apiKey: 'a', secret: 's' }, out: null },
    { name: 'not an object', input: 'a|s|p', out: null },
  ])('$name', ({ input, out }) => {
    expect(normalizeApiCreds(input)).toEqual(out);
  });
});

describe('signature type and funder', () => {
  it.each([
    { name: 'a valid type is kept even with another funder', given: 2, funder: OTHER, type: 2 },
    {
      name: 'type 7, funder is the signer in other case',
      given: 7,
      funder: SIGNER.toUpperCase().replace('0X', '0x'),
      type: 0,
    },
    { name: 'type 7, another funder', given: 7, funder: OTHER, type: 1 },
    { name: 'no type, no funder', given: undefined, funder: undefined, type: 0 },
    { name: 'a funder that is no address counts as none', given: undefined, funder: '0x1234', type: 0 },
  ])('$name', ({ given, funder, type }) => {
    expect(resolveSignatureType(given, funder, SIGNER)).toBe(type);
  });

  it('the funder is the signer unless an address is given', () => {
    expect(resolveFunder(` ${OTHER} `, SIGNER)).toBe(OTHER);
    expect(resolveFunder('0x1234', SIGNER)).toBe(SIGNER);
    expect(resolveFunder(undefined, SIGNER)).toBe(SIGNER);
  });
});

describe('login: deriving or creating the credentials', () => {
  const ok = { body: ISSUED };

  it.each([
    {
      name: 'derive 404, create 200',
      derive: [{ status: 404, body: { error: 'Could not derive api key' } }],
      create: [ok],
      calls: ['/auth/derive-api-key', '/auth/api-key'],
    },
    { name: 'derive answers', derive: [ok], create: [{ status: 500 }], calls: ['/auth/derive-api-key'] },
    {
      name: 'a derive that fails in transport counts as no answer',
      derive: [{ throws: true }],
      create: [ok],
      calls: ['/auth/derive-api-key', '/auth/api-key'],
    },
    {
      name: 'derive 503 then answers in the second round',
      derive: [{ status: 503 }, ok],
      create: [{ status: 503 }],
      calls: ['/auth/derive-api-key', '/auth/api-key', '/auth/derive-api-key'],
    },
  ])('$name', async ({ derive, create, calls }) => {
    const { service, net } = setup({ scripts: { '/auth/derive-api-key': derive, '/auth/api-key': create } });
    const { value, error } = await settle(service.login({ privateKey: ` ${KEY} ` }));
    expect(error).toBeUndefined();
    expect(value).toEqual({
      ...ISSUED,
      walletAddress: SIGNER,
      signerAddress: SIGNER,
      signatureType: 0,
      funderAddress: SIGNER,
      proxyAddress: null,
    });
    expect(net.paths().filter((path) => path !== '/time')).toEqual(calls);
    expect(commandsSent('signer_load')).toEqual([{ privateKey: KEY }]);
  });

  it('503 in every round: three rounds, waits of 400 and 1,200 ms, then the 503', async () => {
    const { service, net } = setup({
      scripts: {
        '/auth/derive-api-key': [{ status: 503, body: { error: 'upstream busy' } }],
        '/auth/api-key': [{ status: 503, body: { error: 'service unavailable' } }],
      },
    });
    const { error } = await settle(service.login({ privateKey: KEY }));
    expect(error).toMatchObject({ message: 'service unavailable', status: 503 });
    const derives = net.sent.filter((request) => request.path === '/auth/derive-api-key');
    const creates = net.sent.filter((request) => request.path === '/auth/api-key');
    expect(derives).toHaveLength(3);
    expect(creates).toHaveLength(3);
    expect(derives.map((request, round) => request.at - (creates[round - 1]?.at ?? request.at))).toEqual([
      0, 400, 1_200,
    ]);
  });

  it.each([
    {
      name: 'a 429 once 30 s have passed is not retried',
      derive: [{ status: 404, delayMs: 15_000 }],
      create: [{ status: 429, body: { error: 'Too Many Requests' }, delayMs: 16_000 }],
      expected: { message: 'Too Many Requests', status: 429 },
      rounds: 1,
    },
    {
      name: 'a 400 is not retried',
      derive: [{ status: 404 }],
      create: [{ status: 400, body: { error: 'bad request' } }],
      expected: { message: 'bad request', status: 400 },
      rounds: 1,
    },
    {
      name: 'an error object gives its message and code',
      derive: [{ status: 404 }],
      create: [{ status: 401, body: { error: { message: 'Unauthorized/Invalid api key', code: 'invalid_api_key' } } }],
      expected: { message: 'Unauthorized/Invalid api key', status: 401, code: 'invalid_api_key' },
      rounds: 1,
    },
    {
      name: "a create error's own status decides, not the derive's 503",
      derive: [{ status: 503 }],
      create: [{ status: 404, body: { error: 'not found', code: 'no_route' } }],
      expected: { message: 'not found', status: 404, code: 'no_route' },
      rounds: 1,
    },
    {
      name: 'an error with no text of its own gets the fallback',
      derive: [{ status: 404 }],
      create: [{ status: 403, body: { error: { detail: 1 } } }],
      expected: { message: CREDENTIALS_FALLBACK_TEXT, status: 403 },
      rounds: 1,
    },
  ])('$name', async ({ derive, create, expected, rounds }) => {
    const { service, net } = setup({ scripts: { '/auth/derive-api-key': derive, '/auth/api-key': create } });
    const { error } = await settle(service.login({ privateKey: KEY }));
    expect(error).toMatchObject(expected);
    expect(net.paths().filter((path) => path === '/auth/api-key')).toHaveLength(rounds);
  });

  it('a derive with no answer for 20 s ends the sign-in with the time-out text and creates nothing', async () => {
    const { service, net } = setup({ scripts: { '/auth/derive-api-key': [{ delayMs: Number.POSITIVE_INFINITY }] } });
    const pending = settle(service.login({ privateKey: KEY }));
    await vi.advanceTimersByTimeAsync(19_900);
    expect(net.paths()).not.toContain('/auth/api-key');
    const { error } = await pending;
    expect(error?.message).toBe(SIGN_IN_TIMED_OUT_TEXT);
    expect(SIGN_IN_TIMED_OUT_TEXT).toBe('Sign-in timed out after 20 s');
    expect(Date.now() - START).toBeLessThan(20_500);
    expect(net.paths()).not.toContain('/auth/api-key');
  });

  it('a create that fails in transport ends the sign-in without a retry', async () => {
    const { service, net } = setup({
      scripts: { '/auth/derive-api-key': [{ status: 503 }], '/auth/api-key': [{ throws: true }] },
    });
    const { error } = await settle(service.login({ privateKey: KEY }));
    expect(error?.message).toBe('Failed to fetch');
    expect(net.paths().filter((path) => path === '/auth/derive-api-key')).toHaveLength(1);
  });

  it('keeps the level-1 signature and the private key out of the error, even when the server echoes them', async () => {
    const { service, net } = setup({
      scripts: {
        '/auth/derive-api-key': [{ status: 404 }],
        '/auth/api-key': [
          () => ({ status: 401, body: { error: `unauthorized: ${net.sent.at(-1)?.headers.RIDI_SIGNATURE ?? ''}` } }),
        ],
      },
    });
    const { error } = await settle(service.login({ privateKey: KEY }));
    const signature = net.sent.find((request) => request.path === '/auth/api-key')?.headers.RIDI_SIGNATURE ?? '';
    expect(signature).toMatch(/^0x[0-9a-f]{130}$/);
    expect(error?.message).toMatch(/^unauthorized: /);
    expect(error?.message).not.toContain(signature);
    expect(JSON.stringify(error)).not.toContain(KEY.slice(2));
  });

  it('refuses a malformed key before the back end sees it', async () => {
    const { service } = setup();
    await expect(service.login({ privateKey: '0x1234' })).rejects.toThrow(INVALID_PRIVATE_KEY_TEXT);
    await expect(service.getWalletAddress(`${KEY}00`)).rejects.toThrow(INVALID_PRIVATE_KEY_TEXT);
    expect(commandsSent('signer_load')).toEqual([]);
    expect(commandsSent('signer_preview_address')).toEqual([]);
  });

  it('the result names a proxy only when the funder differs; the loaded signer is used without a key', async () => {
    const { service } = setup({ scripts: { '/auth/derive-api-key': [ok] } });
    const { value } = await settle(service.loginFromLoadedSigner({ funderAddress: OTHER }));
    expect(value).toMatchObject({
      walletAddress: OTHER,
      funderAddress: OTHER,
      proxyAddress: OTHER,
      signatureType: 1,
      signerAddress: SIGNER,
    });
    expect(commandsSent('signer_load')).toEqual([]);
    expect(commandsSent('signer_address')).toHaveLength(1);
  });
});

describe('server time', () => {
  const derivedOk = { '/auth/derive-api-key': [{ body: ISSUED }] };

  it.each([
    { name: 'a clock 45 s fast with a 200 ms round trip switches to server time', localAheadMs: 45_000, skewed: true },
    { name: 'a clock 45 s slow switches too', localAheadMs: -45_000, skewed: true },
    { name: 'a clock 20 s fast does not', localAheadMs: 20_000, skewed: false },
  ])('$name', async ({ localAheadMs, skewed }) => {
    const { service, net } = setup({
      localAheadMs,
      scripts: { ...derivedOk, '/time': [() => ({ ...serverSeconds(), delayMs: 200 })] },
    });
    const { value } = await settle(service.createAuthenticatedClobClient({}));
    expect(value?.client.useServerTime).toBe(skewed);
    const sample = service.serverTimeSample();
    expect(sample?.rttMs).toBe(200);
    expect(sample?.skewMs).toBeCloseTo(-localAheadMs, -3);
    // The level-1 header carries the exchange's clock once it is switched.
    const derive = net.sent.find((request) => request.path === '/auth/derive-api-key');
    const sentSeconds = Number(derive?.headers.RIDI_TIMESTAMP);
    const serverAtSend = Math.floor((derive?.at ?? 0) / 1000);
    expect(Math.abs(sentSeconds - serverAtSend) <= 1).toBe(skewed);
  });

  it.each([
    { name: 'an answer before 2020', reply: { body: 1_500_000_000 } },
    { name: 'an answer after 2099', reply: { body: 4_200_000_000 } },
    { name: 'an answer that is no number', reply: { body: 'soon' } },
    { name: 'a 500', reply: { status: 500, body: 1_765_800_000 } },
    { name: 'a failed read', reply: { throws: true } },
    { name: 'a round trip over 10 s', reply: { body: 1_765_800_000, delayMs: 10_100 } },
  ])('$name leaves no sample and signs with the local clock', async ({ reply }) => {
    const { service, net } = setup({ localAheadMs: 60_000, scripts: { ...derivedOk, '/time': [reply] } });
    const { value, error } = await settle(service.createAuthenticatedClobClient({}));
    expect(error).toBeUndefined();
    expect(service.serverTimeSample()).toBeNull();
    expect(value?.client.useServerTime).toBe(false);
    const derive = net.sent.find((request) => request.path === '/auth/derive-api-key');
    expect(Number(derive?.headers.RIDI_TIMESTAMP)).toBe(Math.floor(((derive?.at ?? 0) + 60_000) / 1000));
  });

  it('a read that never answers is given up after 5 s', async () => {
    const hang = scriptedFetch({});
    hang.fetch.mockImplementation(hangingFetch);
    const service = createClobAuthService({
      hosts: createClobHosts({ clob: CLOB, gatewayBase: '', pinned: undefined }),
      fetch: hang.fetch,
    });
    const answered = vi.fn();
    const done = service.createAuthenticatedClobClient({ apiCreds: ISSUED }).then(answered);
    await vi.advanceTimersByTimeAsync(4_900);
    const init = hang.fetch.mock.calls[0]?.[1];
    expect(init?.cache).toBe('no-store');
    expect(init?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(init?.signal?.aborted).toBe(true);
    await done;
    expect(answered).toHaveBeenCalledOnce();
  });

  it('reads /time on the CLOB address in proxy mode too', async () => {
    const { service, net } = setup({ mode: 'proxy', scripts: derivedOk });
    await settle(service.createAuthenticatedClobClient({}));
    expect(net.sent.find((request) => request.path === '/time')?.host).toBe(CLOB);
    expect(net.sent.find((request) => request.path === '/auth/derive-api-key')?.host).toBe(GATEWAY);
  });

  it('with given credentials the client switches to server time once the background sample shows skew', async () => {
    const { service, net } = setup({
      localAheadMs: 45_000,
      scripts: { '/time': [() => ({ ...serverSeconds(), delayMs: 200 })] },
    });
    const { value } = await settle(service.createAuthenticatedClobClient({ apiCreds: ISSUED }));
    expect(net.paths()).toEqual(['/time']);
    await vi.advanceTimersByTimeAsync(300);
    expect(value?.client.useServerTime).toBe(true);
    expect(value?.apiCreds).toEqual({ ...ISSUED, key: ISSUED.apiKey });
    const serverNow = await value?.client.getServerTime();
    expect(serverNow).toBe(Math.floor(Date.now() / 1000));
  });

  it('server now uses the local clock once and samples again when the sample has drifted 30 s', async () => {
    let localAheadMs = 45_000;
    const net = scriptedFetch({ ...clockReply, '/auth/derive-api-key': [{ body: ISSUED }] });
    const service = createClobAuthService({
      hosts: createClobHosts({ clob: CLOB, gatewayBase: '', pinned: undefined }),
      now: () => Date.now() + localAheadMs,
      perfNow: () => Date.now() - START,
      fetch: net.fetch,
    });
    const { value } = await settle(service.createAuthenticatedClobClient({}));
    expect(value?.client.useServerTime).toBe(true);
    localAheadMs = 90_000; // the wall clock jumps; the page clock does not
    expect(await value?.client.getServerTime()).toBe(Math.floor((Date.now() + 90_000) / 1000));
    await vi.advanceTimersByTimeAsync(10);
    expect(net.paths().filter((path) => path === '/time')).toHaveLength(2);
    expect(service.serverTimeSample()?.skewMs).toBeCloseTo(-90_000, -3);
    expect(await value?.client.getServerTime()).toBe(Math.floor(Date.now() / 1000));
  });
});

describe('the authenticated client cache', () => {
  const derivedOk = { '/auth/derive-api-key': [{ body: ISSUED, delayMs: 50 }] };

  it('two identical calls while the first is pending share one level-1 exchange', async () => {
    const { service, net, egress } = setup({ scripts: derivedOk });
    const first = service.createAuthenticatedClobClient({ funderAddress: OTHER, signatureType: 1 });
    const second = service.createAuthenticatedClobClient({ funderAddress: OTHER, signatureType: 1 });
    const [a, b] = await Promise.all([settle(first), settle(second)]);
    expect(a.value).toBe(b.value);
    expect(net.paths().filter((path) => path === '/auth/derive-api-key')).toHaveLength(1);
    expect(a.value?.client.creds).toEqual({ key: ISSUED.apiKey, secret: ISSUED.secret, passphrase: ISSUED.passphrase });
    expect(a.value).toMatchObject({
      signerAddress: SIGNER,
      funderAddress: OTHER,
      signatureType: 1,
      builderConfig: null,
    });
    expect(egress.get()).toBe(false);
  });

  it('a new fingerprint replaces the cache and the earlier waiters still resolve', async () => {
    const { service, net } = setup({ scripts: derivedOk });
    const first = settle(service.createAuthenticatedClobClient({ signatureType: 0 }));
    const second = settle(service.createAuthenticatedClobClient({ signatureType: 2 }));
    const [a, b] = await Promise.all([first, second]);
    expect(a.value?.signatureType).toBe(0);
    expect(b.value?.signatureType).toBe(2);
    expect(await service.createAuthenticatedClobClient({ signatureType: 2 })).toBe(b.value);
    expect(net.paths().filter((path) => path === '/auth/derive-api-key')).toHaveLength(2);
  });

  it('a failure clears the cache while it is cached, and the caller still gets it', async () => {
    const { service, hosts, egress, readBackoff } = setup({
      mode: 'proxy',
      scripts: {
        '/auth/derive-api-key': [{ status: 404 }],
        '/auth/api-key': [{ status: 401, body: { error: 'Unauthorized' } }, { body: ISSUED }],
      },
    });
    const failed = await settle(service.createAuthenticatedClobClient({}));
    expect(failed.error).toMatchObject({ message: 'Unauthorized', status: 401 });
    expect(egress.get()).toBeNull();
    expect(hosts.currentHost()).toBe(`${GATEWAY}/clob`);
    expect(readBackoff.clearStandDown).toHaveBeenCalled();
    const retried = await settle(service.createAuthenticatedClobClient({}));
    expect(retried.value?.apiCreds.apiKey).toBe(ISSUED.apiKey);
    expect(egress.get()).toBe(true);
  });

  it('a failure after another fingerprint took the cache leaves that cache alone', async () => {
    const { service, net, egress } = setup({
      mode: 'proxy',
      scripts: {
        '/auth/derive-api-key': [{ status: 404, delayMs: 1_000 }, { body: ISSUED }],
        '/auth/api-key': [{ status: 400, body: { error: 'bad request' } }],
      },
    });
    const failing = settle(service.createAuthenticatedClobClient({ signatureType: 0 }));
    await vi.advanceTimersByTimeAsync(10);
    const replacing = service.createAuthenticatedClobClient({ signatureType: 1 });
    const [a, b] = await Promise.all([failing, settle(replacing)]);
    expect(a.error?.message).toBe('bad request');
    expect(b.value?.signatureType).toBe(1);
    expect(egress.get()).toBe(true);
    expect(await service.createAuthenticatedClobClient({ signatureType: 1 })).toBe(b.value);
    expect(net.paths().filter((path) => path === '/auth/derive-api-key')).toHaveLength(2);
  });

  it('given credentials skip level 1; a given key is loaded and its address kept', async () => {
    const { service, net } = setup();
    const { value } = await settle(
      service.createAuthenticatedClobClient({
        privateKey: KEY,
        apiCreds: { key: ' k ', secret: 's', passphrase: 'p' },
        hostOverride: 'https://other.test',
      }),
    );
    expect(value?.client.host).toBe('https://other.test');
    expect(value?.apiCreds).toEqual({ apiKey: 'k', key: 'k', secret: 's', passphrase: 'p' });
    expect(net.paths().filter((path) => path.startsWith('/auth'))).toEqual([]);
    await settle(service.createAuthenticatedClobClient({ apiCreds: { key: 'k', secret: 's', passphrase: 'p' } }));
    expect(commandsSent('signer_load')).toHaveLength(1);
    expect(commandsSent('signer_address')).toHaveLength(0);
  });

  it('logout forgets the client, the host, the egress flag and the cancel latches', async () => {
    const { service, hosts, egress, cancelLatches, readBackoff } = setup({ scripts: derivedOk });
    const { value } = await settle(service.createAuthenticatedClobClient({ hostOverride: `${GATEWAY}/clob` }));
    expect(egress.get()).toBe(true);
    expect(hosts.currentHost()).toBe(`${GATEWAY}/clob`);
    expect(service.serverTimeSample()).not.toBeNull();
    service.logout();
    expect(egress.get()).toBeNull();
    expect(hosts.currentHost()).toBe(CLOB);
    expect(service.serverTimeSample()).toBeNull();
    expect(cancelLatches.clearCancelLatches).toHaveBeenCalledOnce();
    expect(readBackoff.clearStandDown).toHaveBeenCalledOnce();
    const again = await settle(service.createAuthenticatedClobClient({ hostOverride: `${GATEWAY}/clob` }));
    expect(again.value).not.toBe(value);
    expect(commandsSent('signer_address')).toHaveLength(2);
  });
});

describe('builder code', () => {
  it.each([
    { name: "the build's code", build: ' 0xbuild ', callers: '0xcaller', code: '0xbuild' },
    { name: "the caller's when the build has none", build: '', callers: ' 0xcaller ', code: '0xcaller' },
    { name: 'none', build: '', callers: '  ', code: null },
  ])('$name', async ({ build, callers, code }) => {
    const { service } = setup({ builderCode: build });
    const bundle = await service.createClobClient({ builderCode: callers });
    expect(bundle.builderConfig).toEqual(code === null ? null : { builderCode: code });
    expect(bundle.client.builderConfig).toEqual(code === null ? undefined : { builderCode: code });
    expect(bundle.signerInfo).toEqual({
      signerSource: 'none',
      signerConfigured: code !== null,
      remoteSignerUrl: null,
      localSignerUrl: null,
    });
  });

  it('normalizeUserOrder drops the fields the exchange fills and adds a missing code', () => {
    const { service } = setup({ builderCode: '0xbuild' });
    const order = { tokenID: '1', price: 0.5, size: 10, side: 'BUY', feeRateBps: 0, nonce: 3, taker: OTHER };
    expect(service.normalizeUserOrder(order)).toEqual({
      tokenID: '1',
      price: 0.5,
      size: 10,
      side: 'BUY',
      builderCode: '0xbuild',
    });
    expect(service.normalizeUserOrder({ ...order, builderCode: '0xown' }).builderCode).toBe('0xown');
    expect(order).toHaveProperty('nonce', 3);
  });

  it('the status is a copy, and a subscriber hears it once', () => {
    const { service } = setup({ builderCode: '0xbuild' });
    const status = service.getBuilderSignerStatus();
    expect(status).toEqual({
      signerConfigured: true,
      signerSource: 'none',
      remoteSignerUrl: null,
      localSignerUrl: null,
      lastRequestId: null,
      lastSuccessAt: null,
      lastError: null,
    });
    (status as { signerConfigured: boolean }).signerConfigured = false;
    expect(service.getBuilderSignerStatus().signerConfigured).toBe(true);
    const heard = vi.fn();
    const remove = service.subscribeToBuilderSignerStatus(heard);
    expect(heard).toHaveBeenCalledOnce();
    expect(() => remove()).not.toThrow();
    expect(service.builderSignerSources).toEqual({ NONE: 'none' });
  });
});

describe('warm-up pings of the service', () => {
  const lastInitFor = (net: ReturnType<typeof scriptedFetch>, path: string): RequestInit | undefined =>
    net.fetch.mock.calls.filter(([url]) => new URL(url).pathname.endsWith(path)).at(-1)?.[1];

  it('go direct while no client is ready, through the client once it is, and direct again after sign-out', async () => {
    const { service, net } = setup({
      scripts: { '/auth/derive-api-key': [{ body: ISSUED, delayMs: 50 }], '/price': [{ body: { price: '0.5' } }] },
    });
    const building = settle(service.createAuthenticatedClobClient({}));
    await service.warmClobConnection('price', 'tok');
    expect(lastInitFor(net, '/price')).toMatchObject({ keepalive: true, mode: 'cors' });

    await building;
    await service.warmClobConnection('price', 'tok');
    expect(lastInitFor(net, '/price')?.keepalive).toBeUndefined();

    service.logout();
    await service.warmClobConnection('price', 'tok');
    expect(lastInitFor(net, '/price')).toMatchObject({ keepalive: true });
  });

  it('in proxy mode warm the gateway itself and report egress through it', async () => {
    const { service, net } = setup({ mode: 'proxy' });
    expect(service.isProxyEgress()).toBe(true);
    expect(service.gatewayBase()).toBe(GATEWAY);
    await service.warmClobConnection('ok');
    expect(net.fetch.mock.calls.at(-1)?.[0]).toBe(`${GATEWAY}/healthz?src=warm`);
  });
});
