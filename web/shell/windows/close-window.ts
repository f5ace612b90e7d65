// The one closer of windows, and a window's own close-request handling. A
// window is never closed bluntly: the back end hears of it first (so its
// emitters skip the window), in-flight deliveries drain, and the close runs
// under a deadline. Closes run one at a time across the page; one that hangs
// holds the queue for 2.5 s at most. Only a close that fails tells the back
// end the window is open again, 1,520 ms later.

import { invoke as nativeInvoke } from '../native';
import { decodeLabelDots, windowRoles } from '../roles';

export const CLOSING_NOTICE_WAIT_MS = 400;
export const DRAIN_MS = 120;
export const CLOSE_DEADLINE_MS = 1_000;
export const CLOSED_NOTICE_DELAY_MS = CLOSING_NOTICE_WAIT_MS + DRAIN_MS + CLOSE_DEADLINE_MS;
export const CLOSE_QUEUE_GUARD_MS = 2_500;
export const STREAM_STOP_WAIT_MS = 1_000;

export const SHOW_CLOSE_CONFIRMATION_EVENT = 'show-close-confirmation';
export const WINDOW_CLOSING_PAGE_EVENT = 'zv-window-closing';
export const MARKET_UNDOCK_CLOSED_EVENT = 'market-undock-window-closed';
export const CHARTS_CLOSING_EVENT = 'charts-window-closing';

export class CloseDeadlineError extends Error {
  readonly closeTimedOut = true;
  constructor(operation: 'close' | 'destroy', ms: number) {
    super(`${operation} did not settle within ${ms}ms`);
    this.name = 'CloseDeadlineError';
  }
}

export interface ClosableWindow {
  readonly label: string;
  close(): Promise<unknown>;
  destroy(): Promise<unknown>;
}

export interface CloseOptions {
  drainMs?: number;
  useDestroy?: boolean;
  beforeClose?: () => void;
}

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The promise's value, or undefined once `ms` passed or it failed. */
export function settledWithin<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      () => {
        clearTimeout(timer);
        resolve(undefined);
      },
    );
  });
}

/** The promise, or a rejection with `error()` once `ms` passed. */
export function deadline<T>(promise: Promise<T>, ms: number, error: () => Error): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(error()), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

function quietly(invoke: Invoke, cmd: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return invoke(cmd, args).catch(() => undefined);
  } catch {
    return Promise.resolve(undefined);
  }
}

export function createCloser(invoke: Invoke) {
  let queue: Promise<void> = Promise.resolve();
  let nextToken = 1;
  const inFlight = new Map<string, { token: number; promise: Promise<void> }>();
  const closingNow = new Set<string>();
  const owedNotice = new Map<string, number>();

  async function handshake(win: ClosableWindow, token: number, options: CloseOptions): Promise<void> {
    const { label } = win;
    const { drainMs = DRAIN_MS, useDestroy = false, beforeClose } = options;
    await settledWithin(quietly(invoke, 'notify_window_closing', { label }), CLOSING_NOTICE_WAIT_MS);
    owedNotice.set(label, token);
    if (drainMs > 0) await sleep(drainMs);
    try {
      beforeClose?.();
    } catch {
      /* the close goes on */
    }
    closingNow.add(label);
    const operation = useDestroy ? 'destroy' : 'close';
    try {
      await deadline(
        Promise.resolve().then(() => (useDestroy ? win.destroy() : win.close())),
        CLOSE_DEADLINE_MS,
        () => new CloseDeadlineError(operation, CLOSE_DEADLINE_MS),
      );
      if (owedNotice.get(label) === token) owedNotice.delete(label);
    } catch (error) {
      setTimeout(() => {
        if (owedNotice.get(label) !== token) return;
        owedNotice.delete(label);
        void quietly(invoke, 'notify_window_closed', { label });
      }, CLOSED_NOTICE_DELAY_MS);
      throw error;
    } finally {
      closingNow.delete(label);
    }
  }

  function closeWindowSerialised(win: ClosableWindow | null | undefined, options: CloseOptions = {}): Promise<void> {
    if (!win) return Promise.resolve();
    const { label } = win;
    if (closingNow.has(label)) return Promise.resolve();
    const current = inFlight.get(label);
    if (current) return current.promise;
    const token = nextToken++;
    let settle!: { resolve: () => void; reject: (e: unknown) => void };
    const promise = new Promise<void>((resolve, reject) => {
      settle = { resolve, reject };
    });
    inFlight.set(label, { token, promise });
    const forget = () => {
      if (inFlight.get(label)?.token === token) inFlight.delete(label);
    };
    const task = () =>
      new Promise<void>((release) => {
        const guard = setTimeout(() => {
          forget();
          release();
        }, CLOSE_QUEUE_GUARD_MS);
        handshake(win, token, options)
          .then(settle.resolve, settle.reject)
          .finally(() => {
            clearTimeout(guard);
            forget();
            release();
          });
      });
    queue = queue.then(task, task);
    return promise;
  }

  return { closeWindowSerialised };
}

export interface CloseRequest {
  preventDefault(): void;
}

export interface CloseHandlingDeps {
  label: string;
  onCloseRequested: (handler: (event: CloseRequest) => void | Promise<void>) => Promise<unknown>;
  self: ClosableWindow;
  invoke: Invoke;
  emit: (event: string, payload?: unknown) => Promise<void>;
  closeWindowSerialised: (win: ClosableWindow, options?: CloseOptions) => Promise<void>;
  guard: { hasCloseGuard: () => boolean; askCloseGuard: () => Promise<boolean> };
  dispatchPageEvent: (name: string) => void;
}

export type CloseRequestState = 'idle' | 'confirming' | 'draining' | 'ready';

/**
 * A window's answer to being asked to close: the main window asks for
 * confirmation; a market or ladder window runs its closing steps (guard,
 * streams, announcements) and closes itself through the serialised close;
 * every other window just closes.
 */
export function installCloseHandling(deps: CloseHandlingDeps): { state: () => CloseRequestState } {
  let state: CloseRequestState = 'idle';
  const roles = windowRoles(deps.label);
  const handled = roles.isMarketUndockWindow || deps.label.includes('::::');

  async function closingSteps(event: CloseRequest): Promise<void> {
    if (state === 'confirming' || state === 'draining') {
      event.preventDefault();
      return;
    }
    event.preventDefault();
    if (deps.guard.hasCloseGuard()) {
      state = 'confirming';
      let allowed: boolean;
      try {
        allowed = await deps.guard.askCloseGuard();
      } catch (error) {
        console.error('close guard error:', error);
        allowed = true;
      }
      if (!allowed) {
        state = 'idle';
        return;
      }
    }
    state = 'draining';
    try {
      deps.dispatchPageEvent(WINDOW_CLOSING_PAGE_EVENT);
    } catch {
      /* ignored */
    }
    try {
      await deadline(
        deps.invoke('stop_stream', { scope: deps.label }),
        STREAM_STOP_WAIT_MS,
        () => new Error('stop_stream did not settle'),
      );
    } catch (error) {
      console.error('Error stopping stream on window close:', error);
    }
    if (roles.isMarketUndockWindow) {
      try {
        const marketId = decodeLabelDots(deps.label.split(':::')[0] ?? '');
        await deps.emit(MARKET_UNDOCK_CLOSED_EVENT, { marketId });
      } catch (error) {
        console.error('Error emitting market-undock-window-closed event:', error);
      }
    } else if (roles.isChartsWindow) {
      void deps.emit(CHARTS_CLOSING_EVENT, { label: deps.label }).catch(() => {});
    }
    try {
      await deps.closeWindowSerialised(deps.self, {
        beforeClose: () => {
          state = 'ready';
        },
      });
    } catch (error) {
      console.error('self-close error:', error);
      state = 'idle';
    }
  }

  void deps
    .onCloseRequested((event) => {
      if (deps.label === 'main') {
        event.preventDefault();
        void deps.emit(SHOW_CLOSE_CONFIRMATION_EVENT).catch(() => {});
        return;
      }
      if (!handled || state === 'ready') return;
      return closingSteps(event);
    })
    .catch(() => {});
  return { state: () => state };
}

const pageCloser = createCloser((cmd, args) => nativeInvoke(cmd, args));

/** The page's one closer: one close at a time across the page. */
export const closeWindowSerialised = pageCloser.closeWindowSerialised;
