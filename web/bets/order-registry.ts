// Every order this user placed, kept a day across windows and restarts: its
// side says whether the user was taker or maker in a trade.

import type { DisplayIntent } from './display-intent';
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

export const ORDER_REGISTRY_KEY = 'pm:orderRegistry:v1';
export const ORDER_REGISTRY_TTL_MS = 24 * 60 * 60 * 1000;
export const ORDER_REGISTRY_CAP = 10_000;
const SAVE_DEBOUNCE_MS = 250;
const SWEEP_MS = 60_000;

export interface OrderRegistryEntry {
  orderId: string;
  side: 'BUY' | 'SELL';
  tokenId: string | null;
  conditionId: string | null;
  marketId: string | null;
  size: number | null;
  price: number | null;
  displayIntent: DisplayIntent | null;
  placedAtMs: number;
  status: 'live';
}

export interface RegisterOrderInput {
  orderId?: unknown;
  side?: unknown;
  tokenId?: unknown;
  conditionId?: unknown;
  marketId?: unknown;
  size?: unknown;
  price?: unknown;
  displayIntent?: DisplayIntent | null;
}

const SIDES: Readonly<Record<string, 'BUY' | 'SELL'>> = {
  BUY: 'BUY',
  BACK: 'BUY',
  B: 'BUY',
  SELL: 'SELL',
  LAY: 'SELL',
  L: 'SELL',
};
export const normaliseOrderSide = (side: unknown): 'BUY' | 'SELL' | null =>
  typeof side === 'string' && Object.hasOwn(SIDES, side.trim().toUpperCase())
    ? (SIDES[side.trim().toUpperCase()] as 'BUY' | 'SELL')
    : null;

const textOrNull = (v: unknown) => (typeof v === 'string' && v !== '' ? v : typeof v === 'number' ? String(v) : null);
const numberOrNull = (v: unknown) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : null;
};
const copyIntent = (i: unknown): DisplayIntent | null => (isRecord(i) ? ({ ...i } as DisplayIntent) : null);

export function createOrderRegistry(deps: StoreDeps = {}) {
  const storage = deps.storage === undefined ? defaultStorage() : deps.storage;
  const now = deps.now ?? Date.now;
  const defer = deps.defer ?? defaultDefer;
  const events = deps.events === undefined ? defaultEvents() : deps.events;
  let entries = new Map<string, OrderRegistryEntry>();

  const fresh = (e: OrderRegistryEntry) => e.placedAtMs > now() - ORDER_REGISTRY_TTL_MS;

  /** A stored entry as this window would keep it, or null. */
  function readEntry(id: string, raw: unknown): OrderRegistryEntry | null {
    if (!isRecord(raw) || typeof raw.placedAtMs !== 'number' || !Number.isFinite(raw.placedAtMs)) return null;
    const side = normaliseOrderSide(raw.side);
    const orderId = trimmedId(raw.orderId) || trimmedId(id);
    if (!side || !orderId) return null;
    const entry: OrderRegistryEntry = {
      orderId,
      side,
      tokenId: textOrNull(raw.tokenId),
      conditionId: textOrNull(raw.conditionId),
      marketId: textOrNull(raw.marketId),
      size: numberOrNull(raw.size),
      price: numberOrNull(raw.price),
      displayIntent: copyIntent(raw.displayIntent),
      placedAtMs: raw.placedAtMs,
      status: 'live',
    };
    return fresh(entry) ? entry : null;
  }

  /** Takes stored entries this window lacks or holds older copies of; returns whether any came in. */
  function mergeFrom(stored: Record<string, unknown> | null): boolean {
    if (!stored) return false;
    let changed = false;
    for (const [id, raw] of Object.entries(stored)) {
      const entry = readEntry(id, raw);
      if (!entry) continue;
      const mine = entries.get(entry.orderId);
      if (!mine || entry.placedAtMs > mine.placedAtMs) {
        entries.set(entry.orderId, entry);
        changed = true;
      }
    }
    if (changed) entries = capByRank(entries, (_id, e) => e.placedAtMs, ORDER_REGISTRY_CAP);
    return changed;
  }

  function trim() {
    while (entries.size > ORDER_REGISTRY_CAP) entries.delete(entries.keys().next().value as string);
  }

  let timer: unknown = null;
  let deferred = false;
  function save() {
    if (timer !== null) deps.clearTimer?.(timer);
    timer = null;
    deferred = false;
    // Another window may have written since the last `storage` event reached us.
    mergeFrom(parseStored(storage, ORDER_REGISTRY_KEY));
    writeStored(storage, ORDER_REGISTRY_KEY, entries);
  }
  function scheduleSave() {
    if (deps.setTimer) {
      if (timer !== null) deps.clearTimer?.(timer);
      timer = deps.setTimer(save, SAVE_DEBOUNCE_MS);
    } else if (!deferred) {
      deferred = true;
      defer(save);
    }
  }

  function sweep() {
    let removed = false;
    for (const [id, e] of entries) {
      if (!fresh(e)) {
        entries.delete(id);
        removed = true;
      }
    }
    if (removed) scheduleSave();
  }

  const loaded = parseStored(storage, ORDER_REGISTRY_KEY);
  if (loaded) {
    for (const [id, raw] of Object.entries(loaded)) {
      const entry = readEntry(id, raw);
      if (entry) entries.set(entry.orderId, entry);
    }
    trim();
  }

  const onStorage = (event: Event) => {
    const e = event as StorageEvent;
    if (e.key === ORDER_REGISTRY_KEY) mergeFrom(parseStored(null, ORDER_REGISTRY_KEY, e.newValue));
  };
  const onLeave = () => {
    if (timer !== null || deferred) save();
  };
  events?.addEventListener('storage', onStorage);
  events?.addEventListener('beforeunload', onLeave);
  events?.addEventListener('pagehide', onLeave);
  const sweeper = deps.setRepeat?.(sweep, SWEEP_MS);

  function lookupOrder(orderId: unknown): OrderRegistryEntry | null {
    const id = trimmedId(orderId);
    const entry = id ? entries.get(id) : undefined;
    if (!entry) return null;
    if (!fresh(entry)) {
      entries.delete(id);
      scheduleSave();
      return null;
    }
    return entry;
  }

  return {
    registerOrder(input: RegisterOrderInput): boolean {
      const orderId = trimmedId(input?.orderId);
      const side = normaliseOrderSide(input?.side);
      if (!orderId || !side) return false;
      entries.delete(orderId);
      entries.set(orderId, {
        orderId,
        side,
        tokenId: textOrNull(input.tokenId),
        conditionId: textOrNull(input.conditionId),
        marketId: textOrNull(input.marketId),
        size: numberOrNull(input.size),
        price: numberOrNull(input.price),
        displayIntent: copyIntent(input.displayIntent),
        placedAtMs: now(),
        status: 'live',
      });
      trim();
      scheduleSave();
      return true;
    },
    lookupOrder,
    attributeTrade({ takerOrderId, makerOrders }: { takerOrderId?: unknown; makerOrders?: readonly unknown[] | null }) {
      const taker = lookupOrder(takerOrderId);
      if (taker) return { side: taker.side, role: 'TAKER' as const, orderEntry: taker };
      for (const maker of makerOrders ?? []) {
        if (!isRecord(maker)) continue;
        const entry = lookupOrder(maker.order_id ?? maker.id ?? maker.orderId);
        if (entry) return { side: entry.side, role: 'MAKER' as const, orderEntry: entry, makerEntry: maker };
      }
      return null;
    },
    /** Writes a pending save at once. */
    flush: onLeave,
    dispose() {
      events?.removeEventListener('storage', onStorage);
      events?.removeEventListener('beforeunload', onLeave);
      events?.removeEventListener('pagehide', onLeave);
      if (sweeper !== undefined) deps.clearRepeat?.(sweeper);
      if (timer !== null) deps.clearTimer?.(timer);
    },
  };
}

export type OrderRegistry = ReturnType<typeof createOrderRegistry>;
