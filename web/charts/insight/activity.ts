// The insight window's "Activity" tab without React: trades of a market as
// rows, their identity for de-duplication, the live queue and list caps, the
// money flow, big trades, the filters and the full-history reading.

import { displayName } from './holders';
import type { LabelId } from './tags';

export interface TradeRow {
  wallet: string;
  name: string;
  side: 'back' | 'lay';
  direction: 'BUY' | 'SELL';
  price: number | null;
  shares: number | null;
  value: number | null;
  /** Seconds. */
  ts: number;
  tx: string;
  slug: string;
}

export const QUEUE_MAX = 5_000;
export const LIST_MAX = 500;
export const HISTORY_LIST_MAX = 10_500;
export const RELOAD_COUNT = 500;
export const HISTORY_PAGE = 100;
export const HISTORY_CAP = 10_000;
export const FLOW_KEEP_S = 60 * 60;
export const FLUSH_AFTER_MS = 120;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const finite = (v: unknown): number | null => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};

export interface TradeContext {
  /** The runner's condition id; trades of another are dropped. */
  condition: string;
  yes: string;
}

/** A data-API trade or a live-feed payload as a row; null when malformed or of another condition. */
export function tradeRow(record: unknown, ctx: TradeContext): TradeRow | null {
  if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
  const r = record as Record<string, unknown>;
  const condition = text(r.conditionId).toLowerCase();
  if (ctx.condition !== '' && condition !== '' && condition !== ctx.condition.toLowerCase()) return null;
  const wallet = text(r.proxyWallet).toLowerCase();
  const direction = text(r.side).toUpperCase();
  const ts = finite(r.timestamp);
  if (wallet === '' || (direction !== 'BUY' && direction !== 'SELL') || ts === null) return null;
  const asset = text(r.asset);
  const side =
    asset !== '' && ctx.yes !== ''
      ? asset === ctx.yes
        ? 'back'
        : 'lay'
      : finite(r.outcomeIndex) === 0
        ? 'back'
        : 'lay';
  const price = finite(r.price);
  const shares = finite(r.size);
  const usdc = finite(r.usdcSize);
  return {
    wallet,
    name: displayName(r.name, r.pseudonym, wallet),
    side,
    direction,
    price,
    shares,
    value: price !== null && shares !== null ? price * shares : usdc,
    // Some answers stamp in milliseconds.
    ts: ts > 1e12 ? Math.floor(ts / 1000) : ts,
    tx: text(r.transactionHash),
    slug: text(r.slug),
  };
}

/** Rows of a list of records, the malformed ones skipped, newest first. */
export function tradeRows(records: readonly unknown[], ctx: TradeContext): TradeRow[] {
  const out: TradeRow[] = [];
  for (const r of records) {
    const row = tradeRow(r, ctx);
    if (row) out.push(row);
  }
  return out.sort(newestFirst);
}

const newestFirst = (a: TradeRow, b: TradeRow) => b.ts - a.ts;

/** The identity of a trade: one trade from the feed and from a read is the same row. */
export const tradeKey = (t: TradeRow): string =>
  [
    t.tx.toLowerCase(),
    t.wallet.toLowerCase(),
    t.shares ?? '',
    t.side,
    t.direction,
    t.price === null ? '' : Math.round(t.price * 1e6),
  ].join('::');

/** `incoming` merged into `list`: each trade once, newest first, at most `cap`. */
export function mergeTrades(list: readonly TradeRow[], incoming: readonly TradeRow[], cap: number): TradeRow[] {
  const seen = new Set<string>();
  const out: TradeRow[] = [];
  for (const t of [...incoming, ...list].sort(newestFirst)) {
    const key = tradeKey(t);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(t);
    if (out.length >= cap) break;
  }
  return out;
}

/** The money-flow list: each trade once, only those of the last hour. */
export function mergeFlow(list: readonly TradeRow[], incoming: readonly TradeRow[], nowS: number): TradeRow[] {
  return mergeTrades(list, incoming, Number.MAX_SAFE_INTEGER).filter((t) => t.ts >= nowS - FLOW_KEEP_S);
}

/**
 * The new covered-from time after a reload of `count` trades (`rows` the sound
 * ones): a full answer reaches back only to its oldest trade (or the earlier time already known); a shorter one holds
 * every recent trade, so nothing is missing.
 */
export function coveredFrom(rows: readonly TradeRow[], count: number, previous: number | null): number | null {
  if (count < RELOAD_COUNT || rows.length === 0) return null;
  const oldest = Math.min(...rows.map((t) => t.ts));
  return previous === null ? oldest : Math.min(previous, oldest);
}

/** The market's slug: the record's, else that of the first trade of the condition, else of the first trade. */
export function slugFrom(recordSlug: string, trades: readonly unknown[], condition: string): string {
  if (recordSlug !== '') return recordSlug;
  const bags = trades.filter((t): t is Record<string, unknown> => !!t && typeof t === 'object');
  const same = bags.find((t) => text(t.conditionId).toLowerCase() === condition.toLowerCase() && text(t.slug) !== '');
  return text((same ?? bags.find((t) => text(t.slug) !== ''))?.slug);
}

export interface BigTradesChoice {
  mode: 'pct' | 'usd';
  pct: number;
  minUsd: number;
}

/** The smallest value a big trade has: `minUsd`, or the value at rank ceil(count × pct / 100). */
export function bigTradeFloor(list: readonly TradeRow[], choice: BigTradesChoice): number | null {
  if (choice.mode === 'usd') return choice.minUsd;
  const values = list
    .map((t) => t.value)
    .filter((v): v is number => v !== null && v >= 0)
    .sort((a, b) => b - a);
  if (values.length === 0) return null;
  const rank = Math.max(1, Math.ceil((values.length * choice.pct) / 100));
  return values[Math.min(rank, values.length) - 1] ?? null;
}

export interface MoneyFlow {
  back: number;
  lay: number;
  backPct: number;
  layPct: number;
}

/** Money into each side over the last `minutes`; null without any. */
export function moneyFlow(list: readonly TradeRow[], minutes: number, nowS: number): MoneyFlow | null {
  let back = 0;
  let lay = 0;
  for (const t of list) {
    if (t.ts < nowS - minutes * 60) continue;
    if (t.direction === 'BUY') {
      if (t.value === null || !(t.value > 0)) continue;
      if (t.side === 'back') back += t.value;
      else lay += t.value;
    } else {
      // A sale backs the other side: what the buyer of the other token pays.
      if (t.price === null || t.price < 0 || t.price > 1 || t.shares === null || !(t.shares > 0)) continue;
      const amount = t.shares * (1 - t.price);
      if (t.side === 'back') lay += amount;
      else back += amount;
    }
  }
  if (back + lay <= 0) return null;
  const backPct = Math.round((back / (back + lay)) * 100);
  return { back, lay, backPct, layPct: 100 - backPct };
}

/** Whole minutes the flow covers when the covered-from time lies inside its window, else null. */
export function coveredMinutes(covered: number | null, minutes: number, nowS: number): number | null {
  if (covered === null || covered <= nowS - minutes * 60) return null;
  return Math.max(0, Math.floor((nowS - covered) / 60));
}

export interface ActivityFilters {
  label: LabelId | 'all';
  big: boolean;
  smart: boolean;
  hideBots: boolean;
}

export interface RowLook {
  label: (wallet: string) => LabelId | null;
  tags: (row: TradeRow) => { smart: boolean; bot: boolean };
}

export interface Shown {
  rows: TradeRow[];
  /** The rows before the smart/bot filter: the candidates of profile look-ups. */
  candidates: TradeRow[];
}

/**
 * The rows shown, filters in order (label, big trades, smart money and bots).
 * Without history mode at most `kept`: the first that many, or the first that
 * many that pass the smart/bot filter.
 */
export function shownTrades(
  list: readonly TradeRow[],
  f: ActivityFilters,
  big: BigTradesChoice,
  look: RowLook,
  kept: number,
  history: boolean,
): Shown {
  let rows = f.label === 'all' ? [...list] : list.filter((t) => look.label(t.wallet) === f.label);
  if (f.big) {
    const floor = bigTradeFloor(rows, big);
    rows = floor === null ? [] : rows.filter((t) => t.value !== null && t.value >= floor);
  }
  const limit = history ? Number.MAX_SAFE_INTEGER : kept;
  if (!f.smart && !f.hideBots) {
    const cut = rows.slice(0, limit);
    return { rows: cut, candidates: cut };
  }
  const out: TradeRow[] = [];
  for (const t of rows) {
    const tags = look.tags(t);
    if ((f.smart && !tags.smart) || (f.hideBots && tags.bot)) continue;
    out.push(t);
    if (out.length >= limit) break;
  }
  return { rows: out, candidates: rows };
}

/** The smart-money filter around history mode: on with it, restored after unless the user changed it. */
export interface SmartCoupling {
  smart: boolean;
  before: boolean | null;
  touched: boolean;
}

export function toggleHistory(c: SmartCoupling, on: boolean): SmartCoupling {
  if (on) return { smart: true, before: c.smart, touched: false };
  return { smart: c.before !== null && !c.touched ? c.before : c.smart, before: null, touched: false };
}

export const setSmart = (c: SmartCoupling, smart: boolean): SmartCoupling => ({ ...c, smart, touched: true });

export type HistoryStatus = 'loading' | 'more' | 'end' | 'cap' | 'failed';

export interface HistoryState {
  trades: TradeRow[];
  /** Trades read so far, the starting 500 included. */
  read: number;
  cursor: string | null;
  status: HistoryStatus;
}

/** History mode's start: the last 500-trade answer, its count and next cursor. */
export function startHistory(last: readonly TradeRow[], count: number, cursor: string | null): HistoryState {
  return { trades: [...last], read: count, cursor, status: cursor === null ? 'end' : 'loading' };
}

/** After one page of older trades (null: the read failed). */
export function historyPage(
  s: HistoryState,
  page: { rows: readonly TradeRow[]; count: number; cursor: string | null } | null,
): HistoryState {
  if (page === null) return { ...s, status: 'failed' };
  const read = s.read + page.count;
  const trades = mergeTrades(s.trades, page.rows, HISTORY_LIST_MAX);
  const status: HistoryStatus = page.cursor === null ? 'end' : read > HISTORY_CAP ? 'cap' : 'more';
  return { trades, read, cursor: page.cursor, status };
}

/** Relative age of a trade: "{n}s" under a minute (fresh), "{n}m", "{n}h", "{n}d". */
export function tradeAge(ts: number, nowS: number): { text: string; fresh: boolean } {
  const s = Math.max(0, Math.floor(nowS - ts));
  if (s < 60) return { text: `${s}s`, fresh: true };
  if (s < 3_600) return { text: `${Math.floor(s / 60)}m`, fresh: false };
  if (s < 86_400) return { text: `${Math.floor(s / 3_600)}h`, fresh: false };
  return { text: `${Math.floor(s / 86_400)}d`, fresh: false };
}
