// What a failed placement tells the rest of the window, and the one notice
// the user sees for it: counters, the region stand-down, the status banner,
// the balance incidents with their re-reads and ledger corrections, and the
// V2 approval notice, which replaces the plain notice when a keeper listens.

import type { BalanceIncidents } from '../balance-incidents';
import type { VetoFacts } from '../balance-checks';
import { classifyOrderError, errorText, freeBalanceText, friendlyOrderError } from '../status-codes';
import { NOT_CONFIRMED_FALLBACK_TEXT } from './texts';

const MICRO = 1_000_000;
const TABLE_TEXT_CODES = new Set(['GATEWAY_REGION_BLOCKED', 'RIDIVEDAZA_REGION_CLOSE_ONLY']);

/** What the bet service needs of the window's market service. */
export interface MarketServicePort {
  /** The status banner's signal of a refused order. */
  reportOrderReject(error: unknown, code?: string | null): unknown;
  /** Hands a made-up user-channel line to this window's stream intake. */
  emitSyntheticStream(line: Record<string, unknown>): unknown;
}

export interface RegionPort {
  /** The gateway refused for the region: remember it and stand reads down. */
  noteGateway451(detail: { code?: string; message?: string; source: string }): void;
  /** A request got through: a region stand-down lifts. */
  noteRoundTrip(source: string): void;
}

export interface ErrorReportDeps {
  market: Pick<MarketServicePort, 'reportOrderReject'>;
  region: Pick<RegionPort, 'noteGateway451'>;
  countRejectCode: (code: string) => void;
  incidents: Pick<BalanceIncidents, 'makeIncident' | 'reconcileSell' | 'reconcileVeto'>;
  requestResync: (request: { marketId?: string; tokenId?: string; reason?: string; incidentId?: string }) => unknown;
  recordHeldRead: (tokenId: string, shares: number, source: 'reject') => unknown;
  notifyV2Approval: (payload: { message: string }) => boolean;
  showError: (text: string) => void;
  log: (text: string, detail?: unknown) => void;
}

export interface ReportContext {
  side?: string;
  tokenId?: string;
  marketId?: string;
}

const bagOf = (v: unknown): Record<string, unknown> | undefined =>
  typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : undefined;
const filled = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v : undefined);

/** Runs one step; a step that throws is logged and the report goes on. */
function step<T>(deps: ErrorReportDeps, name: string, run: () => T): T | undefined {
  try {
    return run();
  } catch (error) {
    deps.log(`Bet service: ${name} failed`, error);
    return undefined;
  }
}

export function reportPlacementError(
  deps: ErrorReportDeps,
  message: string,
  failure: unknown,
  context: ReportContext,
): void {
  const classified = step(deps, 'classification', () => classifyOrderError(failure) ?? classifyOrderError(message));
  const code = classified?.code;
  if (code) step(deps, 'reject counter', () => deps.countRejectCode(code));

  if (code === 'GATEWAY_REGION_BLOCKED') {
    const bag = bagOf(failure);
    step(deps, 'region note', () =>
      deps.region.noteGateway451({
        code: filled(bag?.code),
        message: filled(bag?.message) ?? message,
        source: 'order',
      }),
    );
  }
  step(deps, 'order-reject signal', () => deps.market.reportOrderReject(failure, code ?? null));

  const sell = typeof context.side === 'string' && context.side.toUpperCase() === 'SELL';
  const veto = bagOf(failure)?.pmClobAuthorityVeto as VetoFacts | undefined;
  if (sell && veto) step(deps, 'veto reconciliation', () => deps.incidents.reconcileVeto(veto));

  let freeText: string | undefined;
  const incident = step(deps, 'incident', () => deps.incidents.makeIncident(message));
  if (incident) {
    if (incident.regenEligible)
      step(deps, 'resync', () =>
        deps.requestResync({
          marketId: context.marketId,
          tokenId: context.tokenId,
          reason: incident.form,
          incidentId: incident.incidentId,
        }),
      );
    if (incident.form === 'q9z1') {
      step(deps, 'sell reconciliation', () => deps.incidents.reconcileSell(incident));
      const balance = incident.reject.balance;
      const token = incident.order?.tokenId ?? context.tokenId;
      if (token && balance !== undefined)
        step(deps, 'held read', () => deps.recordHeldRead(token, balance / MICRO, 'reject'));
    }
    if (incident.form === 'committed')
      freeText = step(deps, 'free balance', () => freeBalanceText({ side: context.side, ...incident.reject }));
  }

  const friendly = step(deps, 'friendly text', () => friendlyOrderError(message)) || '';
  if (code === 'PROTOCOL_V2_APPROVAL_MISSING') {
    const heard = step(deps, 'V2 approval notice', () => deps.notifyV2Approval({ message: friendly || message }));
    if (heard) return;
  }
  const text =
    freeText ||
    (code && TABLE_TEXT_CODES.has(code) ? classified?.friendly : undefined) ||
    friendly ||
    NOT_CONFIRMED_FALLBACK_TEXT;
  step(deps, 'error notice', () => deps.showError(text));
}

/** The message a failure carries, for the report and the caller. */
export const failureMessage = (failure: unknown): string => errorText(failure);
