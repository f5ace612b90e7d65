// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../native', async () => (await import('../test-support/fake-native')).fakeNative);

import { useHealthBreadcrumb, type BreadcrumbDeps, type BreadcrumbPayload } from './breadcrumb';

function deps(listWindows: BreadcrumbDeps['listWindows']) {
  const sent: BreadcrumbPayload[] = [];
  const value: BreadcrumbDeps = {
    listenerCount: () => 7,
    listWindows,
    label: () => 'main',
    now: Date.now,
    loadedAt: Date.now() - 2_500,
    send: (payload) => sent.push(payload),
  };
  return { value, sent };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('health breadcrumb', () => {
  it('sends none at mount, one every five minutes, and nothing once unmounted', async () => {
    const { value, sent } = deps(() => Promise.resolve(['main', 'settings']));
    const hook = renderHook(() => useHealthBreadcrumb(value));
    await vi.advanceTimersByTimeAsync(299_999);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([{ listener_count: 7, uptime_sec: 302, window_count: 2, window_label: 'main' }]);
    hook.unmount();
    await vi.advanceTimersByTimeAsync(900_000);
    expect(sent).toHaveLength(1);
  });

  it('reports no windows when the list fails, and "unknown" when the label cannot be read', async () => {
    const { value, sent } = deps(() => Promise.reject(new Error('no shell')));
    value.label = () => {
      throw new Error('no label');
    };
    renderHook(() => useHealthBreadcrumb(value));
    await vi.advanceTimersByTimeAsync(300_000);
    expect(sent).toEqual([expect.objectContaining({ window_count: 0, window_label: 'unknown' })]);
  });

  it('drops a report whose window list comes back after unmount', async () => {
    let answer: (labels: string[]) => void = () => {};
    const { value, sent } = deps(() => new Promise((resolve) => (answer = resolve)));
    const hook = renderHook(() => useHealthBreadcrumb(value));
    await vi.advanceTimersByTimeAsync(300_000);
    hook.unmount();
    answer(['main']);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([]);
  });
});
