import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TimeoutError, withTimeout } from './with-timeout';

describe('withTimeout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('rejects a hanging promise with a named time-out and leaves no timer behind', async () => {
    const raced = withTimeout(new Promise<never>(() => {}), 4000, 'tick-size fetch');
    const seen = raced.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(3999);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    const error = (await seen) as TimeoutError;
    expect(error).toBeInstanceOf(TimeoutError);
    expect(error).toMatchObject({
      name: 'TimeoutError',
      isTimeout: true,
      message: 'tick-size fetch timed out after 4000ms',
    });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('labels an unnamed request "operation"', async () => {
    const seen = withTimeout(new Promise<never>(() => {}), 5).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(5);
    expect(await seen).toBe('operation timed out after 5ms');
  });

  it.each([
    ['resolves', () => Promise.resolve(7), { value: 7 }],
    ['rejects', () => Promise.reject(new Error('refused')), { error: 'refused' }],
  ])('passes on a promise that %s first and clears its timer', async (_, make, expected) => {
    const outcome = await withTimeout(make() as Promise<number>, 1000).then(
      (value) => ({ value }),
      (e: Error) => ({ error: e.message }),
    );
    expect(outcome).toEqual(expected);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([0, -5, Number.NaN])('returns the promise itself for %s ms', (ms) => {
    const promise = new Promise<never>(() => {});
    expect(withTimeout(promise, ms)).toBe(promise);
    expect(vi.getTimerCount()).toBe(0);
  });
});
