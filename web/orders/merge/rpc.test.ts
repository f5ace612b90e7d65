import { afterEach, describe, expect, it, vi } from 'vitest';

import { createRpcNodes } from '../../session/frontdoor/rpc-nodes';
import { isRevertAnswer, makeMarkedRpcCall, rpcPost, type FetchFn } from './rpc';

const answering =
  (body: unknown): FetchFn =>
  async () =>
    new Response(JSON.stringify(body), { status: 200 });

// A fetch that never answers but rejects once its signal aborts, as a real one does.
const hanging = (seen: { signal?: AbortSignal | null }): FetchFn =>
  ((_url: string, init: RequestInit) => {
    seen.signal = init.signal ?? null;
    return new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new Error('aborted'))));
  }) as FetchFn;

afterEach(() => {
  vi.useRealTimers();
});

describe('rpcPost', () => {
  it('posts the payload as JSON and gives the parsed answer', async () => {
    const fetchFn = vi.fn(answering({ jsonrpc: '2.0', id: 1, result: '0x01' }));
    const payload = { jsonrpc: '2.0', id: 1, method: 'eth_chainId', params: [] };
    await expect(rpcPost({ url: 'https://n', payload, fetchFn })).resolves.toEqual({
      jsonrpc: '2.0',
      id: 1,
      result: '0x01',
    });
    const [url, init] = fetchFn.mock.calls[0]!;
    expect(url).toBe('https://n');
    expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' } });
    expect(JSON.parse(String(init.body))).toEqual(payload);
  });

  it('refuses without a fetch, and aborts the request once the time-out passes', async () => {
    await expect(rpcPost({ url: 'https://n', payload: {}, fetchFn: null as never })).rejects.toThrow(/^no fetch$/);
    vi.useFakeTimers();
    const seen: { signal?: AbortSignal | null } = {};
    const pending = rpcPost({ url: 'https://n', payload: {}, timeoutMs: 1200, fetchFn: hanging(seen) });
    const check = expect(pending).rejects.toThrow(/^timed out after 1200 ms$/);
    await vi.advanceTimersByTimeAsync(1200);
    await check;
    expect(seen.signal?.aborted).toBe(true);
  });
});

describe('isRevertAnswer', () => {
  it.each([
    [{ error: { code: 3, message: 'boom' } }, true],
    [{ error: { code: -32000, message: 'VM Exception: Reverted' } }, true],
    [{ error: { code: -32005, message: 'rate limit exceeded' } }, false],
    [{ result: '0x' }, false],
    [null, false],
  ])('%j → %s', (answer, want) => {
    expect(isRevertAnswer(answer)).toBe(want);
  });
});

describe('the marked call', () => {
  it.each([
    ['a text result', answering({ result: '0x' }), 'healthy'],
    ['a revert', answering({ error: { code: 3, message: 'execution reverted' } }), 'healthy'],
    ['an answer without a result', answering({ jsonrpc: '2.0', id: 1 }), 'failing'],
    ['a result that is not text', answering({ result: 7 }), 'failing'],
    ['another error', answering({ error: { code: -32005, message: 'rate limit exceeded' } }), 'failing'],
  ])('%s leaves the node %s', async (_, fetchFn, mark) => {
    const nodes = createRpcNodes({ publicNodes: [] });
    nodes.markFailed('https://n');
    if (mark === 'failing') nodes.clearFailure('https://n');
    await makeMarkedRpcCall({ fetchFn, nodes })({ url: 'https://n', payload: {}, timeoutMs: 100 });
    expect(nodes.isFailing('https://n')).toBe(mark === 'failing');
  });

  it('marks a node whose request throws failing and rethrows', async () => {
    const nodes = createRpcNodes({ publicNodes: [] });
    const fetchFn: FetchFn = async () => {
      throw new TypeError('network down');
    };
    await expect(
      makeMarkedRpcCall({ fetchFn, nodes })({ url: 'https://n', payload: {}, timeoutMs: 100 }),
    ).rejects.toThrow('network down');
    expect(nodes.isFailing('https://n')).toBe(true);
  });
});
