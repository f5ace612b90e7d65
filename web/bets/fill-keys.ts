// Keys that make each fill count once: fingerprints for the matched size of an
// order, the seen set that keeps sounds and notices to one per fill, the marks
// of orders the exchange refused, the filter that drops stream fills which
// never became trades, and what a runner keeps across a full snapshot.

import { type BetRecord, isOpenOrderMeaningful, isTerminalOrder, toMillis } from './bet-record';
import { placedMillis } from './bet-list';
import { num } from './conversions';

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const upper = (v: unknown) => text(v).toUpperCase();
const hashOf = (b: BetRecord) => text(b._fillTxHash) || text(b.transactionHash);
const sideOf = (b: BetRecord) => upper(b.rawSide) || upper(b.side);
const priceOf = (b: BetRecord) => num(b.rawPrice ?? b.price);
const sharesOf = (b: BetRecord) => num(b.rawSizeMatched ?? b.rawSize ?? b.sizeMatched ?? b.size);
const betIdOf = (b: BetRecord) => text(b.betId) || text(b.orderId) || text(b.id);

export function fillFingerprint(fill: BetRecord): string {
  const maker = text(fill._userMakerOrderId);
  const makerPart = maker ? `:um:${maker}` : '';
  const hash = hashOf(fill);
  if (hash) return `fp:h:${hash}${makerPart}`;
  const side = sideOf(fill);
  const price = priceOf(fill).toFixed(3);
  const size = sharesOf(fill).toFixed(4);
  const taker = text(fill.takerOrderId);
  if (taker) return `fp:${side}:${price}:${size}:t:${taker}${makerPart}`;
  const placed = placedMillis(fill._placedDate ?? fill.placedDate ?? fill.timestamp);
  const seconds = Number.isFinite(placed) ? Math.floor(placed / 1000) : 0;
  return ['fp', side, price, size, seconds].join(':');
}

/**
 * Shares of an order matched so far, from its fills. The same fill can arrive
 * first without its transaction hash and later with it; the twin without is
 * skipped and every fingerprint counts once.
 */
export function matchedFromFills(orderId: string, fills: readonly BetRecord[]): number {
  const own = fills.filter((f) => orderId !== '' && (f.takerOrderId === orderId || f._userMakerOrderId === orderId));
  const twinKey = (f: BetRecord) =>
    [sideOf(f), priceOf(f).toFixed(3), sharesOf(f).toFixed(4), text(f.takerOrderId), text(f._userMakerOrderId)].join(
      '|',
    );
  const hashed = new Set(own.filter(hashOf).map(twinKey));
  const counted = new Set<string>();
  let total = 0;
  for (const f of own) {
    if (!hashOf(f) && hashed.has(twinKey(f))) continue;
    const fp = fillFingerprint(f);
    if (counted.has(fp)) continue;
    counted.add(fp);
    total += sharesOf(f);
  }
  return total;
}

export function seenFillKey(fill: BetRecord, selectionId: unknown): string {
  const direct = text(fill.takerOrderId) || text(fill.tradeId) || text(fill.transactionHash);
  if (direct) return `f:${direct}`;
  const order = text(fill.orderId);
  if (order) return `b:${order}:${text(fill.sizeMatched)}`;
  const parts = [text(selectionId), text(fill.side), text(fill.price), text(fill.size)];
  return parts.every((p) => p === '') ? '' : `c:${parts.join(':')}`;
}

export const SEEN_FILL_CAP = 5_000;

export type FillVerdict = 'partial' | 'complete';

/** The fills already announced; past the cap the oldest key is forgotten. */
export function createSeenFills(cap = SEEN_FILL_CAP) {
  const keys = new Set<string>();
  const remember = (key: string) => {
    keys.add(key);
    while (keys.size > cap) {
      const oldest = keys.values().next().value as string;
      keys.delete(oldest);
    }
  };
  return {
    has: (key: string) => keys.has(key),
    /**
     * Remembers the fills not seen before and says whether every order they
     * belong to can still be filled further ("partial") or not ("complete");
     * null when nothing was new.
     */
    take(
      fills: readonly BetRecord[],
      {
        selectionId,
        orders,
        allFills,
      }: { selectionId: unknown; orders: readonly BetRecord[]; allFills: readonly BetRecord[] },
    ): { fresh: BetRecord[]; verdict: FillVerdict | null } {
      const fresh: BetRecord[] = [];
      for (const fill of fills) {
        const key = seenFillKey(fill, selectionId);
        if (key === '' || keys.has(key)) continue;
        remember(key);
        fresh.push(fill);
      }
      if (fresh.length === 0) return { fresh, verdict: null };
      const stillOpen = (fill: BetRecord) => {
        const ids = [text(fill.takerOrderId), text(fill._userMakerOrderId), text(fill.orderId)].filter(Boolean);
        const order = orders.find((o) => ids.includes(betIdOf(o)));
        if (!order) return false;
        const counted = matchedFromFills(betIdOf(order), allFills);
        let remaining = num(order.size) - counted;
        if (order.sizeRemaining !== undefined) remaining = Math.min(remaining, num(order.sizeRemaining));
        return isOpenOrderMeaningful({ sizeMatched: counted, sizeRemaining: remaining });
      };
      return { fresh, verdict: fresh.every(stillOpen) ? 'partial' : 'complete' };
    },
  };
}

export const REJECT_MARK_MS = 60_000;

/** Orders the exchange refused, each remembered for a minute. */
export function createRejectMarks(now: () => number, ttlMs = REJECT_MARK_MS) {
  const marks = new Map<string, number>();
  const sweep = () => {
    const t = now();
    for (const [id, expiry] of marks) if (expiry <= t) marks.delete(id);
  };
  return {
    mark(orderId: string) {
      if (orderId) marks.set(orderId, now() + ttlMs);
    },
    isMarked(orderId: string) {
      sweep();
      return marks.has(orderId);
    },
    live(): Set<string> {
      sweep();
      return new Set(marks.keys());
    },
  };
}

export const ORPHAN_TTL_MS = 120_000;
const BACKSTOP_TTLS = 5;

export type OrphanReason = 'sdk-rejected' | 'channel-failed' | 'orphan-backstop';

function fillMillis(bet: BetRecord): number {
  const ts = num(bet.timestamp);
  if (ts > 0) return toMillis(ts);
  return placedMillis(bet.placedDate);
}

/**
 * Drops stream fills that never became trades: their order was refused, the
 * channel reported them failed, or they stayed unconfirmed for ten minutes.
 * A fill that a REST trade names is real and always stays.
 */
export function filterOrphanFills(
  matched: readonly BetRecord[],
  {
    restTradeIds,
    rejected,
    now,
    ttlMs = ORPHAN_TTL_MS,
  }: { restTradeIds: ReadonlySet<string>; rejected: ReadonlySet<string>; now: number; ttlMs?: number },
): { kept: BetRecord[]; dropped: { bet: BetRecord; reason: OrphanReason }[] } {
  const kept: BetRecord[] = [];
  const dropped: { bet: BetRecord; reason: OrphanReason }[] = [];
  for (const bet of matched) {
    const taker = text(bet.takerOrderId);
    let reason: OrphanReason | null = null;
    if (bet._source === 'ws-trade' && !(taker && restTradeIds.has(taker))) {
      if (taker && rejected.has(taker)) reason = 'sdk-rejected';
      else if (bet._lifecycleStatus === 'failed') reason = 'channel-failed';
      else if (!bet._lifecycleStatus && now - fillMillis(bet) >= BACKSTOP_TTLS * ttlMs) reason = 'orphan-backstop';
    }
    if (reason) dropped.push({ bet, reason });
    else kept.push(bet);
  }
  return { kept, dropped };
}

export const SNAPSHOT_CARRY_MS = 45_000;

export interface RunnerLists {
  matched: readonly BetRecord[];
  unmatched: readonly BetRecord[];
}

/**
 * A full snapshot can be older than what the stream already told: the runner
 * keeps its stream fills and its orders placed in the last 45 s that the
 * snapshot does not know yet, in front of the snapshot's own.
 */
export function carryOverSnapshot(
  previous: RunnerLists,
  snapshot: RunnerLists,
  { now, isRecentlyCancelled = () => false }: { now: number; isRecentlyCancelled?: (orderId: string) => boolean },
): RunnerLists {
  const named = new Set<string>();
  for (const o of snapshot.unmatched) named.add(betIdOf(o));
  for (const m of snapshot.matched) {
    named.add(text(m.takerOrderId));
    named.add(text(m._userMakerOrderId));
  }
  named.delete('');
  const streamFills = previous.matched.filter((b) => b._source === 'ws-trade' && b._lifecycleStatus !== 'failed');
  const recent = previous.unmatched.filter((o) => {
    const id = betIdOf(o);
    const age = now - placedMillis(o._placedDate ?? o.placedDate);
    return (
      age < SNAPSHOT_CARRY_MS &&
      isOpenOrderMeaningful(o) &&
      !(id && named.has(id)) &&
      !(id && isRecentlyCancelled(id)) &&
      !isTerminalOrder(o)
    );
  });
  return { matched: [...streamFills, ...snapshot.matched], unmatched: [...recent, ...snapshot.unmatched] };
}
