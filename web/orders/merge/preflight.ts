// A merge or an approval is simulated on the public Polygon nodes, as the
// executing wallet, before it is signed and relayed: a call that would revert
// is not sent and the trader's position stays as it is. One node's revert is
// not trusted alone: the next node is asked, and for proxy wallets a node
// that then answers is asked again after a pause, since proxy calls are the
// ones nodes most often disagree on. A revert that stops a merge is reported
// to the maker's gateway once an hour per wallet, condition and target.

import { RELAYER_DIRECT_URL } from '../../session/frontdoor/endpoints';
import { orderedNodes } from '../../session/frontdoor/rpc-nodes';
import { APP_VERSION } from '../../shell/roles';
import {
  errorMessageOf,
  isRevertAnswer,
  markedRpcCall,
  RPC_CALL_TIMEOUT_MS,
  textResultOf,
  type FetchFn,
  type RpcCall,
} from './rpc';
import { DEFAULT_REVERT_REASON, MAX_REASON_LENGTH, revertReasonOf, sanitizeReason } from './revert-reason';

export const MIN_BUDGET_MS = 7500;
export const RECHECK_DELAY_MS = 2000;

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const WHOLE_BYTES_HEX = /^0x(?:[0-9a-fA-F]{2})*$/;
const GAS = /^0x[0-9a-fA-F]+$/;
const CONDITION = /^0x[0-9a-fA-F]{64}$/;
const TX_TYPES = new Set(['WALLET', 'PROXY', 'SAFE']);

export interface NodeRevert {
  reason: string;
  rpcUrl: string;
  revertData: string | null;
}

export type Recheck = 'clean' | 'reverted' | 'unanswered';

export type SimulationResult =
  | { status: 'ok'; rpcUrl: string; disagreed?: NodeRevert; recheck?: 'clean' }
  | ({ status: 'revert'; confirmedBy: string | null; recheck?: 'reverted' | 'unanswered' } & NodeRevert)
  | { status: 'unreachable'; errors: { url: string; error: string }[] }
  | { status: 'skipped'; why: 'no-executor' | 'no-call' | 'no-rpc' };

export type GasEstimateResult =
  | { status: 'ok'; rpcUrl: string; gas: bigint; disagreed?: NodeRevert; recheck?: 'clean' }
  | ({ status: 'revert'; confirmedBy: string | null; recheck?: 'reverted' | 'unanswered' } & NodeRevert)
  | { status: 'unreachable'; errors: { url: string; error: string }[] };

export interface WalkInput {
  from: string;
  to: string;
  data: string;
  providerUrls: readonly string[];
  /** The page's health-marked call unless given. */
  rpcCall?: RpcCall;
  budgetMs?: number | null;
  callTimeoutMs?: number;
  recheckDelayMs?: number;
  /** The clock and the pause of the re-check. */
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  /** The node order (the page's health order unless given). */
  order?: (urls: readonly string[]) => string[];
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const messageOf = (error: unknown): string =>
  sanitizeReason(error instanceof Error ? error.message : typeof error === 'string' ? error : String(error)) ||
  'failed';

type Accept = (answer: unknown) => string | undefined;
const acceptCall: Accept = textResultOf;
const acceptGas: Accept = (answer) => {
  const result = textResultOf(answer);
  return result !== undefined && GAS.test(result) ? result : undefined;
};

interface WalkOptions {
  accept: Accept;
  /** A second revert ends the walk (the call), or is noted once and the walk goes on (the gas). */
  secondRevertEnds: boolean;
  /** Whether an answer after a revert is asked again after the pause. */
  recheckAfterRevert: boolean;
}

type WalkEnd =
  | { status: 'ok'; rpcUrl: string; result: string; disagreed?: NodeRevert; recheck?: 'clean' }
  | ({ status: 'revert'; confirmedBy: string | null; recheck?: 'reverted' | 'unanswered' } & NodeRevert)
  | { status: 'unreachable'; errors: { url: string; error: string }[] };

const revertOf = (url: string, answer: unknown): NodeRevert => {
  const { reason, data } = revertReasonOf((answer as { error?: unknown }).error);
  return { reason, rpcUrl: url, revertData: data };
};

async function walk(input: WalkInput, payload: unknown, options: WalkOptions): Promise<WalkEnd> {
  const {
    providerUrls,
    rpcCall = markedRpcCall,
    budgetMs = null,
    callTimeoutMs = RPC_CALL_TIMEOUT_MS,
    recheckDelayMs = RECHECK_DELAY_MS,
    now = Date.now,
    sleep = defaultSleep,
    order = orderedNodes,
  } = input;
  const urls = order(providerUrls);
  const budget = budgetMs ?? Math.max(MIN_BUDGET_MS, urls.length * callTimeoutMs);
  const started = now();
  const errors: { url: string; error: string }[] = [];
  let first: NodeRevert | null = null;
  let confirmedBy: string | null = null;

  const recheck = async (reverted: NodeRevert, answeringUrl: string): Promise<WalkEnd> => {
    await sleep(recheckDelayMs);
    let answer: string | undefined;
    for (const url of [reverted.rpcUrl, answeringUrl]) {
      let reply: unknown;
      try {
        reply = await rpcCall({ url, payload, timeoutMs: callTimeoutMs });
      } catch {
        continue;
      }
      if (isRevertAnswer(reply)) return { status: 'revert', ...revertOf(url, reply), confirmedBy, recheck: 'reverted' };
      answer ??= options.accept(reply);
    }
    if (answer === undefined) return { status: 'revert', ...reverted, confirmedBy, recheck: 'unanswered' };
    // The answer is the re-check's own (the gas is its figure); the node is the one that first answered.
    return { status: 'ok', rpcUrl: answeringUrl, result: answer, disagreed: reverted, recheck: 'clean' };
  };

  for (const url of urls) {
    const left = budget - (now() - started);
    if (left <= 0) {
      errors.push({ url, error: 'budget spent' });
      break;
    }
    let answer: unknown;
    try {
      answer = await rpcCall({ url, payload, timeoutMs: Math.min(callTimeoutMs, left) });
    } catch (error) {
      errors.push({ url, error: messageOf(error) });
      continue;
    }
    const result = options.accept(answer);
    if (result !== undefined) {
      if (!first) return { status: 'ok', rpcUrl: url, result };
      if (options.recheckAfterRevert) return recheck(first, url);
      return { status: 'ok', rpcUrl: url, result, disagreed: first };
    }
    if (isRevertAnswer(answer)) {
      if (!first) {
        first = revertOf(url, answer);
        continue;
      }
      if (options.secondRevertEnds) return { status: 'revert', ...first, confirmedBy: url };
      confirmedBy ??= url;
      continue;
    }
    errors.push({ url, error: sanitizeReason(errorMessageOf(answer)) || 'no result' });
  }
  if (first) return { status: 'revert', ...first, confirmedBy };
  return { status: 'unreachable', errors };
}

const withoutResult = ({ result: _result, ...rest }: Extract<WalkEnd, { status: 'ok' }>) => rest;

/** The call simulated over the nodes within the budget. Never rejects. */
export async function simulateCall(
  input: WalkInput & { relayTxType?: string | null | undefined },
): Promise<SimulationResult> {
  const { from, to, data, providerUrls, relayTxType = null } = input;
  if (typeof from !== 'string' || !ADDRESS.test(from)) return { status: 'skipped', why: 'no-executor' };
  if (
    typeof to !== 'string' ||
    !ADDRESS.test(to) ||
    typeof data !== 'string' ||
    !WHOLE_BYTES_HEX.test(data) ||
    data.length < 10
  )
    return { status: 'skipped', why: 'no-call' };
  if (!Array.isArray(providerUrls) || !providerUrls.some((u) => typeof u === 'string' && u.trim() !== ''))
    return { status: 'skipped', why: 'no-rpc' };
  const payload = { jsonrpc: '2.0', id: 1, method: 'eth_call', params: [{ from, to, data }, 'latest'] };
  try {
    // Only a proxy wallet's disagreement is asked again; the other wallets take the answer.
    const end = await walk(input, payload, {
      accept: acceptCall,
      secondRevertEnds: true,
      recheckAfterRevert: relayTxType === 'PROXY',
    });
    return end.status === 'ok' ? withoutResult(end) : end;
  } catch (error) {
    return { status: 'unreachable', errors: [{ url: '', error: messageOf(error) }] };
  }
}

/** The gas of the call over the nodes: any answer after a revert is asked again. Never rejects. */
export async function estimateGasAcrossNodes(input: WalkInput): Promise<GasEstimateResult> {
  const { from, to, data } = input;
  const payload = { jsonrpc: '2.0', id: 1, method: 'eth_estimateGas', params: [{ from, to, data }] };
  try {
    const end = await walk(input, payload, { accept: acceptGas, secondRevertEnds: false, recheckAfterRevert: true });
    if (end.status !== 'ok') return end;
    return { ...withoutResult(end), gas: BigInt(end.result) };
  } catch (error) {
    return { status: 'unreachable', errors: [{ url: '', error: messageOf(error) }] };
  }
}

export type PreflightStage = 'preflight' | 'estimate';

export interface MergePreflightRevertFields {
  reason?: string | null;
  from?: string | null;
  to?: string | null;
  rpcUrl?: string | null;
  revertData?: string | null;
  confirmedBy?: string | null;
  callData?: string | null;
  stage?: PreflightStage;
}

/** The error that stops a merge the nodes say would revert. */
export class MergePreflightRevert extends Error {
  readonly code = 'preflight_revert';
  readonly reason: string | null;
  readonly from: string | null;
  readonly to: string | null;
  readonly rpcUrl: string | null;
  readonly revertData: string | null;
  readonly confirmedBy: string | null;
  readonly callData: string | null;
  readonly stage: PreflightStage;

  constructor(fields: MergePreflightRevertFields) {
    const reason = fields.reason ?? null;
    super(`submitMerge: the merge would revert on-chain (${reason ?? DEFAULT_REVERT_REASON}), so it was not submitted`);
    this.name = 'MergePreflightRevert';
    this.reason = reason;
    this.from = fields.from ?? null;
    this.to = fields.to ?? null;
    this.rpcUrl = fields.rpcUrl ?? null;
    this.revertData = fields.revertData ?? null;
    this.confirmedBy = fields.confirmedBy ?? null;
    this.callData = fields.callData ?? null;
    this.stage = fields.stage ?? 'preflight';
  }
}

export type PreflightResult = Exclude<SimulationResult, { status: 'revert' }> & { from: string };

/** The simulation, throwing `MergePreflightRevert` on a revert; skipped and unreachable let the merge go on. */
export async function preflightCall(
  input: WalkInput & { relayTxType?: string | null | undefined },
): Promise<PreflightResult> {
  const result = await simulateCall(input);
  if (result.status === 'revert')
    throw new MergePreflightRevert({
      reason: result.reason,
      from: input.from,
      to: input.to,
      rpcUrl: result.rpcUrl,
      revertData: result.revertData,
      confirmedBy: result.confirmedBy,
      callData: input.data,
      stage: 'preflight',
    });
  return { ...result, from: input.from };
}

export const REPORT_TIMEOUT_MS = 5000;
export const REPORT_DEDUPE_MS = 60 * 60_000;
const VERSION = /^\d+\.\d+\.\d+$/;

export type ReportOutcome = 'not-our-gateway' | 'incomplete' | 'deduped' | 'no-token' | 'sent' | 'failed';

export interface ReportInput {
  relayerUrl: string | null | undefined;
  getGatewayToken: () => Promise<string | null | undefined> | string | null | undefined;
  txType: unknown;
  conditionId: unknown;
  error: unknown;
}

export interface PreflightReporterOptions {
  fetchFn?: FetchFn | undefined;
  now?: () => number;
  /** The exchange's own relayer: it takes no reports. */
  exchangeRelayerUrl?: string;
  timeoutMs?: number;
  dedupeMs?: number;
  version?: string;
}

const hostOf = (url: string): string | null => {
  try {
    return new URL(url).host.toLowerCase();
  } catch {
    return null;
  }
};

const originOf = (url: string | null): string | null => {
  if (!url) return null;
  try {
    const origin = new URL(url).origin;
    return origin === 'null' ? null : origin;
  } catch {
    return null;
  }
};

/** Reports a merge the nodes stopped to the maker's gateway. The report never throws. */
export function preflightReporter({
  fetchFn = globalThis.fetch?.bind(globalThis),
  now = Date.now,
  exchangeRelayerUrl = RELAYER_DIRECT_URL,
  timeoutMs = REPORT_TIMEOUT_MS,
  dedupeMs = REPORT_DEDUPE_MS,
  version = APP_VERSION,
}: PreflightReporterOptions = {}): (input: ReportInput) => Promise<ReportOutcome> {
  const sentAt = new Map<string, number>();
  const exchangeHost = hostOf(exchangeRelayerUrl);
  return async ({ relayerUrl, getGatewayToken, txType, conditionId, error }) => {
    try {
      const base = typeof relayerUrl === 'string' ? relayerUrl.trim().replace(/\/+$/, '') : '';
      const host = base ? hostOf(base) : null;
      if (!host || host === exchangeHost) return 'not-our-gateway';
      if (
        !(error instanceof MergePreflightRevert) ||
        typeof txType !== 'string' ||
        !TX_TYPES.has(txType) ||
        typeof conditionId !== 'string' ||
        !CONDITION.test(conditionId) ||
        !error.from ||
        !ADDRESS.test(error.from) ||
        !error.to ||
        !ADDRESS.test(error.to) ||
        !error.callData ||
        error.callData.length <= 2 ||
        !WHOLE_BYTES_HEX.test(error.callData)
      )
        return 'incomplete';
      const body = {
        txType,
        wallet: error.from,
        conditionId,
        to: error.to,
        data: error.callData,
        reason: (error.reason || DEFAULT_REVERT_REASON).slice(0, MAX_REASON_LENGTH),
        ...(originOf(error.rpcUrl) ? { rpcUrl: originOf(error.rpcUrl) } : {}),
        confirmedBy: originOf(error.confirmedBy),
      };
      const key = `${error.from}|${conditionId}|${error.to}`.toLowerCase();
      const last = sentAt.get(key);
      if (last !== undefined && now() - last < dedupeMs) return 'deduped';
      sentAt.set(key, now());
      let token: unknown;
      try {
        token = await getGatewayToken();
      } catch {
        token = null;
      }
      if (typeof token !== 'string' || token.trim() === '') {
        sentAt.delete(key);
        return 'no-token';
      }
      if (typeof fetchFn !== 'function') return 'failed';
      const headers: Record<string, string> = {
        'Content-Type': 'application/json',
        Authorization: `Bearer ${token.trim()}`,
      };
      if (VERSION.test(version)) headers['X-Zentavrill-Version'] = version;
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), timeoutMs);
      try {
        await fetchFn(`${base}/preflight-report`, {
          method: 'POST',
          headers,
          body: JSON.stringify(body),
          signal: controller.signal,
        });
        return 'sent';
      } finally {
        clearTimeout(timer);
      }
    } catch {
      return 'failed';
    }
  };
}
