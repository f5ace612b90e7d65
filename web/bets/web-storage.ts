// Web storage shared by the windows, reached through injected handles so a
// missing or throwing storage leaves the stores working in memory.

export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface PageEvents {
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
}

export interface StoreDeps {
  storage?: KeyValueStorage | null;
  now?: () => number;
  /** Runs a callback once the current task is done. */
  defer?: (fn: () => void) => void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  setRepeat?: (fn: () => void, ms: number) => unknown;
  clearRepeat?: (handle: unknown) => void;
  /** The page's window, for `storage`, `beforeunload` and `pagehide`. */
  events?: PageEvents | null;
}

export const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored object of a key; unparsable text removes the key. */
export function parseStored(
  storage: KeyValueStorage | null | undefined,
  key: string,
  text?: string | null,
): Record<string, unknown> | null {
  let raw: string | null | undefined = text;
  if (raw === undefined) {
    try {
      raw = storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }
  if (raw === null || raw === undefined) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (isRecord(parsed)) return parsed;
  } catch {
    // fall through: the text is of no use to anyone
  }
  try {
    storage?.removeItem(key);
  } catch {
    // storage gone: nothing to clean
  }
  return null;
}

export function writeStored(
  storage: KeyValueStorage | null | undefined,
  key: string,
  map: ReadonlyMap<string, unknown>,
): void {
  try {
    storage?.setItem(key, JSON.stringify(Object.fromEntries(map)));
  } catch {
    // quota or a storage that throws: the map stays in memory
  }
}

export const trimmedId = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';

export function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const defaultDefer = (fn: () => void) => queueMicrotask(fn);
export const defaultEvents = (): PageEvents | null => (typeof window === 'undefined' ? null : window);

/** Keeps the newest `cap` items of a map by rank, in rank order. */
export function capByRank<V>(map: Map<string, V>, rank: (id: string, value: V) => number, cap: number): Map<string, V> {
  const ordered = [...map.entries()].sort((a, b) => rank(a[0], a[1]) - rank(b[0], b[1]));
  return new Map(ordered.slice(Math.max(0, ordered.length - cap)));
}
