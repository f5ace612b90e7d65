import { describe, expect, it, vi } from 'vitest';
import { createRestRequest, defaultHeaders, retryAfterMs, withoutVersionPair, type Transport } from './rest-request';

const GAMMA = 'https://gamma.test';
const CLOB = 'https://clob.test';
const json = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers });

function transports(
  page: Transport = () => Promise.resolve(json({ ok: 1 })),
  plugin: Transport = () => Promise.resolve(json({ via: 'plugin' })),
) {
  const pageFetch = vi.fn(page);
  const pluginFetch = vi.fn(plugin);
  const clock = { t: Date.UTC(2026, 10, 2) };
  const rest = createRestRequest({ pageFetch, plugin: pluginFetch, gammaHost: GAMMA, now: () => clock.t });
  return { pageFetch, pluginFetch, clock, ...rest };
}

describe('transport', () => {
  it('sends a gamma GET through the page fetch without agent, body type or cache', async () => {
    const { pageFetch, pluginFetch, restRequest } = transports();
    const result = await restRequest(`${GAMMA}/events?limit=1`);
    expect(result).toMatchObject({ data: { ok: 1 }, status: 200, ok: true });
    const [, init] = pageFetch.mock.calls[0] ?? [];
    expect(init).toMatchObject({ method: 'GET', cache: 'no-store', headers: { Accept: 'application/json' } });
    expect(Object.keys(init?.headers ?? {})).toEqual(['Accept']);
    expect(pluginFetch).not.toHaveBeenCalled();
  });

  it('moves the page to the plugin for good once a page fetch fails', async () => {
    const { pageFetch, pluginFetch, restRequest } = transports(() => Promise.reject(new TypeError('Load failed')));
    expect((await restRequest(`${GAMMA}/events`)).data).toEqual({ via: 'plugin' });
    await restRequest(`${GAMMA}/markets`);
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(pluginFetch.mock.calls.map(([url]) => url)).toEqual([`${GAMMA}/events`, `${GAMMA}/markets`]);
    expect(pluginFetch.mock.calls[0]?.[1].headers['User-Agent']).toMatch(/^Zentavrill\/2\.0\.51 \(\+.+\)$/);
  });

  it.each([
    ['a gamma POST', `${GAMMA}/markets`, 'POST'],
    ['a CLOB GET', `${CLOB}/book?token_id=1`, 'GET'],
  ])('sends %s through the plugin only', async (_, url, method) => {
    const { pageFetch, pluginFetch, restRequest } = transports();
    await restRequest(url, { method, body: { a: 1 } });
    expect(pageFetch).not.toHaveBeenCalled();
    expect(pluginFetch.mock.calls[0]?.[1]).toMatchObject({ method, body: '{"a":1}' });
  });

  it('answers HTTP errors instead of throwing, with text bodies and lower-case headers', async () => {
    const { restRequest } = transports(undefined, () =>
      Promise.resolve(json('rate limited', 429, { 'Retry-After': '3' })),
    );
    const result = await restRequest(`${CLOB}/price`);
    expect(result).toMatchObject({ status: 429, ok: false, data: 'rate limited', headers: { 'retry-after': '3' } });
    expect(retryAfterMs(result.headers)).toBe(3000);
  });

  it('reads text and bytes when asked', async () => {
    const { restRequest } = transports(undefined, () => Promise.resolve(json('{"a":1}')));
    expect((await restRequest(`${CLOB}/ok`, { responseType: 'Text' })).data).toBe('{"a":1}');
    expect((await restRequest(`${CLOB}/ok`, { responseType: 'Binary' })).data).toEqual(
      new TextEncoder().encode('{"a":1}'),
    );
  });

  it('passes gamma objects through the V2 normaliser', async () => {
    const { restRequest } = transports(() => Promise.resolve(json([{ version: 'V2 ', positionIds: ['1', '2'] }])));
    expect((await restRequest(`${GAMMA}/markets`)).data).toEqual([
      { version: 'V2 ', positionIds: ['1', '2'], clobTokenIds: '["1","2"]' },
    ]);
  });
});

describe('aborts', () => {
  const named = (name: string) => Object.assign(new Error('stopped'), { name });
  it.each<[string, Transport, Transport, boolean]>([
    ['an aborted page fetch', () => Promise.reject(named('AbortError')), () => Promise.resolve(json({})), false],
    [
      'a cancelled plugin call',
      () => Promise.reject(new TypeError('x')),
      () => Promise.reject(named('CanceledError')),
      false,
    ],
    [
      'a plugin resource gone',
      () => Promise.reject(new TypeError('x')),
      () => Promise.reject('resource id 42 is invalid'),
      false,
    ],
    ['a fired signal', () => Promise.reject(new TypeError('offline')), () => Promise.resolve(json({})), true],
  ])('%s becomes an AbortError with its cause', async (_, page, plugin, abortFirst) => {
    const { restRequest, pluginFetch } = transports(page, plugin);
    const controller = new AbortController();
    if (abortFirst) controller.abort();
    const error = (await restRequest(`${GAMMA}/events`, { signal: controller.signal }).catch(
      (e: unknown) => e,
    )) as Error;
    expect(error.name).toBe('AbortError');
    expect(error.cause).toBeDefined();
    if (abortFirst) expect(pluginFetch).not.toHaveBeenCalled();
  });

  it('rethrows other plugin errors unchanged', async () => {
    const failure = new Error('host not allowed');
    const { restRequest } = transports(undefined, () => Promise.reject(failure));
    await expect(restRequest(`${CLOB}/book`)).rejects.toBe(failure);
  });
});

describe('version pair', () => {
  it.each([
    ['/events?active=true&version=v1&version=v2', '/events?active=true'],
    ['/events?version=v1&version=v2&limit=5', '/events?limit=5'],
    ['/events?version=v1&version=v2#top', '/events#top'],
    ['/events?version=v2&version=v1', undefined],
    ['/events', undefined],
  ])('%s without the pair is %s', (url, expected) => {
    expect(withoutVersionPair(url)).toBe(expected);
  });

  it('retries a 422 once without the pair and stops adding it after a success', async () => {
    const answers = [json({ error: 'bad version' }, 422), json([{ id: 1 }])];
    const { pageFetch, restRequest, versionPairInForce, clock } = transports(() =>
      Promise.resolve(answers.shift() ?? json({})),
    );
    expect(versionPairInForce(clock.t - 1)).toBe(false);
    expect(versionPairInForce()).toBe(true);
    const result = await restRequest(`${GAMMA}/events?active=true&version=v1&version=v2`);
    expect(result).toMatchObject({ status: 200, data: [{ id: 1 }] });
    expect(pageFetch.mock.calls.map(([url]) => url)).toEqual([
      `${GAMMA}/events?active=true&version=v1&version=v2`,
      `${GAMMA}/events?active=true`,
    ]);
    expect(versionPairInForce()).toBe(false);
  });

  it('recognises the rewritten gamma path and an error carrying 422, and throws the first error when the retry fails', async () => {
    const first = Object.assign(new Error('unprocessable'), { status: 422 });
    const plugin = vi.fn<Transport>().mockRejectedValueOnce(first).mockRejectedValueOnce(new Error('retry failed'));
    const { restRequest, versionPairInForce } = transports(undefined, plugin);
    await expect(restRequest('/__ridi/gamma/events?version=v1&version=v2&limit=5', { method: 'POST' })).rejects.toBe(
      first,
    );
    expect(plugin.mock.calls.map(([url]) => url)).toEqual([
      '/__ridi/gamma/events?version=v1&version=v2&limit=5',
      '/__ridi/gamma/events?limit=5',
    ]);
    expect(versionPairInForce()).toBe(true);
  });

  it('throws a non-422 error unchanged and leaves other hosts alone', async () => {
    const failure = Object.assign(new Error('server error'), { status: 500 });
    const plugin = vi.fn<Transport>().mockRejectedValueOnce(failure).mockResolvedValue(json({}, 422));
    const { restRequest } = transports(undefined, plugin);
    await expect(restRequest(`${GAMMA}/events?version=v1&version=v2`, { method: 'POST' })).rejects.toBe(failure);
    expect((await restRequest(`${CLOB}/markets?version=v1&version=v2`)).status).toBe(422);
    expect(plugin).toHaveBeenCalledTimes(2);
  });
});

describe('headers', () => {
  it('gives a fresh object each call', () => {
    const a = defaultHeaders('https://maker.test');
    a.Accept = 'text/html';
    expect(defaultHeaders('https://maker.test')).toEqual({
      Accept: 'application/json',
      'Content-Type': 'application/json',
      'User-Agent': 'Zentavrill/2.0.51 (+https://maker.test)',
    });
  });

  it.each<[unknown, number | undefined]>([
    [{ 'Retry-After': '12' }, 12_000],
    [new Headers({ 'retry-after': '0' }), 0],
    [{ 'retry-after': '1.5' }, undefined],
    [{ 'retry-after': 'Wed, 21 Oct 2026 07:28:00 GMT' }, undefined],
    [{}, undefined],
    [null, undefined],
  ])('retryAfterMs(%j)', (headers, expected) => {
    expect(retryAfterMs(headers)).toBe(expected);
  });
});
