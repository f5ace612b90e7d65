// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { ORDER_LATENCY_EVENT } from '../../orders/post-loop';
import { fakeBus } from '../../shell/test-support/fake-native';
import { useStreamHealth } from '../info-bar-hooks';

beforeAll(() => {
  (window as unknown as { __ZR_WINDOW__: { label: string } }).__ZR_WINDOW__ = { label: 'mv' };
});
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const ping = (payload: unknown) => act(() => fakeBus.emit('stream-ping//mv', payload));
const latency = (detail: unknown) =>
  act(() => {
    window.dispatchEvent(new CustomEvent(ORDER_LATENCY_EVENT, { detail }));
  });

describe('the stream-health reading', () => {
  it('shows the middle of the last three pings, the smallest of fewer, and nothing after a reconnect', async () => {
    const { result } = renderHook(() => useStreamHealth());
    await act(async () => {});
    await ping(40);
    await ping(500);
    expect(result.current?.text).toBe('40ms');
    await ping(60);
    expect(result.current).toEqual({ mode: 'rest', text: '60ms', tone: 'info' });
    await ping('not a number');
    await ping(-3);
    expect(result.current?.text).toBe('60ms');
    await act(() => fakeBus.emit('stream-reconnecting//mv', null));
    expect(result.current).toBeNull();
    await ping(700);
    expect(result.current).toEqual({ mode: 'rest', text: '700ms', tone: 'negative' });
  });

  it('lets a slow order win for 3 s after the last one, a quick one clearing it at once', async () => {
    const { result } = renderHook(() => useStreamHealth());
    await act(async () => {});
    await ping(45);
    latency({ ms: 1234, timedOut: false });
    expect(result.current).toEqual({ mode: 'order', text: '⇄ 1.2s', tone: 'warning' });
    latency({ ms: 120, timedOut: false });
    expect(result.current?.mode).toBe('rest');

    latency({ ms: 5000 });
    expect(result.current?.tone).toBe('negative');
    act(() => vi.advanceTimersByTime(2000));
    latency({ ms: 300, timedOut: true });
    expect(result.current).toEqual({ mode: 'order', text: '⇄ 300ms', tone: 'negative' });
    act(() => vi.advanceTimersByTime(2999));
    expect(result.current?.mode).toBe('order');
    latency({ ms: 'slow' });
    latency(null);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ mode: 'rest', text: '45ms', tone: 'info' });
  });
});
