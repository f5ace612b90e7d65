// The one question a market window may have to ask before it closes. The
// shell's close handling and the page's own close listener both ask here and
// share one pending answer; another window (or the page) can release the
// guard so the window closes without asking for the rest of its life.
//
// Window event "close-guard-release", payload {labelPrefix} or its JSON text:
// every window whose label starts with the prefix releases, every window when
// there is none.

import { getCurrentWindow, listen } from '../shell/native';

export const CLOSE_GUARD_RELEASE_EVENT = 'close-guard-release';
export const ALLOWED_WINDOW_MS = 8_000;

export interface CloseGuard {
  ask: () => boolean | Promise<boolean> | unknown;
  abort?: (() => void) | undefined;
}

interface Registered {
  ask: () => unknown;
  abort: (() => void) | undefined;
}

export function createCloseGuard({
  now = () => Date.now(),
  nextTurn = (fn: () => void) => void globalThis.setTimeout(fn, 0),
}: { now?: () => number; nextTurn?: (fn: () => void) => void } = {}) {
  let guard: Registered | null = null;
  let pending: Promise<boolean> | null = null;
  let answerEarly: ((close: boolean) => void) | null = null;
  let allowedUntil = 0;
  let released = false;

  function registerCloseGuard({ ask, abort }: Partial<CloseGuard> = {}): () => void {
    if (typeof ask !== 'function') return () => {};
    const own: Registered = { ask, abort: typeof abort === 'function' ? abort : undefined };
    guard = own;
    return () => {
      if (guard !== own) return;
      guard = null;
      const resolve = answerEarly;
      answerEarly = null;
      resolve?.(true);
    };
  }

  function closeAllowed(): Promise<boolean> {
    if (released || now() < allowedUntil) return Promise.resolve(true);
    if (pending) return pending;
    const current = guard;
    if (!current) return Promise.resolve(true);

    const early = new Promise<boolean>((resolve) => {
      answerEarly = resolve;
    });
    const asked = new Promise<unknown>((resolve, reject) =>
      nextTurn(() => {
        try {
          resolve(current.ask());
        } catch (error) {
          reject(error);
        }
      }),
    ).then(
      (answer) => answer !== false,
      () => true,
    );
    const promise: Promise<boolean> = Promise.race([asked, early]).then((close) => {
      if (close) allowedUntil = now() + ALLOWED_WINDOW_MS;
      if (pending === promise) {
        pending = null;
        answerEarly = null;
      }
      return close;
    });
    pending = promise;
    return promise;
  }

  function releaseCloseGuard(): void {
    released = true;
    const resolve = answerEarly;
    answerEarly = null;
    try {
      guard?.abort?.();
    } catch {
      // the window closes whether or not the question could be taken down
    }
    resolve?.(true);
  }

  return {
    registerCloseGuard,
    hasCloseGuard: (): boolean => guard !== null,
    closeAllowed,
    releaseCloseGuard,
  };
}

export type CloseGuardApi = ReturnType<typeof createCloseGuard>;

/** Whether a release payload names this window. */
export function releaseNamesWindow(payload: unknown, label: string): boolean {
  let value = payload;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value) as unknown;
    } catch {
      value = null;
    }
  }
  const prefix =
    typeof value === 'object' && value !== null ? (value as Record<string, unknown>).labelPrefix : undefined;
  return typeof prefix !== 'string' || prefix === '' || label.startsWith(prefix);
}

const pageGuard = createCloseGuard();

export const registerCloseGuard = pageGuard.registerCloseGuard;
export const hasCloseGuard = pageGuard.hasCloseGuard;
export const closeAllowed = pageGuard.closeAllowed;
export const releaseCloseGuard = pageGuard.releaseCloseGuard;
/** The name the window shell's close handling asks by. */
export const askCloseGuard = pageGuard.closeAllowed;

/** The shell calls this once per page; it listens for releases meant for this window. */
export function installCloseGuardRelease(
  release: () => void = releaseCloseGuard,
  label: string = getCurrentWindow().label,
  listenTo: typeof listen = listen,
): Promise<() => void> {
  return listenTo<unknown>(CLOSE_GUARD_RELEASE_EVENT, (message) => {
    if (releaseNamesWindow(message.payload, label)) release();
  }).catch(() => () => {});
}
