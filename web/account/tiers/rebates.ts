// Rebate sums of the account statement and the rewards ledger, shared by the
// Tiers tab and the analytics: by kind, all time and over the last 30 days,
// and how far back the statement is known without gaps.

import { coverageStartAt, type ActivityCoverage } from '../statement/coverage';
import { timeMsOf } from '../statement/statement-bet';

export const THIRTY_DAYS_MS = 2_592_000_000;

export interface RebateTotals {
  takerTotal: number;
  taker30d: number;
  makerTotal: number;
  maker30d: number;
}

export interface CoverageClaim {
  since: number | null;
  complete: boolean;
  covers30d: boolean;
}

type Bag = Record<string, unknown>;
const bagOf = (value: unknown): Bag | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : null;
const finiteOr = (value: unknown, fallback: number): number => {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
};

/**
 * Epoch milliseconds of a record's time, or null. Up to ten integer digits
 * are seconds, as the archive reads them, so 1715000000.5 is a time in 2024.
 */
export const activityTimeMs = (value: unknown): number | null => timeMsOf(value);

export function rebateKind(record: unknown): 'maker' | 'taker' | null {
  const type = bagOf(record)?.type;
  const upper = typeof type === 'string' ? type.toUpperCase() : '';
  return upper === 'MAKER_REBATE' ? 'maker' : upper === 'TAKER_REBATE' ? 'taker' : null;
}

export function summarizeRebates(records: unknown, now: number = Date.now()): RebateTotals {
  const totals: RebateTotals = { takerTotal: 0, taker30d: 0, makerTotal: 0, maker30d: 0 };
  if (!Array.isArray(records)) return totals;
  const cutoff = now - THIRTY_DAYS_MS;
  for (const record of records) {
    const kind = rebateKind(record);
    if (!kind) continue;
    const bag = record as Bag;
    const amount = finiteOr(bag.usdcSize, 0);
    const at = activityTimeMs(bag.timestamp);
    if (kind === 'taker') {
      totals.takerTotal += amount;
      if (at !== null && at >= cutoff) totals.taker30d += amount;
    } else {
      totals.makerTotal += amount;
      if (at !== null && at >= cutoff) totals.maker30d += amount;
    }
  }
  return totals;
}

const dateMs = (value: unknown): number | null => {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? ms : null;
};

/** The activity record an archived statement row was made from, or one rebuilt from its fields. */
export function statementRowActivity(row: unknown): Bag | null {
  const bag = bagOf(row);
  if (!bag) return null;
  const raw = bagOf(bag.raw);
  if (raw) return raw;
  const type =
    typeof bag.transactionType === 'string'
      ? bag.transactionType
      : typeof bag.itemClass === 'string'
        ? bag.itemClass
        : '';
  return {
    type,
    usdcSize: Math.abs(finiteOr(bag.profitLoss, 0)),
    timestamp: dateMs(bag.placedDate) ?? dateMs(bag.settledDate),
  };
}

/** The activity of the rows from `sinceMs` on, in row order. */
export function activitySince(rows: unknown, sinceMs: number | null | undefined): Bag[] {
  if (!Array.isArray(rows) || typeof sinceMs !== 'number' || !Number.isFinite(sinceMs)) return [];
  const out: Bag[] = [];
  for (const row of rows) {
    const activity = statementRowActivity(row);
    const at = activity ? activityTimeMs(activity.timestamp) : null;
    if (activity && at !== null && at >= sinceMs) out.push(activity);
  }
  return out;
}

export function coverageClaim(coverage: ActivityCoverage | null | undefined, now: number = Date.now()): CoverageClaim {
  const since = coverageStartAt(coverage, now);
  if (since === null) return { since: null, complete: false, covers30d: false };
  const floor = coverage?.providerFloorMs;
  return {
    since,
    complete: typeof floor === 'number' && since <= floor,
    covers30d: since <= now - THIRTY_DAYS_MS,
  };
}
