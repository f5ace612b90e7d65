import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { encodeErrorResult, parseAbi, type Hex } from 'viem';

import {
  estimateGasAcrossNodes,
  MergePreflightRevert,
  preflightCall,
  preflightReporter,
  simulateCall,
  type WalkInput,
} from './preflight';
import type { FetchFn, RpcCall } from './rpc';

const FROM = '0x' + 'ab'.repeat(20);
const TO = '0x' + 'c7'.repeat(20);
const DATA = '0x9e7212ad' + '00'.repeat(32);
const CONDITION = '0x' + '27'.repeat(32);
const N = ['https://n1.test/rpc', 'https://n2.test', 'https://n3.test', 'https://n4.test'] as const;

const errorData = (text: string): Hex =>
  encodeErrorResult({ abi: parseAbi(['error Error(string)']), errorName: 'Error', args: [text] });
const revert = (text: string) => ({
  error: { code: 3, message: `execution reverted: ${text}`, data: errorData(text) },
});
const answer = (result: string) => ({ jsonrpc: '2.0', id: 1, result });

// One step of a node's script: an answer after `ms`, a throw, or no answer
// until the call's time-out, when the request is given up as rpcPost does.
type Step = { ms?: number; answer: unknown } | { throws: string } | 'hang';

interface Asked {
  url: string;
  method: string;
  timeoutMs: number;
  at: number;
}

function scripted(scripts: Record<string, Step[]>) {
  const asked: Asked[] = [];
  const started = Date.now();
  const rpcCall: RpcCall = ({ url, payload, timeoutMs }) => {
    asked.push({ url, method: (payload as { method: string }).method, timeoutMs, at: Date.now() - started });
    const step = scripts[url]?.shift() ?? 'hang';
    return new Promise((resolve, reject) => {
      if (step === 'hang') setTimeout(() => reject(new Error(`timed out after ${timeoutMs} ms`)), timeoutMs);
      else if ('throws' in step) reject(new Error(step.throws));
      else setTimeout(() => resolve(step.answer), step.ms ?? 10);
    });
  };
  return { rpcCall, asked, urls: () => asked.map((a) => a.url) };
}

const base = (rpcCall: RpcCall, providerUrls: readonly string[] = N.slice(0, 3)): WalkInput => ({
  from: FROM,
  to: TO,
  data: DATA,
  providerUrls,
  rpcCall,
  order: (urls) => [...urls],
});

async function settle<T>(work: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return work;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('simulateCall', () => {
  it.each([
    ['no executor', { from: '0x1234' }, 'no-executor'],
    ['no executor before a bad call', { from: '', data: '0x' }, 'no-executor'],
    ['a bad target', { to: '0xnope' }, 'no-call'],
    ['data of half a byte', { data: '0x9e7212a' }, 'no-call'],
    ['data shorter than a selector', { data: '0x9e72' }, 'no-call'],
    ['a bad call before no nodes', { data: 'zz', providerUrls: [] }, 'no-call'],
    ['no nodes', { providerUrls: [] }, 'no-rpc'],
    ['only blank node addresses', { providerUrls: ['', ' '] }, 'no-rpc'],
  ])('skips on %s', async (_, patch, why) => {
    const s = scripted({});
    await expect(simulateCall({ ...base(s.rpcCall), ...patch })).resolves.toEqual({ status: 'skipped', why });
    expect(s.asked).toEqual([]);
  });

  it('asks for the call as the executing wallet on the latest block', async () => {
    const calls: unknown[] = [];
    const rpcCall: RpcCall = async ({ payload }) => {
      calls.push(payload);
      return answer('0x');
    };
    await simulateCall(base(rpcCall));
    expect(calls).toEqual([
      { jsonrpc: '2.0', id: 1, method: 'eth_call', params: [{ from: FROM, to: TO, data: DATA }, 'latest'] },
    ]);
  });

  it('takes a SAFE call one node reverted and the next answered, noting the disagreement', async () => {
    const s = scripted({ [N[0]]: [{ answer: revert('no sets') }], [N[1]]: [{ answer: answer('0x') }] });
    const got = await settle(simulateCall({ ...base(s.rpcCall), relayTxType: 'SAFE' }));
    expect(got).toEqual({
      status: 'ok',
      rpcUrl: N[1],
      disagreed: { reason: 'no sets', rpcUrl: N[0], revertData: errorData('no sets') },
    });
    expect(s.urls()).toEqual([N[0], N[1]]);
  });

  it.each([
    [
      'reverts again',
      [{ answer: revert('still no sets') }],
      [],
      { status: 'revert', recheck: 'reverted', reason: 'still no sets', rpcUrl: N[0], confirmedBy: null },
    ],
    [
      'answers',
      [{ answer: answer('0x') }],
      [{ answer: answer('0x') }],
      { status: 'ok', recheck: 'clean', rpcUrl: N[1] },
    ],
    [
      'is silent, the answering node too',
      ['hang'],
      [{ throws: 'reset' }],
      { status: 'revert', recheck: 'unanswered', reason: 'no sets', rpcUrl: N[0], confirmedBy: null },
    ],
    [
      'is silent and the answering node reverts',
      ['hang'],
      [{ answer: revert('late') }],
      { status: 'revert', recheck: 'reverted', reason: 'late', rpcUrl: N[1] },
    ],
  ] as const)('re-checks a PROXY disagreement after 2 s: the reverting node %s', async (_, again1, again2, want) => {
    const s = scripted({
      [N[0]]: [{ answer: revert('no sets') }, ...again1],
      [N[1]]: [{ answer: answer('0x') }, ...again2],
    });
    const got = await settle(simulateCall({ ...base(s.rpcCall), relayTxType: 'PROXY' }));
    expect(got).toMatchObject(want);
    if (want.status === 'ok') expect(got).toMatchObject({ disagreed: { rpcUrl: N[0], reason: 'no sets' } });
    // Node 1 first, then node 2, node 1 again 2 s after node 2's answer, with the whole call time-out.
    expect(s.asked.slice(0, 3).map((a) => a.url)).toEqual([N[0], N[1], N[0]]);
    expect(s.asked[2]!.at - s.asked[1]!.at).toBe(2000 + 10);
    expect(s.asked[2]!.timeoutMs).toBe(2500);
    expect(s.urls()).not.toContain(N[2]);
  });

  it('ends on a second revert, confirmed by that node, without asking the third', async () => {
    const s = scripted({ [N[0]]: [{ answer: revert('first') }], [N[1]]: [{ answer: revert('second') }] });
    const got = await settle(simulateCall(base(s.rpcCall)));
    expect(got).toEqual({
      status: 'revert',
      reason: 'first',
      rpcUrl: N[0],
      revertData: errorData('first'),
      confirmedBy: N[1],
    });
    expect(s.urls()).toEqual([N[0], N[1]]);
  });

  it('gives a lone revert unconfirmed once the other nodes gave nothing', async () => {
    const s = scripted({
      [N[0]]: [{ throws: 'socket\nclosed' }],
      [N[1]]: [{ answer: { error: { code: -32005, message: 'rate limit exceeded' } } }],
      [N[2]]: [{ answer: { error: { code: -32000, message: 'Reverted' } } }],
    });
    const got = await settle(simulateCall(base(s.rpcCall)));
    expect(got).toEqual({ status: 'revert', reason: 'Reverted', rpcUrl: N[2], revertData: null, confirmedBy: null });
  });

  it('is unreachable when every node times out, and the merge still goes on', async () => {
    const s = scripted({});
    const got = await settle(preflightCall({ ...base(s.rpcCall), relayTxType: 'PROXY' }));
    expect(got).toEqual({
      status: 'unreachable',
      from: FROM,
      errors: N.slice(0, 3).map((url) => ({ url, error: 'timed out after 2500 ms' })),
    });
  });

  it('notes answers without a result and malformed answers, never failing on them', async () => {
    const s = scripted({
      [N[0]]: [{ answer: { jsonrpc: '2.0', id: 1 } }],
      [N[1]]: [{ answer: 'not json-rpc' }],
      [N[2]]: [{ answer: { error: { code: -32601, message: 'no\tsuch method' } } }],
    });
    const got = await settle(simulateCall(base(s.rpcCall)));
    expect(got).toEqual({
      status: 'unreachable',
      errors: [
        { url: N[0], error: 'no result' },
        { url: N[1], error: 'no result' },
        { url: N[2], error: 'no such method' },
      ],
    });
  });

  it('spends a budget of four call time-outs over four nodes, each call capped at what is left', async () => {
    const s = scripted({});
    const got = await settle(simulateCall(base(s.rpcCall, N)));
    expect(s.asked.map((a) => a.timeoutMs)).toEqual([2500, 2500, 2500, 2500]);
    expect(got.status).toBe('unreachable');
    // Three nodes keep the 7,500 ms floor; a given budget caps the last call and ends the walk.
    const slow = scripted({ [N[0]]: [{ ms: 2000, answer: {} }], [N[1]]: [{ ms: 2400, answer: {} }] });
    const capped = await settle(simulateCall({ ...base(slow.rpcCall), budgetMs: 5000 }));
    expect(slow.asked.map((a) => a.timeoutMs)).toEqual([2500, 2500, 600]);
    const spent = scripted({ [N[0]]: [{ ms: 3000, answer: {} }] });
    const ended = await settle(simulateCall({ ...base(spent.rpcCall), budgetMs: 3000 }));
    expect(spent.urls()).toEqual([N[0]]);
    expect(ended).toMatchObject({ errors: [{ url: N[0] }, { url: N[1], error: 'budget spent' }] });
    expect(capped).toMatchObject({ errors: [{}, {}, { url: N[2], error: 'timed out after 600 ms' }] });
  });

  it('asks the nodes in the page health order', async () => {
    const s = scripted({ [N[1]]: [{ answer: answer('0x') }] });
    const got = await settle(simulateCall({ ...base(s.rpcCall), order: (urls) => [urls[1]!, urls[0]!] }));
    expect(got).toEqual({ status: 'ok', rpcUrl: N[1] });
    expect(s.urls()).toEqual([N[1]]);
  });
});

describe('preflightCall', () => {
  it('throws the revert that stops a merge, with everything the report needs', async () => {
    const s = scripted({
      [N[0]]: [{ answer: revert('insufficient complete sets') }],
      [N[1]]: [{ answer: revert('x') }],
    });
    const work = preflightCall({ ...base(s.rpcCall), relayTxType: 'PROXY' }).catch((e: unknown) => e);
    const error = (await settle(work)) as MergePreflightRevert;
    expect(error).toBeInstanceOf(MergePreflightRevert);
    expect({ ...error, message: error.message, name: error.name }).toEqual({
      name: 'MergePreflightRevert',
      code: 'preflight_revert',
      message: 'submitMerge: the merge would revert on-chain (insufficient complete sets), so it was not submitted',
      reason: 'insufficient complete sets',
      from: FROM,
      to: TO,
      rpcUrl: N[0],
      revertData: errorData('insufficient complete sets'),
      confirmedBy: N[1],
      callData: DATA,
      stage: 'preflight',
    });
  });

  it('returns a skip with the executor so the merge goes on', async () => {
    await expect(preflightCall({ ...base(scripted({}).rpcCall), providerUrls: [] })).resolves.toEqual({
      status: 'skipped',
      why: 'no-rpc',
      from: FROM,
    });
  });
});

describe('estimateGasAcrossNodes', () => {
  it('reads the first hex answer as the gas', async () => {
    const s = scripted({ [N[0]]: [{ answer: answer('0x2dc6c') }] });
    const got = await settle(estimateGasAcrossNodes(base(s.rpcCall)));
    expect(got).toEqual({ status: 'ok', rpcUrl: N[0], gas: 0x2dc6cn });
    expect(s.asked[0]!.method).toBe('eth_estimateGas');
  });

  it('takes only "0x" and hex digits as an answer, and skips nothing up front', async () => {
    const s = scripted({
      [N[0]]: [{ answer: answer('12') }],
      [N[1]]: [{ answer: answer('0x') }],
      [N[2]]: [{ answer: answer('0x5208') }],
    });
    const got = await settle(estimateGasAcrossNodes({ ...base(s.rpcCall), from: 'nobody' }));
    expect(got).toMatchObject({ status: 'ok', rpcUrl: N[2], gas: 21000n });
  });

  it('goes on past a second revert, then re-checks a later answer, the re-check giving the gas', async () => {
    const s = scripted({
      [N[0]]: [{ answer: revert('one') }, { answer: answer('0x5208') }],
      [N[1]]: [{ answer: revert('two') }],
      [N[2]]: [{ answer: answer('0x1') }, { answer: answer('0x2') }],
    });
    const got = await settle(estimateGasAcrossNodes({ ...base(s.rpcCall), callTimeoutMs: 2500 }));
    expect(got).toMatchObject({
      status: 'ok',
      rpcUrl: N[2],
      gas: 21000n,
      recheck: 'clean',
      disagreed: { rpcUrl: N[0] },
    });
    expect(s.urls()).toEqual([N[0], N[1], N[2], N[0], N[2]]);
  });

  it('gives a revert confirmed by the first later node to revert', async () => {
    const s = scripted({
      [N[0]]: [{ answer: revert('one') }],
      [N[1]]: [{ answer: revert('two') }],
      [N[2]]: [{ answer: revert('three') }],
    });
    const got = await settle(estimateGasAcrossNodes(base(s.rpcCall)));
    expect(got).toMatchObject({ status: 'revert', reason: 'one', rpcUrl: N[0], confirmedBy: N[1] });
  });
});

describe('preflightReporter', () => {
  const EXCHANGE_RELAYER = 'https://relayer.exchange.test';
  const GATEWAY = 'https://gateway.test/relayer/';
  const stopped = (patch: Partial<ConstructorParameters<typeof MergePreflightRevert>[0]> = {}) =>
    new MergePreflightRevert({
      reason: 'insufficient complete sets',
      from: FROM,
      to: TO,
      rpcUrl: 'https://n1.test:8545/some/path?key=secret',
      revertData: '0x08c379a0',
      confirmedBy: 'https://n2.test/x',
      callData: DATA,
      ...patch,
    });

  function reporter(fetchFn: FetchFn = vi.fn(async () => new Response('', { status: 500 }))) {
    let now = 1_000_000;
    const report = preflightReporter({ fetchFn, now: () => now, exchangeRelayerUrl: EXCHANGE_RELAYER });
    const send = (patch: Record<string, unknown> = {}) =>
      report({
        relayerUrl: GATEWAY,
        getGatewayToken: async () => 'tok',
        txType: 'PROXY',
        conditionId: CONDITION,
        error: stopped(),
        ...patch,
      });
    return { send, fetchFn, later: (ms: number) => (now += ms) };
  }

  it.each([
    ['no relayer URL', { relayerUrl: '' }, 'not-our-gateway'],
    ["the exchange's own relayer", { relayerUrl: `${EXCHANGE_RELAYER}/` }, 'not-our-gateway'],
    ['another error', { error: new Error('x') }, 'incomplete'],
    ['an unknown wallet type', { txType: 'EOA' }, 'incomplete'],
    ['a short condition id', { conditionId: '0x27' }, 'incomplete'],
    ['no wallet', { error: stopped({ from: null }) }, 'incomplete'],
    ['a bad target', { error: stopped({ to: '0x12' }) }, 'incomplete'],
    ['empty call data', { error: stopped({ callData: '0x' }) }, 'incomplete'],
    ['no gateway token', { getGatewayToken: async () => null }, 'no-token'],
    ['a token read that throws', { getGatewayToken: async () => Promise.reject(new Error('x')) }, 'no-token'],
  ])('does not send with %s', async (_, patch, outcome) => {
    const r = reporter();
    await expect(r.send(patch)).resolves.toBe(outcome);
    expect(r.fetchFn).not.toHaveBeenCalled();
  });

  it('sends the report to the gateway with the bearer, whatever the status, then dedupes for an hour', async () => {
    const r = reporter();
    await expect(r.send()).resolves.toBe('sent');
    const [url, init] = vi.mocked(r.fetchFn).mock.calls[0]!;
    expect(url).toBe('https://gateway.test/relayer/preflight-report');
    expect(init.headers).toEqual({
      'Content-Type': 'application/json',
      Authorization: 'Bearer tok',
      'X-Zentavrill-Version': '2.0.51',
    });
    expect(JSON.parse(String(init.body))).toEqual({
      txType: 'PROXY',
      wallet: FROM,
      conditionId: CONDITION,
      to: TO,
      data: DATA,
      reason: 'insufficient complete sets',
      rpcUrl: 'https://n1.test:8545',
      confirmedBy: 'https://n2.test',
    });
    // The same wallet, condition and target in another case is the same report.
    await expect(r.send({ error: stopped({ from: FROM.toUpperCase().replace('0X', '0x') }) })).resolves.toBe('deduped');
    r.later(60 * 60_000 - 1);
    await expect(r.send()).resolves.toBe('deduped');
    r.later(1);
    await expect(r.send()).resolves.toBe('sent');
  });

  it('frees the slot when there was no token, and reports a network failure as failed', async () => {
    const r = reporter(
      vi.fn<FetchFn>().mockRejectedValueOnce(new TypeError('offline')).mockResolvedValue(new Response('{}')),
    );
    await expect(r.send({ getGatewayToken: () => null })).resolves.toBe('no-token');
    await expect(r.send({ conditionId: CONDITION.replace('27', '28') })).resolves.toBe('failed');
    await expect(r.send()).resolves.toBe('sent');
  });

  it('keeps a missing reason as the default text and an unparsable node out of the body', async () => {
    const r = reporter();
    await r.send({ error: stopped({ reason: null, rpcUrl: 'not a url', confirmedBy: null }) });
    const body = JSON.parse(String(vi.mocked(r.fetchFn).mock.calls[0]![1].body)) as Record<string, unknown>;
    expect(body.reason).toBe('execution reverted');
    expect('rpcUrl' in body).toBe(false);
    expect(body.confirmedBy).toBeNull();
  });
});
