// The History tab's rules: which rows the archive can vouch for, which rows
// are hidden, how a market's own history is read and when it covers the rows
// shown, and how rows become market groups with their totals. Pure.

import { isAccountMovement, isBuyingSide, rowSide, rowType, type ActivityRowLike } from '../pieces/activity';
import { MISSING, numberOrMissing } from '../pieces/formats';
import { coverageStartAt, type ActivityCoverage } from '../statement/coverage';
import { activityRowKey, normalizeConditionId, timeMsOf, type ActivityRow } from '../statement/statement-bet';

export const HISTORY_PAGE_ROWS = 50;
export const FIRST_WANTED = 2 * HISTORY_PAGE_ROWS;
const MIN_FIRST_PAGES = 2;
const MAX_FIRST_PAGES = 6;

export const isRowObject = (value: unknown): value is ActivityRow =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The rows of the archive's newest covered stretch, newest first, or null when it cannot serve `want` of them. */
export function storeHistoryRows(
  bets: readonly { raw?: unknown }[],
  coverage: ActivityCoverage | null | undefined,
  nowMs: number,
  want: number,
): { rows: ActivityRow[]; exhausted: boolean } | null {
  if (!(want > 0) || !Number.isFinite(want) || !Number.isFinite(nowMs)) return null;
  const floor = coverageStartAt(coverage, nowMs);
  if (floor === null) return null;
  const timed: { row: ActivityRow; at: number }[] = [];
  for (const bet of bets) {
    if (!isRowObject(bet.raw)) continue;
    const at = timeMsOf(bet.raw.timestamp);
    if (at !== null && at >= floor) timed.push({ row: bet.raw, at });
  }
  timed.sort((a, b) => b.at - a.at);
  const rows = timed.map((t) => t.row);
  if (rows.length >= want) return { rows: rows.slice(0, want), exhausted: false };
  const providerFloor = coverage?.providerFloorMs;
  if (typeof providerFloor === 'number' && floor <= providerFloor) return { rows, exhausted: true };
  return null;
}

/**
 * Statement pages the first read in API mode takes: two to six for the rows
 * wanted, and never fewer than the rows the archive was showing, so a
 * "Load more" that falls over from the archive never shortens the list.
 */
export function firstReadPages(wanted: number, shownBefore = 0): number {
  const pages = Math.min(Math.max(MIN_FIRST_PAGES, Math.ceil(wanted / HISTORY_PAGE_ROWS)), MAX_FIRST_PAGES);
  return Math.max(pages, Math.ceil(shownBefore / HISTORY_PAGE_ROWS));
}

/** A redemption worth nothing at two decimals: the settlement of a losing position. */
export function isZeroRedeem(row: ActivityRowLike): boolean {
  if (rowType(row) !== 'REDEEM') return false;
  return typeof row.usdcSize === 'number' && Math.abs(row.usdcSize) < 0.005;
}

export function marketKeyOf(row: ActivityRowLike): string | null {
  return normalizeConditionId(row.conditionId) || normalizeConditionId(row.marketId) || null;
}

const timeOrZero = (row: ActivityRowLike): number => timeMsOf(row.timestamp) ?? 0;

/** What a market's rows were when its history was last asked for: their count and newest time. */
export function rowSignature(rows: readonly ActivityRowLike[]): string {
  let newest = 0;
  for (const row of rows) newest = Math.max(newest, timeOrZero(row));
  return `${rows.length}:${newest}`;
}

export function rowsByMarket<T extends ActivityRowLike>(rows: readonly T[]): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const row of rows) {
    const key = marketKeyOf(row);
    if (key === null) continue;
    const list = out.get(key);
    if (list) list.push(row);
    else out.set(key, [row]);
  }
  return out;
}

/** Whether every row (with its repeats) is in the history. */
export function historyCovers(history: unknown, rows: readonly unknown[]): boolean {
  if (!Array.isArray(history)) return false;
  const wanted = new Map<string, number>();
  for (const row of rows) {
    const key = activityRowKey(row);
    if (key === null) return false;
    wanted.set(key, (wanted.get(key) ?? 0) + 1);
  }
  for (const row of history) {
    const key = activityRowKey(row);
    const left = key === null ? undefined : wanted.get(key);
    if (key === null || left === undefined) continue;
    if (left <= 1) wanted.delete(key);
    else wanted.set(key, left - 1);
  }
  return wanted.size === 0;
}

export type MarketActivityRead = (args: {
  conditionIds: string[];
  cursor?: string;
  signal?: AbortSignal;
}) => Promise<unknown>;

const CONDITION_ID = /^0x[0-9a-f]{64}$/;

const nextCursorOf = (page: unknown): string | null => {
  const next = (page as { nextCursor?: unknown }).nextCursor;
  return typeof next === 'string' && next !== '' ? next : null;
};
const isErroredList = (page: unknown): boolean =>
  !Array.isArray(page) || (page as { errored?: unknown }).errored === true;

/** Every market's whole activity of the user, read in batches of condition ids, two batches at a time. */
export async function readMarketHistories({
  readPage,
  marketIds,
  signal,
  perRead = 20,
  maxPagesPerRead = 10,
  concurrency = 2,
}: {
  readPage: MarketActivityRead | null | undefined;
  marketIds: readonly string[];
  signal?: AbortSignal;
  perRead?: number;
  maxPagesPerRead?: number;
  concurrency?: number;
}): Promise<{ histories: Map<string, ActivityRow[]>; failed: Set<string> }> {
  const ids = [...new Set(marketIds.filter((id) => typeof id === 'string' && id !== ''))];
  const histories = new Map<string, ActivityRow[]>();
  const failed = new Set<string>();
  if (!readPage) {
    for (const id of ids) failed.add(id);
    return { histories, failed };
  }
  const batches: string[][] = [];
  const standard = ids.filter((id) => CONDITION_ID.test(id));
  for (let i = 0; i < standard.length; i += perRead) batches.push(standard.slice(i, i + perRead));
  for (const id of ids) if (!CONDITION_ID.test(id)) batches.push([id]);

  const readBatch = async (batch: string[]): Promise<void> => {
    const rows: ActivityRow[] = [];
    let cursor: string | null = null;
    try {
      for (let page = 0; page < maxPagesPerRead; page++) {
        const args: Parameters<MarketActivityRead>[0] = { conditionIds: batch };
        if (cursor) args.cursor = cursor;
        if (signal) args.signal = signal;
        const answer = await readPage(args);
        if (isErroredList(answer)) break;
        for (const row of answer as unknown[]) if (isRowObject(row)) rows.push(row);
        cursor = nextCursorOf(answer);
        if (cursor === null) {
          const split = rowsByMarket(rows);
          for (const id of batch) histories.set(id, split.get(id) ?? []);
          return;
        }
      }
    } catch {
      // A thrown read fails the batch like a marked one.
    }
    for (const id of batch) failed.add(id);
  };

  let next = 0;
  const worker = async () => {
    while (next < batches.length) await readBatch(batches[next++]!);
  };
  const workers = Math.min(Math.max(1, concurrency), batches.length);
  await Promise.all(Array.from({ length: workers }, worker));
  return { histories, failed };
}

export interface HistoryGroup {
  key: string;
  rows: ActivityRow[];
  incomplete: boolean;
}

export interface PublishedHistory {
  rows: ActivityRow[];
  histories: ReadonlyMap<string, ActivityRow[]>;
  incomplete: ReadonlySet<string>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function groupKey(row: ActivityRow, place: number): string {
  if (isAccountMovement(row)) return `__movement__${place}`;
  return marketKeyOf(row) ?? (text(row.slug) || text(row.title) || `__row__${place}`);
}

const newestFirst = (a: ActivityRow, b: ActivityRow) => timeOrZero(b) - timeOrZero(a);
const newestOf = (rows: readonly ActivityRow[]) => rows.reduce((m, r) => Math.max(m, timeOrZero(r)), 0);

/** The published rows as cards: a market's group takes its whole history when one covers it. */
export function groupHistory({ rows, histories, incomplete }: PublishedHistory): HistoryGroup[] {
  const groups = new Map<string, HistoryGroup>();
  rows.forEach((row, place) => {
    const key = groupKey(row, place);
    const group = groups.get(key);
    if (group) group.rows.push(row);
    else groups.set(key, { key, rows: [row], incomplete: incomplete.has(key) });
  });
  const list = [...groups.values()];
  for (const group of list) {
    const history = histories.get(group.key);
    if (history) group.rows = history.filter((row) => !isZeroRedeem(row));
  }
  return list
    .map((group, order) => ({ group, order, newest: newestOf(group.rows) }))
    .sort((a, b) => b.newest - a.newest || a.order - b.order)
    .map((entry) => entry.group);
}

export const rowsNewestFirst = (rows: readonly ActivityRow[]): ActivityRow[] => [...rows].sort(newestFirst);

/** A market's net cash flow: what was paid for buys out, anything else in, amounts as they came. */
export function groupNetTotal(rows: readonly ActivityRowLike[]): number {
  let total = 0;
  for (const row of rows) {
    const amount = numberOrMissing(row.usdcSize) ?? 0;
    total += isBuyingSide(rowSide(row)) ? -amount : amount;
  }
  return total;
}

/** The mean decimal odds of the rows with a price: whole from 10, else two decimals. */
export function averageOdds(rows: readonly ActivityRowLike[]): string {
  const odds: number[] = [];
  for (const row of rows) {
    const price = numberOrMissing(row.price);
    if (price !== undefined && price > 0) odds.push(1 / price);
  }
  if (odds.length === 0) return MISSING;
  const mean = odds.reduce((s, o) => s + o, 0) / odds.length;
  return mean >= 10 ? String(Math.round(mean)) : mean.toFixed(2);
}
