// A balance refusal may mean that the program's own bookkeeping is wrong:
// a sell refused although the trade ledger says the shares are there usually
// means the ledger counts shares the exchange no longer holds (a reversed
// fill, a merge or a redemption the ledger never saw). Each refusal becomes
// an incident the caller can show and act on, and a plain sell shortfall is
// corrected in the ledger, but only when the exchange cannot still be
// catching up.

import type { CommittedSellsInput, SellRunner } from '../bets/committed-sells';
import { replayLedgerFills } from '../bets/inventory';
import type { LedgerEntry } from '../bets/ledger-entry';
import type { LedgerWriters, ScopeInput } from '../bets/ledger-writers';
import { refusalFigures, type RefusalFigures } from './sell-refusals';
import { errorText } from './status-codes';

export const RECONCILE_COOLDOWN_MS = 10_000;
export const RECENT_BUY_MS = 60_000;
export const RECENT_CANCEL_MS = 45_000;
export const SHARE_TOLERANCE = 1;
const MICRO = 1_000_000;
const BALANCE_REFUSAL = /balance is not enough|sum of matched orders/i;

export type IncidentForm = 'committed' | 'fee-margin' | 'q9z1' | 'insufficient-balance' | 'unparsed';
const REGENERATING: ReadonlySet<IncidentForm> = new Set(['committed', 'q9z1', 'unparsed']);

/** The order a refusal is about, as the incident reports it. */
export interface IncidentOrder {
  side?: string;
  tokenId?: string;
  price?: number;
  size?: number;
  knownPositionShares?: unknown;
  autoCancelReservers?: boolean;
  marketId?: string;
  selectionId?: string;
}

/** What every plain placement of the window writes before it goes out. */
export interface LastOrderContext extends IncidentOrder {
  runnerData?: (SellRunner & { conditionId?: string }) | null;
  marketRunners?: CommittedSellsInput['marketRunners'];
  at?: number;
}

export interface BalanceIncident {
  incidentId: string;
  form: IncidentForm;
  regenEligible: boolean;
  reject: RefusalFigures;
  order: IncidentOrder | null;
}

/** What a pre-check refusal knows of the exchange's view. */
export interface IncidentVeto {
  tokenId: string;
  requestedSize: number;
  balanceShares: number | null;
  balanceUnambiguous: boolean;
}

export interface BalanceIncidentsDeps {
  writers: Pick<LedgerWriters, 'appendReconcileSell' | 'tokenEntriesOfScope'>;
  /** Shares of the token in the runner's resting and just-posted SELLs, recently cancelled ones included. */
  committedSells: (input: CommittedSellsInput) => { committed: number };
  /** The wallet the page's market requests use. */
  walletAddress: () => string | null | undefined;
  /** Whether the user cancelled an order of the token since the given time. */
  tokenCancelledSince: (tokenId: string, since: number) => boolean;
  takerCostRate?: (marketKey: string) => number | undefined;
  now?: () => number;
}

export function formOf(reject: RefusalFigures, side: unknown): IncidentForm {
  if ((reject.activeSum ?? 0) > 0 || (reject.matchedSum ?? 0) > 0) return 'committed';
  if (reject.feeEstimate !== undefined || reject.requiredTotal !== undefined) return 'fee-margin';
  const sums = reject.activeSum !== undefined || reject.matchedSum !== undefined;
  if (sums || (reject.balance !== undefined && reject.orderAmount !== undefined))
    return typeof side === 'string' && side.toUpperCase() === 'SELL' ? 'q9z1' : 'insufficient-balance';
  return 'unparsed';
}

const orderOfContext = (context: LastOrderContext | null): IncidentOrder | null =>
  context
    ? {
        side: context.side,
        tokenId: context.tokenId,
        price: context.price,
        size: context.size,
        knownPositionShares: context.knownPositionShares,
        autoCancelReservers: context.autoCancelReservers,
        marketId: context.marketId,
        selectionId: context.selectionId,
      }
    : null;

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const isRecentLiveBuy = (entry: LedgerEntry, at: number): boolean =>
  entry.side === 'BUY' && entry.lifecycleStatus !== 'failed' && at - entry.ts < RECENT_BUY_MS;

export function createBalanceIncidents(deps: BalanceIncidentsDeps) {
  const now = deps.now ?? Date.now;
  const corrected = new Map<string, number>();
  let last: LastOrderContext | null = null;
  let counter = 0;

  function makeIncident(failure: unknown): BalanceIncident | null {
    try {
      const message = typeof failure === 'string' ? failure : errorText(failure);
      if (!BALANCE_REFUSAL.test(message)) return null;
      const reject = refusalFigures(message);
      const form = formOf(reject, last?.side);
      counter += 1;
      return {
        incidentId: `di-${now().toString(36)}-${counter}`,
        form,
        regenEligible: REGENERATING.has(form),
        reject,
        order: orderOfContext(last),
      };
    } catch {
      return null;
    }
  }

  /** Writes at most one correcting SELL; every stop below means the exchange may still be right to differ. */
  function reconcileSell(incident: BalanceIncident | null, context: LastOrderContext | null = last): void {
    try {
      const reject = incident?.reject;
      const order = incident?.order;
      if (incident?.form !== 'q9z1' || !order || !reject || text(order.side).toUpperCase() !== 'SELL') return;
      if ((reject.activeSum ?? 0) > 0 || (reject.matchedSum ?? 0) > 0) return;
      if (reject.balance === undefined || reject.orderAmount === undefined) return;
      const exchangeShares = reject.balance / MICRO;
      const refusedShares = reject.orderAmount / MICRO;

      const runner = context?.runnerData;
      const tokenId = text(order.tokenId) || text(context?.tokenId);
      if (!runner || !tokenId) return;

      const size = context?.size;
      if (typeof size !== 'number' || !(size > 0)) return;
      if (Math.abs(refusedShares - size) > Math.max(0.5, 0.02 * size)) return;

      const at = now();
      const lastCorrection = corrected.get(tokenId);
      if (lastCorrection !== undefined && at - lastCorrection < RECONCILE_COOLDOWN_MS) return;

      const wallet = text(deps.walletAddress());
      const conditionId = text(runner.conditionId);
      const marketKey = conditionId || text(context?.marketId) || text(order.marketId);
      if (!wallet || !marketKey) return;

      const scope: ScopeInput = conditionId ? { wallet, conditionId } : { wallet, marketId: marketKey };
      const entries = deps.writers.tokenEntriesOfScope({ ...scope, tokenId });
      const replay = replayLedgerFills(entries, { takerCostRate: deps.takerCostRate?.(marketKey) });
      if (entries.some((entry) => isRecentLiveBuy(entry, at))) return;

      if (deps.tokenCancelledSince(tokenId, at - RECENT_CANCEL_MS)) return;
      if (!(replay.shares > exchangeShares + SHARE_TOLERANCE)) return;

      const committed = deps.committedSells({
        runnerData: runner,
        marketRunners: context?.marketRunners,
        sellTokenId: tokenId,
        includeRecentlyCancelled: true,
      }).committed;
      if (committed > SHARE_TOLERANCE) return;

      const result = deps.writers.appendReconcileSell({
        ...scope,
        tokenId,
        size: Math.round((replay.shares - exchangeShares) * 1e6) / 1e6,
        avgEntry: replay.avgCost,
        incidentId: incident.incidentId,
      });
      if (result.added > 0 || result.updated > 0) corrected.set(tokenId, at);
    } catch {
      // a correction that cannot be worked out is not written
    }
  }

  /** A pre-check refusal that saw the exchange's balance plainly is reconciled like a refused sell. */
  function reconcileVeto(veto: IncidentVeto | null | undefined): BalanceIncident | null {
    try {
      if (!veto?.balanceUnambiguous || veto.balanceShares === null || !Number.isFinite(veto.balanceShares)) return null;
      const incident: BalanceIncident = {
        incidentId: `veto-${now().toString(36)}`,
        form: 'q9z1',
        regenEligible: true,
        reject: {
          balance: Math.round(veto.balanceShares * MICRO),
          orderAmount: Math.round(veto.requestedSize * MICRO),
        },
        order: { side: 'SELL', tokenId: veto.tokenId, size: veto.requestedSize, marketId: last?.marketId },
      };
      reconcileSell(incident, last);
      return incident;
    } catch {
      return null;
    }
  }

  return {
    recordLastOrderContext(context: LastOrderContext): void {
      last = { ...context, at: context.at ?? now() };
    },
    lastOrderContext: (): LastOrderContext | null => last,
    makeIncident,
    reconcileSell,
    reconcileVeto,
  };
}

export type BalanceIncidents = ReturnType<typeof createBalanceIncidents>;
