import { afterEach, describe, expect, it, vi } from 'vitest';

import { relayerFetchFor, type RelayerWireFetch, type RelayerWireInit } from './app-fetch';
import { RelayHttpError, type RelayHttpAdapter, type RelayHttpRequest } from './client/http';
import type { RelayerTransaction } from './client/relay-client';
import {
  installRelayerFetchAdapter,
  makeRelayClient,
  resolveExecutor,
  settleRelayerTransaction,
  type RelayLibrary,
} from './relay';

const DIRECT = 'https://relayer.test';
const UA = 'Zentavrill/2.0.51 (+https://maker.test)';

function pluginAnswering(status: number, body = '{}') {
  const seen: { url: string; init: RelayerWireInit }[] = [];
  const fetch: RelayerWireFetch = async (url, init) => {
    seen.push({ url, init });
    return {
      status,
      statusText: status === 200 ? 'OK' : 'Nope',
      headers: new Headers({ 'x-a': '1' }),
      text: async () => body,
    };
  };
  return { fetch, seen };
}

function installed(pluginFetch: RelayerWireFetch, relayerUrl = `${DIRECT}/`, onAppPage = () => true) {
  let adapter: RelayHttpAdapter | undefined;
  const ok = installRelayerFetchAdapter(
    { setAdapter: (a) => void (adapter = a) },
    { relayerUrl, pluginFetch, userAgent: UA, onAppPage, directUrl: DIRECT },
  );
  return { ok, adapter };
}

const request = (over: Partial<RelayHttpRequest> = {}): RelayHttpRequest => ({
  url: `${DIRECT}/nonce`,
  method: 'get',
  params: { address: '0xab', type: 'SAFE' },
  headers: {},
  timeout: 0,
  validateStatus: (s) => s >= 200 && s < 300,
  ...over,
});

describe('the exchange relayer through the HTTP plugin', () => {
  afterEach(() => vi.useRealTimers());

  it('is installed for the exchange relayer on the application page only', () => {
    const { fetch } = pluginAnswering(200);
    expect(installed(fetch).ok).toBe(true);
    expect(installed(fetch, 'https://gw.test/relayer').ok).toBe(false);
    expect(installed(fetch, DIRECT, () => false).ok).toBe(false);
    expect(installed(fetch, 'not a url').ok).toBe(false);
  });

  it('sends the client URL, text headers with the app user-agent, and no body on GET', async () => {
    const { fetch, seen } = pluginAnswering(200, '{"nonce":"3"}');
    const { adapter } = installed(fetch);
    const headers = {
      Accept: 'application/json',
      RELAYER_API_KEY: 'k',
      count: 5,
      gone: undefined,
      nested: { a: 1 },
      fn: () => 'x',
    } as unknown as Record<string, string>;
    const answer = await adapter!(request({ headers, data: 'ignored' }));
    expect(answer).toEqual({ data: '{"nonce":"3"}', status: 200, statusText: 'OK', headers: { 'x-a': '1' } });
    expect(seen[0]!.url).toBe(`${DIRECT}/nonce?address=0xab&type=SAFE`);
    expect(seen[0]!.init).toMatchObject({
      method: 'GET',
      headers: { Accept: 'application/json', RELAYER_API_KEY: 'k', count: '5', 'User-Agent': UA },
    });
    expect(Object.keys(seen[0]!.init.headers)).toHaveLength(4);
    expect(seen[0]!.init.body).toBeUndefined();

    await adapter!(request({ method: 'POST', headers: { 'user-agent': 'own' }, data: '{"a":1}' }));
    expect(seen[1]!.init).toMatchObject({ method: 'POST', headers: { 'user-agent': 'own' }, body: '{"a":1}' });
  });

  it.each([
    [404, 'ERR_BAD_REQUEST'],
    [500, 'ERR_BAD_RESPONSE'],
  ])('a refused status %i is %s, carrying the answer', async (status, code) => {
    const { adapter } = installed(pluginAnswering(status, '{"error":"x"}').fetch);
    const failure = (await adapter!(request()).catch((e: unknown) => e)) as RelayHttpError;
    expect(failure).toBeInstanceOf(RelayHttpError);
    expect(failure.message).toBe(`Request failed with status code ${status}`);
    expect(failure.code).toBe(code);
    expect(failure.response).toMatchObject({ status, data: '{"error":"x"}' });
  });

  it('aborts after 30 s without a time-out or signal (ECONNABORTED); a plain failure is ERR_NETWORK', async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const held: RelayerWireFetch = (_, init) =>
      new Promise((_, reject) => {
        signal = init.signal;
        init.signal?.addEventListener('abort', () => reject(new Error('')));
      });
    const pending = installed(held).adapter!(request()).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toMatchObject({ code: 'ECONNABORTED', message: 'Network Error' });

    const down: RelayerWireFetch = async () => {
      throw new Error('connection refused');
    };
    expect(await installed(down).adapter!(request()).catch((e: unknown) => e)).toMatchObject({
      code: 'ERR_NETWORK',
      message: 'connection refused',
    });
  });

  it('uses the page fetch, without a user-agent, away from the application page', async () => {
    const plugin = pluginAnswering(200);
    const page = pluginAnswering(200);
    const onAppPage = vi.fn(() => false);
    const fetch = relayerFetchFor({ pluginFetch: plugin.fetch, pageFetch: page.fetch, userAgent: UA, onAppPage });
    await fetch(DIRECT, { method: 'GET', headers: { a: '1' } });
    onAppPage.mockReturnValue(true);
    await fetch(DIRECT, { method: 'GET', headers: { a: '1' } });
    expect(page.seen.map((s) => s.init.headers)).toEqual([{ a: '1' }]);
    expect(plugin.seen.map((s) => s.init.headers)).toEqual([{ a: '1', 'User-Agent': UA }]);
  });
});

describe('relay client setup and executor', () => {
  const signer = '0x' + '1'.repeat(40);
  const funder = '0x' + '2'.repeat(40);
  const factories = {
    ProxyContracts: { ProxyFactory: '0x' + 'f1'.repeat(20) },
    SafeContracts: { SafeFactory: '0x' + 'f2'.repeat(20) },
  };
  const library = {
    deriveProxyWallet: (owner: string, factory: string) => `proxy:${owner}:${factory}`,
    deriveSafe: (owner: string, factory: string) => `safe:${owner}:${factory}`,
  } as unknown as RelayLibrary;
  const load = async () => library;

  it('makes a client with no signer, and no client type for a deposit wallet', async () => {
    const proxy = await makeRelayClient({ relayerUrl: DIRECT, chainId: 137, relayTxType: 'PROXY' });
    const wallet = await makeRelayClient({ relayerUrl: DIRECT, chainId: 137, relayTxType: 'WALLET' });
    expect([proxy.relayTxType, proxy.signer, proxy.chainId]).toEqual(['PROXY', undefined, 137]);
    expect(wallet.relayTxType).toBeUndefined();
  });

  it.each([
    ['a deposit wallet is the funder', 'WALLET', factories, signer, load, funder],
    [
      'a proxy wallet is derived',
      'PROXY',
      factories,
      signer,
      load,
      `proxy:${signer}:${factories.ProxyContracts.ProxyFactory}`,
    ],
    ['a Safe is derived', 'SAFE', factories, signer, load, `safe:${signer}:${factories.SafeContracts.SafeFactory}`],
    [
      'no factory',
      'PROXY',
      { ProxyContracts: { ProxyFactory: '' }, SafeContracts: { SafeFactory: '' } },
      signer,
      load,
      funder,
    ],
    ['an invalid signer', 'SAFE', factories, '0x12', load, funder],
    ['the library does not load', 'PROXY', factories, signer, () => Promise.reject(new Error('chunk')), funder],
    [
      'derivation fails',
      'PROXY',
      factories,
      signer,
      async () =>
        ({
          deriveProxyWallet: () => {
            throw new Error('no hash');
          },
        }) as unknown as RelayLibrary,
      funder,
    ],
  ] as const)('%s', async (_name, relayTxType, contractConfig, signerAddress, loader, expected) => {
    const client = { contractConfig } as Parameters<typeof resolveExecutor>[0]['client'];
    expect(await resolveExecutor({ relayTxType, funderAddress: funder, signerAddress, client }, loader)).toBe(expected);
  });

  it('keeps only a well-formed funder', async () => {
    expect(
      await resolveExecutor({ relayTxType: 'WALLET', funderAddress: '0xnope', signerAddress: signer, client: null }),
    ).toBeNull();
  });
});

describe('settleRelayerTransaction', () => {
  afterEach(() => vi.useRealTimers());
  const record = (state: string): RelayerTransaction => ({ transactionID: 't1', transactionHash: '0xh', state });
  const reader = (list: unknown) => ({ getTransaction: vi.fn(async () => list as RelayerTransaction[]) });

  it('takes the mined record from waiting, with no read', async () => {
    const client = reader([]);
    const mined = record('STATE_CONFIRMED');
    expect(await settleRelayerTransaction(client, { transactionID: 't1', wait: async () => mined })).toEqual({
      mined,
      settled: null,
    });
    expect(client.getTransaction).not.toHaveBeenCalled();
  });

  it.each([
    ['STATE_FAILED', async () => undefined, { state: 'STATE_FAILED', transactionHash: '0xh' }],
    [
      'STATE_INVALID after a failed wait',
      () => Promise.reject(new Error('poll')),
      { state: 'STATE_INVALID', transactionHash: '0xh' },
    ],
    ['STATE_NEW', async () => undefined, null],
  ])('reads the transaction once when waiting gave nothing: %s', async (name, wait, settled) => {
    const client = reader([record(name.split(' ')[0]!)]);
    expect(await settleRelayerTransaction(client, { transactionID: 't1', wait })).toEqual({ mined: null, settled });
    expect(client.getTransaction).toHaveBeenCalledWith('t1');
  });

  it('gives up the read after 10 s', async () => {
    vi.useFakeTimers();
    const client = { getTransaction: () => new Promise<RelayerTransaction[]>(() => {}) };
    let done: unknown;
    void settleRelayerTransaction(client, { transactionID: 't1', wait: async () => undefined }).then((r) => (done = r));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(done).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toEqual({ mined: null, settled: null });
  });
});
