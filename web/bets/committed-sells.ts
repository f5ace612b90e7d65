// Shares already offered: the remaining size of every resting SELL of a token
// on the runner and its market, plus the SELLs just posted and not yet listed.

import type { BetRecord } from './bet-record';
import { pendingSells as windowPendingSells, type PendingSellRegistry } from './pending-sells';

export interface SellRunner {
  selectionId?: string;
  id?: string;
  activeOrders?: { unmatched?: readonly BetRecord[] | null } | null;
}

export interface CommittedSellsInput {
  runnerData?: SellRunner | null;
  marketRunners?: readonly SellRunner[] | Readonly<Record<string, SellRunner>> | null;
  sellTokenId?: string | null;
  includeRecentlyCancelled?: boolean;
  ignoreSellOrderIds?: Iterable<string> | null;
}

export interface SellOrderView {
  orderId: string;
  marketId?: string;
  tokenId: string;
  side: 'SELL';
  price: number;
  rawPrice?: number;
  size: number;
  sizeMatched: number;
  remaining: number;
  placedDate?: string | number;
  /** When this user's own window placed it, to the millisecond (the exchange's time is in whole seconds). */
  placedAtMs?: number;
  _displayIntent?: unknown;
  _pendingListing?: boolean;
}

export interface CommittedSellsDeps {
  pendingSells?: PendingSellRegistry;
  /** The front door's cancel marks: an order the user just cancelled. */
  isOwnCancelled?: (orderId: string) => boolean;
  /** When the user placed an order, as the order registry remembers it. */
  placedAtOf?: (orderId: string) => number | undefined;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const ID_FIELDS = ['orderId', 'betId', 'id', '_orderId', 'takerOrderId'] as const;
const REMAINING_FIELDS = ['rawSizeRemaining', 'sizeRemaining', 'rawSize', 'size'] as const;
const TOKEN_FIELDS = ['_rawTokenId', 'tokenId', 'asset_id'] as const;

const orderIdOf = (o: Record<string, unknown>) => ID_FIELDS.map((f) => text(o[f])).find(Boolean) ?? '';
const tokenOf = (o: Record<string, unknown>) => TOKEN_FIELDS.map((f) => text(o[f])).find(Boolean) ?? '';
const isSell = (o: Record<string, unknown>) => (text(o.rawSide) || text(o.side)).toUpperCase() === 'SELL';
function remainingOf(o: Record<string, unknown>): number {
  for (const f of REMAINING_FIELDS) {
    const v = typeof o[f] === 'string' ? Number(o[f]) : o[f];
    if (v !== undefined && v !== null && v !== '') return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
  }
  return 0;
}

/** The runner and the other runners of its market, each once (by `selectionId`, else `id`). */
export function runnersOnce<R extends SellRunner>(
  runner: R | null | undefined,
  marketRunners: readonly R[] | Readonly<Record<string, R>> | null | undefined,
): R[] {
  const list = marketRunners ? (Array.isArray(marketRunners) ? marketRunners : Object.values(marketRunners)) : [];
  const runners: R[] = [];
  const seen = new Set<string>();
  for (const r of [runner, ...(list as R[])]) {
    if (!r) continue;
    const key = text(r.selectionId) || text(r.id);
    if (key && seen.has(key)) continue;
    if (key) seen.add(key);
    runners.push(r);
  }
  return runners;
}

export function createCommittedSells(deps: CommittedSellsDeps = {}) {
  const registry = deps.pendingSells ?? windowPendingSells;
  const cancelled = deps.isOwnCancelled ?? (() => false);
  const placedAtOf = (id: string) => {
    try {
      const at = deps.placedAtOf?.(id);
      return typeof at === 'number' && Number.isFinite(at) ? at : undefined;
    } catch {
      return undefined;
    }
  };

  function collect(input: CommittedSellsInput) {
    const token = text(input.sellTokenId);
    const orders: (Record<string, unknown> & { _remaining: number; _id: string })[] = [];
    if (!token) return { committed: 0, orders };
    const ignore = new Set([...(input.ignoreSellOrderIds ?? [])].map(text));
    const skip = (id: string) => (id && ignore.has(id)) || (id && !input.includeRecentlyCancelled && cancelled(id));
    const runners = runnersOnce(input.runnerData, input.marketRunners);
    const seen = new Set<string>();
    let committed = 0;
    for (const runner of runners) {
      for (const order of runner.activeOrders?.unmatched ?? []) {
        const o = order as Record<string, unknown>;
        if (!isSell(o) || tokenOf(o) !== token) continue;
        const id = orderIdOf(o);
        if (id && seen.has(id)) continue;
        if (id) seen.add(id);
        if (skip(id)) continue;
        const remaining = remainingOf(o);
        if (!(remaining > 0)) continue;
        committed += remaining;
        const placedAt = id ? placedAtOf(id) : undefined;
        orders.push({
          ...o,
          _remaining: remaining,
          _id: id,
          ...(placedAt !== undefined ? { _placedAtMs: placedAt } : {}),
        });
      }
    }
    for (const pending of registry.pendingSellsOf(token)) {
      if (seen.has(pending.orderId)) {
        // Listed now: the list counted it already.
        registry.forgetPendingSell(pending.orderId);
        continue;
      }
      if (skip(pending.orderId)) continue;
      committed += pending.sizeRemaining;
      const placedAt = placedAtOf(pending.orderId);
      orders.push({
        ...pending,
        _remaining: pending.sizeRemaining,
        _id: pending.orderId,
        ...(placedAt !== undefined ? { _placedAtMs: placedAt } : {}),
      });
    }
    return { committed: Math.round(committed * 1e9) / 1e9, orders };
  }

  return {
    committedSells(input: CommittedSellsInput): { committed: number; orders: Record<string, unknown>[] } {
      const { committed, orders } = collect(input);
      return { committed, orders };
    },

    /** The committed orders as sell order views, only those with an id. */
    reservingSellOrders(input: CommittedSellsInput): SellOrderView[] {
      return collect(input)
        .orders.filter((o) => o._id)
        .map((o) => {
          const price = Number(o.rawPrice ?? o.price) || 0;
          const size = Number(o.rawSize ?? o.size) || o._remaining;
          const view: SellOrderView = {
            orderId: o._id,
            tokenId: text(input.sellTokenId),
            side: 'SELL',
            price,
            size,
            sizeMatched: Number(o.rawSizeMatched ?? o.sizeMatched) || 0,
            remaining: o._remaining,
          };
          if (text(o.marketId)) view.marketId = text(o.marketId);
          if (price > 0) view.rawPrice = price;
          if (o.placedDate !== undefined) view.placedDate = o.placedDate as string | number;
          if (typeof o._placedAtMs === 'number') view.placedAtMs = o._placedAtMs;
          if (o._displayIntent !== undefined) view._displayIntent = o._displayIntent;
          if (o._pendingListing) view._pendingListing = true;
          return view;
        });
    },
  };
}

export type CommittedSells = ReturnType<typeof createCommittedSells>;

const placedMs = (v: unknown): number => {
  if (typeof v === 'number' && Number.isFinite(v)) return v < 1e12 ? v * 1000 : v;
  const t = text(v);
  if (/^\d+$/.test(t)) return placedMs(Number(t));
  const parsed = Date.parse(t);
  return Number.isNaN(parsed) ? 0 : parsed;
};

/**
 * When an order was placed, in ms: the user's own placement time first, as the
 * exchange stamps whole seconds, so two orders placed within a second could
 * otherwise swap; else the exchange's time (seconds, ms or an ISO text).
 */
export const placementTimeMs = (o: { placedAtMs?: number; placedDate?: unknown }): number =>
  o.placedAtMs ?? placedMs(o.placedDate);

/**
 * Orders to cancel for `amount` shares: pending listings first, then the
 * newest by `placementTimeMs` (an order's record may still carry the time of
 * its placement line rather than the exchange's).
 */
export function pickNewestCovering(orders: readonly SellOrderView[], amount: number): SellOrderView[] {
  if (!(amount > 0)) return [];
  const sorted = [...orders].sort(
    (a, b) => Number(!!b._pendingListing) - Number(!!a._pendingListing) || placementTimeMs(b) - placementTimeMs(a),
  );
  const out: SellOrderView[] = [];
  let sum = 0;
  for (const o of sorted) {
    if (sum >= amount - 1e-9) break;
    if (!(o.remaining > 0)) continue;
    out.push(o);
    sum += o.remaining;
  }
  return out;
}

/**
 * The merge healer's reader: shares of both tokens that SELLs already commit
 * on the runner handed to it.
 */
export function committedSellsReader(sells: CommittedSells) {
  return ({ tokenIds, runnerData }: { tokenIds: readonly string[]; runnerData?: unknown }) =>
    tokenIds.reduce(
      (sum, token) =>
        sum + sells.committedSells({ runnerData: runnerData as SellRunner, sellTokenId: token }).committed,
      0,
    );
}
