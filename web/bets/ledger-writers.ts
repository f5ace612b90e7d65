// The writers that turn stream fills, REST trades, activity rows, merges and
// reconciled shortfalls into trade-ledger entries under the right scope.

import { splitSuperseded } from './bet-list';
import { exchangeBalanceCache } from './exchange-balance-cache';
import type { DisplayIntent } from './display-intent';
import { replayLedgerFills } from './inventory';
import { isValidLedgerEntry, type LedgerEntry } from './ledger-entry';
import { observeTakerCostRate, type ObserveTakerCostRate } from './taker-cost-rates';
import type { TradeLedger } from './trade-ledger';

const OWN_FILL_RECENT_MS = 15_000;
const BUY_SPEND_WINDOW_MS = 90_000;
const SIZE_TOLERANCE = 0.01;
const VALUE_TOLERANCE = 0.15;

export interface HeldPosition {
  shares: number;
  avg: number;
}

interface MarketRunner {
  backRoute?: { tokenId?: string } | null;
  layRoute?: { tokenId?: string } | null;
  _userPosition?: {
    yesShares?: number;
    noShares?: number;
    avgYesEntry?: number;
    avgNoEntry?: number;
    _source?: string;
  } | null;
}

export interface LedgerWriterDeps {
  ledger: TradeLedger;
  now?: () => number;
  /** The signed-in wallet of the window. */
  getWindowWallet?: () => string | null | undefined;
  /** The market model's market of a condition or market id. */
  getMarket?: (
    id: string,
  ) => { runners?: readonly MarketRunner[] | Readonly<Record<string, MarketRunner>> } | null | undefined;
  recordOwnFill?: (tokenId: string, ts: number, fill: { side: 'BUY' | 'SELL'; size: number }) => void;
  observeTakerCostRate?: ObserveTakerCostRate;
}

export interface ScopeInput {
  wallet?: string | null;
  conditionId?: string | null;
  marketId?: string | null;
}

export interface TradeInput extends ScopeInput {
  tradeId?: string;
  shadowTradeId?: string;
  rawTradeId?: string | null;
  takerOrderId?: string | null;
  userMakerOrderId?: string;
  owner?: string;
  transactionHash?: string;
  tokenId?: string;
  rawSide?: string;
  rawPrice?: number | string;
  size?: number | string;
  timestamp?: number | string;
  traderSide?: string | null;
  feeRate?: number;
  fillValue?: number;
  lifecycleStatus?: string;
  displayIntent?: DisplayIntent | null;
  restHolding?: HeldPosition | null;
  clobTradeId?: string;
  feesPaid?: number | null;
}

/** One trade: its id as the exchange gave it, else its taker order. */
export type TradeRefInput = ScopeInput & { rawTradeId?: string | null; takerOrderId?: string | null };

export type WriteResult = { appended: number; added: number; updated: number; reason?: 'no-scope' | 'invalid' };

const NO_SCOPE: WriteResult = { appended: 0, added: 0, updated: 0, reason: 'no-scope' };
const INVALID: WriteResult = { appended: 0, added: 0, updated: 0, reason: 'invalid' };

const round6 = (v: number) => Math.round(v * 1e6) / 1e6;
const finite = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const SIDES: Readonly<Record<string, 'BUY' | 'SELL'>> = { BUY: 'BUY', BACK: 'BUY', SELL: 'SELL', LAY: 'SELL' };
const sideOf = (v: unknown) => (typeof v === 'string' ? SIDES[v.trim().toUpperCase()] : undefined);

/** Ms of a time that may be in seconds (10^12 and below). */
export const ledgerMillis = (ts: number) => (ts > 1e12 ? ts : ts * 1000);

export function lifecycleOf(status: unknown): 'matched' | 'mined' | 'failed' {
  const s = typeof status === 'string' ? status.toLowerCase() : '';
  return s === 'failed' ? 'failed' : s === 'mined' || s === 'confirmed' ? 'mined' : 'matched';
}

export function createLedgerWriters(deps: LedgerWriterDeps) {
  const { ledger } = deps;
  const now = deps.now ?? Date.now;
  const observe = deps.observeTakerCostRate ?? observeTakerCostRate;
  const recordOwnFill = deps.recordOwnFill ?? exchangeBalanceCache.recordOwnFill;

  function scopeOf(input: ScopeInput): { wallet: string; marketKey: string } | null {
    const wallet = (text(input.wallet) || text(deps.getWindowWallet?.())).toLowerCase();
    const marketKey = (text(input.conditionId) || text(input.marketId)).toLowerCase();
    return wallet && marketKey ? { wallet, marketKey } : null;
  }

  function restHoldingOf(input: TradeInput, token: string): HeldPosition | null {
    const id = text(input.conditionId) || text(input.marketId);
    const runners = id ? deps.getMarket?.(id)?.runners : undefined;
    if (!runners) return null;
    for (const runner of Array.isArray(runners) ? runners : Object.values(runners)) {
      const pos = runner?._userPosition;
      const source = text(pos?._source);
      if (!pos || source.includes('mirror') || source.startsWith('ws-optimistic')) continue;
      const yes = runner.backRoute?.tokenId === token;
      if (!yes && runner.layRoute?.tokenId !== token) continue;
      const shares = finite(yes ? pos.yesShares : pos.noShares) ?? 0;
      const avg = finite(yes ? pos.avgYesEntry : pos.avgNoEntry) ?? 0;
      return shares > 0 && avg > 0 && avg < 1 ? { shares, avg } : null;
    }
    return null;
  }

  /** Cost basis of shares a SELL takes beyond what the ledger saw bought, from the REST holding. */
  function unledgeredBasis(
    scope: { wallet: string; marketKey: string },
    token: string,
    rest: HeldPosition | null,
  ): number | undefined {
    if (!rest || !(rest.shares > 0) || !(rest.avg > 0 && rest.avg < 1)) return undefined;
    const replay = replayLedgerFills(ledger.getEntriesForToken({ ...scope, tokenId: token }));
    const gap = rest.shares - replay.shares;
    if (!(gap > 0.01)) return undefined;
    let basis = replay.shares > 0 ? (rest.shares * rest.avg - replay.shares * replay.avgCost) / gap : rest.avg;
    if (!(basis > 0 && basis < 1)) basis = rest.avg;
    return round6(basis);
  }

  function buildTrade(input: TradeInput, source: 'ws-user-trade' | 'rest-clob-trades') {
    const scope = scopeOf(input);
    if (!scope) return { scope: null, entry: null };
    const side = sideOf(input.rawSide);
    const size = finite(input.size);
    const price = finite(input.rawPrice);
    const tradeId = text(input.tradeId);
    const tokenId = text(input.tokenId);
    if (!tradeId || !tokenId || !side || !(size !== undefined && size > 0) || price === undefined)
      return { scope, entry: null };
    const stamp = finite(input.timestamp);
    const entry: LedgerEntry = {
      tradeId,
      _shadowTradeId: text(input.shadowTradeId) || tradeId,
      tokenId,
      side,
      size,
      rawPrice: price,
      ts: stamp !== undefined && stamp > 0 ? ledgerMillis(stamp) : now(),
      traderSide:
        typeof input.traderSide === 'string' && input.traderSide
          ? (input.traderSide.toUpperCase() as 'TAKER' | 'MAKER')
          : null,
      feeRate: finite(input.feeRate) ?? 0,
      lifecycleStatus: lifecycleOf(input.lifecycleStatus),
      displayIntent: input.displayIntent ?? null,
      _source: source,
    };
    if (input.conditionId) entry.conditionId = input.conditionId;
    if (input.userMakerOrderId) entry._userMakerOrderId = input.userMakerOrderId;
    if (input.owner) entry._owner = input.owner;
    if (input.transactionHash) entry._transactionHash = input.transactionHash;
    const fillValue = finite(input.fillValue);
    if (fillValue !== undefined && fillValue > 0) entry.fillValue = fillValue;
    if (source === 'ws-user-trade') {
      entry._rawTradeId = input.rawTradeId ?? null;
      entry._takerOrderId = input.takerOrderId ?? null;
    } else {
      if (input.clobTradeId) entry._clobTradeId = input.clobTradeId;
      const fees = finite(input.feesPaid);
      entry.feesPaidServer = fees ?? null;
      entry._receivedAt = now();
    }
    if (!isValidLedgerEntry(entry)) return { scope, entry: null };
    if (side === 'SELL') {
      const basis = unledgeredBasis(scope, tokenId, input.restHolding ?? restHoldingOf(input, tokenId));
      if (basis !== undefined) entry._unledgeredBasis = basis;
    }
    return { scope, entry };
  }

  function write(scope: { wallet: string; marketKey: string }, entries: LedgerEntry[]): WriteResult {
    const { added, updated } = ledger.append({ ...scope, entries });
    return { appended: added, added, updated };
  }

  function appendTrade(input: TradeInput, source: 'ws-user-trade' | 'rest-clob-trades'): WriteResult {
    const { scope, entry } = buildTrade(input, source);
    if (!scope) return NO_SCOPE;
    if (!entry) return INVALID;
    const result = write(scope, [entry]);
    if (source === 'rest-clob-trades' && now() - entry.ts < OWN_FILL_RECENT_MS) {
      recordOwnFill(entry.tokenId, entry.ts, { side: entry.side, size: entry.size });
    }
    return result;
  }

  function scopedEntries(input: ScopeInput): LedgerEntry[] {
    const scope = scopeOf(input);
    return scope ? ledger.getEntries(scope) : [];
  }

  function markTrade(input: TradeRefInput, status: 'failed' | 'mined') {
    const scope = scopeOf(input);
    if (!scope || (!input.rawTradeId && !input.takerOrderId)) return { updated: 0 };
    const ref = { ...scope, rawTradeId: input.rawTradeId ?? null, takerOrderId: input.takerOrderId ?? null };
    return status === 'failed' ? ledger.markFailed(ref) : ledger.markMined(ref);
  }

  return {
    scopeOf,
    appendStreamTrade: (input: TradeInput) => appendTrade(input, 'ws-user-trade'),
    appendRestTrade: (input: TradeInput) => appendTrade(input, 'rest-clob-trades'),

    markTradeFailed: (input: TradeRefInput) => markTrade(input, 'failed'),
    markTradeMined: (input: TradeRefInput) => markTrade(input, 'mined'),

    applyActivityValues(activities: readonly Record<string, unknown>[], { wallet }: { wallet?: string | null } = {}) {
      const groups = new Map<string, Record<string, unknown>[]>();
      for (const a of activities ?? []) {
        const key = text(a?.conditionId) || text(a?.marketId);
        if (!key) continue;
        const list = groups.get(key) ?? [];
        list.push(a);
        groups.set(key, list);
      }
      let updated = 0;
      for (const [marketKey, rows] of groups) {
        const scope = scopeOf({ wallet, conditionId: marketKey });
        if (!scope) continue;
        const entries = splitSuperseded(ledger.getEntries(scope)).kept.filter((e) => e.lifecycleStatus !== 'failed');
        const values: { tradeId: string; usdcValue: number }[] = [];
        for (const row of rows) {
          const hash = (text(row.transactionHash) || text(row.transaction_hash)).toLowerCase();
          const token = text(row.asset) || text(row.tokenId) || text(row.asset_id);
          const side = text(row.side).toUpperCase();
          const usdc = finite(row.usdcSize) ?? 0;
          const size = finite(row.size) ?? 0;
          if (!hash || !token || (side !== 'BUY' && side !== 'SELL') || !(usdc > 0) || !(size > 0)) continue;
          const matching = entries.filter(
            (e) => text(e._transactionHash).toLowerCase() === hash && e.tokenId === token && e.side === side,
          );
          const total = matching.reduce((s, e) => s + e.size, 0);
          if (matching.length === 0 || Math.abs(total - size) > Math.max(0.001, SIZE_TOLERANCE * size)) continue;
          const value = matching.reduce((s, e) => s + (e.fillValue ?? e.size * e.rawPrice), 0);
          if (value > 0 && Math.abs(value - usdc) > VALUE_TOLERANCE * value + 0.05) continue;
          const k = value / size;
          if (
            value >= 1 &&
            k > 0.02 &&
            k < 0.98 &&
            matching.every((e) => e.traderSide === 'TAKER' && (e.fillValue ?? 0) > 0)
          ) {
            const rate = (side === 'BUY' ? usdc - value : value - usdc) / (size * k * (1 - k));
            const at = finite(row.timestamp);
            if (rate >= -0.005)
              observe(marketKey, rate, { observedAtMs: at !== undefined && at > 0 ? ledgerMillis(at) : now() });
          }
          for (const e of matching) values.push({ tradeId: e.tradeId, usdcValue: round6((usdc * e.size) / total) });
        }
        if (values.length) updated += ledger.setUsdcValues({ ...scope, values }).updated;
      }
      return { updated };
    },

    appendMergeEntries(
      input: ScopeInput & {
        tokenIds?: readonly (string | null | undefined)[];
        amountShares?: number;
        txHash?: string;
        timestamp?: number;
      },
    ): WriteResult {
      const scope = scopeOf(input);
      if (!scope) return NO_SCOPE;
      const [yes, no] = input.tokenIds ?? [];
      const amount = finite(input.amountShares);
      if (!yes || !no || !input.txHash || !(amount !== undefined && amount > 0)) return INVALID;
      const stamp = finite(input.timestamp);
      const ts = stamp !== undefined && stamp > 0 ? ledgerMillis(stamp) : now();
      const entries = [yes, no].map((tokenId): LedgerEntry => {
        const tradeId = `merge-${input.txHash}-${tokenId}`;
        return {
          tradeId,
          _shadowTradeId: tradeId,
          _transactionHash: input.txHash,
          ...(input.conditionId ? { conditionId: input.conditionId } : {}),
          tokenId,
          side: 'SELL',
          size: amount,
          rawPrice: 0.5,
          ts,
          traderSide: null,
          feeRate: 0,
          lifecycleStatus: 'mined',
          displayIntent: null,
          _source: 'inferred-merge',
        };
      });
      return write(scope, entries);
    },

    appendReconcileSell(
      input: ScopeInput & {
        tokenId?: string;
        size?: number;
        avgEntry?: number;
        incidentId?: string | null;
        timestamp?: number;
      },
    ): WriteResult {
      const scope = scopeOf(input);
      if (!scope) return NO_SCOPE;
      const size = finite(input.size);
      if (!input.tokenId || !(size !== undefined && size > 0)) return INVALID;
      const stamp = finite(input.timestamp);
      const ts = stamp !== undefined && stamp > 0 ? ledgerMillis(stamp) : now();
      const avg = finite(input.avgEntry);
      const tradeId = `reconcile-${input.tokenId}-${input.incidentId || ts}`;
      return write(scope, [
        {
          tradeId,
          _shadowTradeId: tradeId,
          ...(input.conditionId ? { conditionId: input.conditionId } : {}),
          tokenId: input.tokenId,
          side: 'SELL',
          size,
          rawPrice: avg !== undefined && avg > 0 && avg < 1 ? avg : 0.0001,
          ts,
          traderSide: null,
          feeRate: 0,
          lifecycleStatus: 'mined',
          displayIntent: null,
          _source: 'inferred-reconcile',
        },
      ]);
    },

    entriesOfScope: scopedEntries,
    tokenEntriesOfScope(input: ScopeInput & { tokenId: string }): LedgerEntry[] {
      const scope = scopeOf(input);
      return scope ? ledger.getEntriesForToken({ ...scope, tokenId: input.tokenId }) : [];
    },
    versionOfScope(input: ScopeInput): number {
      const scope = scopeOf(input);
      return scope ? ledger.getVersion(scope) : 0;
    },

    /** What the user spent on buys the chain has not confirmed yet, over the last 90 s. */
    recentUnconfirmedBuySpend({
      wallet,
      now: at = now(),
      windowMs = BUY_SPEND_WINDOW_MS,
    }: { wallet?: string | null; now?: number; windowMs?: number } = {}) {
      const w = (text(wallet) || text(deps.getWindowWallet?.())).toLowerCase();
      if (!w) return { usd: 0, fills: 0 };
      let usd = 0;
      let fills = 0;
      for (const e of ledger.getRecentEntriesForWallet({ wallet: w, sinceTs: at - windowMs })) {
        if (e.side !== 'BUY' || e.lifecycleStatus !== 'matched' || e._transactionHash) continue;
        if (e._source !== 'ws-user-trade' && e._source !== 'rest-clob-trades') continue;
        usd += e.fillValue ?? e.size * e.rawPrice;
        fills++;
      }
      return { usd: round6(usd), fills };
    },
  };
}

export type LedgerWriters = ReturnType<typeof createLedgerWriters>;
