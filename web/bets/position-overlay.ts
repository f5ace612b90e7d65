// The optimistic own-fills overlay of a runner (`_userPosition`): the last REST
// positions answer, or that answer as a base plus the own fills seen since.
// REST lags the user channel and at times drops or splits a position, so an
// answer is folded in only when the overlay's fills explain it; otherwise it
// is held back or, once the fills can no longer be trusted, taken as it is.
//
// The runner reducer calls `recallOverlay`, `applyFillDelta`, `takeRestAnswer`,
// `takeHeldAnswer` and `reverseFailedTrade`; nothing here keeps state of its
// own. Time, the ledger and the overlay store come in through the context.

import type { BetRecord } from './bet-record';
import type { LedgerEntry } from './ledger-entry';
import type { TradeLedger } from './trade-ledger';
import { historyVerdict } from './history-verdict';
import { validFillsOf } from './inventory';

export const SHARE_TOLERANCE = 0.01;
export const FRESH_WINDOW_MS = 10_000;
export const PENDING_TRUSTED_MS = 180_000;
export const UNCONFIRMED_HOLD_MS = 60_000;
export const LEDGER_GRANULARITY_MS = 1_000;
export const FLAP_HOLD_MS = 90_000;
/** Records already folded in are remembered a second longer than fills are trusted. */
export const RECORDS_READ_KEEP_MS = PENDING_TRUSTED_MS + 1_000;
export const FIRST_READINGS_MAX = 16;

export type SharesKey = 'yesShares' | 'noShares';

export interface PendingFill {
  id: string;
  tokenId: string;
  sharesKey: SharesKey;
  /** Signed shares applied: positive for a BUY, negative for a SELL, limited to what was held. */
  change: number;
  at: number;
  side: 'BUY' | 'SELL';
  shares: number;
  price: number;
  takerOrderId?: string | null;
  avgBefore: number;
  realized: number;
  fromRecords?: boolean;
  orderAt?: number;
  orderAlt?: number;
  streamId?: string;
}

export interface ListedOwnFill {
  id: string;
  tokenId: string;
  at: number;
  before: number;
}

export interface RecordRead {
  id: string;
  at: number;
  streamId?: string;
}

export interface UnreachedMark {
  shares: number;
  at: number;
  lt?: number;
  lid?: string;
  lb?: number;
}

export interface HeldAnswer {
  answer: PositionOverlay;
  at: number;
  until: number;
  untilSettled?: boolean;
  v?: number;
}

export interface FirstReadings {
  states: PositionOverlay[];
  at: number;
  counted: number;
}

export interface PositionOverlay {
  yesShares: number;
  noShares: number;
  avgYesEntry: number;
  avgNoEntry: number;
  realizedPnl: number;
  _source: string;
  _answerAt?: number;
  _optimisticAt?: number;
  _restBaseYes?: number;
  _restBaseNo?: number;
  _restBaseAt?: number;
  _restBaseChainAt?: number;
  _restBaseNone?: boolean;
  _baseFromNothing?: boolean;
  _pendingFills?: PendingFill[];
  _appliedDeltaIds?: Set<string>;
  _recordsReadIds?: RecordRead[];
  _listedOwnFills?: ListedOwnFill[];
  _listedThroughAt?: number;
  _listedThroughId?: string;
  _listedThroughBefore?: number;
  _unreachedYes?: UnreachedMark;
  _unreachedNo?: UnreachedMark;
  _heldAnswer?: HeldAnswer;
  _firstReadings?: FirstReadings;
  [extra: string]: unknown;
}

/** An own fill from the user channel, as the stream intake puts it on a runner change. */
export interface FillDelta {
  tokenId?: string;
  shares?: number | string;
  price?: number | string;
  rawSide?: string;
  tradeId?: string;
  takerOrderId?: string | null;
  traderSide?: string | null;
  fillFee?: number | string;
  _at?: number;
  /** Set on the other runners that route the token: only this runner's own view moves. */
  _mirrorOnly?: boolean;
}

/** What the overlay reads of the window's trade ledger for one runner's market. */
export interface OverlayLedger {
  readonly loaded: boolean;
  readonly version: number;
  /** The market's entries of one token, in ledger order. */
  entriesOf(tokenId: string): readonly LedgerEntry[];
}

export interface OverlayRoutes {
  backRoute?: { tokenId?: string } | null;
  layRoute?: { tokenId?: string } | null;
}

export interface OverlayRunner extends OverlayRoutes {
  _userPosition?: PositionOverlay | null;
  _ownFillsRecallPending?: boolean;
  activeOrders?: { matched?: readonly BetRecord[] | null } | null;
}

/** The overlay store as the overlay sees it (see own-fills-overlay-store). */
export interface OverlayRecall {
  /** Whether a stored overlay within its validity exists for the key. */
  has(key: string): boolean;
  /** The stored overlay when one of its fills passes `isLive`. */
  recall(key: string, isLive: (fillId: string, tokenId: string) => boolean): PositionOverlay | null;
}

export interface OverlayContext {
  now: number;
  ledger?: OverlayLedger | null;
  store?: OverlayRecall | null;
  storeKey?: string | null;
}

/** The fields of a runner the reducer sets from an overlay step. */
export interface OverlayPatch {
  _userPosition: PositionOverlay | null;
  _ownFillsRecallPending?: boolean;
}

export type MergeMode = 'normal' | 'partial' | 'strict';

// ---------------------------------------------------------------------------
// Small helpers

const finite = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const r9 = (v: number) => {
  const r = Math.round(v * 1e9) / 1e9;
  return r === 0 ? 0 : r;
};
const AVG: Record<SharesKey, 'avgYesEntry' | 'avgNoEntry'> = { yesShares: 'avgYesEntry', noShares: 'avgNoEntry' };
const BASE: Record<SharesKey, '_restBaseYes' | '_restBaseNo'> = { yesShares: '_restBaseYes', noShares: '_restBaseNo' };
const KEYS: readonly SharesKey[] = ['yesShares', 'noShares'];
const UNREACHED: Record<SharesKey, '_unreachedYes' | '_unreachedNo'> = {
  yesShares: '_unreachedYes',
  noShares: '_unreachedNo',
};
/** A side without fills for this long is quiet: REST has had time to list them. */
const QUIET_SIDE_MS = 60_000;
const near = (a: number, b: number) => Math.abs(a - b) <= SHARE_TOLERANCE;
const sharesOf = (p: PositionOverlay | null | undefined, key: SharesKey) => finite(p?.[key]) ?? 0;

export const isRestForm = (p: { _source?: unknown } | null | undefined): boolean => {
  const s = text(p?._source);
  return s.startsWith('rest_positions') && !s.includes('mirror');
};
export const isOptimistic = (p: { _source?: unknown } | null | undefined): boolean =>
  text(p?._source) === 'ws-optimistic';
const hasBase = (p: PositionOverlay) =>
  isOptimistic(p) && (finite(p._restBaseYes) !== undefined || finite(p._restBaseNo) !== undefined);

export function tokensOf(runner: OverlayRoutes): { yes: string; no: string } {
  return { yes: text(runner.backRoute?.tokenId), no: text(runner.layRoute?.tokenId) };
}

function sharesKeyOf(runner: OverlayRoutes, tokenId: string): SharesKey | null {
  const { yes, no } = tokensOf(runner);
  if (tokenId && tokenId === yes) return 'yesShares';
  if (tokenId && tokenId === no) return 'noShares';
  return null;
}

/** The ledger view of one market for the overlay. */
export function overlayLedgerOf(ledger: TradeLedger, scope: { wallet: string; marketKey: string }): OverlayLedger {
  return {
    get loaded() {
      return ledger.isHydrated();
    },
    get version() {
      return ledger.getVersion(scope);
    },
    entriesOf: (tokenId) => ledger.getEntriesForToken({ ...scope, tokenId }),
  };
}

type Liveness = 'live' | 'failed' | 'gone' | 'unknown';

function entryOfFill(ledger: OverlayLedger | null | undefined, fill: { id: string; tokenId: string }) {
  if (!ledger || !fill.id) return undefined;
  let failed: LedgerEntry | undefined;
  for (const e of ledger.entriesOf(fill.tokenId)) {
    if (e.tradeId !== fill.id && e._rawTradeId !== fill.id && e._shadowTradeId !== fill.id) continue;
    if (e.lifecycleStatus !== 'failed') return e;
    failed = e;
  }
  return failed;
}

function livenessOf(ledger: OverlayLedger | null | undefined, fill: PendingFill): Liveness {
  if (!ledger?.loaded) return 'unknown';
  const e = entryOfFill(ledger, fill);
  return !e ? 'gone' : e.lifecycleStatus === 'failed' ? 'failed' : 'live';
}

const isMined = (ledger: OverlayLedger | null | undefined, fill: PendingFill) =>
  entryOfFill(ledger, fill)?.lifecycleStatus === 'mined';

/** A fill under a minute old that the ledger holds but the chain has not confirmed. */
function isUnconfirmed(ledger: OverlayLedger | null | undefined, fill: PendingFill, now: number) {
  return now - fill.at < UNCONFIRMED_HOLD_MS && livenessOf(ledger, fill) === 'live' && !isMined(ledger, fill);
}

/** A position holding nothing, in the optimistic form fills start from. */
export const emptyPosition = (): PositionOverlay => ({
  yesShares: 0,
  noShares: 0,
  avgYesEntry: 0,
  avgNoEntry: 0,
  realizedPnl: 0,
  _source: 'ws-optimistic',
});

function withoutHeld(p: PositionOverlay): PositionOverlay {
  if (p._heldAnswer === undefined) return p;
  const { _heldAnswer: _dropped, ...rest } = p;
  return rest;
}

const listedMarks = (p: PositionOverlay | null | undefined, now: number): Partial<PositionOverlay> => {
  if (!p) return {};
  const out: Partial<PositionOverlay> = {};
  const listed = (p._listedOwnFills ?? []).filter((l) => now - l.at <= PENDING_TRUSTED_MS);
  if (listed.length) out._listedOwnFills = listed;
  if (p._listedThroughAt !== undefined) out._listedThroughAt = p._listedThroughAt;
  if (p._listedThroughId !== undefined) out._listedThroughId = p._listedThroughId;
  if (p._listedThroughBefore !== undefined) out._listedThroughBefore = p._listedThroughBefore;
  if (p._appliedDeltaIds?.size) out._appliedDeltaIds = new Set(p._appliedDeltaIds);
  return out;
};

// ---------------------------------------------------------------------------
// Applying a fill

interface SideState {
  shares: number;
  avg: number;
  realized: number;
}

/** One fill on one side: the BUY and SELL arithmetic shared by deltas and replays. */
function fillSide(state: SideState, side: 'BUY' | 'SELL', n: number, price: number, fee: number): SideState {
  if (side === 'BUY') {
    const shares = state.shares + n;
    return {
      shares,
      avg: shares > 0 ? (state.shares * state.avg + n * price + fee) / shares : 0,
      realized: state.realized,
    };
  }
  const closed = Math.min(n, state.shares);
  const realized =
    closed > 0 && state.avg > 0 ? state.realized + closed * (price - state.avg) - fee : state.realized - fee;
  const shares = Math.max(0, state.shares - n);
  return { shares, avg: shares > 0 ? state.avg : 0, realized };
}

const sideOfRaw = (raw: unknown): 'BUY' | 'SELL' | null => {
  const s = text(raw).trim().toUpperCase();
  return s === 'BUY' ? 'BUY' : s === 'SELL' ? 'SELL' : null;
};

/** The ids a ledger fill is known by, its provisional stream form ("<shadow>:<trade id>") included. */
const fillIdsOf = (e: LedgerEntry) => [
  e.tradeId,
  e._shadowTradeId,
  e._rawTradeId,
  e._shadowTradeId && e._clobTradeId ? `${e._shadowTradeId}:${e._clobTradeId}` : undefined,
];

/** Same-time fills of a group up to this size may be listed in any part; larger groups only whole. */
const SAME_TIME_SUBSETS = 4;

/**
 * Whether the REST holding the position counts on already holds a fill that
 * is reported only now: the ledger knew the fill by the time of that answer,
 * and the answer equals the side's holding after the fills known by then, up
 * to this one or later (fills within one second in either order). A user
 * channel that lags behind the REST reads would otherwise count the fill a
 * second time on top of the answer.
 */
function alreadyInBase(
  current: PositionOverlay | null,
  key: SharesKey,
  token: string,
  id: string,
  ledger: OverlayLedger | null | undefined,
): boolean {
  if (!current || !id || !token || !ledger?.loaded) return false;
  const rest = isRestForm(current);
  if (!rest && !hasBase(current)) return false;
  const base = finite(rest ? current[key] : current[BASE[key]]);
  const at = finite(rest ? current._answerAt : current._restBaseAt);
  if (base === undefined || at === undefined) return false;
  // Fills still pending on the overlay are by definition not in its base.
  const pending = new Set(rest ? [] : (current._pendingFills ?? []).map((f) => f.id));
  const known = validFillsOf(ledger.entriesOf(token), token).filter(
    (e) => e.ts <= at && !fillIdsOf(e).some((x) => !!x && pending.has(x)),
  );
  const mine = known.find((e) => fillIdsOf(e).includes(id));
  if (!mine) return false;
  const second = (e: LedgerEntry) => Math.floor(e.ts / LEDGER_GRANULARITY_MS);
  const groups: LedgerEntry[][] = [];
  for (const e of [...known].sort((a, b) => a.ts - b.ts)) {
    const last = groups[groups.length - 1];
    if (last && second(last[0] as LedgerEntry) === second(e)) last.push(e);
    else groups.push([e]);
  }
  const signedSize = (e: LedgerEntry) => (e.side === 'BUY' ? e.size : -e.size);
  let before = 0;
  let passed = false;
  for (const group of groups) {
    const holds = group.includes(mine);
    const subsets =
      group.length <= SAME_TIME_SUBSETS
        ? Array.from({ length: 1 << group.length }, (_, m) => m)
        : [(1 << group.length) - 1];
    for (const m of subsets) {
      const part = group.filter((_, i) => m & (1 << i));
      if (!passed && !(holds && part.includes(mine))) continue;
      if (near(before + part.reduce((sum, e) => sum + signedSize(e), 0), base)) return true;
    }
    before += group.reduce((sum, e) => sum + signedSize(e), 0);
    passed ||= holds;
  }
  return false;
}

function applyOne(
  current: PositionOverlay | null,
  key: SharesKey,
  delta: FillDelta,
  now: number,
  ledger?: OverlayLedger | null,
) {
  const n = finite(delta.shares);
  const price = finite(delta.price);
  const side = sideOfRaw(delta.rawSide);
  if (n === undefined || !(n > 0) || price === undefined || price < 0 || price > 1 || !side) return current;
  const id = text(delta.tradeId);
  if (id && current?._appliedDeltaIds?.has(id)) return current;
  if (current && alreadyInBase(current, key, text(delta.tokenId), id, ledger)) {
    return { ...current, _appliedDeltaIds: new Set([...(current._appliedDeltaIds ?? []), id]) };
  }

  let next: PositionOverlay;
  let pending: PendingFill[];
  if (!current) {
    next = { ...emptyPosition(), _restBaseYes: 0, _restBaseNo: 0, _restBaseNone: true };
    pending = [];
  } else if (isOptimistic(current)) {
    next = { ...withoutHeld(current) };
    pending = [...(current._pendingFills ?? [])];
  } else {
    // A REST answer (or any other settled form) becomes the base the fills count on.
    next = {
      ...withoutHeld(current),
      _restBaseYes: sharesOf(current, 'yesShares'),
      _restBaseNo: sharesOf(current, 'noShares'),
    };
    const at = finite(current._answerAt);
    if (at !== undefined && at > 0) {
      next._restBaseAt = at;
      next._restBaseChainAt = at;
    }
    delete next._restBaseNone;
    pending = [];
  }
  const avgKey = AVG[key];
  const before: SideState = {
    shares: finite(next[key]) ?? 0,
    avg: finite(next[avgKey]) ?? 0,
    realized: finite(next.realizedPnl) ?? 0,
  };
  const fee = Math.max(0, finite(delta.fillFee) ?? 0);
  const after = fillSide(before, side, n, price, fee);
  next[key] = r9(after.shares);
  next[avgKey] = r9(after.avg);
  next.realizedPnl = r9(after.realized);
  next._source = 'ws-optimistic';
  next._optimisticAt = now;
  const at = finite(delta._at);
  pending.push({
    id,
    tokenId: text(delta.tokenId),
    sharesKey: key,
    change: r9(after.shares - before.shares),
    at: at !== undefined && at > 0 ? at : now,
    side,
    shares: n,
    price,
    takerOrderId: delta.takerOrderId ?? null,
    avgBefore: before.avg,
    realized: r9(after.realized - before.realized),
  });
  next._pendingFills = pending;
  const applied = new Set(current?._appliedDeltaIds ?? []);
  if (id) applied.add(id);
  next._appliedDeltaIds = applied;
  return next;
}

/**
 * One own fill on the runner. Returns the runner's next overlay, or the same
 * object when the delta changes nothing (a repeat, no shares, an unknown token,
 * a price that is not a number). A mirror-only delta moves only this runner's
 * own view: the caller gives it to the mirroring runner alone.
 */
export function applyFillDelta(
  runner: OverlayRunner,
  delta: FillDelta,
  now: number,
  ledger?: OverlayLedger | null,
): PositionOverlay | null {
  const current = runner._userPosition ?? null;
  const key = sharesKeyOf(runner, text(delta?.tokenId));
  if (!delta || !key) return current;
  const next = applyOne(current, key, delta, now, ledger);
  if (next === current || !next) return current;
  const readings = current?._firstReadings;
  if (readings) {
    const states = readings.states.map((s) => applyOne(s, key, delta, now, ledger) ?? s);
    next._firstReadings = { ...readings, states };
  }
  return next;
}

// ---------------------------------------------------------------------------
// Folding in a REST answer

interface MergeOptions {
  ledger?: OverlayLedger | null;
  now: number;
  mode?: MergeMode;
  /** The runner's back and lay tokens, for the ledger records of both. */
  tokens?: { yes: string; no: string };
}

const sortKey = (f: PendingFill, alt: boolean) => (f.fromRecords ? ((alt ? f.orderAlt : f.orderAt) ?? f.at) : f.at);

/** Fills of a side in order with their changes; record fills get theirs from the running holding. */
function sequence(base: number, fills: readonly PendingFill[], alt: boolean): PendingFill[] {
  const ordered = fills
    .map((f, i) => ({ f, i }))
    .sort((a, b) => sortKey(a.f, alt) - sortKey(b.f, alt) || a.i - b.i)
    .map(({ f }) => f);
  let running = base;
  return ordered.map((f) => {
    let change = f.change;
    if (f.fromRecords) change = f.side === 'BUY' ? f.shares : -Math.min(f.shares, Math.max(0, running));
    running = Math.max(0, running + change);
    return change === f.change ? f : { ...f, change: r9(change) };
  });
}

/** How many leading fills the answer already contains, or -1 when no count explains it. */
function splitOf(base: number, answer: number, fills: readonly PendingFill[]): number {
  if (near(base, answer)) return 0;
  let running = base;
  for (let i = 0; i < fills.length; i++) {
    running += (fills[i] as PendingFill).change;
    if (near(running, answer)) return i + 1;
  }
  return -1;
}

const signed = (f: PendingFill) => (f.side === 'BUY' ? f.shares : -f.shares);

/** The distinct bases an answer allows: answer minus a prefix that never took the holding below zero. */
function consistentBases(answer: number, fills: readonly PendingFill[]): { base: number; k: number }[] {
  const out: { base: number; k: number }[] = [];
  let sum = 0;
  let lowest = 0;
  for (let k = 0; k <= fills.length; k++) {
    if (k > 0) {
      sum += signed(fills[k - 1] as PendingFill);
      lowest = Math.min(lowest, sum);
    }
    const base = answer - sum;
    if (base + lowest >= -SHARE_TOLERANCE && !out.some((o) => near(o.base, base))) out.push({ base, k });
  }
  return out;
}

const isClampedSell = (f: PendingFill) => f.side === 'SELL' && Math.abs(f.change) < f.shares - SHARE_TOLERANCE;

function recordFill(e: LedgerEntry, key: SharesKey): PendingFill {
  const sellAt = e.ts + 999;
  return {
    id: e.tradeId,
    tokenId: e.tokenId,
    sharesKey: key,
    change: e.side === 'BUY' ? e.size : -e.size,
    at: e.ts,
    side: e.side,
    shares: e.size,
    price: e.rawPrice,
    takerOrderId: e._takerOrderId ?? null,
    avgBefore: 0,
    realized: 0,
    fromRecords: true,
    orderAt: e.side === 'SELL' ? sellAt : e.ts,
    orderAlt: e.side === 'SELL' ? e.ts : sellAt,
    streamId: e._shadowTradeId ?? e.tradeId,
  };
}

interface SidePlan {
  listed: PendingFill[];
  remaining: PendingFill[];
  base: number;
  setAside: boolean;
  recordsAdded: boolean;
}

function mergeUnsafe(overlay: PositionOverlay, answer: PositionOverlay, options: MergeOptions): PositionOverlay | null {
  const { ledger, now } = options;
  const mode = options.mode ?? 'normal';
  const at = now;
  const applied = overlay._appliedDeltaIds ?? new Set<string>();

  // 1. Fills the ledger reports failed are gone; a change's sign follows its side.
  let droppedFailed = false;
  const pending = (overlay._pendingFills ?? []).filter((f) => {
    if (livenessOf(ledger, f) !== 'failed') return true;
    droppedFailed = true;
    return false;
  });
  for (const f of pending) {
    if ((f.side === 'BUY' && f.change < 0) || (f.side === 'SELL' && f.change > 0)) f.change = -f.change;
  }

  const tokens = {
    yesShares: options.tokens?.yes || pending.find((f) => f.sharesKey === 'yesShares')?.tokenId || '',
    noShares: options.tokens?.no || pending.find((f) => f.sharesKey === 'noShares')?.tokenId || '',
  };
  const baseOf = (key: SharesKey) => finite(overlay[BASE[key]]) ?? 0;
  const firstPendingAt = (key: SharesKey) => pending.find((f) => f.sharesKey === key)?.at;

  // 2. Base from nothing: one consistent prefix on every side with fills and no
  // uncounted ledger record just before the first fill.
  const listedIds = new Set((overlay._listedOwnFills ?? []).map((l) => l.id));
  const readIds = new Set((overlay._recordsReadIds ?? []).map((r) => r.id));
  const pendingIds = new Set(pending.map((f) => f.id));
  const counted = (e: LedgerEntry) =>
    [e.tradeId, e._shadowTradeId, e._rawTradeId].some(
      (id) => !!id && (applied.has(id) || listedIds.has(id) || readIds.has(id) || pendingIds.has(id)),
    );
  const uncounted = (key: SharesKey): LedgerEntry[] =>
    ledger?.loaded && tokens[key]
      ? ledger
          .entriesOf(tokens[key])
          .filter((e) => e._source !== 'ws-user-trade' && e.lifecycleStatus !== 'failed' && !counted(e))
      : [];
  const records: Record<SharesKey, LedgerEntry[]> = {
    yesShares: uncounted('yesShares'),
    noShares: uncounted('noShares'),
  };
  const recordJustBefore = (key: SharesKey, list: readonly LedgerEntry[]) => {
    const first = firstPendingAt(key);
    return first !== undefined && list.some((e) => e.ts < first && e.ts >= first - PENDING_TRUSTED_MS);
  };

  const base: Record<SharesKey, number> = { yesShares: baseOf('yesShares'), noShares: baseOf('noShares') };
  let baseFromNothing = false;
  if (overlay._restBaseNone) {
    const sides = KEYS.filter((k) => pending.some((f) => f.sharesKey === k));
    const choices = sides.map((k) =>
      consistentBases(
        sharesOf(answer, k),
        pending.filter((f) => f.sharesKey === k),
      ),
    );
    if (
      sides.length > 0 &&
      choices.every((c) => c.length === 1) &&
      !sides.some((k) => recordJustBefore(k, records[k]))
    ) {
      sides.forEach((k, i) => (base[k] = (choices[i] as { base: number }[])[0]!.base));
      baseFromNothing = true;
    }
  }

  // 3. Records the overlay has not counted: after the base time they are fills;
  // shortly before it they are unsure and taken only when one split works.
  const baseAt = finite(overlay._restBaseAt) ?? -Infinity;
  const newReads: RecordRead[] = [];
  const leftOut: Record<SharesKey, LedgerEntry[]> = { yesShares: [], noShares: [] };
  const plans = {} as Record<SharesKey, SidePlan>;
  let anySetAside = false;

  for (const key of KEYS) {
    const a = sharesOf(answer, key);
    const own = pending.filter((f) => f.sharesKey === key);
    const firstOwn = own[0]?.at ?? Infinity;
    const listedNewest = Math.max(
      -Infinity,
      ...(overlay._listedOwnFills ?? []).filter((l) => l.tokenId === tokens[key]).map((l) => l.at),
    );
    const after: PendingFill[] = [];
    const unsure: LedgerEntry[] = [];
    for (const e of records[key]) {
      if (e.ts >= baseAt - LEDGER_GRANULARITY_MS || e.ts > firstOwn) after.push(recordFill(e, key));
      else if (e.ts >= baseAt - PENDING_TRUSTED_MS && e.ts >= listedNewest) unsure.push(e);
      else newReads.push({ id: e.tradeId, at: e.ts, streamId: e._shadowTradeId ?? e.tradeId });
    }
    unsure.sort((x, y) => x.ts - y.ts);

    const attempt = (tail: number) => {
      const fills = [...own, ...after, ...unsure.slice(unsure.length - tail).map((e) => recordFill(e, key))];
      for (const alt of [false, true]) {
        const seq = sequence(base[key], fills, alt);
        const k = splitOf(base[key], a, seq);
        if (k >= 0) return { seq, k };
      }
      return null;
    };
    let tail = 0;
    let found = unsure.length === 0 ? attempt(0) : null;
    if (unsure.length > 0) {
      const working: number[] = [];
      let last: ReturnType<typeof attempt> = null;
      for (let t = unsure.length; t >= 0; t--) {
        const r = attempt(t);
        if (r) {
          working.push(t);
          if (working.length === 1) last = r;
        }
      }
      if (working.length === 1) {
        tail = working[0] as number;
        found = last;
        for (const e of unsure.slice(0, unsure.length - tail))
          newReads.push({ id: e.tradeId, at: e.ts, streamId: e._shadowTradeId ?? e.tradeId });
      } else {
        leftOut[key] = unsure;
        found = attempt(0);
      }
    }
    const recordsAdded = after.length + tail > 0;

    // A side REST is ahead of that has gone quiet: records that happen to make up the
    // answer there are no evidence that REST caught up with this window's fills.
    if (found && overlay[UNREACHED[key]] && found.seq.slice(0, found.k).some((f) => f.fromRecords)) {
      const ownOnly = splitOf(base[key], a, sequence(base[key], own, false)) >= 0;
      const newest = Math.max(
        -Infinity,
        ...found.seq.map((f) => f.at),
        ...(ledger?.loaded && tokens[key] ? ledger.entriesOf(tokens[key]).map((e) => e.ts) : []),
      );
      if (!ownOnly && at - newest > QUIET_SIDE_MS) found = null;
    }

    // 4. The split; in partial mode a side that cannot be explained is left to the answer.
    if (!found) {
      const hasFills = own.length + after.length > 0;
      if (!hasFills && near(base[key], a)) {
        plans[key] = { listed: [], remaining: [], base: a, setAside: false, recordsAdded: false };
        continue;
      }
      if (mode !== 'partial') return null;
      anySetAside = true;
      plans[key] = { listed: [], remaining: [], base: a, setAside: true, recordsAdded };
      continue;
    }
    let { seq, k } = found;
    if (seq.slice(0, k).some((f) => isUnconfirmed(ledger, f, now))) {
      const held = seq.filter((f) => isUnconfirmed(ledger, f, now));
      const rest = seq.filter((f) => !isUnconfirmed(ledger, f, now));
      const k2 = splitOf(base[key], a, rest);
      const remaining = k2 >= 0 ? [...rest.slice(k2), ...held] : [];
      if (k2 >= 0 && !remaining.some(isClampedSell)) {
        seq = [...rest.slice(0, k2), ...sequence(a, remaining, false)];
        k = k2;
      }
    }
    for (const f of seq) if (f.fromRecords) newReads.push({ id: f.id, at: f.at, streamId: f.streamId });
    plans[key] = { listed: seq.slice(0, k), remaining: seq.slice(k), base: a, setAside: false, recordsAdded };
  }
  if (
    anySetAside &&
    KEYS.every(
      (k) =>
        plans[k].setAside ||
        (plans[k].listed.length + plans[k].remaining.length === 0 && !pending.some((f) => f.sharesKey === k)),
    )
  )
    return null;

  // 5. Listed own fills and the listed-through markers.
  const listed: ListedOwnFill[] = [...(overlay._listedOwnFills ?? [])];
  let through: ListedOwnFill | undefined;
  for (const key of KEYS) {
    const ledgerFills = ledger?.loaded && tokens[key] ? ledger.entriesOf(tokens[key]) : [];
    let afterClamped = false;
    for (const f of plans[key].listed) {
      if (afterClamped) continue;
      const before = ledgerFills.findIndex(
        (e) => e.tradeId === f.id || e._shadowTradeId === f.id || e._rawTradeId === f.id,
      );
      const item = { id: f.id, tokenId: f.tokenId, at: f.at, before };
      if (!listed.some((l) => l.id === f.id)) listed.push(item);
      if (!through || item.at >= through.at) through = item;
      if (isClampedSell(f)) afterClamped = true;
    }
  }
  const keptListed = listed.filter((l) => now - l.at <= PENDING_TRUSTED_MS);
  const reads = [...(overlay._recordsReadIds ?? []), ...newReads].filter(
    (r, i, all) => now - r.at <= RECORDS_READ_KEEP_MS && all.findIndex((x) => x.id === r.id) === i,
  );
  const marks: Partial<PositionOverlay> = {};
  if (keptListed.length) marks._listedOwnFills = keptListed;
  if (through) {
    marks._listedThroughAt = through.at;
    marks._listedThroughId = through.id;
    marks._listedThroughBefore = through.before;
  } else {
    if (overlay._listedThroughAt !== undefined) marks._listedThroughAt = overlay._listedThroughAt;
    if (overlay._listedThroughId !== undefined) marks._listedThroughId = overlay._listedThroughId;
    if (overlay._listedThroughBefore !== undefined) marks._listedThroughBefore = overlay._listedThroughBefore;
  }
  const nextApplied = new Set(applied);
  for (const key of KEYS)
    for (const f of [...plans[key].listed, ...plans[key].remaining]) if (f.id) nextApplied.add(f.id);
  if (reads.length) marks._recordsReadIds = reads;
  marks._appliedDeltaIds = nextApplied;

  const remaining = [...plans.yesShares.remaining, ...plans.noShares.remaining].sort((x, y) => x.at - y.at);

  // 6. Nothing left pending: REST has caught up.
  if (remaining.length === 0) {
    const { _heldAnswer: _h, _firstReadings: _f, _pendingFills: _p, ...plain } = answer;
    return { ...plain, ...marks };
  }

  // 7. Remaining fills that can no longer hold the answer back.
  for (const key of KEYS) {
    if (leftOut[key].length && plans[key].remaining.length && recordJustBefore(key, leftOut[key])) return null;
  }
  for (const f of remaining) {
    const age = now - f.at;
    if (age > PENDING_TRUSTED_MS && (mode === 'strict' || !isMined(ledger, f))) return null;
    if (age > FRESH_WINDOW_MS && livenessOf(ledger, f) === 'gone') return null;
  }

  // 8. The answer as the new base, with the fills it does not yet contain on top.
  const sideChanged = (key: SharesKey) => !near(plans[key].base, baseOf(key));
  const noFillsSideMoved = KEYS.some(
    (key) => !pending.some((f) => f.sharesKey === key) && !near(sharesOf(answer, key), sharesOf(overlay, key)),
  );
  const unchanged =
    !droppedFailed &&
    !baseFromNothing &&
    !anySetAside &&
    KEYS.every((k) => plans[k].listed.length === 0 && !plans[k].recordsAdded && !sideChanged(k)) &&
    !noFillsSideMoved &&
    remaining.length === (overlay._pendingFills ?? []).length &&
    newReads.length === 0;
  if (unchanged) return overlay;

  const next: PositionOverlay = { ...withoutHeld(overlay), ...marks };
  delete next._firstReadings;
  delete next._restBaseNone;
  let realized = finite(answer.realizedPnl) ?? 0;
  for (const key of KEYS) {
    const plan = plans[key];
    next[BASE[key]] = r9(plan.base);
    const untouched = plan.listed.length === 0 && !plan.recordsAdded && !plan.setAside && plan.remaining.length > 0;
    if (untouched && plan.remaining.length === pending.filter((f) => f.sharesKey === key).length) {
      next[key] = r9(Math.max(0, plan.base + plan.remaining.reduce((s, f) => s + f.change, 0)));
      next[AVG[key]] = finite(overlay[AVG[key]]) ?? 0;
    } else {
      let state: SideState = { shares: plan.base, avg: finite(answer[AVG[key]]) ?? 0, realized: 0 };
      for (const f of plan.remaining) state = fillSide(state, f.side, Math.abs(f.change), f.price, 0);
      next[key] = r9(state.shares);
      next[AVG[key]] = r9(state.avg);
    }
    realized += plan.remaining.reduce((s, f) => s + f.realized, 0);
  }
  next.realizedPnl = r9(realized);
  next._pendingFills = remaining;
  next._source = 'ws-optimistic';
  if (KEYS.some(sideChanged)) next._restBaseAt = at;
  if (anySetAside || overlay._restBaseNone || noFillsSideMoved) next._restBaseChainAt = at;
  if (baseFromNothing) next._baseFromNothing = true;
  return next;
}

/**
 * Folds a REST answer into an optimistic overlay. Returns the re-based overlay,
 * the answer itself once every fill is in it, the same overlay when nothing
 * changed, or null when the fills cannot explain the answer. Never throws.
 */
export function mergeRestAnswer(
  overlay: PositionOverlay | null | undefined,
  answer: PositionOverlay | null | undefined,
  options: MergeOptions,
): PositionOverlay | null {
  if (!overlay || !answer || !isRestForm(answer) || !hasBase(overlay) || !Array.isArray(overlay._pendingFills))
    return null;
  try {
    const fills = overlay._pendingFills.filter(
      (f): f is PendingFill => !!f && Number.isFinite(f.change) && Number.isFinite(f.at) && Number.isFinite(f.price),
    );
    const copy = { ...overlay, _pendingFills: fills.map((f) => ({ ...f })) };
    const merged = mergeUnsafe(copy, answer, options);
    return merged === copy ? overlay : merged;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Taking a REST answer into a runner

/** Whether the ledger's fills of a token never reach a share count, so REST knows fills it does not. */
function unreachedMark(
  ledger: OverlayLedger | null | undefined,
  token: string,
  shares: number,
  p: PositionOverlay,
  now: number,
): UnreachedMark | undefined {
  if (!ledger?.loaded || !token) return undefined;
  const fills = validFillsOf(ledger.entriesOf(token), token);
  if (fills.length === 0) return undefined;
  // Reach as the reconciliation judges it: any prefix of the fills, or a subset of a group of
  // same-time fills that REST read; a history that goes negative reaches nothing.
  const verdict = historyVerdict({ fills, restShares: shares, answerAt: now, now });
  if (verdict.reachable) return undefined;
  const mark: UnreachedMark = { shares, at: now };
  if (p._listedThroughAt !== undefined) mark.lt = p._listedThroughAt;
  if (p._listedThroughId !== undefined) mark.lid = p._listedThroughId;
  if (p._listedThroughBefore !== undefined) mark.lb = p._listedThroughBefore;
  return mark;
}

function stamp(
  answer: PositionOverlay,
  previous: PositionOverlay | null,
  runner: OverlayRoutes,
  ctx: OverlayContext,
): PositionOverlay {
  const out: PositionOverlay = { ...answer };
  delete out._heldAnswer;
  const same = (p: PositionOverlay, yes: number, no: number) =>
    near(yes, sharesOf(answer, 'yesShares')) && near(no, sharesOf(answer, 'noShares')) && p;
  if (
    previous &&
    isRestForm(previous) &&
    same(previous, sharesOf(previous, 'yesShares'), sharesOf(previous, 'noShares')) &&
    finite(previous._answerAt) !== undefined
  )
    out._answerAt = previous._answerAt as number;
  else if (
    previous &&
    hasBase(previous) &&
    same(previous, finite(previous._restBaseYes) ?? 0, finite(previous._restBaseNo) ?? 0) &&
    finite(previous._restBaseAt) !== undefined
  )
    out._answerAt = previous._restBaseAt as number;
  else out._answerAt = ctx.now;
  const { yes, no } = tokensOf(runner);
  const uy = unreachedMark(ctx.ledger, yes, sharesOf(answer, 'yesShares'), out, ctx.now);
  const un = unreachedMark(ctx.ledger, no, sharesOf(answer, 'noShares'), out, ctx.now);
  if (uy) out._unreachedYes = uy;
  if (un) out._unreachedNo = un;
  return out;
}

const isEmptyAnswer = (a: PositionOverlay) =>
  !(sharesOf(a, 'yesShares') > 0) && !(sharesOf(a, 'noShares') > 0) && !(finite(a.realizedPnl) ?? 0);
const holdsSomething = (p: PositionOverlay) =>
  sharesOf(p, 'yesShares') > 0 || sharesOf(p, 'noShares') > 0 || !!(finite(p.realizedPnl) ?? 0);

function betMillis(bet: BetRecord): number {
  const ts = finite(bet.timestamp);
  if (ts !== undefined && ts > 0) return ts > 1e12 ? ts : ts * 1000;
  const placed = bet.placedDate;
  if (typeof placed === 'number') return placed > 1e12 ? placed : placed * 1000;
  const parsed = Date.parse(text(placed));
  return Number.isNaN(parsed) ? 0 : parsed;
}

/** The newest own activity of the runner: a live matched bet or a pending fill that moved shares. */
function newestActivity(runner: OverlayRunner, p: PositionOverlay): number {
  let newest = -Infinity;
  for (const bet of runner.activeOrders?.matched ?? []) {
    if (text(bet._lifecycleStatus).toLowerCase() === 'failed' || !((finite(bet.size) ?? 0) > 0)) continue;
    newest = Math.max(newest, betMillis(bet));
  }
  for (const f of p._pendingFills ?? []) if (f.change !== 0) newest = Math.max(newest, f.at);
  return newest;
}

/** Both tokens closed out in the ledger since the position's base answer. */
function closedOutSince(runner: OverlayRunner, p: PositionOverlay, ledger: OverlayLedger | null | undefined) {
  if (!ledger?.loaded || !(sharesOf(p, 'yesShares') > 0 || sharesOf(p, 'noShares') > 0)) return false;
  const since = finite(p._restBaseAt) ?? finite(p._answerAt) ?? -Infinity;
  const { yes, no } = tokensOf(runner);
  const fills = [yes, no]
    .filter(Boolean)
    .map((token) => ledger.entriesOf(token).filter((e) => e.lifecycleStatus !== 'failed'));
  const flat = fills.every(
    (list) => list.reduce((s, e) => s + (e.side === 'BUY' ? e.size : -e.size), 0) <= SHARE_TOLERANCE,
  );
  return flat && fills.some((list) => list.some((e) => e.side === 'SELL' && e.ts >= since));
}

function hold(
  p: PositionOverlay,
  answer: PositionOverlay,
  until: number,
  ctx: OverlayContext,
  { takeFreeSides, settled }: { takeFreeSides: boolean; settled?: boolean },
): PositionOverlay {
  const next: PositionOverlay = { ...p };
  if (takeFreeSides) {
    for (const key of KEYS) {
      if ((p._pendingFills ?? []).some((f) => f.sharesKey === key)) continue;
      next[key] = sharesOf(answer, key);
      next[AVG[key]] = finite(answer[AVG[key]]) ?? 0;
      if (hasBase(p)) next[BASE[key]] = sharesOf(answer, key);
    }
  }
  const held: HeldAnswer = { answer, at: ctx.now, until };
  if (settled) {
    held.untilSettled = true;
    held.v = ctx.ledger?.version ?? 0;
  }
  next._heldAnswer = held;
  return next;
}

function settleTime(p: PositionOverlay, ctx: OverlayContext): number | null {
  const waiting = (p._pendingFills ?? []).filter((f) => isUnconfirmed(ctx.ledger, f, ctx.now));
  return waiting.length ? Math.max(...waiting.map((f) => f.at)) + UNCONFIRMED_HOLD_MS : null;
}

/** The ledger's count of the runner's fills, to tell when it learnt new ones. */
function ledgerCount(runner: OverlayRoutes, ledger: OverlayLedger | null | undefined): number {
  if (!ledger?.loaded) return 0;
  const { yes, no } = tokensOf(runner);
  return (yes ? ledger.entriesOf(yes).length : 0) + (no ? ledger.entriesOf(no).length : 0);
}

const outcomeKey = (p: PositionOverlay) =>
  `${Math.round(sharesOf(p, 'yesShares') * 100)}|${Math.round(sharesOf(p, 'noShares') * 100)}`;

/** The candidate overlays of a base-less overlay's first answer: one per consistent split of its fills. */
function firstReadingStates(p: PositionOverlay, answer: PositionOverlay, ctx: OverlayContext): PositionOverlay[] {
  const pending = p._pendingFills ?? [];
  const options = KEYS.map((key) => {
    const fills = pending.filter((f) => f.sharesKey === key);
    return fills.length ? consistentBases(sharesOf(answer, key), fills) : [{ base: sharesOf(answer, key), k: 0 }];
  });
  const states: PositionOverlay[] = [];
  for (const y of options[0] ?? []) {
    for (const n of options[1] ?? []) {
      if (states.length >= FIRST_READINGS_MAX) break;
      const chosen = { yesShares: y, noShares: n };
      const remaining = KEYS.flatMap((key) => pending.filter((f) => f.sharesKey === key).slice(chosen[key].k));
      if (remaining.length === 0) {
        states.push({ ...answer, _answerAt: ctx.now, ...listedMarks(p, ctx.now) });
        continue;
      }
      const state: PositionOverlay = {
        ...withoutHeld(p),
        _pendingFills: remaining.sort((a, b) => a.at - b.at),
        _restBaseAt: ctx.now,
        _restBaseChainAt: ctx.now,
      };
      delete state._restBaseNone;
      delete state._firstReadings;
      let realized = finite(answer.realizedPnl) ?? 0;
      for (const key of KEYS) {
        const base = Math.max(0, chosen[key].base);
        state[BASE[key]] = r9(base);
        const rest = remaining.filter((f) => f.sharesKey === key);
        state[key] = r9(Math.max(0, base + rest.reduce((s, f) => s + f.change, 0)));
        if (!rest.length) state[AVG[key]] = finite(answer[AVG[key]]) ?? 0;
        realized += rest.reduce((s, f) => s + f.realized, 0);
      }
      state.realizedPnl = r9(realized);
      states.push(state);
    }
  }
  return states;
}

/** Folds an answer into each first-reading candidate; a single survivor replaces the overlay. */
function advanceReadings(
  runner: OverlayRunner,
  position: PositionOverlay,
  readings: FirstReadings,
  answer: PositionOverlay | null,
  ctx: OverlayContext,
): PositionOverlay {
  let states = readings.states;
  if (answer) {
    states = states.flatMap((s) => {
      if (!isOptimistic(s))
        return near(sharesOf(s, 'yesShares'), sharesOf(answer, 'yesShares')) &&
          near(sharesOf(s, 'noShares'), sharesOf(answer, 'noShares'))
          ? [{ ...answer, ...listedMarks(s, ctx.now) }]
          : [];
      const m = mergeRestAnswer(s, answer, {
        ledger: ctx.ledger,
        now: ctx.now,
        mode: 'strict',
        tokens: tokensOf(runner),
      });
      return m ? [m] : [];
    });
  }
  // Candidates whose old fills cancel out are re-based on what remains; others cannot be right.
  states = states.flatMap((s) => {
    const old = (s._pendingFills ?? []).filter((f) => ctx.now - f.at > PENDING_TRUSTED_MS);
    if (!old.length) return [s];
    if (
      !near(
        old.reduce((sum, f) => sum + f.change, 0),
        0,
      )
    )
      return [];
    return [{ ...s, _pendingFills: (s._pendingFills ?? []).filter((f) => !old.includes(f)) }];
  });
  const distinct = new Map<string, PositionOverlay>();
  for (const s of states) if (!distinct.has(outcomeKey(s))) distinct.set(outcomeKey(s), s);
  const out: PositionOverlay = { ...position };
  delete out._firstReadings;
  if (distinct.size === 1) {
    const only = [...distinct.values()][0] as PositionOverlay;
    const chosen: PositionOverlay = { ...only, realizedPnl: position.realizedPnl };
    for (const key of KEYS) {
      const avg = finite(position[AVG[key]]) ?? 0;
      if (sharesOf(chosen, key) > 0 && avg > 0) chosen[AVG[key]] = avg;
    }
    chosen._appliedDeltaIds = new Set([...(only._appliedDeltaIds ?? []), ...(position._appliedDeltaIds ?? [])]);
    if (position._recordsReadIds) chosen._recordsReadIds = position._recordsReadIds;
    if (position._listedOwnFills) chosen._listedOwnFills = position._listedOwnFills;
    return chosen;
  }
  // No candidate left, or the ledger learnt fills the candidates never saw: the main line stands.
  if (distinct.size === 0 || ledgerCount(runner, ctx.ledger) !== readings.counted) return out;
  out._firstReadings = { ...readings, states: [...distinct.values()] };
  return out;
}

/**
 * Restores a missing overlay from the store, or finishes a restore that waited
 * for the ledger. Run before an answer or deltas are applied.
 */
export function recallOverlay(runner: OverlayRunner, ctx: OverlayContext): OverlayPatch {
  const current = runner._userPosition ?? null;
  const { store, storeKey: key, ledger } = ctx;
  const pendingMark = runner._ownFillsRecallPending === true;
  if (!store || !key || (current && !pendingMark))
    return { _userPosition: current, _ownFillsRecallPending: pendingMark };
  if (!ledger?.loaded) {
    return { _userPosition: current, _ownFillsRecallPending: pendingMark || store.has(key) };
  }
  const isLive = (id: string, tokenId: string) => livenessOf(ledger, { id, tokenId } as PendingFill) === 'live';
  let restored: PositionOverlay | null;
  try {
    restored = store.recall(key, isLive);
  } catch {
    restored = null;
  }
  if (!restored) return { _userPosition: current, _ownFillsRecallPending: false };
  if (!current) return { _userPosition: restored, _ownFillsRecallPending: false };

  // The position built while the ledger loaded is folded into the restored one.
  let next: PositionOverlay = restored;
  const plain = withoutHeld(current);
  const asAnswer: PositionOverlay | null = hasBase(plain)
    ? {
        yesShares: finite(plain._restBaseYes) ?? 0,
        noShares: finite(plain._restBaseNo) ?? 0,
        avgYesEntry: finite(plain.avgYesEntry) ?? 0,
        avgNoEntry: finite(plain.avgNoEntry) ?? 0,
        realizedPnl: finite(plain.realizedPnl) ?? 0,
        _source: 'rest_positions',
        _answerAt: finite(plain._restBaseAt) ?? ctx.now,
      }
    : isOptimistic(plain)
      ? null
      : plain;
  if (asAnswer) {
    next =
      takeRestAnswer({ ...runner, _userPosition: next, _ownFillsRecallPending: false }, asAnswer, {
        ...ctx,
        store: null,
      })._userPosition ?? next;
  }
  if (isOptimistic(plain)) {
    for (const f of plain._pendingFills ?? []) {
      if (!f.id || !f.tokenId) continue;
      const shares = f.shares > 0 ? f.shares : Math.abs(f.change);
      const side = f.side ?? (f.change < 0 ? 'SELL' : 'BUY');
      next =
        applyFillDelta(
          { ...runner, _userPosition: next },
          {
            tokenId: f.tokenId,
            shares,
            price: f.price,
            rawSide: side,
            tradeId: f.id,
            takerOrderId: f.takerOrderId,
            _at: f.at,
          },
          ctx.now,
          ledger,
        ) ?? next;
    }
  }
  return { _userPosition: next, _ownFillsRecallPending: false };
}

function takeUnsafe(runner: OverlayRunner, answer: PositionOverlay, ctx: OverlayContext): OverlayPatch {
  const recalled = recallOverlay(runner, ctx);
  const patch = (position: PositionOverlay | null): OverlayPatch =>
    recalled._ownFillsRecallPending
      ? { _userPosition: position, _ownFillsRecallPending: true }
      : { _userPosition: position };
  const current = recalled._userPosition;
  if (!isRestForm(answer)) return patch(answer);
  const p = current ? withoutHeld(current) : null;
  if (!p) return patch(stamp(answer, null, runner, ctx));
  const { now } = ctx;
  const tokens = tokensOf(runner);

  // Suppress: a REST answer that trails fills of the last 10 s.
  let until = -Infinity;
  let trailing = false;
  if (isOptimistic(p) && now - (finite(p._optimisticAt) ?? -Infinity) < FRESH_WINDOW_MS) {
    const drops = KEYS.filter((k) => sharesOf(answer, k) < sharesOf(p, k) - 1e-9);
    trailing =
      drops.length > 0 &&
      drops.every((k) => {
        const recent = (p._pendingFills ?? [])
          .filter((f) => f.sharesKey === k && f.change > 0 && now - f.at < FRESH_WINDOW_MS)
          .reduce((s, f) => s + f.change, 0);
        return sharesOf(p, k) - sharesOf(answer, k) <= recent + SHARE_TOLERANCE;
      });
    if (trailing) until = (finite(p._optimisticAt) as number) + FRESH_WINDOW_MS;
  }
  // Flap: an empty answer soon after own activity.
  let flapping = false;
  if (isEmptyAnswer(answer) && holdsSomething(p)) {
    const newest = newestActivity(runner, p);
    if (now - newest < FLAP_HOLD_MS && !closedOutSince(runner, p, ctx.ledger)) {
      flapping = true;
      until = Math.max(until, newest + FLAP_HOLD_MS);
    }
  }
  if (trailing || flapping) return patch(hold(p, answer, until, ctx, { takeFreeSides: trailing && !flapping }));

  let position: PositionOverlay;
  if (!isOptimistic(p)) {
    position = { ...stamp(answer, p, runner, ctx), ...listedMarks(p, now) };
  } else {
    const merged = mergeRestAnswer(p, answer, { ledger: ctx.ledger, now, mode: 'normal', tokens });
    if (merged) position = isOptimistic(merged) ? merged : stamp(merged, p, runner, ctx);
    else {
      const settle = settleTime(p, ctx);
      if (settle !== null && settle > now)
        return patch(hold(p, answer, settle, ctx, { takeFreeSides: true, settled: true }));
      const partial = mergeRestAnswer(p, answer, { ledger: ctx.ledger, now, mode: 'partial', tokens });
      position =
        partial && isOptimistic(partial) ? partial : { ...stamp(answer, p, runner, ctx), ...listedMarks(p, now) };
    }
  }

  // First readings: a base-less overlay meeting an answer its fills can explain in several ways.
  if (p._restBaseNone && !p._firstReadings) {
    const states = firstReadingStates(p, answer, ctx);
    const distinct = new Set(states.map(outcomeKey));
    if (distinct.size >= 2)
      position = { ...position, _firstReadings: { states, at: now, counted: ledgerCount(runner, ctx.ledger) } };
    else delete position._firstReadings;
  } else if (p._firstReadings) {
    position = advanceReadings(
      runner,
      { ...position, _firstReadings: p._firstReadings },
      p._firstReadings,
      answer,
      ctx,
    );
  }
  return patch(position);
}

/**
 * Takes a REST answer (`_userPosition` of a runner change) into the runner:
 * suppressed while fresh fills explain its drop, held on a flap to empty,
 * folded in when the fills explain it, held until unconfirmed fills settle,
 * else taken. Never throws.
 */
export function takeRestAnswer(runner: OverlayRunner, answer: PositionOverlay, ctx: OverlayContext): OverlayPatch {
  try {
    return takeUnsafe(runner, answer, ctx);
  } catch {
    return { _userPosition: runner._userPosition ?? null };
  }
}

/**
 * Offers a held answer again when it has fallen due: its `until` passed, or,
 * for a hold waiting on settlement, the ledger's version moved and no fill is
 * still unconfirmed. Called on every change of the runner (there is no timer);
 * null when nothing is held or it is not yet due.
 */
export function takeHeldAnswer(runner: OverlayRunner, ctx: OverlayContext): OverlayPatch | null {
  const p = runner._userPosition;
  const held = p?._heldAnswer;
  if (!p || !held) return null;
  const version = ctx.ledger?.version ?? 0;
  let due = ctx.now >= held.until;
  if (!due && held.untilSettled && held.v !== version) {
    if (settleTime(p, ctx) === null) due = true;
    else return { _userPosition: { ...p, _heldAnswer: { ...held, v: version } } };
  }
  if (!due) return null;
  return takeRestAnswer({ ...runner, _userPosition: withoutHeld(p) }, held.answer, ctx);
}

// ---------------------------------------------------------------------------
// Reversing a failed trade

/** Takes one fill's effect back out of a side. */
function undo(p: PositionOverlay, key: SharesKey, change: number, price: number, avgBefore: number, realized: number) {
  const shares = sharesOf(p, key);
  const avg = finite(p[AVG[key]]) ?? 0;
  const remaining = Math.max(0, shares - change);
  let nextAvg = avg;
  if (change > 0) nextAvg = remaining > 0 ? Math.max(0, (shares * avg - change * price) / remaining) : 0;
  else if (!(shares > 0) && remaining > 0) nextAvg = avgBefore;
  p[key] = r9(remaining);
  p[AVG[key]] = r9(nextAvg);
  p.realizedPnl = r9((finite(p.realizedPnl) ?? 0) - realized);
}

/**
 * Undoes the fills of a taker order the user channel reported failed: every
 * applied, not yet reversed pending fill of it, and its fully matched BUY bets
 * whose trade id was applied. A second report of the same order changes nothing.
 */
export function reverseFailedTrade(runner: OverlayRunner, takerOrderId: string, now: number): PositionOverlay | null {
  const current = runner._userPosition ?? null;
  if (!current || !takerOrderId) return current;
  const applied = current._appliedDeltaIds ?? new Set<string>();
  const undone = (id: string) => !id || !applied.has(id) || applied.has(`${id}:rev`);
  const fills = (current._pendingFills ?? []).filter((f) => f.takerOrderId === takerOrderId && !undone(f.id));
  const fillIds = new Set(fills.map((f) => f.id));
  const bets = (runner.activeOrders?.matched ?? []).filter((b) => {
    const id = text(b._rawTradeId) || text(b.tradeId);
    const side = text(b.rawSide || b.side).toUpperCase();
    return (
      text(b.takerOrderId) === takerOrderId &&
      (side === 'BUY' || side === 'BACK') &&
      (b._fullMatched === true || b.sizeRemaining === 0) &&
      !fillIds.has(id) &&
      !undone(id)
    );
  });
  if (!fills.length && !bets.length) return current;

  const next: PositionOverlay = { ...current, _appliedDeltaIds: new Set(applied) };
  for (const f of fills) {
    undo(next, f.sharesKey, f.change, f.price, f.avgBefore, f.realized);
    next._appliedDeltaIds!.add(`${f.id}:rev`);
  }
  for (const b of bets) {
    const key = sharesKeyOf(runner, text(b._rawTokenId) || text(b.tokenId));
    const size = finite(b.rawSizeMatched ?? b.sizeMatched ?? b.size) ?? 0;
    const price = finite(b.rawPrice ?? b.price) ?? 0;
    if (!key || !(size > 0)) continue;
    undo(next, key, size, price, 0, 0);
    next._appliedDeltaIds!.add(`${text(b._rawTradeId) || text(b.tradeId)}:rev`);
  }
  const remaining = (current._pendingFills ?? []).filter((f) => !fillIds.has(f.id));
  next._pendingFills = remaining;
  if (hasBase(current)) {
    for (const key of KEYS) {
      const sum = remaining.filter((f) => f.sharesKey === key).reduce((s, f) => s + f.change, 0);
      next[key] = r9(Math.max(0, (finite(current[BASE[key]]) ?? 0) + sum));
      if (!(next[key] > 0)) next[AVG[key]] = 0;
    }
  }
  next._source = 'ws-optimistic';
  next._optimisticAt = now;
  return next;
}
