// The gamma events of one crypto window's panel as a hook: started afresh
// for every slug, every read and timer gone with the slug or the panel.

import { useCallback, useEffect, useRef, useState } from 'react';

import type { Bounds, CryptoCoin, WindowId } from '../../../navigator/crypto/catalogue';
import { readEventsBySlug } from '../../../navigator/gamma';
import {
  createWindowEvents,
  type NextWindow,
  type WindowEvents,
  type WindowEventsDeps,
  type WindowEventsState,
} from '../window-events';
import { pageResultCache } from '../window-model';

export interface CryptoWindowEventsInput {
  coin: CryptoCoin;
  windowId: WindowId;
  bounds: Bounds;
  slug: string;
  ended: boolean;
  closed: boolean;
}

export interface CryptoWindowEvents extends WindowEventsState {
  findNext: () => Promise<NextWindow>;
}

const MISSING: NextWindow = Object.freeze({ status: 'missing', event: null });

export function createUseCryptoWindowEvents(deps: WindowEventsDeps) {
  return function useCryptoWindowEvents({
    coin,
    windowId,
    bounds,
    slug,
    ended,
    closed,
  }: CryptoWindowEventsInput): CryptoWindowEvents {
    const [state, setState] = useState<{ slug: string; value: WindowEventsState } | null>(null);
    const events = useRef<WindowEvents | null>(null);
    const input = useRef({ coin, windowId, bounds });
    input.current = { coin, windowId, bounds };

    useEffect(() => {
      const made = createWindowEvents({ ...input.current, slug }, deps, (value) => setState({ slug, value }));
      events.current = made;
      setState({ slug, value: made.state() });
      return () => {
        made.dispose();
        if (events.current === made) events.current = null;
      };
    }, [slug]);

    useEffect(() => {
      events.current?.update(ended, closed);
    }, [slug, ended, closed]);

    const findNext = useCallback(() => events.current?.findNext() ?? Promise.resolve(MISSING), []);
    const value =
      state?.slug === slug
        ? state.value
        : { event: null, loaded: false, history: [], next: { status: 'idle' as const, event: null }, result: null };
    return { ...value, findNext };
  };
}

export const useCryptoWindowEvents = createUseCryptoWindowEvents({
  read: (slugs, signal) => readEventsBySlug({ slug: slugs, signal }),
  results: pageResultCache,
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});
