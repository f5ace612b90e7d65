// The user's labels for traders, kept in "holder-labels.json" in the
// application's folder and shared live between insight windows. Labels from
// the file or another page are taken only in their exact form, so nothing
// outside can put other keys or texts into the page.

import { isLabelId, type LabelId } from './tags';

export const LABELS_FILE = 'holder-labels.json';
export const LABELS_EVENT = 'holder-labels-update';
export const SAVE_DELAY_MS = 500;
const MAX_NAME = 64;

export interface HolderLabel {
  label: LabelId;
  name: string;
  ts: number;
}

export type LabelMap = Record<string, HolderLabel>;

const WALLET = /^0x[0-9a-f]{40}$/;

/** The entries of an outside map that have the exact form; null when it is not a map. */
export function cleanLabels(raw: unknown): LabelMap | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const out: LabelMap = {};
  for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
    const wallet = key.trim().toLowerCase();
    if (!WALLET.test(wallet) || !value || typeof value !== 'object') continue;
    const { label, name, ts } = value as Record<string, unknown>;
    if (!isLabelId(label) || typeof name !== 'string' || name.length > MAX_NAME) continue;
    if (typeof ts !== 'number' || !Number.isFinite(ts)) continue;
    out[wallet] = { label, name, ts };
  }
  return out;
}

export interface LabelFiles {
  exists: () => Promise<boolean>;
  read: () => Promise<string>;
  write: (text: string) => Promise<void>;
  /** Creates the application's folder, parents included. */
  mkdir: () => Promise<void>;
}

export interface LabelStoreDeps {
  files: LabelFiles;
  emit: (event: string, payload: unknown) => Promise<void> | void;
  now: () => number;
  pageId: string;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

/** "<page start ms>-<random base 36>". */
export const makePageId = (startMs: number, random: () => number = Math.random): string =>
  `${startMs}-${Math.floor(random() * 36 ** 8).toString(36)}`;

export function createLabelStore(deps: LabelStoreDeps) {
  let labels: LabelMap = {};
  let loaded = false;
  let loading: Promise<void> | null = null;
  let version = 0;
  let saveTimer: unknown = null;
  const listeners = new Set<() => void>();

  const notify = () => {
    version += 1;
    for (const fn of [...listeners]) {
      try {
        fn();
      } catch {
        /* one listener's fault stays its own */
      }
    }
  };

  async function save(): Promise<void> {
    const text = JSON.stringify({ version: 1, labels });
    try {
      await deps.files.write(text);
    } catch {
      try {
        await deps.files.mkdir();
        await deps.files.write(text);
      } catch {
        /* a later change saves again */
      }
    }
  }

  const scheduleSave = () => {
    if (saveTimer !== null) deps.clearTimer(saveTimer);
    saveTimer = deps.setTimer(() => {
      saveTimer = null;
      void save();
    }, SAVE_DELAY_MS);
  };

  function load(): Promise<void> {
    loading ??= (async () => {
      try {
        if (await deps.files.exists()) {
          const parsed = JSON.parse(await deps.files.read()) as { labels?: unknown } | null;
          const fromFile = cleanLabels(parsed?.labels);
          // What this page already set wins over the file.
          if (fromFile) labels = { ...fromFile, ...labels };
        }
      } catch {
        /* an unreadable file leaves the map as it is */
      }
      loaded = true;
      notify();
    })();
    return loading;
  }

  function setLabel(walletRaw: string, id: string | null, name?: string): void {
    const wallet = walletRaw.trim().toLowerCase();
    if (wallet === '') return;
    const next = { ...labels };
    if (isLabelId(id)) {
      const given = typeof name === 'string' && name !== '' ? name.slice(0, MAX_NAME) : undefined;
      next[wallet] = { label: id, name: given ?? labels[wallet]?.name ?? '', ts: deps.now() };
    } else {
      delete next[wallet];
    }
    labels = next;
    notify();
    void Promise.resolve(deps.emit(LABELS_EVENT, { from: deps.pageId, labels })).catch(() => {});
    scheduleSave();
  }

  /** A "holder-labels-update" from any page; the payload may be JSON text. */
  function receive(payload: unknown): void {
    let body = payload;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        return;
      }
    }
    if (!body || typeof body !== 'object') return;
    const { from, labels: incoming } = body as { from?: unknown; labels?: unknown };
    if (from === deps.pageId) return;
    const clean = cleanLabels(incoming);
    if (!clean) return;
    labels = clean;
    notify();
    scheduleSave();
  }

  return {
    load,
    labelOf: (wallet: string): HolderLabel | undefined => labels[wallet.trim().toLowerCase()],
    all: (): LabelMap => labels,
    isLoaded: () => loaded,
    setLabel,
    receive,
    version: () => version,
    subscribe(fn: () => void): () => void {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

export type LabelStore = ReturnType<typeof createLabelStore>;
