// The rules by which the REST side of the bet model trusts a read: a failed
// or partial read never replaces a list, a single empty answer never wipes
// one, a read scoped to markets no longer open is held back once, and an
// answer older than the last accepted one of its kind is dropped.

import { makeGenerationToken } from '../shell/generation-token';

export const EMPTY_CONFIRM_COUNT = 2;

export type AcceptReason =
  | 'errored-hold'
  | 'errored-unfetched'
  | 'partial-hold'
  | 'suspect-empty-hold'
  | 'empty-confirmed'
  | 'normal'
  | 'empty-noop';

export interface ListRead<T> {
  /** Null when the read threw. */
  list: readonly T[] | null;
  errored?: boolean;
  partial?: boolean;
}

export interface Acceptance<T> {
  accepted: boolean;
  list: readonly T[] | null;
  reason: AcceptReason;
  emptyStreak: number;
}

/** Decides whether a read replaces the previous list; `allowPartialHold` only for positions. */
export function acceptList<T>(
  previous: readonly T[] | null,
  read: ListRead<T>,
  emptyStreak: number,
  { allowPartialHold = false }: { allowPartialHold?: boolean } = {},
): Acceptance<T> {
  if (read.list === null || read.errored) {
    return { accepted: false, list: previous, reason: previous ? 'errored-hold' : 'errored-unfetched', emptyStreak };
  }
  if (allowPartialHold && read.partial && previous) {
    return { accepted: false, list: previous, reason: 'partial-hold', emptyStreak };
  }
  if (read.list.length === 0 && previous && previous.length > 0) {
    const streak = emptyStreak + 1;
    if (streak < EMPTY_CONFIRM_COUNT)
      return { accepted: false, list: previous, reason: 'suspect-empty-hold', emptyStreak: streak };
    return { accepted: true, list: read.list, reason: 'empty-confirmed', emptyStreak: 0 };
  }
  const reason: AcceptReason = read.list.length === 0 && previous ? 'empty-noop' : 'normal';
  return { accepted: true, list: read.list, reason, emptyStreak: 0 };
}

const text = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';

const conditionOf = (item: unknown): string => {
  const bag = (item ?? {}) as Record<string, unknown>;
  return text(bag.conditionId) || text(bag.condition_id) || text(bag.market);
};

/**
 * Holds a read back once when the previous list has an item of a condition
 * no longer in scope (a market just closed may still be answering); the
 * second mismatch in a row goes ahead.
 */
export function scopeHold(
  previous: readonly unknown[] | null,
  conditionIds: ReadonlySet<string>,
  mismatchStreak: number,
): { hold: boolean; mismatchStreak: number } {
  const mismatch = (previous ?? []).some((item) => {
    const id = conditionOf(item);
    return id !== '' && !conditionIds.has(id);
  });
  if (!mismatch) return { hold: false, mismatchStreak: 0 };
  if (mismatchStreak + 1 < EMPTY_CONFIRM_COUNT) return { hold: true, mismatchStreak: mismatchStreak + 1 };
  return { hold: false, mismatchStreak: 0 };
}

// --- signatures -------------------------------------------------------------

const joinSorted = (parts: string[]): string => parts.sort().join('|');
const field = (bag: Record<string, unknown>, ...keys: string[]): string => {
  for (const key of keys) {
    const value = text(bag[key]);
    if (value) return value;
  }
  return '';
};

export function openOrdersSignature(orders: readonly Record<string, unknown>[]): string {
  return joinSorted(
    orders.map((o) =>
      [
        field(o, 'id', 'orderId', 'orderID', 'betId'),
        field(o, 'size_matched', 'sizeMatched', 'rawSizeMatched'),
        field(o, 'status', '_lifecycleState'),
        field(o, 'price', 'rawPrice'),
      ].join(':'),
    ),
  );
}

export function tradesSignature(trades: readonly Record<string, unknown>[]): string {
  return joinSorted(
    trades.map((t) =>
      [
        field(t, 'taker_order_id', 'takerOrderId', 'maker_order_id', 'makerOrderId', 'trade_id', 'tradeId', 'id'),
        field(t, 'size_matched', 'sizeMatched', 'size'),
      ].join(':'),
    ),
  );
}

export function positionsSignature(positions: readonly Record<string, unknown>[]): string {
  return joinSorted(
    positions.map((p) =>
      [field(p, 'asset', 'tokenId'), field(p, 'size'), field(p, 'avgPrice'), field(p, 'realizedPnl')].join(':'),
    ),
  );
}

function canonical(value: unknown): unknown {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.round(value * 1e6) / 1e6 : null;
  if (Array.isArray(value)) return value.map(canonical);
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value).sort()) out[key] = canonical((value as Record<string, unknown>)[key]);
    return out;
  }
  return value;
}

/** A snapshot's JSON with numbers at 6 decimals and keys sorted: equal for snapshots that show the same. */
export const snapshotSignature = (snapshot: unknown): string => JSON.stringify(canonical(snapshot)) ?? '';

// --- read order -------------------------------------------------------------

/**
 * Every read gets a number of its kind. An answer counts only when it is of
 * the current generation (bumped on reset) and newer than the last answer
 * of its kind that counted: a read that was stuck past its lock's release
 * must not overwrite a newer list when it finally answers.
 */
export function createReadSequencer<K extends string>() {
  const generation = makeGenerationToken();
  const issued = new Map<K, number>();
  const accepted = new Map<K, number>();
  return {
    begin(kind: K): { kind: K; seq: number; generation: number } {
      const seq = (issued.get(kind) ?? 0) + 1;
      issued.set(kind, seq);
      return { kind, seq, generation: generation.capture() };
    },
    /** True (and remembered) when the answer of this ticket may be used. */
    accept(ticket: { kind: K; seq: number; generation: number }): boolean {
      if (!generation.isCurrent(ticket.generation)) return false;
      if (ticket.seq <= (accepted.get(ticket.kind) ?? 0)) return false;
      accepted.set(ticket.kind, ticket.seq);
      return true;
    },
    reset(): void {
      generation.bump();
      accepted.clear();
    },
    generation: generation.capture,
  };
}
