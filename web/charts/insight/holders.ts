// The insight window's hash parameters, its stored choices and the holder
// rows of a holders answer.

import type { HeldPosition } from './tags';

export interface RosterEntry {
  id: string;
  name: string;
  cond: string;
  yes: string;
}

export interface InsightParams {
  market: string;
  runner: string;
  name: string;
  event: string;
  mkt: string;
  cond: string;
  yes: string;
  roster: RosterEntry[];
  tab: 'holders' | 'activity';
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

function readRoster(raw: string | null): RosterEntry[] {
  if (!raw) return [];
  try {
    const list: unknown = JSON.parse(raw);
    if (!Array.isArray(list)) return [];
    return list.flatMap((e: unknown) => {
      if (!e || typeof e !== 'object') return [];
      const { i, n, c, y } = e as Record<string, unknown>;
      return text(i) === '' ? [] : [{ id: text(i), name: text(n), cond: text(c), yes: text(y) }];
    });
  } catch {
    return [];
  }
}

/** The parameters after "?" of the window's hash address. */
export function readInsightParams(hash: string): InsightParams {
  const q = new URLSearchParams(hash.includes('?') ? hash.slice(hash.indexOf('?') + 1) : '');
  const get = (k: string) => q.get(k) ?? '';
  return {
    market: get('market'),
    runner: get('runner'),
    name: get('name'),
    event: get('event'),
    mkt: get('mkt'),
    cond: get('cond'),
    yes: get('yes'),
    roster: readRoster(q.get('roster')),
    tab: get('tab') === 'activity' ? 'activity' : 'holders',
  };
}

export function runnerChoices(p: InsightParams): RosterEntry[] {
  if (p.roster.length > 0) return p.roster;
  return [{ id: p.runner || 'all', name: p.name || 'Runner', cond: p.cond, yes: p.yes }];
}

export function initialRunner(p: InsightParams, choices: readonly RosterEntry[]): string {
  if (p.runner !== '') return p.runner;
  return choices[0]?.id ?? 'all';
}

export const insightTitle = (p: InsightParams): string =>
  [p.event, p.mkt].filter((s) => s !== '').join(' - ') || 'Top holders';

type Store = Pick<Storage, 'getItem' | 'setItem'>;

const oneOf =
  <T>(values: readonly T[], fallback: T) =>
  (v: unknown): T =>
    values.includes(v as T) ? (v as T) : fallback;

export const normaliseHolderCount = oneOf([5, 10, 20, 30, 50], 20);
export const normaliseEntriesKept = oneOf([25, 50, 100], 25);
export const normaliseFlowMinutes = oneOf([5, 15, 60], 15);

export interface BigTrades {
  mode: 'pct' | 'usd';
  pct: 5 | 10 | 15;
  minUsd: number;
}

export function normaliseBigTrades(raw: unknown): BigTrades {
  const bag = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const min = bag.minUsd;
  return {
    mode: bag.mode === 'usd' ? 'usd' : 'pct',
    pct: oneOf([5, 10, 15] as const, 10)(bag.pct),
    minUsd: typeof min === 'number' && Number.isFinite(min) ? Math.min(1e9, Math.max(1, Math.round(min))) : 1_000,
  };
}

/** A stored choice, normalised on read and on write. */
export function storedChoice<T>(storage: Store | null, key: string, normalise: (v: unknown) => T) {
  return {
    read(): T {
      try {
        const raw = storage?.getItem(key);
        return normalise(raw === null || raw === undefined ? undefined : JSON.parse(raw));
      } catch {
        return normalise(undefined);
      }
    },
    write(value: unknown): T {
      const v = normalise(value);
      try {
        storage?.setItem(key, JSON.stringify(v));
      } catch {
        /* the choice still holds for this page */
      }
      return v;
    },
  };
}

export interface HolderRow {
  wallet: string;
  name: string;
  pseudonym: string;
  shares: number;
  asset: string;
  outcomeIndex: number | null;
  verified: boolean;
  side: 'back' | 'lay';
}

/** The name, else the pseudonym, else the wallet's first 8 characters and "…". */
export function displayName(name: unknown, pseudonym: unknown, wallet: string): string {
  const n = text(name).trim();
  if (n !== '') return n;
  const p = text(pseudonym).trim();
  return p !== '' ? p : `${wallet.slice(0, 8)}\u2026`;
}

const finite = (v: unknown): number | null => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};

function holderRows(entry: { holders: Record<string, unknown>[] } | undefined, side: 'back' | 'lay'): HolderRow[] {
  const rows: HolderRow[] = [];
  for (const h of entry?.holders ?? []) {
    const wallet = text(h.proxyWallet).toLowerCase();
    const shares = finite(h.amount);
    if (wallet === '' || shares === null) continue;
    rows.push({
      wallet,
      name: displayName(h.name, h.pseudonym, wallet),
      pseudonym: text(h.pseudonym),
      shares,
      asset: text(h.asset),
      outcomeIndex: finite(h.outcomeIndex),
      verified: h.verified === true,
      side,
    });
  }
  return rows.sort((a, b) => b.shares - a.shares || (a.wallet < b.wallet ? 1 : a.wallet > b.wallet ? -1 : 0));
}

/** Back = the yes token's entry (else the first), lay = another (else the second); largest first. */
export function splitHolders(
  entries: readonly { token: unknown; holders: Record<string, unknown>[] }[],
  yes: string,
): { back: HolderRow[]; lay: HolderRow[] } {
  const yesAt = yes === '' ? -1 : entries.findIndex((e) => text(e.token) === yes);
  const backEntry = yesAt >= 0 ? entries[yesAt] : entries[0];
  const layEntry = yesAt >= 0 ? entries.find((_, i) => i !== yesAt) : entries[1];
  return { back: holderRows(backEntry, 'back'), lay: holderRows(layEntry, 'lay') };
}

/** The positions of the condition with positive shares, back first, then by shares. */
export function heldPositions(
  rows: readonly Record<string, unknown>[],
  condition: string,
  yes: string,
): HeldPosition[] {
  const out: HeldPosition[] = [];
  for (const r of rows) {
    if (condition !== '' && text(r.conditionId).toLowerCase() !== condition.toLowerCase()) continue;
    const shares = finite(r.size);
    if (shares === null) continue;
    const asset = text(r.asset);
    const side: 'back' | 'lay' =
      yes !== '' && asset !== '' ? (asset === yes ? 'back' : 'lay') : finite(r.outcomeIndex) === 0 ? 'back' : 'lay';
    out.push({
      side,
      asset,
      outcome: text(r.outcome),
      shares,
      avgPrice: finite(r.avgPrice),
      curPrice: finite(r.curPrice),
      currentValue: finite(r.currentValue),
      cost: finite(r.initialValue),
      cashPnl: finite(r.cashPnl),
      realizedPnl: finite(r.realizedPnl),
      redeemable: r.redeemable === true,
    });
  }
  return out;
}

export const openPositions = (list: readonly HeldPosition[]): HeldPosition[] =>
  list
    .filter((p) => p.shares > 0)
    .sort((a, b) => (a.side === b.side ? b.shares - a.shares : a.side === 'back' ? -1 : 1));

const PROFILE_WALLET = /^0x[0-9a-fA-F]{40}$/;

/** The exchange's public profile page of a wallet, only for a well-formed wallet. */
export function profileUrl(wallet: string, site: string): string | null {
  if (!PROFILE_WALLET.test(wallet)) return null;
  try {
    return new URL(`/profile/${wallet}`, site).toString();
  } catch {
    return null;
  }
}

export interface DetailTrade {
  side: 'back' | 'lay';
  direction: 'BUY' | 'SELL';
  price: number;
  shares: number;
  ts: number;
}

export interface MergedTrade extends DetailTrade {
  count: number;
}

/** Consecutive trades at the same price, side and direction, merged into one row. */
export function mergeRuns(trades: readonly DetailTrade[]): MergedTrade[] {
  const out: MergedTrade[] = [];
  for (const t of trades) {
    const last = out[out.length - 1];
    if (last && last.price === t.price && last.side === t.side && last.direction === t.direction) {
      last.shares += t.shares;
      last.count += 1;
    } else out.push({ ...t, count: 1 });
  }
  return out;
}

export interface MarketRecord {
  closed: boolean;
  slug: string;
  prices: Record<string, number>;
}

/** The CLOB market record: closed when marked so or when any token is a winner. */
export function readMarketRecord(answer: unknown): MarketRecord | null {
  if (!answer || typeof answer !== 'object') return null;
  const m = answer as Record<string, unknown>;
  const tokens = Array.isArray(m.tokens) ? (m.tokens as unknown[]) : [];
  const prices: Record<string, number> = {};
  let winner = false;
  for (const t of tokens) {
    if (!t || typeof t !== 'object') continue;
    const { token_id: id, price, winner: won } = t as Record<string, unknown>;
    const p = finite(price);
    if (text(id) !== '' && p !== null) prices[text(id)] = p;
    winner = winner || won === true;
  }
  return { closed: m.closed === true || winner, slug: text(m.market_slug), prices };
}
