// Bet lists as the ladders and bet panels show them: one record per id, no
// provisional fill that a confirmed one superseded, newest first, and a
// signature that tells a view whether anything it draws has changed.

import { type BetRecord, toMillis } from './bet-record';

type Row = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const idOf = (r: Row) => text(r.orderId) || text(r.betId) || text(r.id);
const tradeIdOf = (r: Row) => text(r.tradeId) || text(r.orderId);
const hashOf = (r: Row) => text(r._fillTxHash) || text(r.transactionHash) || text(r._transactionHash);

/** One record per id (the last one wins, at its place); records without id stay where they are. */
export function dedupeById<T extends object>(list: readonly T[]): T[] {
  const last = new Map<string, number>();
  list.forEach((r, i) => {
    const id = idOf(r as Row);
    if (id) last.set(id, i);
  });
  return list.filter((r, i) => {
    const id = idOf(r as Row);
    return !id || last.get(id) === i;
  });
}

/**
 * Splits provisional fills that a confirmed report of the same trade replaced
 * from the rest. A provisional fill carries its own id as `_shadowTradeId`; the
 * confirmed one carries that shadow id under its real trade id, or the trade id
 * "<shadow>:<clob trade id>".
 */
export function splitSuperseded<T extends object>(list: readonly T[]): { kept: T[]; dropped: T[] } {
  const shadowOwners = new Map<string, Set<string>>();
  const confirmedIds = new Map<string, T>();
  for (const item of list) {
    const r = item as Row;
    const shadow = text(r._shadowTradeId);
    if (!shadow) continue;
    const owners = shadowOwners.get(shadow) ?? new Set<string>();
    owners.add(tradeIdOf(r));
    shadowOwners.set(shadow, owners);
    const clob = text(r._clobTradeId);
    if (clob) confirmedIds.set(`${shadow}:${clob}`, item);
  }
  const kept: T[] = [];
  const dropped: T[] = [];
  for (const item of list) {
    const r = item as Row;
    const trade = tradeIdOf(r);
    const shadow = text(r._shadowTradeId);
    const replacedByOther =
      shadow !== '' && trade === shadow && [...(shadowOwners.get(shadow) ?? [])].some((owner) => owner !== trade);
    const confirmed = trade !== '' ? confirmedIds.get(trade) : undefined;
    const replacedByConfirmed = !hashOf(r) && confirmed !== undefined && confirmed !== item;
    (replacedByOther || replacedByConfirmed ? dropped : kept).push(item);
  }
  return { kept, dropped };
}

const cleanCache = new WeakMap<readonly object[], { length: number; result: object[] }>();

/** De-duplicated list without superseded provisional fills, cached per list and length. */
export function cleanBetList<T extends object>(list: readonly T[]): T[] {
  const hit = cleanCache.get(list);
  if (hit && hit.length === list.length) return hit.result as T[];
  const result = splitSuperseded(dedupeById(list)).kept;
  cleanCache.set(list, { length: list.length, result });
  return result;
}

/** Placement time in ms; missing or unreadable reads as the oldest. */
export function placedMillis(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? toMillis(value) : -Infinity;
  if (typeof value !== 'string' || value.trim() === '') return -Infinity;
  if (/^\d+(\.\d+)?$/.test(value.trim())) return toMillis(Number(value));
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? -Infinity : parsed;
}

/** Newest `_placedDate` first, ties by id ascending. */
export function sortForDisplay<T extends BetRecord>(list: readonly T[]): T[] {
  return list
    .map((bet) => ({ bet, at: placedMillis(bet._placedDate), id: idOf(bet) || text(bet.tradeId) }))
    .sort((a, b) => (a.at === b.at ? (a.id < b.id ? -1 : a.id > b.id ? 1 : 0) : b.at > a.at ? 1 : -1))
    .map((x) => x.bet);
}

export const AWAITING_CONFIRMATION_MS = 90_000;

/** A fill the exchange reported but the chain has not confirmed yet. */
export const isAwaitingConfirmation = (bet: BetRecord): boolean =>
  bet._lifecycleStatus === 'retrying' || (bet._lifecycleStatus === 'matched' && !bet._fillTxHash);

/** Shown as pending until 90 s after its time; a fill without any time is not held back. */
export function isShownPending(bet: BetRecord, now: number): boolean {
  if (!isAwaitingConfirmation(bet)) return false;
  const at = placedMillis(bet.timestamp ?? bet._placedDate ?? bet.placedDate);
  return Number.isFinite(at) && now < at + AWAITING_CONFIRMATION_MS;
}

export const isCloseOrder = (bet: BetRecord): boolean =>
  Boolean(bet._displayIntent?._isCloseOrder) &&
  (typeof bet.rawSide === 'string' ? bet.rawSide.toUpperCase() : '') !== 'BUY';

const field = (v: unknown) => (v === undefined || v === null ? '' : String(v));

export function betSignature(bet: BetRecord): string {
  return [
    idOf(bet) || text(bet.tradeId),
    bet.sizeMatched ?? bet.size,
    bet.rawSizeMatched,
    bet.avgPriceMatched ?? bet.price,
    bet._displayPrice,
    bet.side,
    bet.rawSide,
    bet.runnerName,
    bet.bspLiability,
    bet.displayStakeValue,
    bet.displayStakeFee,
    bet.displayStakeBase,
    bet._placedDate,
    isCloseOrder(bet),
    bet._displayIntent?.displayPrice,
    bet._displayIntent?.displayStakeValue,
    isAwaitingConfirmation(bet),
  ]
    .map(field)
    .join(',');
}

export const listSignature = (list: readonly BetRecord[]): string => list.map(betSignature).join('|');
export const sameBet = (a: BetRecord, b: BetRecord): boolean => betSignature(a) === betSignature(b);

export interface RoutedRunner {
  selectionId?: string;
  id?: string;
  backRoute?: { tokenId?: string; routeType?: string } | null;
  layRoute?: { tokenId?: string; routeType?: string } | null;
  activeOrders?: { unmatched?: readonly BetRecord[] } | null;
}

export const tokenOf = (bet: BetRecord): string => text(bet._rawTokenId) || text(bet.tokenId);

/**
 * The side a resting order shows on: selling the back-route token closes a
 * back, so it sits on the lay side, and selling the lay-route token on the back.
 */
export function restingDisplaySide(order: BetRecord, runner: RoutedRunner): 'back' | 'lay' {
  const raw = typeof order.rawSide === 'string' ? order.rawSide.toUpperCase() : '';
  const token = tokenOf(order);
  if (raw === 'SELL' && token) {
    if (token === runner.backRoute?.tokenId) return 'lay';
    if (token === runner.layRoute?.tokenId) return 'back';
  }
  const own = (text(order.side) || raw).toLowerCase();
  return own === 'lay' || own === 'sell' ? 'lay' : 'back';
}

export function groupUnmatchedBySide(runners: readonly RoutedRunner[]): { back: BetRecord[]; lay: BetRecord[] } {
  const groups = { back: [] as BetRecord[], lay: [] as BetRecord[] };
  for (const runner of runners) {
    for (const order of runner.activeOrders?.unmatched ?? []) groups[restingDisplaySide(order, runner)].push(order);
  }
  return groups;
}
