// The navigator's first pages kept across restarts in IndexedDB. Every step
// runs after the one before it, so writes never interleave; a failing step is
// swallowed and answers "no page". A slow database is given up after one
// miss, so a hung open or read never holds a view for more than one wait.

import { type IDBPDatabase, wrap } from 'idb';
import { fieldsOf } from '../../streams/catalogue/read';

export const PAGE_DB_NAME = 'pm-navigator-pages';
export const PAGE_DB_VERSION = 1;
export const PAGES_STORE = 'pages';
export const META_STORE = 'meta';
export const LEGACY_PAGES_KEY = 'pm_nav_cache_v1';

export const MAX_PERSISTED_PAGES = 8;
export const PERSIST_BUDGET = 3_500_000;
export const PERSISTED_PAGE_TTL_MS = 7 * 24 * 60 * 60 * 1000;
export const PERSISTED_READ_TIMEOUT_MS = 2_000;

export interface CachedPage {
  events: unknown[];
  hasMore: boolean;
  /** Where the next page starts. */
  offset: number;
  /** When it was stored (ms). */
  ts: number;
}

export interface PageMeta {
  key: string;
  ts: number;
  size: number;
}

/** A page ready to persist: its JSON text is made once, by the caller. */
export interface PersistEntry {
  key: string;
  ts: number;
  text: string;
}

export interface PageDatabase {
  /** Whether the database can be used (there is one and it has not been given up). */
  available(): boolean;
  read(key: string): Promise<CachedPage | null>;
  hasFresh(key: string): Promise<boolean>;
  persist(entries: readonly PersistEntry[]): Promise<void>;
  /** Empties the database and removes the legacy key. */
  clear(): Promise<void>;
}

export interface PageDatabaseDeps {
  /** The IndexedDB factory; none means there is no database. */
  indexedDB?: IDBFactory | null;
  /** The web storage that may still hold the legacy pages. */
  storage?: Pick<Storage, 'getItem' | 'removeItem'> | null;
  now: () => number;
  /** The query key of the view the stored filters show, kept first when fresh. */
  currentKey: () => string | null;
  readTimeoutMs?: number;
}

function isFresh(ts: unknown, now: number): ts is number {
  return typeof ts === 'number' && Number.isFinite(ts) && now - ts <= PERSISTED_PAGE_TTL_MS;
}

function pageCost(key: string, size: number): number {
  return JSON.stringify(key).length + 1 + size + 1;
}

function metaOf(value: unknown): PageMeta | null {
  const fields = fieldsOf(value);
  if (!fields || typeof fields.key !== 'string' || typeof fields.ts !== 'number') return null;
  return { key: fields.key, ts: fields.ts, size: typeof fields.size === 'number' ? fields.size : 0 };
}

/** The page a stored text holds, or null when it is not a fresh page. */
export function parsePage(text: unknown, now: number): CachedPage | null {
  if (typeof text !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  const fields = fieldsOf(parsed);
  if (!fields || !isFresh(fields.ts, now)) return null;
  return {
    events: Array.isArray(fields.events) ? fields.events : [],
    hasMore: fields.hasMore === true,
    offset: typeof fields.offset === 'number' && Number.isFinite(fields.offset) ? fields.offset : 0,
    ts: fields.ts,
  };
}

/**
 * The keys that stay, in order: newest first, the current view's fresh page
 * moved to the front, at most eight, within the budget. A page that alone
 * exceeds the budget is passed over; the first that would exceed what is
 * left ends the walk.
 */
export function pagesToKeep(candidates: readonly PageMeta[], currentKey: string | null, now: number): string[] {
  const order = [...candidates].sort((a, b) => b.ts - a.ts);
  const at = currentKey === null ? -1 : order.findIndex((meta) => meta.key === currentKey);
  const current = order[at];
  if (at > 0 && current && isFresh(current.ts, now)) {
    order.splice(at, 1);
    order.unshift(current);
  }
  const kept: string[] = [];
  let used = 1;
  for (const meta of order) {
    if (kept.length >= MAX_PERSISTED_PAGES) break;
    const cost = pageCost(meta.key, meta.size);
    if (cost + 1 > PERSIST_BUDGET) continue;
    if (used + cost > PERSIST_BUDGET) break;
    used += cost;
    kept.push(meta.key);
  }
  return kept;
}

function withoutDescriptions(page: unknown): unknown {
  const fields = fieldsOf(page);
  if (!fields || !Array.isArray(fields.events)) return page;
  return { ...fields, events: fields.events.map(stripEventDescriptions) };
}

/** An event without its long texts (and its markets without theirs); the input is not changed. */
export function stripEventDescriptions(event: unknown): unknown {
  const fields = fieldsOf(event);
  if (!fields) return event;
  const { description: _description, eventMetadata: _metadata, ...rest } = fields;
  if (Array.isArray(rest.markets)) {
    rest.markets = rest.markets.map((market: unknown) => {
      const marketFields = fieldsOf(market);
      if (!marketFields) return market;
      const { description: _marketDescription, ...kept } = marketFields;
      return kept;
    });
  }
  return rest;
}

export function createPageDatabase(deps: PageDatabaseDeps): PageDatabase {
  const factory = deps.indexedDB ?? null;
  const storage = deps.storage ?? null;
  const timeoutMs = deps.readTimeoutMs ?? PERSISTED_READ_TIMEOUT_MS;
  let givenUp = false;
  let opening: Promise<IDBPDatabase> | null = null;
  let migrated = false;
  let tail: Promise<unknown> = Promise.resolve();

  const available = () => factory !== null && !givenUp;

  function open(): Promise<IDBPDatabase> {
    if (!factory) return Promise.reject(new Error('no database'));
    if (!opening) {
      opening = new Promise<IDBPDatabase>((resolve, reject) => {
        const request = factory.open(PAGE_DB_NAME, PAGE_DB_VERSION);
        request.onupgradeneeded = () => {
          const db = request.result;
          if (!db.objectStoreNames.contains(PAGES_STORE)) db.createObjectStore(PAGES_STORE);
          if (!db.objectStoreNames.contains(META_STORE)) db.createObjectStore(META_STORE, { keyPath: 'key' });
        };
        (wrap(request) as Promise<IDBPDatabase>).then(resolve, reject);
      });
      // A failed open is tried again on the next step.
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  }

  /** Runs a step after every earlier one; its failure gives the fallback and the queue goes on. */
  function enqueue<T>(step: () => Promise<T>, fallback: T): Promise<T> {
    const run = tail.then(step).catch(() => fallback);
    tail = run;
    return run;
  }

  async function writePages(entries: readonly PersistEntry[]): Promise<void> {
    const db = await open();
    const now = deps.now();
    const adding = new Map(entries.map((entry) => [entry.key, entry]));
    const stored = ((await db.getAll(META_STORE)) as unknown[])
      .map(metaOf)
      .filter((meta): meta is PageMeta => meta !== null);
    const candidates: PageMeta[] = [
      ...stored.filter((meta) => !adding.has(meta.key)),
      ...[...adding.values()].map((entry) => ({ key: entry.key, ts: entry.ts, size: entry.text.length })),
    ];
    const kept = new Set(pagesToKeep(candidates, deps.currentKey(), now));
    const tx = db.transaction([PAGES_STORE, META_STORE], 'readwrite');
    const pages = tx.objectStore(PAGES_STORE);
    const meta = tx.objectStore(META_STORE);
    const writes: Promise<unknown>[] = [];
    for (const entry of adding.values()) {
      if (!kept.has(entry.key)) continue;
      writes.push(pages.put(entry.text, entry.key));
      writes.push(meta.put({ key: entry.key, ts: entry.ts, size: entry.text.length }));
    }
    const storedKeys = new Set<string>([
      ...((await pages.getAllKeys()) as unknown[]).filter((key): key is string => typeof key === 'string'),
      ...stored.map((entry) => entry.key),
    ]);
    for (const key of storedKeys) {
      if (kept.has(key)) continue;
      writes.push(pages.delete(key));
      writes.push(meta.delete(key));
    }
    await Promise.all([...writes, tx.done]);
  }

  /** The legacy pages newer than the database's copies are written; the key goes in any case. */
  async function migrateLegacy(): Promise<void> {
    if (!storage) return;
    let text: string | null = null;
    try {
      text = storage.getItem(LEGACY_PAGES_KEY);
    } catch {
      return;
    }
    try {
      if (text === null) return;
      let legacy: unknown = null;
      try {
        legacy = JSON.parse(text);
      } catch {
        return;
      }
      const pages = fieldsOf(legacy);
      if (!pages) return;
      const db = await open();
      const entries: PersistEntry[] = [];
      for (const [key, page] of Object.entries(pages)) {
        const fields = fieldsOf(page);
        if (!fields || typeof fields.ts !== 'number' || !Number.isFinite(fields.ts)) continue;
        const held = metaOf(await db.get(META_STORE, key));
        if (held && held.ts >= fields.ts) continue;
        let pageText: string;
        try {
          pageText = JSON.stringify(withoutDescriptions(fields));
        } catch {
          continue;
        }
        entries.push({ key, ts: fields.ts, text: pageText });
      }
      if (entries.length > 0) await writePages(entries);
    } finally {
      try {
        storage.removeItem(LEGACY_PAGES_KEY);
      } catch {
        // Storage that cannot be written keeps the key; the next start tries again.
      }
    }
  }

  /** Queues a step, the legacy migration going first once. */
  function step<T>(work: () => Promise<T>, fallback: T): Promise<T> {
    if (!migrated) {
      migrated = true;
      void enqueue(migrateLegacy, undefined);
    }
    return enqueue(work, fallback);
  }

  /** A read that answers the fallback after the wait and gives the database up. */
  function timedRead<T>(work: () => Promise<T>, fallback: T): Promise<T> {
    if (!available()) return Promise.resolve(fallback);
    return new Promise<T>((resolve) => {
      const timer = setTimeout(() => {
        givenUp = true;
        resolve(fallback);
      }, timeoutMs);
      void step(work, fallback).then((value) => {
        clearTimeout(timer);
        resolve(givenUp ? fallback : value);
      });
    });
  }

  return {
    available,
    read: (key) =>
      timedRead(async () => {
        const db = await open();
        return parsePage(await db.get(PAGES_STORE, key), deps.now());
      }, null),
    hasFresh: (key) =>
      timedRead(async () => {
        const db = await open();
        const meta = metaOf(await db.get(META_STORE, key));
        return meta !== null && isFresh(meta.ts, deps.now());
      }, false),
    persist: (entries) =>
      available() && entries.length > 0 ? step(() => writePages(entries), undefined) : Promise.resolve(),
    clear: async () => {
      try {
        storage?.removeItem(LEGACY_PAGES_KEY);
      } catch {
        // As in the migration: nothing more to do with storage that refuses.
      }
      if (!available()) return;
      await step(async () => {
        const db = await open();
        const tx = db.transaction([PAGES_STORE, META_STORE], 'readwrite');
        await Promise.all([tx.objectStore(PAGES_STORE).clear(), tx.objectStore(META_STORE).clear(), tx.done]);
      }, undefined);
    },
  };
}
