// The two gates that decide between REST positions and the ledger when they
// disagree: REST showing more than the ledger (REST knows fills the ledger
// missed, or it lags sells the ledger saw), and REST answering empty while the
// ledger still holds shares.

import type { HeldReading } from './exchange-balance-cache';
import type { HistoryVerdict } from './history-verdict';
import type { LedgerEntry } from './ledger-entry';

const DUST = 0.01;
const ONE_SHARE = 1;
const RECENT_MS = 60_000;

/** A balance read of the exchange, or a plain number: confirmed with that many shares. */
export type ExchangeEvidence = HeldReading | number | null | undefined;

export interface Sides<T> {
  yes: T;
  no: T;
}

const confirmedShares = (x: ExchangeEvidence): number | null =>
  typeof x === 'number'
    ? Number.isFinite(x)
      ? x
      : null
    : x?.state === 'confirmed' && typeof x.shares === 'number'
      ? x.shares
      : null;
const isUnknown = (x: ExchangeEvidence) => typeof x === 'object' && x !== null && x.state === 'unknown';
const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

export interface RestAheadInput {
  rest: Sides<number>;
  ledger: Sides<number>;
  history: Sides<HistoryVerdict | null | undefined>;
  exchange: Sides<ExchangeEvidence>;
  /** Each token's ledger entries. */
  entries: Sides<readonly LedgerEntry[]>;
  /** The most the ledger ever held of each token. */
  peak: Sides<number>;
  /** The last positions read returned an empty list; "unknown" until one was read. */
  restKnownEmpty: boolean | 'unknown';
  now: number;
}

export interface RestAheadResult {
  yieldToRest: boolean;
  yesGated: boolean;
  noGated: boolean;
  syncing: boolean;
}

export function gateRestAheadOfLedger(input: RestAheadInput): RestAheadResult {
  let syncing = false;
  const suspects = { yes: false, no: false };
  for (const side of ['yes', 'no'] as const) {
    const r = n0(input.rest[side]);
    const l = n0(input.ledger[side]);
    let suspect = r > DUST && (l < DUST || r - l > ONE_SHARE);
    const h = input.history[side];
    if (h?.explains) suspect = false;
    else if (h?.cannotExplain && Math.abs(r - l) > ONE_SHARE) suspect = true;
    const held = confirmedShares(input.exchange[side]);
    if (held !== null && held <= DUST) suspect = false;
    if (suspect && isUnknown(input.exchange[side])) syncing = true;
    suspects[side] = suspect;
  }
  const none = { yieldToRest: false, yesGated: false, noGated: false, syncing };
  if (!suspects.yes && !suspects.no) return none;
  if (input.restKnownEmpty === true) return none;
  const gated = (side: 'yes' | 'no') => {
    if (!suspects[side]) return false;
    const h = input.history[side];
    if (h?.cannotExplain) return true;
    const from = h?.sellsFromMs ?? -Infinity;
    const recentSell = input.entries[side].some(
      (e) => e.side === 'SELL' && e.lifecycleStatus !== 'failed' && input.now - e.ts <= RECENT_MS && e.ts > from,
    );
    return !recentSell || n0(input.rest[side]) > n0(input.peak[side]) + ONE_SHARE;
  };
  const yesGated = gated('yes');
  const noGated = gated('no');
  return { yieldToRest: yesGated || noGated, yesGated, noGated, syncing };
}

export type RestEmptyReason =
  | 'rest-has-shares'
  | 'ledger-flat-too'
  | 'ledger-has-sells'
  | 'recent-ledger-entry'
  | 'market-closed'
  | 'held-only-by-stopped-sells'
  | 'ledger-dust'
  | 'exchange-flat'
  | 'no-close-evidence';

export interface RestEmptyInput {
  rest: Sides<number>;
  ledger: Sides<number>;
  entries: Sides<readonly LedgerEntry[]>;
  exchange: Sides<ExchangeEvidence>;
  tokens: Sides<string>;
  now: number;
  sellKeepsLedger?: boolean;
  marketClosed?: boolean;
  /** A token's fills net to zero: what the ledger holds is left only by sells that were stopped. */
  fillsLeaveNoHoldingYes?: boolean;
  fillsLeaveNoHoldingNo?: boolean;
  /** Asked of the balance cache on "no-close-evidence" for each token it has not confirmed. */
  requestReread?: (tokenId: string, reason: 'rest-empty') => void;
}

export interface RestEmptyVerdict {
  /** Whether the empty REST answer is believed (the empty shape is taken). */
  believe: boolean;
  reason: RestEmptyReason;
}

export function judgeRestEmpty(input: RestEmptyInput): RestEmptyVerdict {
  const r1 = n0(input.rest.yes);
  const r2 = n0(input.rest.no);
  const l1 = n0(input.ledger.yes);
  const l2 = n0(input.ledger.no);
  const sellKeepsLedger = input.sellKeepsLedger ?? true;
  if (r1 >= DUST || r2 >= DUST) return { believe: false, reason: 'rest-has-shares' };
  if (l1 + l2 <= DUST) return { believe: true, reason: 'ledger-flat-too' };

  const heldSides = [
    [l1, input.fillsLeaveNoHoldingYes],
    [l2, input.fillsLeaveNoHoldingNo],
  ].filter(([l]) => (l as number) > DUST);
  const stoppedSells = sellKeepsLedger && heldSides.length > 0 && heldSides.every(([, flat]) => flat === true);
  const all = [...input.entries.yes, ...input.entries.no];
  if (sellKeepsLedger && !stoppedSells && all.some((e) => e.side === 'SELL' && e.lifecycleStatus !== 'failed'))
    return { believe: false, reason: 'ledger-has-sells' };
  if (all.some((e) => input.now - e.ts <= RECENT_MS)) return { believe: false, reason: 'recent-ledger-entry' };

  if (input.marketClosed) return { believe: true, reason: 'market-closed' };
  if (stoppedSells) return { believe: true, reason: 'held-only-by-stopped-sells' };
  if (l1 <= DUST && l2 <= DUST) return { believe: true, reason: 'ledger-dust' };
  const flatOnExchange = (side: 'yes' | 'no') => {
    const held = confirmedShares(input.exchange[side]);
    return held !== null && held <= DUST;
  };
  const held = (['yes', 'no'] as const).filter((side) => n0(input.ledger[side]) > DUST);
  if (held.every(flatOnExchange)) return { believe: true, reason: 'exchange-flat' };

  for (const side of held) {
    if (confirmedShares(input.exchange[side]) === null && input.tokens[side])
      input.requestReread?.(input.tokens[side], 'rest-empty');
  }
  return { believe: false, reason: 'no-close-evidence' };
}
