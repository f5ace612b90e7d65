import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { RestOptions, RestResult } from '../../session/frontdoor/rest-request';
import { pageTimers } from './price-feeds';
import { startQuotePoller, tokenSet, type TokenQuotes } from './token-quotes';

const HOST = 'https://clob.test';
type Answer = { status: number; data?: unknown } | Error;

function fakeClob() {
  const calls: { path: string; body: unknown; at: number }[] = [];
  const answers: Record<string, Answer[]> = { '/prices': [], '/last-trades-prices': [] };
  const standing: Record<string, Answer> = {
    '/prices': { status: 200, data: { a: { BUY: '0.41', SELL: '0.43' }, b: { BUY: '', SELL: 0.6 } } },
    '/last-trades-prices': { status: 200, data: [] },
  };
  const request = (url: string, options: RestOptions): Promise<RestResult> => {
    const path = url.slice(HOST.length);
    calls.push({ path, body: options.body, at: Date.now() });
    const answer = answers[path]?.shift() ?? standing[path];
    if (!answer || answer instanceof Error) return Promise.reject(answer ?? new Error('no answer'));
    return Promise.resolve({ status: answer.status, data: answer.data, ok: answer.status === 200, headers: {}, url });
  };
  return { calls, answers, standing, request };
}

const abort = () => Object.assign(new Error('aborted'), { name: 'AbortError' });

let stop: (() => void) | undefined;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  stop?.();
  stop = undefined;
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});

function poll(clob: ReturnType<typeof fakeClob>, ids = ['b', 'a']) {
  const published: TokenQuotes[] = [];
  stop = startQuotePoller({
    ids: tokenSet(ids),
    clobHost: `${HOST}/`,
    request: clob.request,
    timers: pageTimers,
    publish: (q) => published.push(q),
  });
  return published;
}

const pricesTimes = (clob: ReturnType<typeof fakeClob>) =>
  clob.calls.filter((c) => c.path === '/prices').map((c) => c.at);
const gaps = (times: number[]) => times.slice(1).map((t, i) => t - (times[i] as number));

describe('token quotes poller', () => {
  it('takes the distinct, non-empty ids, sorted', () => {
    expect(tokenSet(['b', '', 'a', 'b', null, ' ', 7])).toEqual(['a', 'b']);
  });

  it('reads the book every round and the last trades on rounds 0, 3, 6, publishing only changes', async () => {
    const clob = fakeClob();
    clob.answers['/last-trades-prices'] = [
      {
        status: 200,
        data: [
          { token_id: 'a', price: '0.42' },
          { token_id: 'b', price: 0 },
          { token_id: 'other', price: 0.9 },
        ],
      },
    ];
    const published = poll(clob);
    await vi.advanceTimersByTimeAsync(6 * 3_000);

    const rounds = clob.calls.map((c) => c.path);
    expect(rounds.filter((p) => p === '/prices')).toHaveLength(7);
    const lastRounds = clob.calls
      .filter((c) => c.path === '/prices')
      .map((c) => clob.calls.some((o) => o.path === '/last-trades-prices' && o.at === c.at));
    expect(lastRounds).toEqual([true, false, false, true, false, false, true]);
    expect(clob.calls[0]?.body).toEqual([
      { token_id: 'a', side: 'BUY' },
      { token_id: 'a', side: 'SELL' },
      { token_id: 'b', side: 'BUY' },
      { token_id: 'b', side: 'SELL' },
    ]);
    expect(clob.calls.find((c) => c.path === '/last-trades-prices')?.body).toEqual([
      { token_id: 'a' },
      { token_id: 'b' },
    ]);
    expect(published).toEqual([
      {
        a: { bid: 0.41, ask: 0.43, last: 0.42 },
        b: { bid: null, ask: 0.6, last: null },
      },
    ]);

    clob.standing['/prices'] = { status: 200, data: { a: { BUY: '0.40', SELL: '0.43' } } };
    await vi.advanceTimersByTimeAsync(3_000);
    expect(published.at(-1)).toEqual({
      a: { bid: 0.4, ask: 0.43, last: 0.42 },
      b: { bid: null, ask: null, last: null },
    });
  });

  it('doubles the delay to 30 s on failed book reads and returns to 3 s after one succeeds', async () => {
    const clob = fakeClob();
    clob.answers['/prices'] = [500, 500, 503, new Error('offline'), 500, 500].map((s) =>
      typeof s === 'number' ? { status: s } : s,
    );
    clob.standing['/last-trades-prices'] = { status: 500 };
    const published = poll(clob);
    await vi.advanceTimersByTimeAsync(6_000 + 12_000 + 24_000 + 30_000 * 3 + 3_000);
    expect(gaps(pricesTimes(clob))).toEqual([6_000, 12_000, 24_000, 30_000, 30_000, 30_000, 3_000]);
    expect(published).toHaveLength(1);
  });

  it('leaves the delay on an aborted read, and the quotes on a malformed answer', async () => {
    const clob = fakeClob();
    clob.answers['/prices'] = [
      { status: 200, data: { a: { BUY: '0.5', SELL: '0.6' } } },
      { status: 500 },
      abort(),
      { status: 200, data: ['not', 'an', 'object'] },
    ];
    const published = poll(clob, ['a']);
    await vi.advanceTimersByTimeAsync(3_000 + 6_000 + 6_000 + 12_000);
    expect(gaps(pricesTimes(clob))).toEqual([3_000, 6_000, 6_000, 12_000]);
    // Nothing between the first answer and the next good one, at the fifth round.
    expect(published).toEqual([{ a: { bid: 0.5, ask: 0.6, last: null } }, { a: { bid: 0.41, ask: 0.43, last: null } }]);
  });

  it('aborts the round in flight when stopped and publishes nothing after', async () => {
    const clob = fakeClob();
    let signal: AbortSignal | undefined;
    const published: TokenQuotes[] = [];
    stop = startQuotePoller({
      ids: ['a'],
      clobHost: HOST,
      request: (_url, options) => {
        signal = options.signal;
        return new Promise((_, reject) => options.signal?.addEventListener('abort', () => reject(abort())));
      },
      timers: pageTimers,
      publish: (q) => published.push(q),
    });
    stop();
    stop = undefined;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(signal?.aborted).toBe(true);
    expect(published).toEqual([]);
    expect(clob.calls).toEqual([]);
  });

  it('does not poll an empty set', async () => {
    const clob = fakeClob();
    poll(clob, ['', ' ']);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(clob.calls).toEqual([]);
  });
});
