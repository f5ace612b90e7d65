import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ALLOWED_WINDOW_MS, createCloseGuard, installCloseGuardRelease, releaseNamesWindow } from './close-guard';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const guardApi = () => createCloseGuard({ now: () => Date.now() });

describe('closeAllowed', () => {
  it('with no guard closes without calling anything', async () => {
    const api = guardApi();
    await expect(api.closeAllowed()).resolves.toBe(true);
    expect(api.hasCloseGuard()).toBe(false);
  });

  it('asks on the next turn, not inside the call', async () => {
    const api = guardApi();
    const ask = vi.fn(() => true);
    api.registerCloseGuard({ ask });
    const answer = api.closeAllowed();
    expect(ask).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    await expect(answer).resolves.toBe(true);
    expect(ask).toHaveBeenCalledOnce();
  });

  it.each([
    { name: 'false keeps', ask: () => Promise.resolve(false), close: false },
    { name: 'undefined closes', ask: () => undefined, close: true },
    {
      name: 'a throw closes',
      ask: () => {
        throw new Error('dialog gone');
      },
      close: true,
    },
    { name: 'a rejection closes', ask: () => Promise.reject(new Error('dialog gone')), close: true },
  ])('$name', async ({ ask, close }) => {
    const api = guardApi();
    api.registerCloseGuard({ ask });
    const answer = api.closeAllowed();
    await vi.runAllTimersAsync();
    await expect(answer).resolves.toBe(close);
  });

  it('false asks again next time; true opens an 8 s window', async () => {
    const api = guardApi();
    const answers = [false, true];
    const ask = vi.fn(() => answers.shift());
    api.registerCloseGuard({ ask });
    const first = api.closeAllowed();
    await vi.runAllTimersAsync();
    await expect(first).resolves.toBe(false);
    const second = api.closeAllowed();
    await vi.runAllTimersAsync();
    await expect(second).resolves.toBe(true);
    expect(ask).toHaveBeenCalledTimes(2);

    vi.advanceTimersByTime(ALLOWED_WINDOW_MS - 1);
    await expect(api.closeAllowed()).resolves.toBe(true);
    expect(ask).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    void api.closeAllowed();
    await vi.runAllTimersAsync();
    expect(ask).toHaveBeenCalledTimes(3);
  });

  it('two pending calls share one promise; a release mid-ask aborts and answers both true, for good', async () => {
    const api = guardApi();
    const ask = vi.fn(() => new Promise<boolean>(() => {}));
    const abort = vi.fn(() => {
      throw new Error('already closed');
    });
    api.registerCloseGuard({ ask, abort });
    const a = api.closeAllowed();
    const b = api.closeAllowed();
    expect(b).toBe(a);
    await vi.runAllTimersAsync();
    api.releaseCloseGuard();
    await expect(Promise.all([a, b])).resolves.toEqual([true, true]);
    expect(abort).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(60_000);
    await expect(api.closeAllowed()).resolves.toBe(true);
    expect(ask).toHaveBeenCalledOnce();
  });

  it('removing the guard mid-ask answers true; removing a replaced guard does nothing', async () => {
    const api = guardApi();
    const removeFirst = api.registerCloseGuard({ ask: () => new Promise<boolean>(() => {}) });
    const pending = api.closeAllowed();
    await vi.runAllTimersAsync();
    removeFirst();
    await expect(pending).resolves.toBe(true);

    vi.advanceTimersByTime(ALLOWED_WINDOW_MS);
    const removeOld = api.registerCloseGuard({ ask: () => true });
    api.registerCloseGuard({ ask: () => false });
    removeOld();
    expect(api.hasCloseGuard()).toBe(true);
    const kept = api.closeAllowed();
    await vi.runAllTimersAsync();
    await expect(kept).resolves.toBe(false);
  });

  it('an ask that is not a function keeps the current guard', async () => {
    const api = guardApi();
    api.registerCloseGuard({ ask: () => false });
    const remove = api.registerCloseGuard({ ask: 'yes' as unknown as () => boolean });
    remove();
    const kept = api.closeAllowed();
    await vi.runAllTimersAsync();
    await expect(kept).resolves.toBe(false);
  });
});

describe('close-guard-release', () => {
  it.each([
    { payload: { labelPrefix: 'mkt:::' }, label: 'mkt:::1', names: true },
    { payload: JSON.stringify({ labelPrefix: 'mkt:::' }), label: 'other', names: false },
    { payload: null, label: 'other', names: true },
    { payload: 'not json', label: 'other', names: true },
  ])('$payload names $label: $names', ({ payload, label, names }) => {
    expect(releaseNamesWindow(payload, label)).toBe(names);
  });

  it('the installed listener releases this window only', async () => {
    let deliver: (payload: unknown) => void = () => {};
    const listen = vi.fn((_event: string, callback: (m: { payload: unknown }) => void) => {
      deliver = (payload) => callback({ payload });
      return Promise.resolve(() => {});
    });
    const release = vi.fn();
    await installCloseGuardRelease(release, 'mkt:::7', listen as never);
    expect(listen).toHaveBeenCalledWith('close-guard-release', expect.any(Function));
    deliver({ labelPrefix: 'chart' });
    expect(release).not.toHaveBeenCalled();
    deliver({ labelPrefix: 'mkt:::' });
    expect(release).toHaveBeenCalledOnce();
  });
});
