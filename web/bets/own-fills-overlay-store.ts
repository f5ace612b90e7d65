// Keeps runners' own-fills overlays across a reload: a small object in web
// storage shared by every window, written a second after the last change and
// at once when the page goes, merged over a fresh read so that other windows'
// entries survive.

import type { OverlayRecall, PendingFill, PositionOverlay } from './position-overlay';
import { emptyPosition, isOptimistic, PENDING_TRUSTED_MS } from './position-overlay';
import { defaultEvents, defaultStorage, isRecord, type KeyValueStorage, type PageEvents } from './web-storage';

export const OVERLAY_STORE_KEY = 'pm:own-fills-overlay:v1';
export const OVERLAY_STORE_CAP = 64;
export const OVERLAY_WRITE_DELAY_MS = 1_000;
const LEAVE_EVENTS = ['pagehide', 'beforeunload'];

export interface StoredOverlay {
  newestAt: number;
  position: Record<string, unknown>;
}

/** "wallet|condition|back token|lay token" in lower case; null without a wallet, a condition or any token. */
export function overlayStoreKey(parts: {
  wallet?: string | null;
  conditionId?: string | null;
  backToken?: string | null;
  layToken?: string | null;
}): string | null {
  const t = (v: unknown) => (typeof v === 'string' ? v.trim().toLowerCase() : '');
  const wallet = t(parts.wallet);
  const condition = t(parts.conditionId);
  const back = t(parts.backToken);
  const lay = t(parts.layToken);
  if (!wallet || !condition || (!back && !lay)) return null;
  return [wallet, condition, back, lay].join('|');
}

const NUMBER_FIELDS = [
  'yesShares',
  'noShares',
  'avgYesEntry',
  'avgNoEntry',
  'realizedPnl',
  '_restBaseYes',
  '_restBaseNo',
  '_restBaseAt',
  '_restBaseChainAt',
  '_answerAt',
  '_listedThroughAt',
  '_listedThroughBefore',
  '_optimisticAt',
] as const;
const FLAG_FIELDS = ['_restBaseNone', '_baseFromNothing'] as const;
const TEXT_FIELDS = ['_source', '_listedThroughId'] as const;
const OBJECT_FIELDS = ['_unreachedYes', '_unreachedNo'] as const;

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Worth keeping: optimistic with a base and pending fills, or holding listed fills. */
export function isWorthKeeping(p: PositionOverlay | null | undefined): p is PositionOverlay {
  if (!p) return false;
  const based = isOptimistic(p) && (isFiniteNumber(p._restBaseYes) || isFiniteNumber(p._restBaseNo));
  return (based && (p._pendingFills?.length ?? 0) > 0) || (p._listedOwnFills?.length ?? 0) > 0;
}

/** The newest fill time of an overlay, else the time of saving. */
function newestAtOf(p: PositionOverlay, now: number): number {
  const times = [...(p._pendingFills ?? []), ...(p._listedOwnFills ?? [])].map((f) => f.at).filter(isFiniteNumber);
  return times.length ? Math.max(...times) : now;
}

function toStored(p: PositionOverlay): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of [...NUMBER_FIELDS, ...FLAG_FIELDS, ...TEXT_FIELDS, ...OBJECT_FIELDS]) {
    if (p[f] !== undefined) out[f] = p[f];
  }
  out._pendingFills = p._pendingFills ?? [];
  out._listedOwnFills = p._listedOwnFills ?? [];
  out._recordsReadIds = p._recordsReadIds ?? [];
  out._appliedDeltaIds = [...(p._appliedDeltaIds ?? [])];
  return out;
}

const SHARES_KEYS = new Set(['yesShares', 'noShares']);

function pendingFillOf(v: unknown): PendingFill | null {
  if (!isRecord(v)) return null;
  const { id, tokenId, sharesKey, change, at, side, shares, price } = v;
  if (typeof id !== 'string' || typeof tokenId !== 'string' || !SHARES_KEYS.has(sharesKey as string)) return null;
  if (![change, at, shares, price].every(isFiniteNumber)) return null;
  if (side !== 'BUY' && side !== 'SELL') return null;
  const fill: PendingFill = {
    id,
    tokenId,
    sharesKey: sharesKey as PendingFill['sharesKey'],
    change: change as number,
    at: at as number,
    side,
    shares: shares as number,
    price: price as number,
    takerOrderId: typeof v.takerOrderId === 'string' ? v.takerOrderId : null,
    avgBefore: isFiniteNumber(v.avgBefore) ? v.avgBefore : 0,
    realized: isFiniteNumber(v.realized) ? v.realized : 0,
  };
  if (v.fromRecords === true) fill.fromRecords = true;
  for (const k of ['orderAt', 'orderAlt'] as const) if (isFiniteNumber(v[k])) fill[k] = v[k] as number;
  if (typeof v.streamId === 'string') fill.streamId = v.streamId;
  return fill;
}

const listOf = <T>(v: unknown, read: (item: unknown) => T | null): T[] =>
  Array.isArray(v) ? v.map(read).filter((x): x is T => x !== null) : [];

/** A stored position back as an overlay; fields that are not what they claim are dropped. */
export function fromStored(raw: unknown): PositionOverlay | null {
  if (!isRecord(raw)) return null;
  const p: PositionOverlay = emptyPosition();
  for (const f of NUMBER_FIELDS) if (isFiniteNumber(raw[f])) p[f] = raw[f] as number;
  for (const f of FLAG_FIELDS) if (raw[f] === true) p[f] = true;
  for (const f of TEXT_FIELDS) if (typeof raw[f] === 'string') p[f] = raw[f] as string;
  for (const f of OBJECT_FIELDS) if (isRecord(raw[f]) && isFiniteNumber(raw[f].shares)) p[f] = raw[f] as never;
  for (const f of ['yesShares', 'noShares'] as const) if (p[f] < 0) p[f] = 0;
  p._pendingFills = listOf(raw._pendingFills, pendingFillOf);
  p._listedOwnFills = listOf(raw._listedOwnFills, (v) =>
    isRecord(v) && typeof v.id === 'string' && typeof v.tokenId === 'string' && isFiniteNumber(v.at)
      ? { id: v.id, tokenId: v.tokenId, at: v.at, before: isFiniteNumber(v.before) ? v.before : -1 }
      : null,
  );
  p._recordsReadIds = listOf(raw._recordsReadIds, (v) =>
    isRecord(v) && typeof v.id === 'string' && isFiniteNumber(v.at)
      ? { id: v.id, at: v.at, ...(typeof v.streamId === 'string' ? { streamId: v.streamId } : {}) }
      : null,
  );
  p._appliedDeltaIds = new Set(listOf(raw._appliedDeltaIds, (v) => (typeof v === 'string' ? v : null)));
  return p;
}

function entryOf(v: unknown): StoredOverlay | null {
  return isRecord(v) && isFiniteNumber(v.newestAt) && isRecord(v.position)
    ? { newestAt: v.newestAt, position: v.position }
    : null;
}

export interface OverlayStoreDeps {
  storage?: KeyValueStorage | null;
  now?: () => number;
  /** Whether the trade ledger has loaded: until it has, stored entries are neither overwritten nor removed. */
  ledgerLoaded?: () => boolean;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  events?: PageEvents | null;
}

type Change = { put: StoredOverlay } | { remove: true; knownAt: number | null };

export function createOwnFillsOverlayStore(deps: OverlayStoreDeps = {}) {
  const storage = deps.storage === undefined ? defaultStorage() : deps.storage;
  const now = deps.now ?? Date.now;
  const ledgerLoaded = deps.ledgerLoaded ?? (() => true);
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const events = deps.events === undefined ? defaultEvents() : deps.events;

  const changes = new Map<string, Change>();
  /** The newest `newestAt` this window wrote or read per key. */
  const known = new Map<string, number>();
  let timer: unknown = null;
  let cacheText: string | null | undefined;
  let cache: Record<string, StoredOverlay> = {};

  function read(): Record<string, StoredOverlay> {
    let raw: string | null;
    try {
      raw = storage?.getItem(OVERLAY_STORE_KEY) ?? null;
    } catch {
      return {};
    }
    if (raw === cacheText) return cache;
    const out: Record<string, StoredOverlay> = {};
    try {
      const parsed: unknown = raw === null ? null : JSON.parse(raw);
      if (isRecord(parsed)) {
        for (const [key, value] of Object.entries(parsed)) {
          const entry = entryOf(value);
          if (entry) out[key] = entry;
        }
      }
    } catch {
      // unparsable text reads as empty
    }
    cacheText = raw;
    cache = out;
    return out;
  }

  const valid = (entry: StoredOverlay | undefined, at: number) =>
    !!entry && Math.abs(at - entry.newestAt) <= PENDING_TRUSTED_MS;

  /** The staged change of a key over the stored entry, as this window sees it now. */
  function current(key: string): StoredOverlay | undefined {
    const change = changes.get(key);
    if (change && 'put' in change) return change.put;
    if (change) return undefined;
    return read()[key];
  }

  function write() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (changes.size === 0) return;
    const batch = [...changes];
    changes.clear();
    try {
      cacheText = undefined;
      const stored = { ...read() };
      for (const [key, change] of batch) {
        const there = stored[key];
        if ('put' in change) {
          // For one key the newer position wins: a stale window must not take back a reconciled one.
          if (!there || there.newestAt <= change.put.newestAt) stored[key] = change.put;
        } else if (there && (change.knownAt === null || there.newestAt <= change.knownAt)) delete stored[key];
      }
      const at = now();
      const kept = Object.entries(stored)
        .filter(([, e]) => valid(e, at))
        .sort((a, b) => b[1].newestAt - a[1].newestAt)
        .slice(0, OVERLAY_STORE_CAP);
      if (kept.length === 0) storage?.removeItem(OVERLAY_STORE_KEY);
      else storage?.setItem(OVERLAY_STORE_KEY, JSON.stringify(Object.fromEntries(kept)));
    } catch {
      // a storage that throws drops this batch; memory and other keys are untouched
    }
    cacheText = undefined;
  }

  function schedule() {
    if (timer === null) timer = setTimer(write, OVERLAY_WRITE_DELAY_MS);
  }

  const onLeave = () => write();
  for (const type of LEAVE_EVENTS) events?.addEventListener(type, onLeave);

  const store = {
    /** Records a runner's overlay after it changed: kept when worth it, else its entry removed. */
    save(key: string | null, position: PositionOverlay | null | undefined) {
      if (!key || !storage) return;
      const existing = current(key);
      if (!ledgerLoaded() && existing) return;
      if (isWorthKeeping(position)) {
        const entry = { newestAt: newestAtOf(position, now()), position: toStored(position) };
        if (
          existing &&
          existing.newestAt === entry.newestAt &&
          JSON.stringify(existing.position) === JSON.stringify(entry.position)
        )
          return;
        known.set(key, Math.max(known.get(key) ?? -Infinity, entry.newestAt));
        changes.set(key, { put: entry });
      } else {
        if (!existing) return;
        changes.set(key, { remove: true, knownAt: known.get(key) ?? existing.newestAt });
      }
      schedule();
    },

    has(key: string) {
      return valid(current(key), now());
    },

    recall(key: string, isLive: (fillId: string, tokenId: string) => boolean): PositionOverlay | null {
      const entry = current(key);
      if (!valid(entry, now())) return null;
      const position = fromStored(entry!.position);
      if (!position) return null;
      const fills = [...(position._pendingFills ?? []), ...(position._listedOwnFills ?? [])];
      if (!fills.some((f) => isLive(f.id, f.tokenId))) return null;
      known.set(key, Math.max(known.get(key) ?? -Infinity, entry!.newestAt));
      return position;
    },

    flush: write,

    stop() {
      for (const type of LEAVE_EVENTS) events?.removeEventListener(type, onLeave);
      write();
    },
  } satisfies OverlayRecall & Record<string, unknown>;
  return store;
}

export type OwnFillsOverlayStore = ReturnType<typeof createOwnFillsOverlayStore>;
