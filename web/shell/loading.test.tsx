// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initTranslations } from './i18n';
import { LoadingOverlay, LoadingProvider, MESSAGE_ROTATION_MS, useLoading, type LoadingValue } from './loading';
import { SHELL_TEXTS_EN } from './texts';

beforeAll(initTranslations);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setup(random?: () => number) {
  const api: { current?: LoadingValue } = {};
  function Grab() {
    api.current = useLoading();
    return null;
  }
  render(
    <LoadingProvider>
      <Grab />
      <LoadingOverlay random={random} />
    </LoadingProvider>,
  );
  return () => api.current!;
}

const line = () => screen.getByTestId('loading-line').textContent;

describe('loading overlay', () => {
  it('shows the latest text, the cover when asked, and one stop hides it', () => {
    const loading = setup();
    act(() => loading().startLoading({ text: 'first' }));
    act(() => loading().startLoading({ text: 'second' }));
    expect(line()).toBe('second');
    act(() => loading().startLoading({ cover: true }));
    expect(screen.getByTestId('loading-cover').textContent).toContain(SHELL_TEXTS_EN.shared.loadingSeconds);
    act(() => loading().stopLoading());
    expect(screen.queryByTestId('loading-overlay')).toBeNull();
    expect(screen.queryByTestId('loading-cover')).toBeNull();
  });

  it('rotates the messages every 2,500 ms only while no text is set', () => {
    vi.useFakeTimers();
    const picks = [0, 0.5, 0.9];
    const random = vi.fn(() => picks.shift() ?? 0);
    const loading = setup(random);
    const [m0, m1] = SHELL_TEXTS_EN.loadingMessages;
    act(() => loading().startLoading());
    expect(line()).toBe(m0);
    act(() => vi.advanceTimersByTime(MESSAGE_ROTATION_MS - 1));
    expect(line()).toBe(m0);
    act(() => vi.advanceTimersByTime(1));
    expect(line()).toBe(m1);
    act(() => loading().startLoading({ text: 'Placing' }));
    act(() => vi.advanceTimersByTime(MESSAGE_ROTATION_MS * 3));
    expect(line()).toBe('Placing');
    expect(random).toHaveBeenCalledTimes(2);
  });

  it('runs wrapped work after a zero-delay timer and stops when it settles', async () => {
    vi.useFakeTimers();
    const loading = setup();
    const work = vi.fn(() => Promise.reject(new Error('refused')));
    let outcome: unknown;
    act(() => {
      loading()
        .loadingWrapper(work, { text: 'Cancelling' })
        .catch((e: unknown) => (outcome = e));
    });
    expect(work).not.toHaveBeenCalled();
    expect(line()).toBe('Cancelling');
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(work).toHaveBeenCalledOnce();
    expect(outcome).toEqual(new Error('refused'));
    expect(screen.queryByTestId('loading-overlay')).toBeNull();
  });

  it('with shouldLoad false runs the work without the overlay', async () => {
    vi.useFakeTimers();
    const loading = setup();
    let result: unknown;
    act(() => {
      void loading()
        .loadingWrapper(() => 42, { shouldLoad: false })
        .then((v) => (result = v));
    });
    expect(screen.queryByTestId('loading-overlay')).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result).toBe(42);
  });

  it('refuses use outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      useLoading();
      return null;
    }
    expect(() => render(<Outside />)).toThrow('useLoading must be used within a LoadingProvider');
  });
});
