// The relay client over a fake adapter that records each request in order,
// and a signer that records what it is asked to sign.

import { describe, expect, it, vi } from 'vitest';
import { hashMessage, recoverAddress, type Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';

import wire from '../../../session/clob/wire-vectors.json';
import relay from './relay-vectors.json';
import { fetchAdapter, requestUrl, type RelayHttpAnswer, type RelayHttpRequest } from './http';
import { RelayClient, proxyRelayDigest, viemTypedData, type RelaySigner } from './relay-client';

const account = privateKeyToAccount(wire.privateKey as Hex);
const OWNER = account.address.toLowerCase();
const SETTINGS = {
  PROXY_FACTORY: relay.proxyFactory,
  PROXY_INIT_CODE_HASH: relay.initCodeHash,
  SAFE_FACTORY: relay.proxyFactory,
  SAFE_INIT_CODE_HASH: relay.initCodeHash,
};
const [PROXY_V, SAFE_V, WALLET_V] = relay.vectors;
const MERGE = { to: PROXY_V!.body.to, data: PROXY_V!.body.data };
const HUB = '0x00000000000000000000000000000000000000d1';

type Route = (r: RelayHttpRequest) => Partial<RelayHttpAnswer> | Error;
const ok = (body: unknown): Partial<RelayHttpAnswer> => ({ status: 200, data: JSON.stringify(body) });

/** Answers by path; records every request (and the order of signer calls) in `log`. */
function fake(routes: Record<string, Route>, log: string[] = []) {
  const requests: RelayHttpRequest[] = [];
  const adapter = vi.fn(async (r: RelayHttpRequest): Promise<RelayHttpAnswer> => {
    requests.push(r);
    const path = new URL(r.url).pathname.replace(/^\/relayer/, '');
    log.push(`${r.method} ${path}`);
    const answer = routes[path]?.(r) ?? { status: 404, data: '{"error":"no such path"}' };
    if (answer instanceof Error) throw answer;
    const full = { data: '', status: 200, statusText: 'OK', headers: {}, ...answer };
    if (!r.validateStatus(full.status))
      throw Object.assign(new Error(`Request failed with status code ${full.status}`), { response: full });
    return full;
  });
  return { adapter, requests, log };
}

function signer(log: string[], estimate: () => Promise<bigint> = async () => 150_000n) {
  const s = {
    getAddress: async () => account.address,
    estimateGas: vi.fn(async (tx: { from: string; to: string; data: string }) => {
      log.push(`estimate ${tx.to}`);
      return estimate();
    }),
    signMessage: vi.fn(async (digest: string) => {
      log.push('sign');
      return account.signMessage({ message: { raw: digest as Hex } });
    }),
    signTypedData: vi.fn(async (domain, types, value) => {
      log.push('sign typed');
      return account.signTypedData(viemTypedData(domain, types, value));
    }),
  } satisfies RelaySigner;
  return s;
}

const submitted = { transactionID: 'tx-1', transactionHash: '0x' + '12'.repeat(32), state: 'STATE_NEW' };
const builder = { isValid: true, generateBuilderHeaders: vi.fn(async () => ({ RELAYER_API_KEY: 'k-1' })) };

function client(
  type: 'PROXY' | 'SAFE' | undefined,
  routes: Record<string, Route>,
  log: string[] = [],
  s: ReturnType<typeof signer> = signer(log),
) {
  const f = fake(routes, log);
  const sleep = vi.fn(async () => {});
  const c = new RelayClient('https://relayer.test/relayer/', 137, s, builder, type, {
    adapter: f.adapter,
    sleep,
    settings: SETTINGS,
  });
  return { c, ...f, sleep, signer: s };
}

const bodyOf = (r: RelayHttpRequest) => JSON.parse(r.data!) as Record<string, unknown>;

describe('execute from a proxy wallet', () => {
  it('asks the relay payload, estimates, signs, then submits the signed relay hash', async () => {
    const log: string[] = [];
    const { c, requests } = client(
      'PROXY',
      { '/relay-payload': () => ok({ address: HUB, nonce: '3' }), '/submit': () => ok(submitted) },
      log,
    );
    const sent = await c.execute([MERGE], 'merge 2.5');
    expect(log).toEqual(['GET /relay-payload', `estimate ${relay.proxyFactory}`, 'sign', 'POST /submit']);
    expect(requestUrl(requests[0]!)).toBe(`https://relayer.test/relayer/relay-payload?address=${OWNER}&type=PROXY`);
    const submit = requests[1]!;
    expect(submit.headers).toMatchObject({ RELAYER_API_KEY: 'k-1', 'Content-Type': 'application/json' });
    const body = bodyOf(submit);
    expect(body).toMatchObject({
      type: 'PROXY',
      from: OWNER,
      to: MERGE.to,
      data: MERGE.data,
      proxyWallet: PROXY_V!.body.proxyWallet,
      nonce: '3',
      metadata: 'merge 2.5',
      signatureParams: { gasLimit: '150000', relayerFee: '0', gasPrice: '0', relayHub: HUB },
    });
    // The signature recovers to the owner over the relay hash of exactly what was sent.
    const digest = proxyRelayDigest({
      from: OWNER,
      to: relay.proxyFactory,
      data: relay.proxyCallData,
      relayerFee: '0',
      gasPrice: '0',
      gasLimit: '150000',
      nonce: '3',
      relayHub: HUB,
    });
    expect(await recoverAddress({ hash: hashMessage({ raw: digest }), signature: body.signature as Hex })).toBe(
      account.address,
    );
    expect(sent).toMatchObject(submitted);
  });
});

describe('refusals before the submit sign nothing', () => {
  const preflight = Object.assign(new Error('execution reverted: not enough sets'), { name: 'MergePreflightRevert' });
  const cases: {
    name: string;
    type: 'PROXY' | 'SAFE' | undefined;
    calls: (typeof MERGE)[];
    routes?: Record<string, Route>;
    estimate?: () => Promise<bigint>;
    error: RegExp | Error;
  }[] = [
    { name: 'no relay type', type: undefined, calls: [MERGE], error: /no relay type/ },
    { name: 'two calls', type: 'PROXY', calls: [MERGE, MERGE], error: /one call per relayed send/ },
    {
      name: 'an estimate throw (propagated unchanged)',
      type: 'PROXY',
      calls: [MERGE],
      estimate: () => Promise.reject(preflight),
      error: preflight,
    },
    {
      name: 'an undeployed safe',
      type: 'SAFE',
      calls: [MERGE],
      routes: { '/deployed': () => ok({ deployed: false }) },
      error: /Safe 0x189247e63d158c300d060d08492b6c137306b057 is not deployed/,
    },
  ];
  it.each(cases)('$name', async ({ type, calls, routes = {}, estimate, error }) => {
    const log: string[] = [];
    const s = signer(log, estimate);
    const { c } = client(
      type,
      { '/relay-payload': () => ok({ address: HUB, nonce: '0' }), '/submit': () => ok(submitted), ...routes },
      log,
      s,
    );
    const out = c.execute(calls);
    if (error instanceof Error) await expect(out).rejects.toBe(error);
    else await expect(out).rejects.toThrow(error);
    expect(s.signMessage).not.toHaveBeenCalled();
    expect(s.signTypedData).not.toHaveBeenCalled();
    expect(log).not.toContain('POST /submit');
  });
});

describe('the SAFE and WALLET sends', () => {
  it('a Safe call: deployed, nonce, typed SafeTx over the call, submit', async () => {
    const log: string[] = [];
    const {
      c,
      requests,
      signer: s,
    } = client(
      'SAFE',
      {
        '/deployed': () => ok({ deployed: true }),
        '/nonce': () => ok({ nonce: '5' }),
        '/submit': () => ok(submitted),
      },
      log,
    );
    await c.execute([MERGE]);
    expect(log).toEqual(['GET /deployed', 'GET /nonce', 'sign typed', 'POST /submit']);
    expect(requests[1]!.params).toEqual({ address: OWNER, type: 'SAFE' });
    expect(s.signTypedData.mock.calls[0]![2]).toMatchObject({ to: MERGE.to, data: MERGE.data, nonce: '5' });
    // Nonce 5 on the same call is the SAFE relay vector, signature and all.
    expect(bodyOf(requests[2]!)).toMatchObject({ ...SAFE_V!.body, type: 'SAFE' });
  });

  it('a deposit-wallet batch gives the WALLET relay vector; a non-zero value or a bad deadline signs nothing', async () => {
    const log: string[] = [];
    const {
      c,
      requests,
      signer: s,
    } = client(undefined, { '/nonce': () => ok({ nonce: '0' }), '/submit': () => ok(submitted) }, log);
    const call = { target: WALLET_V!.body.to, value: '0', data: WALLET_V!.body.data };
    await c.executeDepositWalletBatch([call], WALLET_V!.body.proxyWallet, '1700000600');
    expect(bodyOf(requests[1]!)).toEqual(WALLET_V!.body);

    await expect(
      c.executeDepositWalletBatch([{ ...call, value: '1' }], WALLET_V!.body.proxyWallet, '1'),
    ).rejects.toThrow(/moves no value/);
    await expect(c.executeDepositWalletBatch([call], WALLET_V!.body.proxyWallet, '1.5')).rejects.toThrow(/deadline/);
    expect(s.signTypedData).toHaveBeenCalledTimes(1);
  });
});

describe('failures in the two shapes', () => {
  const proxyRoutes = (submit: Route): Record<string, Route> => ({
    '/relay-payload': () => ok({ address: HUB, nonce: '0' }),
    '/submit': submit,
  });
  const cases: { name: string; submit: Route; message: unknown }[] = [
    {
      name: 'a 429 with its code and retry',
      submit: () => ({
        status: 429,
        statusText: 'Too Many Requests',
        data: '{"code":"relayer_budget_exhausted","retryAfterSeconds":60}',
      }),
      message: {
        error: 'request error',
        status: 429,
        statusText: 'Too Many Requests',
        data: { code: 'relayer_budget_exhausted', retryAfterSeconds: 60 },
      },
    },
    {
      name: 'a non-JSON answer',
      submit: () => ({ status: 200, statusText: 'OK', data: '<html>gateway</html>' }),
      message: { error: 'request error', status: 200, statusText: 'OK', data: '<html>gateway</html>' },
    },
    {
      name: 'an answer without transactionID',
      submit: () => ({ status: 200, statusText: 'OK', data: '{"state":"STATE_NEW"}' }),
      message: { error: 'request error', status: 200, statusText: 'OK', data: { state: 'STATE_NEW' } },
    },
    { name: 'a network failure', submit: () => new TypeError('fetch failed'), message: { error: 'connection error' } },
  ];
  it.each(cases)('$name', async ({ submit, message }) => {
    const { c } = client('PROXY', proxyRoutes(submit));
    const error = (await c.execute([MERGE]).catch((e: unknown) => e)) as Error;
    expect(JSON.parse(error.message)).toEqual(message);
    expect(error.message).not.toMatch(/k-1|0x[0-9a-f]{130}/);
  });

  it('the page-fetch adapter: a refused status carries the answer, a failed fetch none', async () => {
    const answers = [
      new Response('{"code":"bad_signature"}', { status: 400, statusText: 'Bad Request' }),
      new TypeError('fetch failed'),
    ];
    const adapter = fetchAdapter(async () => {
      const next = answers.shift()!;
      if (next instanceof Error) throw next;
      return next;
    });
    const c = new RelayClient('https://relayer.test', 137, undefined, undefined, undefined, {
      adapter,
      settings: SETTINGS,
    });
    for (const expected of [
      { error: 'request error', status: 400, statusText: 'Bad Request', data: { code: 'bad_signature' } },
      { error: 'connection error' },
    ]) {
      const error = (await c.getTransaction('tx-1').catch((e: unknown) => e)) as Error;
      expect(JSON.parse(error.message)).toEqual(expected);
    }
  });
});

describe('wait', () => {
  const record = (state: string) => ({ ...submitted, state });
  const cases: { name: string; polls: (Partial<RelayHttpAnswer> | Error)[]; result: unknown; count: number }[] = [
    {
      name: 'mined at the third poll gives the record',
      polls: [ok([record('STATE_NEW')]), new TypeError('fetch failed'), ok([record('STATE_MINED')])],
      result: record('STATE_MINED'),
      count: 3,
    },
    { name: 'failed gives nothing', polls: [ok([record('STATE_FAILED')])], result: undefined, count: 1 },
    { name: 'invalid gives nothing', polls: [ok([record('STATE_INVALID')])], result: undefined, count: 1 },
    {
      name: '30 pending polls give nothing',
      polls: Array(40).fill(ok([record('STATE_NEW')])),
      result: undefined,
      count: 30,
    },
  ];
  it.each(cases)('$name', async ({ polls, result, count }) => {
    const { c, sleep, requests } = client('PROXY', {
      '/relay-payload': () => ok({ address: HUB, nonce: '0' }),
      '/submit': () => ok(submitted),
      '/transaction': () => polls.shift()!,
    });
    const sent = await c.execute([MERGE]);
    expect(await sent.wait()).toEqual(result);
    const reads = requests.filter((r) => r.url.endsWith('/transaction'));
    expect(reads).toHaveLength(count);
    expect(reads[0]!.params).toEqual({ id: 'tx-1' });
    expect(sleep).toHaveBeenCalledTimes(count);
    expect(sleep).toHaveBeenCalledWith(2_000);
  });
});
