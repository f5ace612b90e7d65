// The ladders strip's rules: how its list of shown runners changes, the
// profit-and-loss figures it hands each ladder, and which token keeps the
// window's connection warm.

import { runnerIdOf } from './displayed-runners';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);

// The gap between two ladders of the strip; a ladder added or removed moves the window by its width and one gap.
export const LADDER_GAP = 4;
export const PNL_HOLD_MS = 100;
export const STRIP_WIDTH_SLACK = 0.25;

export const withoutRunner = (ids: readonly string[], id: string): string[] => ids.filter((x) => x !== id);

export const withRunnerAdded = (ids: readonly string[], id: string): string[] =>
  ids.includes(id) ? [...ids] : [...ids, id];

/** B takes A's place, or A and B swap when B is shown too; nothing changes without A. */
export function withRunnerReplaced(ids: readonly string[], a: string, b: string): string[] {
  const at = ids.indexOf(a);
  if (at < 0 || a === b) return [...ids];
  const next = [...ids];
  const other = next.indexOf(b);
  if (other >= 0) next[other] = a;
  next[at] = b;
  return next;
}

export interface DropResult {
  source: { index: number };
  destination?: { index: number } | null;
}

/** The list after a drop: the dragged id moved to its new place; a drop outside or in place changes nothing. */
export function reorderedRunners(ids: readonly string[], drop: DropResult): string[] {
  const from = drop.source.index;
  const to = drop.destination?.index;
  if (to === undefined || to === from || from < 0 || from >= ids.length) return [...ids];
  const next = [...ids];
  const [moved] = next.splice(from, 1);
  next.splice(Math.min(Math.max(to, 0), next.length), 0, moved!);
  return next;
}

/** How far the window grows (+1) or shrinks (−1) for one ladder; null when it should not move. */
export function ladderResizeDelta(direction: 1 | -1, dynamicWidth: boolean, runnerWidth: number | undefined) {
  if (!dynamicWidth || typeof runnerWidth !== 'number' || !(runnerWidth > 0) || !Number.isFinite(runnerWidth))
    return null;
  return direction * (runnerWidth + LADDER_GAP);
}

/** A newly measured strip width, or the kept one when it moved 0.25 px or less. */
export const keptStripWidth = (kept: number | null, measured: number): number | null =>
  !Number.isFinite(measured) ? kept : kept !== null && Math.abs(measured - kept) <= STRIP_WIDTH_SLACK ? kept : measured;

/** The number of active ladder columns the strip sizes for: the length of `ladderColumns.active`, 6 when empty. */
export function stripColumnCount(settings: unknown): number {
  const active = fieldsOf(fieldsOf(settings)?.ladderColumns)?.active;
  return Array.isArray(active) && active.length > 0 ? active.length : 6;
}

const backToken = (runner: unknown): string => {
  const token = fieldsOf(fieldsOf(runner)?.backRoute)?.tokenId;
  return typeof token === 'string' ? token.trim() : '';
};

/** The token a strip keeps warm: its first shown runner's back token, else the market's first runner's, else ''. */
export function warmTokenOf(
  displayedIds: readonly string[],
  byId: Readonly<Record<string, unknown>>,
  runners: readonly unknown[],
): string {
  const first = displayedIds[0];
  return (first !== undefined ? backToken(byId[first]) : '') || backToken(runners[0]);
}

/** The ids of every runner of the market, in market order. */
export const marketRunnerIdsOf = (runners: readonly unknown[]): string[] =>
  runners.map(runnerIdOf).filter((id) => id !== '');

export interface PnLPair {
  runnerPnL: number;
  ifLosesPnl: number | null;
  ts: number;
}

/**
 * One strip's P&L cache: a ladder's pair is kept while it is younger than
 * 100 ms or unchanged, so its figures change at most once per 100 ms.
 * `heldUntil` says when a held-back change is due, for the caller to look again.
 */
export function createPnLCache(now: () => number = () => Date.now()) {
  const pairs = new Map<string, PnLPair>();
  let heldUntil: number | null = null;
  return {
    read(id: string, runnerPnL: number, ifLosesPnl: number | null): PnLPair {
      const at = now();
      const kept = pairs.get(id);
      if (kept) {
        const same = Object.is(kept.runnerPnL, runnerPnL) && Object.is(kept.ifLosesPnl, ifLosesPnl);
        if (same) return kept;
        if (at - kept.ts < PNL_HOLD_MS) {
          const due = kept.ts + PNL_HOLD_MS;
          heldUntil = heldUntil === null ? due : Math.min(heldUntil, due);
          return kept;
        }
      }
      const pair = { runnerPnL, ifLosesPnl, ts: at };
      pairs.set(id, pair);
      return pair;
    },
    /** When the earliest held-back change is due (and forgets it), or null. */
    takeHeldUntil(): number | null {
      const due = heldUntil;
      heldUntil = null;
      return due;
    },
  };
}

export type PnLCache = ReturnType<typeof createPnLCache>;

const numberOr0 = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
export const runnerPnLOf = (marketPnL: Readonly<Record<string, unknown>> | null | undefined, id: string): number =>
  numberOr0(marketPnL?.[id]);
export const tradeNetOf = (marketTrade: Readonly<Record<string, unknown>> | null | undefined, id: string): number =>
  numberOr0(fieldsOf(marketTrade?.[id])?.net);
