// Holdings from fills: the replay of trade-ledger entries of one token
// (average cost, realized P&L, fees) and the runner inventory built from it.

import { takerFee } from './fees';
import type { LedgerEntry } from './ledger-entry';

export interface RunnerInventory {
  yesShares: number;
  noShares: number;
  avgYesEntry: number;
  avgNoEntry: number;
  realizedPnL: number;
  feesPaid: number;
  positionSide: 'back' | 'lay' | null;
  isHedged: boolean;
  canCashout: boolean;
  _source: string;
  [flag: string]: unknown;
}

const round = (v: number, d: number) => {
  const f = 10 ** d;
  const r = Math.round(v * f) / f;
  return r === 0 ? 0 : r;
};

const isValidFill = (e: LedgerEntry) =>
  e.lifecycleStatus !== 'failed' && e.size > 0 && e.rawPrice > 0 && e.rawPrice <= 1;

/**
 * Fills in replay order: one per trade id (the last wins), sorted by time with
 * the original position breaking ties; a SELL larger than what was bought so
 * far pulls forward a same-time BUY of another source (or a REST BUY read at
 * least a second apart), so a reordered report does not fake a short sale.
 */
export function orderFills(entries: readonly LedgerEntry[]): LedgerEntry[] {
  const lastIndex = new Map<string, number>();
  entries.forEach((e, i) => lastIndex.set(e.tradeId, i));
  const kept = entries
    .map((entry, position) => ({ entry, position }))
    .filter(({ entry, position }) => lastIndex.get(entry.tradeId) === position);
  const n = entries.length + 1;
  kept.sort((a, b) => a.entry.ts - b.entry.ts || a.position + a.position / n - (b.position + b.position / n));
  const list = kept.map((k) => k.entry);

  let bought = 0;
  for (let i = 0; i < list.length; i++) {
    const e = list[i] as LedgerEntry;
    if (!isValidFill(e)) continue;
    if (e.side === 'SELL' && e.size > bought + 1e-9) {
      const j = list.findIndex(
        (c, k) =>
          k > i &&
          c.ts === e.ts &&
          c.side === 'BUY' &&
          isValidFill(c) &&
          (c._source !== e._source ||
            (c._source === 'rest-clob-trades' && Math.abs((c._receivedAt ?? 0) - (e._receivedAt ?? 0)) >= 1000)),
      );
      if (j > i) {
        list.splice(i, 0, ...list.splice(j, 1));
        i--;
        continue;
      }
    }
    bought = e.side === 'BUY' ? bought + e.size : Math.max(0, bought - e.size);
  }
  return list;
}

export interface ReplayRates {
  feeRate?: number;
  takerCostRate?: number;
}

export function replayLedgerFills(entries: readonly LedgerEntry[], rates: ReplayRates = {}) {
  let shares = 0;
  let avg = 0;
  let realized = 0;
  let fees = 0;
  for (const e of orderFills(entries)) {
    if (!isValidFill(e)) continue;
    const usdc = e.usdcValue ?? 0;
    const fillValue = e.fillValue ?? 0;
    const cost = usdc > 0 ? usdc / e.size : fillValue > 0 ? fillValue / e.size : e.rawPrice;
    let fee = 0;
    if (!(typeof e._source === 'string' && e._source.startsWith('inferred')) && !(usdc > 0)) {
      if ((e.feesPaidServer ?? 0) > 0) fee = e.feesPaidServer as number;
      else {
        const perShare = fillValue > 0 ? fillValue / e.size : NaN;
        const price = perShare > 0 && perShare < 1 ? perShare : e.rawPrice;
        const rate = rates.takerCostRate ?? ((e.feeRate ?? 0) > 0 ? e.feeRate : rates.feeRate);
        fee = takerFee(e.size, price, rate, e.traderSide);
      }
    }
    fees += fee;
    if (e.side === 'BUY') {
      const next = shares + e.size;
      avg = (shares * avg + e.size * cost + fee) / next;
      shares = next;
    } else {
      const closed = Math.min(e.size, shares);
      if (closed > 0 && avg > 0) realized += closed * (cost - avg);
      const basis = e._unledgeredBasis;
      if (typeof basis === 'number' && basis > 0 && basis < 1) realized += (e.size - closed) * (cost - basis);
      realized -= fee;
      shares = Math.max(0, shares - e.size);
      if (shares <= 0.001) {
        shares = 0;
        avg = 0;
      }
    }
  }
  return { shares: round(shares, 6), avgCost: round(avg, 6), realized: round(realized, 6), fees: round(fees, 6) };
}

export interface RunnerRoutes {
  backTokenId?: string;
  layTokenId?: string;
}

export function inventoryFromLedger(runner: RunnerRoutes, entries: readonly LedgerEntry[], rates: ReplayRates = {}): RunnerInventory {
  const of = (token?: string) => replayLedgerFills(token ? entries.filter((e) => e.tokenId === token) : [], rates);
  const yes = of(runner.backTokenId);
  const no = of(runner.layTokenId);
  const isHedged = yes.shares > 0 && no.shares > 0;
  return {
    yesShares: yes.shares,
    noShares: no.shares,
    avgYesEntry: yes.avgCost,
    avgNoEntry: no.avgCost,
    realizedPnL: round(yes.realized + no.realized, 4),
    feesPaid: round(yes.fees + no.fees, 6),
    positionSide: isHedged ? null : yes.shares > 0 ? 'back' : no.shares > 0 ? 'lay' : null,
    isHedged,
    canCashout: yes.shares > 0 || no.shares > 0,
    _source: 'ledger',
  };
}
