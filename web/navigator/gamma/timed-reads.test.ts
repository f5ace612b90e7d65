import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NavigatorReadError } from './read-error';
import { named, scriptedReads, type Step } from './test-kit';

type Reads = ReturnType<typeof scriptedReads>['reads'];
const ok = (body: unknown): Step => ({ body });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const twentyFive = Array.from({ length: 25 }, (_, i) => String(100 + i));

describe('request shapes', () => {
  it('asks for the first 20 event ids, without markets, on one address per period', async () => {
    const { reads, calls, clock } = scriptedReads(() => ok([{ id: '100' }]));
    clock.t = 60_000 * 29_000_000;
    expect(await reads.readEventsById({ ids: twentyFive, freshEvery: 60_000 })).toEqual([{ id: '100' }]);
    clock.t += 59_999;
    await reads.readEventsById({ ids: twentyFive, freshEvery: 60_000 });
    clock.t += 1;
    await reads.readEventsById({ ids: twentyFive, freshEvery: 60_000 });
    const [first, same, next] = calls;
    expect(first?.pathname).toBe('/events');
    expect(first?.searchParams.getAll('id')).toEqual(twentyFive.slice(0, 20));
    expect(first?.searchParams.get('include_markets')).toBe('false');
    expect(first?.searchParams.get('limit')).toBe('20');
    expect(first?.searchParams.get('_')).toBe('29000000');
    expect(same?.href).toBe(first?.href);
    expect(next?.searchParams.get('_')).toBe('29000001');
  });

  it('normalises the markets it reads by id', async () => {
    const { reads, calls } = scriptedReads(() => ok([{ id: 'm1', outcomes: '["Yes","No"]' }]));
    expect(await reads.readMarketsById({ ids: twentyFive })).toEqual([{ id: 'm1', outcomes: ['Yes', 'No'] }]);
    expect(calls[0]?.pathname).toBe('/markets');
    expect(calls[0]?.searchParams.getAll('id')).toHaveLength(20);
    expect(calls[0]?.searchParams.has('_')).toBe(false);
  });

  it('sends a light keyset page without paging leftovers and answers raw events', async () => {
    const { reads, calls } = scriptedReads(() => ok({ events: [{ id: 1 }], next_cursor: 'n2' }));
    const page = await reads.readLightKeyset({
      params: {
        tag_slug: 'nba',
        archived: true,
        offset: 40,
        after_cursor: 'old',
        exclude_tag_id: [12, ' 12', 'abc', 7],
      },
      cursor: 'n1',
    });
    expect(page).toEqual({ events: [{ id: 1 }], nextCursor: 'n2' });
    expect(calls[0]?.pathname).toBe('/events/keyset');
    expect(calls[0]?.search).toMatch(
      /^\?tag_slug=nba&exclude_tag_id=12&exclude_tag_id=7&include_markets=false&.*after_cursor=n1$/,
    );
  });
});

describe('failures', () => {
  const runs: Record<string, [string, (r: Reads, signal?: AbortSignal) => Promise<unknown>]> = {
    keyset: ['light keyset', (r, signal) => r.readLightKeyset({ signal })],
    events: ['light by id', (r, signal) => r.readEventsById({ ids: ['1'], signal })],
    markets: ['markets by id', (r, signal) => r.readMarketsById({ ids: ['1'], signal })],
  };
  const failures: [string, Step, string, number, string][] = [
    ['a refused status', { status: 503, body: '' }, 'answered 503', 503, '503'],
    ['a text body', ok('<html>'), 'unexpected shape', 200, 'bad_shape'],
    ['a network failure', { refuse: new TypeError('offline') }, 'network error', 0, 'network'],
    [
      'a failure carrying a response',
      { refuse: named('HttpError', { response: { status: 429 } }) },
      'answered 429',
      429,
      '429',
    ],
    ['no answer', { hang: true }, 'no answer in 10000 ms', 0, 'timeout'],
    ['no answer from a transport deaf to aborts', { hang: true, deaf: true }, 'no answer in 10000 ms', 0, 'timeout'],
  ];
  const cases = Object.entries(runs).flatMap(([read, [label, run]]) =>
    failures.map(([what, step, text, status, code]) => [read, what, label, run, step, text, status, code] as const),
  );

  it.each(cases)('%s: %s', async (_, __, label, run, step, text, status, code) => {
    const { reads } = scriptedReads(() => step);
    const settled = run(reads).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(10_000);
    const error = await settled;
    expect(error).toBeInstanceOf(NavigatorReadError);
    expect(error).toMatchObject({ message: `gamma ${label}: ${text}`, status, code });
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['an events object', (r: Reads) => r.readEventsById({ ids: ['1'] }), ok({ events: [] })],
    ['a keyset list', (r: Reads) => r.readLightKeyset(), ok([])],
    ['a keyset without events', (r: Reads) => r.readLightKeyset(), ok({ next_cursor: 'n' })],
  ])('refuses %s as a malformed answer', async (_, run, step) => {
    const { reads } = scriptedReads(() => step);
    await expect(run(reads)).rejects.toMatchObject({ code: 'bad_shape' });
  });

  it('waits the time-out it was given', async () => {
    const { reads } = scriptedReads(() => ({ hang: true }), { timeoutMs: 300 });
    const settled = reads.readMarketsById({ ids: ['1'] }).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(299);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled).toMatchObject({ message: 'gamma markets by id: no answer in 300 ms', code: 'timeout' });
  });
});

describe('callers that leave', () => {
  /** A caller's signal that counts the listeners still on it. */
  function watchedSignal() {
    const controller = new AbortController();
    const listening = new Set<unknown>();
    const add = controller.signal.addEventListener.bind(controller.signal);
    const remove = controller.signal.removeEventListener.bind(controller.signal);
    vi.spyOn(controller.signal, 'addEventListener').mockImplementation((type, listener, options) => {
      listening.add(listener);
      add(type, listener, options);
    });
    vi.spyOn(controller.signal, 'removeEventListener').mockImplementation((type, listener, options) => {
      listening.delete(listener);
      remove(type, listener, options);
    });
    return { controller, listening };
  }

  it.each<[string, Step, boolean]>([
    ['a hanging read', { hang: true }, false],
    ['a read on a deaf transport', { hang: true, deaf: true }, false],
    ['an answered read', ok([]), true],
    ['a refused read', { status: 500, body: '' }, true],
  ])('%s leaves no timer and no listener behind', async (_, step, settlesAlone) => {
    const { reads } = scriptedReads(() => step);
    const { controller, listening } = watchedSignal();
    const settled = reads.readEventsById({ ids: ['1'], signal: controller.signal }).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(3_000);
    if (!settlesAlone) controller.abort();
    const result = await settled;
    if (!settlesAlone) expect(result).toBeNull();
    expect(listening.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('answers null without a request when the caller has already left', async () => {
    const { reads, calls } = scriptedReads(() => ok([]));
    expect(await reads.readEventsById({ ids: ['1'], signal: AbortSignal.abort() })).toBeNull();
    expect(calls).toEqual([]);
  });

  it('answers null for an abort that the timer did not cause', async () => {
    const { reads } = scriptedReads(() => ({ refuse: named('CanceledError') }));
    expect(await reads.readMarketsById({ ids: ['1'] })).toBeNull();
  });

  it('never lets a read left behind stop a later one', async () => {
    const { reads } = scriptedReads((url) =>
      url.searchParams.get('id') === 'old' ? { hang: true } : ok([{ id: 'new' }]),
    );
    const first = new AbortController();
    const old = reads.readEventsById({ ids: ['old'], signal: first.signal });
    const later = reads.readEventsById({ ids: ['new'], signal: new AbortController().signal });
    first.abort();
    expect(await old).toBeNull();
    expect(await later).toEqual([{ id: 'new' }]);
  });
});
