// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createFakeBus } from './test-support/fake-bus';
import { createWindowEventHook } from './useWindowEvent';

function setup() {
  const bus = createFakeBus();
  const hook = createWindowEventHook(bus.listen);
  function Probe({ name, onEvent, enabled }: { name: string; onEvent: (p: unknown) => void; enabled?: boolean }) {
    hook.useWindowEvent<unknown>(name, (e) => onEvent(e.payload), { enabled });
    return null;
  }
  return { bus, hook, Probe };
}

afterEach(cleanup);

const flush = () => act(async () => {});

describe('useWindowEvent', () => {
  it('calls the latest handler without subscribing again', async () => {
    const { bus, Probe } = setup();
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Probe name="ping" onEvent={first} />);
    await flush();
    view.rerender(<Probe name="ping" onEvent={second} />);
    await flush();
    act(() => bus.deliver({ event: 'ping', payload: 1 }));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(1);
    expect(bus.subscriberCount('ping')).toBe(1);
    expect(bus.released).toEqual([]);
  });

  it('counts live subscriptions and releases on disable, rename and unmount', async () => {
    const { bus, hook, Probe } = setup();
    const view = render(<Probe name="a" onEvent={() => {}} />);
    await flush();
    expect(hook.liveListenerCount()).toBe(1);
    view.rerender(<Probe name="b" onEvent={() => {}} />);
    await flush();
    expect(bus.released).toEqual(['a']);
    expect(hook.liveListenerCount()).toBe(1);
    view.rerender(<Probe name="b" onEvent={() => {}} enabled={false} />);
    await flush();
    expect(hook.liveListenerCount()).toBe(0);
    view.rerender(<Probe name="" onEvent={() => {}} />);
    await flush();
    expect(bus.subscriberCount('')).toBe(0);
    view.unmount();
    expect(bus.released).toEqual(['a', 'b']);
    expect(hook.liveListenerCount()).toBe(0);
  });

  it('releases a subscription confirmed after unmount at once, never counting it', async () => {
    const { bus, hook, Probe } = setup();
    const onEvent = vi.fn();
    bus.hold();
    const view = render(<Probe name="late" onEvent={onEvent} />);
    await flush();
    expect(hook.liveListenerCount()).toBe(0);
    view.unmount();
    act(() => bus.deliver({ event: 'late', payload: 'x' }));
    bus.confirmHeld();
    await flush();
    expect(bus.released).toEqual(['late']);
    expect(hook.liveListenerCount()).toBe(0);
    expect(onEvent).not.toHaveBeenCalled();
  });

  it('treats a refused listener as absent and swallows failing releases', async () => {
    const refused = setup();
    refused.bus.refuse();
    const view = render(<refused.Probe name="x" onEvent={() => {}} />);
    await flush();
    expect(refused.hook.liveListenerCount()).toBe(0);
    view.unmount();
    expect(refused.hook.liveListenerCount()).toBe(0);

    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      const hook = createWindowEventHook(() =>
        Promise.resolve(() => Promise.reject(new Error('resource id 7 is invalid')) as unknown as void),
      );
      function Probe() {
        hook.useWindowEvent('y', () => {});
        return null;
      }
      const twice = render(<Probe />);
      await flush();
      twice.unmount();
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
      expect(hook.liveListenerCount()).toBe(0);
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});
