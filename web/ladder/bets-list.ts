// The matched-bets list beside the ladders: its options (this window's own
// storage, not shared), its filters and grouping, and the small time texts
// that the order pills share.

import type { BetRecord } from '../bets/bet-record';
import { isPlainObject } from '../settings/defaults';

export const BETS_LIST_OPTIONS_KEY = 'betsListOptions';
export const BETS_LIST_COLUMNS = Object.freeze(['time', 'runner', 'side', 'stake', 'odds'] as const);
export type BetsListColumn = (typeof BETS_LIST_COLUMNS)[number];

export interface BetsListOptions {
  notHedged: boolean;
  groupByRunner: boolean;
  hideMerges: boolean;
  columns: BetsListColumn[];
}

const DEFAULT_COLUMNS: readonly BetsListColumn[] = Object.freeze(['runner', 'stake', 'odds']);

export const defaultBetsListOptions = (): BetsListOptions => ({
  notHedged: false,
  groupByRunner: false,
  hideMerges: false,
  columns: [...DEFAULT_COLUMNS],
});

const isColumn = (value: unknown): value is BetsListColumn => (BETS_LIST_COLUMNS as readonly unknown[]).includes(value);

const canonical = (columns: Iterable<unknown>): BetsListColumn[] => {
  const present = new Set(columns);
  return BETS_LIST_COLUMNS.filter((c) => present.has(c));
};

export function normaliseBetsListOptions(value: unknown): BetsListOptions {
  const o = isPlainObject(value) ? value : {};
  const columns = Array.isArray(o.columns) ? canonical(o.columns.filter(isColumn)) : [];
  return {
    notHedged: o.notHedged === true,
    groupByRunner: o.groupByRunner === true,
    hideMerges: o.hideMerges === true,
    columns: columns.length ? columns : [...DEFAULT_COLUMNS],
  };
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;
const pageStorage = (): StorageLike | undefined => globalThis.localStorage;

export function loadBetsListOptions(storage: () => StorageLike | undefined = pageStorage): BetsListOptions {
  try {
    const text = storage()?.getItem(BETS_LIST_OPTIONS_KEY);
    return normaliseBetsListOptions(text ? JSON.parse(text) : undefined);
  } catch {
    return defaultBetsListOptions();
  }
}

export function saveBetsListOptions(options: unknown, storage: () => StorageLike | undefined = pageStorage): void {
  try {
    storage()?.setItem(BETS_LIST_OPTIONS_KEY, JSON.stringify(normaliseBetsListOptions(options)));
  } catch {
    /* the options stay as shown for this window */
  }
}

export interface ColumnToggle {
  columns: BetsListColumn[];
  /** The last column cannot be turned off; the container says so. */
  refused: boolean;
}

export function toggleBetsListColumn(columns: readonly BetsListColumn[], column: unknown): ColumnToggle {
  if (!isColumn(column)) return { columns: [...columns], refused: false };
  if (columns.includes(column)) {
    if (columns.length <= 1) return { columns: [...columns], refused: true };
    return { columns: canonical(columns.filter((c) => c !== column)), refused: false };
  }
  return { columns: canonical([...columns, column]), refused: false };
}

export interface ListRunner {
  selectionId?: string;
  id?: string;
  runnerName?: string;
  name?: string;
  runnerInventory?: { yesShares?: unknown; noShares?: unknown } | null;
}

const runnerId = (runner: ListRunner): string => String(runner.selectionId ?? runner.id ?? '');
const shares = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

/** Runners not hedged: no inventory, or yes and no shares more than 0.1 apart. */
export function openRunnerIds(runners: readonly ListRunner[]): Set<string> {
  const open = new Set<string>();
  for (const runner of runners) {
    const inv = runner.runnerInventory;
    if (!isPlainObject(inv) || Math.abs(shares(inv.yesShares) - shares(inv.noShares)) > 0.1) open.add(runnerId(runner));
  }
  return open;
}

const MERGE_TYPES = new Set(['MERGE', 'REDEEM']);
const MERGE_SOURCES = new Set(['inferred-merge', 'inferred-redeem']);

export function isMergeOrRedeem(bet: BetRecord): boolean {
  const type = typeof bet.type === 'string' ? bet.type.toUpperCase() : '';
  return MERGE_TYPES.has(type) || MERGE_SOURCES.has(String(bet._source ?? ''));
}

export function filterBetsList(
  bets: readonly BetRecord[],
  {
    notHedged,
    hideMerges,
    openRunnerIds: open,
  }: { notHedged?: boolean; hideMerges?: boolean; openRunnerIds?: Set<string> },
): BetRecord[] {
  return bets.filter(
    (bet) =>
      !(hideMerges && isMergeOrRedeem(bet)) && !(notHedged && !(open ?? new Set()).has(String(bet.selectionId ?? ''))),
  );
}

export interface BetsGroup {
  selectionId: string;
  /** Undefined for the group of an unknown runner whose bets carry no name ("Other"). */
  runnerName: string | undefined;
  bets: BetRecord[];
}

export function groupBetsByRunner(bets: readonly BetRecord[], runners: readonly ListRunner[]): BetsGroup[] {
  const groups = new Map<string, BetsGroup>();
  for (const runner of runners) {
    const id = runnerId(runner);
    if (!groups.has(id)) groups.set(id, { selectionId: id, runnerName: runner.runnerName ?? runner.name, bets: [] });
  }
  for (const bet of bets) {
    const id = String(bet.selectionId ?? '');
    let group = groups.get(id);
    if (!group) {
      group = { selectionId: id, runnerName: undefined, bets: [] };
      groups.set(id, group);
    }
    if (group.runnerName === undefined && bet.runnerName) group.runnerName = bet.runnerName;
    group.bets.push(bet);
  }
  return [...groups.values()].filter((g) => g.bets.length > 0);
}

// ---- time texts -------------------------------------------------------------

const UNITS: readonly [seconds: number, letters: string][] = [
  [31_536_000, 'y'],
  [2_592_000, 'mo'],
  [86_400, 'd'],
  [3_600, 'h'],
  [60, 'm'],
];

/** Milliseconds of a timestamp: numbers or numeric texts above 10^12 are ms, smaller ones seconds; else a date text. */
export function timestampMillis(value: unknown): number | undefined {
  if (value === null || value === undefined || value === '') return undefined;
  const n =
    typeof value === 'number'
      ? value
      : typeof value === 'string' && /^\s*\d+(\.\d+)?\s*$/.test(value)
        ? Number(value)
        : NaN;
  if (Number.isFinite(n)) return n > 1e12 ? n : n * 1000;
  if (typeof value !== 'string' && !(value instanceof Date)) return undefined;
  const parsed = new Date(value).getTime();
  return Number.isFinite(parsed) ? parsed : undefined;
}

export function timeAgo(date: unknown, removeAgo = false, now: number = Date.now()): string {
  const at = timestampMillis(date);
  const s = at === undefined ? 0 : Math.max(0, Math.floor((now - at) / 1000));
  const unit = UNITS.find(([size]) => s / size > 1);
  const text = unit ? `${Math.floor(s / unit[0])}${unit[1]}` : `${s}s`;
  return removeAgo ? text : `${text} ago`;
}

const two = (n: number) => String(n).padStart(2, '0');

export function clockTime(timestamp: unknown): string {
  const at = timestampMillis(timestamp);
  if (at === undefined) return '';
  const d = new Date(at);
  if (!Number.isFinite(d.getTime())) return '';
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function decimalOddsText(price: unknown): string {
  const p = Number(price);
  return price === null || price === undefined || !(p > 0) ? '' : (1 / p).toFixed(2);
}

export const TIME_AGO_REFRESH_MS = 5_000;
