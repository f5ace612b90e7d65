// A component's subscription to one event of the shell's bus, and the count of
// live subscriptions that the health reports read.

import { useEffect, useRef } from 'react';

import { listen as nativeListen, type EventCallback, type EventMessage, type Unlisten } from './native';

export type Listen = <T>(event: string, callback: EventCallback<T>) => Promise<Unlisten>;

export interface WindowEventOptions {
  enabled?: boolean;
}

export type UseWindowEvent = <T = unknown>(
  eventName: string,
  handler: (event: EventMessage<T>) => void,
  options?: WindowEventOptions,
) => void;

// A release may throw, or reject when the shell already dropped the resource
// (a window closing twice); neither is worth surfacing.
function releaseQuietly(release: Unlisten): void {
  try {
    const result: unknown = release();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    /* already released */
  }
}

export function createWindowEventHook(listen: Listen) {
  let live = 0;

  const useWindowEvent: UseWindowEvent = (eventName, handler, options = {}) => {
    const enabled = options.enabled ?? true;
    const latest = useRef(handler);
    latest.current = handler;

    useEffect(() => {
      if (!enabled || !eventName) return;
      let cancelled = false;
      let release: Unlisten | undefined;
      let counted = false;
      let subscription: Promise<Unlisten>;
      try {
        subscription = listen(eventName, (event) => {
          if (!cancelled) latest.current(event as Parameters<typeof handler>[0]);
        });
      } catch {
        return;
      }
      subscription.then(
        (unlisten) => {
          if (cancelled) {
            releaseQuietly(unlisten);
            return;
          }
          release = unlisten;
          counted = true;
          live += 1;
        },
        () => {
          /* a refused listener is simply absent */
        },
      );
      return () => {
        cancelled = true;
        if (release) releaseQuietly(release);
        release = undefined;
        if (counted) {
          counted = false;
          live -= 1;
        }
      };
    }, [eventName, enabled]);
  };

  return { useWindowEvent, liveListenerCount: () => live };
}

const pageHook = createWindowEventHook(nativeListen);

export const useWindowEvent: UseWindowEvent = pageHook.useWindowEvent;
export const liveListenerCount: () => number = pageHook.liveListenerCount;
