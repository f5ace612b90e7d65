// The display intent of each order, kept a day across windows and restarts, so
// a fill lands on the runner, side and price it was placed from.

import type { DisplayIntent } from './display-intent';
import type { OrderRegistry } from './order-registry';
import {
  capByRank,
  defaultDefer,
  defaultEvents,
  defaultStorage,
  isRecord,
  parseStored,
  type StoreDeps,
  trimmedId,
  writeStored,
} from './web-storage';

export const DISPLAY_INTENT_KEY = 'pm:displayIntent:v1';
export const DISPLAY_INTENT_CAP = 5_000;
const KEEP_HIT_FROM = 4_500;

interface StoredIntent {
  displayIntent: DisplayIntent;
  storedAt: number;
}

/** Key of the intent of an order whose id is not known yet. */
export const pendingIntentKey = (tokenId: string, side: string) => `pending:${tokenId}:${side.toUpperCase()}`;

function orderIdOf(ref: unknown): string {
  if (isRecord(ref)) return trimmedId(ref.id ?? ref.orderId ?? ref.order_id ?? ref.maker_order_id ?? ref.makerOrderId);
  return trimmedId(ref);
}

const readStored = (raw: unknown): StoredIntent | null =>
  isRecord(raw) && typeof raw.storedAt === 'number' && Number.isFinite(raw.storedAt) && isRecord(raw.displayIntent)
    ? { displayIntent: { ...raw.displayIntent } as DisplayIntent, storedAt: raw.storedAt }
    : null;

const placed = (i: DisplayIntent | null | undefined): i is DisplayIntent =>
  Boolean(i?.displayRunnerId && i.displaySide);

export function createDisplayIntentStore(deps: StoreDeps & { registry?: OrderRegistry | null } = {}) {
  const storage = deps.storage === undefined ? defaultStorage() : deps.storage;
  const now = deps.now ?? Date.now;
  const defer = deps.defer ?? defaultDefer;
  const events = deps.events === undefined ? defaultEvents() : deps.events;
  let intents = new Map<string, StoredIntent>();
  // When an id was cleared here, so another window's older copy does not bring it back.
  const cleared = new Map<string, number>();
  // Eviction order: the time an intent was stored or last kept by a hit.
  const rank = new Map<string, number>();
  const rankOf = (id: string, v: StoredIntent) => rank.get(id) ?? v.storedAt;

  function mergeFrom(stored: Record<string, unknown> | null) {
    if (!stored) return;
    let changed = false;
    for (const [id, raw] of Object.entries(stored)) {
      const entry = readStored(raw);
      if (!entry) continue;
      const clearedAt = cleared.get(id);
      if (clearedAt !== undefined && entry.storedAt <= clearedAt) continue;
      const mine = intents.get(id);
      if (!mine || entry.storedAt > mine.storedAt) {
        intents.set(id, entry);
        rank.set(id, entry.storedAt);
        cleared.delete(id);
        changed = true;
      }
    }
    if (!changed) return;
    intents = capByRank(intents, rankOf, DISPLAY_INTENT_CAP);
    for (const id of rank.keys()) if (!intents.has(id)) rank.delete(id);
  }

  let pending = false;
  function save() {
    pending = false;
    // The key is shared: take what other windows wrote since, then write the union.
    mergeFrom(parseStored(storage, DISPLAY_INTENT_KEY));
    writeStored(storage, DISPLAY_INTENT_KEY, intents);
  }
  function scheduleSave() {
    if (pending) return;
    pending = true;
    defer(save);
  }

  function trim() {
    while (intents.size > DISPLAY_INTENT_CAP) {
      const oldest = intents.keys().next().value as string;
      intents.delete(oldest);
      rank.delete(oldest);
    }
    while (cleared.size > DISPLAY_INTENT_CAP) cleared.delete(cleared.keys().next().value as string);
  }

  const loaded = parseStored(storage, DISPLAY_INTENT_KEY);
  if (loaded) {
    const valid: [string, StoredIntent][] = [];
    for (const [id, raw] of Object.entries(loaded)) {
      const entry = readStored(raw);
      if (entry) valid.push([id, entry]);
    }
    valid.sort((a, b) => a[1].storedAt - b[1].storedAt);
    intents = new Map(valid.slice(Math.max(0, valid.length - DISPLAY_INTENT_CAP)));
  }

  const onStorage = (event: Event) => {
    const e = event as StorageEvent;
    if (e.key === DISPLAY_INTENT_KEY) mergeFrom(parseStored(null, DISPLAY_INTENT_KEY, e.newValue));
  };
  events?.addEventListener('storage', onStorage);

  function getDisplayIntent(ref: unknown): DisplayIntent | null {
    const id = orderIdOf(ref);
    const entry = id ? intents.get(id) : undefined;
    if (!entry) return null;
    if (intents.size >= KEEP_HIT_FROM) {
      intents.delete(id);
      intents.set(id, entry);
      rank.set(id, now());
    }
    return entry.displayIntent;
  }

  return {
    setDisplayIntent({ orderId, displayIntent }: { orderId?: unknown; displayIntent?: unknown }) {
      const id = trimmedId(orderId);
      if (!id || !isRecord(displayIntent)) return;
      const storedAt = now();
      intents.delete(id);
      intents.set(id, { displayIntent: { ...displayIntent } as DisplayIntent, storedAt });
      rank.set(id, storedAt);
      cleared.delete(id);
      trim();
      scheduleSave();
    },
    getDisplayIntent,
    clearDisplayIntent(orderId: unknown) {
      const id = orderIdOf(orderId);
      if (!id || !intents.has(id)) return;
      intents.delete(id);
      rank.delete(id);
      cleared.delete(id);
      cleared.set(id, now());
      trim();
      scheduleSave();
    },
    findDisplayIntent(orderId: unknown): DisplayIntent | null {
      const stored = intents.get(orderIdOf(orderId))?.displayIntent;
      if (placed(stored)) return stored;
      const registered = deps.registry?.lookupOrder(orderIdOf(orderId))?.displayIntent;
      return placed(registered) ? registered : null;
    },
    dispose() {
      events?.removeEventListener('storage', onStorage);
    },
  };
}

export type DisplayIntentStore = ReturnType<typeof createDisplayIntentStore>;
