// Which markets of this window are waiting for a fresh book, and a wait on
// one of them. Ladders read it as an external store (subscribe plus
// snapshot); a market window waits on it while it expands.

type Listener = () => void;

export interface BookRefreshRegistry {
  isBookRefreshPending(marketId: unknown): boolean;
  subscribeBookRefresh(listener: Listener): () => void;
  waitForBookRefresh(marketId: unknown, options?: WaitOptions): Promise<boolean>;
  /** Replaces the whole registry and always notifies. */
  publish(pending: ReadonlyMap<string, ReadonlySet<string>>): void;
  /** Takes the tokens out of every market; notifies when something was removed. */
  clearTokens(tokenIds: Iterable<unknown>): void;
  clearAll(): void;
  isEmpty(): boolean;
}

export interface WaitOptions {
  maxWaitMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const DEFAULT_BOOK_WAIT_MS = 10_500;

const idText = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';

export function createBookRefreshRegistry(): BookRefreshRegistry {
  let pending = new Map<string, Set<string>>();
  const listeners = new Set<Listener>();

  const notify = () => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // a ladder's fault must not keep the others from hearing
      }
    }
  };

  const registry: BookRefreshRegistry = {
    isBookRefreshPending: (marketId) => pending.has(idText(marketId)),
    subscribeBookRefresh(listener) {
      if (typeof listener !== 'function') return () => {};
      const entry: Listener = () => listener();
      listeners.add(entry);
      return () => listeners.delete(entry);
    },
    waitForBookRefresh(marketId, { maxWaitMs = DEFAULT_BOOK_WAIT_MS, setTimer, clearTimer } = {}) {
      const id = idText(marketId);
      if (!pending.has(id)) return Promise.resolve(true);
      const arm = setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
      const disarm = clearTimer ?? ((handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>));
      return new Promise<boolean>((resolve) => {
        let settled = false;
        let timer: unknown;
        const settle = (answer: boolean) => {
          if (settled) return;
          settled = true;
          off();
          if (timer !== undefined) disarm(timer);
          resolve(answer);
        };
        const off = registry.subscribeBookRefresh(() => {
          if (!pending.has(id)) settle(true);
        });
        timer = arm(() => settle(false), maxWaitMs);
      });
    },
    publish(next) {
      pending = new Map([...next].map(([market, tokens]) => [market, new Set(tokens)]));
      notify();
    },
    clearTokens(tokenIds) {
      if (pending.size === 0) return;
      const tokens = [...tokenIds].map(idText).filter((t) => t !== '');
      if (tokens.length === 0) return;
      let removed = false;
      for (const [market, set] of pending) {
        for (const token of tokens) removed = set.delete(token) || removed;
        if (set.size === 0) pending.delete(market);
      }
      if (removed) notify();
    },
    clearAll() {
      if (pending.size === 0) return;
      pending = new Map();
      notify();
    },
    isEmpty: () => pending.size === 0,
  };
  return registry;
}

/** This window's registry. */
export const pageBookRefresh = createBookRefreshRegistry();

export const isBookRefreshPending = pageBookRefresh.isBookRefreshPending;
export const subscribeBookRefresh = pageBookRefresh.subscribeBookRefresh;
export const waitForBookRefresh = pageBookRefresh.waitForBookRefresh;
