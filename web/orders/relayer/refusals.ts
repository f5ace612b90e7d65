// A relayer's refusal, read from the relay client's error and worded for the
// trader. The client's errors carry JSON in their message ({"error":
// "request error", status, statusText, data} or {"error": "connection
// error"}); a preflight revert is its own error, recognised by name and code
// (its class belongs to the preflight module). An error of no known shape has
// no refusal: its caller words it.

export type RelayerRefusalKind =
  'budget' | 'disabled' | 'unavailable' | 'geo' | 'no-complete-set' | 'rejected' | 'error';

export interface RelayerRefusal {
  kind: RelayerRefusalKind;
  /** HTTP status, 0 for no connection, null for a preflight revert. */
  status: number | null;
  code: string;
  /** geo only: the answer's own code. */
  bodyCode: string | null;
  /** budget only: the answer's scope. */
  scope: string | null;
  retryAfterSeconds: number | null;
  /** At most 240 characters. */
  message: string | null;
  /** A preflight revert's call. */
  from?: string | null;
  to?: string | null;
  rpcUrl?: string | null;
}

export type OwnKeyFailure = 'unreachable' | 'key-refused' | 'edge-refused' | 'rate-limited' | 'server-error';

const MESSAGE_MAX = 240;
const DEFAULT_RETRY_S = 60;

type Bag = Record<string, unknown>;
const isBag = (v: unknown): v is Bag => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/** The parsed JSON object an error's message (or the error, when text) carries, else null. */
function answerOf(error: unknown): Bag | null {
  const text =
    typeof error === 'string' ? error : isBag(error) || error instanceof Error ? (error as Bag).message : null;
  if (typeof text !== 'string') return null;
  try {
    const parsed = JSON.parse(text) as unknown;
    return isBag(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

function isPreflightRevert(error: unknown): error is Bag {
  return isBag(error) && error.name === 'MergePreflightRevert' && error.code === 'preflight_revert';
}

const cut = (text: string): string | null => {
  const trimmed = text.trim();
  return trimmed ? trimmed.slice(0, MESSAGE_MAX) : null;
};

function messageOf(answer: Bag, data: Bag): string | null {
  if (answer.data === undefined || answer.data === null || answer.data === '')
    return typeof answer.statusText === 'string' ? cut(answer.statusText) : null;
  for (const key of ['error', 'message', 'msg', 'reason', 'detail']) {
    const v = data[key];
    const text = typeof v === 'string' ? v : isBag(v) && typeof v.message === 'string' ? v.message : null;
    const message = text === null ? null : cut(text);
    if (message) return message;
  }
  return null;
}

function integerOf(v: unknown): number | null {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

export function classifyRelayerError(error: unknown): RelayerRefusal | null {
  if (isPreflightRevert(error)) {
    return {
      kind: 'rejected',
      status: null,
      code: 'preflight_revert',
      bodyCode: null,
      scope: null,
      retryAfterSeconds: null,
      message: typeof error.reason === 'string' ? cut(error.reason) : null,
      from: textOrNull(error.from),
      to: textOrNull(error.to),
      rpcUrl: textOrNull(error.rpcUrl),
    };
  }
  const answer = answerOf(error);
  if (!answer) return null;
  const none = { bodyCode: null, scope: null };
  if (answer.error === 'connection error')
    return {
      kind: 'unavailable',
      status: 0,
      code: 'connection',
      retryAfterSeconds: DEFAULT_RETRY_S,
      message: null,
      ...none,
    };
  const status = Number.isInteger(answer.status) ? (answer.status as number) : null;
  const data = isBag(answer.data) ? answer.data : {};
  const code = textOrNull(data.code);
  const retry = integerOf(data.retryAfterSeconds);
  const message = messageOf(answer, data);
  const positiveRetry = retry !== null && retry > 0 ? retry : DEFAULT_RETRY_S;
  const base = { message, retryAfterSeconds: retry, ...none };

  if (status === 429 || code === 'relayer_budget_exhausted')
    return {
      ...base,
      kind: 'budget',
      status: status ?? 429,
      code: code ?? 'relayer_budget_exhausted',
      scope: textOrNull(data.scope),
      retryAfterSeconds: positiveRetry,
    };
  if (code === 'relayer_disabled' || code === 'relayer_paused')
    return { ...base, kind: 'disabled', status: status ?? 503, code };
  if (status === 502 || status === 503 || status === 504)
    return { ...base, kind: 'unavailable', status, code: code ?? 'upstream', retryAfterSeconds: positiveRetry };
  if (status === 451 || code === 'geo_restricted')
    return { ...base, kind: 'geo', status: status ?? 451, code: code ?? 'geo_restricted', bodyCode: code };
  if (status === null) return null;
  if (status === 409) return { ...base, kind: 'no-complete-set', status, code: code ?? 'relayer_no_complete_set' };
  if ([400, 401, 403, 404].includes(status)) return { ...base, kind: 'rejected', status, code: code ?? 'rejected' };
  return { ...base, kind: 'error', status, code: code ?? 'error' };
}

const UNCHANGED = 'Your position is unchanged.';

export function relayerRefusalText(refusal: RelayerRefusal | null | undefined): string {
  if (!refusal) return '';
  const { kind, code, status, message } = refusal;
  const m = message && message !== code ? `: ${message}` : '';
  switch (kind) {
    case 'budget': {
      const who = (refusal.scope ?? '').startsWith('wallet') ? 'You have' : 'Everyone has';
      return `${who} used the merge allowance for now — try again in ${refusal.retryAfterSeconds}s.`;
    }
    case 'disabled':
      return code === 'relayer_paused'
        ? `Merging is paused on the gateway right now. ${UNCHANGED}`
        : `Merging is not enabled on the gateway. ${UNCHANGED}`;
    case 'geo':
      return `Zentavrill's shared relayer is not available in your region. Add your own relayer key in Settings → Relayer. ${UNCHANGED}`;
    case 'unavailable':
      return code === 'connection'
        ? `Could not reach the gateway. Your position is unchanged — try again shortly.`
        : `The gateway could not reach the relayer. Your position is unchanged — try again shortly.`;
    case 'rejected':
      if (code === 'preflight_revert')
        return `The merge would revert on-chain (${message || 'no reason given'}), so it was not sent. ${UNCHANGED}`;
      return `The relayer rejected the merge (${status} ${code})${m}. ${UNCHANGED}`;
    default:
      return `The relayer answered ${status} (${code})${m}. ${UNCHANGED}`;
  }
}

/** How a call with the trader's own relayer key failed, for the fallback to the shared relayer. */
export function classifyOwnKeyFailure(error: unknown): OwnKeyFailure | null {
  const refusal = classifyRelayerError(error);
  if (!refusal || refusal.status === null) return null;
  if (refusal.code === 'connection') return 'unreachable';
  if (refusal.status === 401 || refusal.status === 403) {
    const data = answerOf(error)?.data;
    return isBag(data) && typeof data.error === 'string' && data.error.trim() !== '' ? 'key-refused' : 'edge-refused';
  }
  if (refusal.status === 429) return 'rate-limited';
  if (refusal.status >= 500 && refusal.status <= 599) return 'server-error';
  return null;
}

/**
 * Whether an own-key failure may be retried on the shared relayer: never for
 * an unclassified failure, and not for an unreachable relayer or a server
 * error once something was signed (the relayed call may already be on its way).
 */
export function ownKeyFallbackAllowed(error: unknown): boolean {
  const failure = classifyOwnKeyFailure(error);
  if (failure === null) return false;
  const afterSignature = isBag(error) && error.afterSignature === true;
  return !(afterSignature && (failure === 'unreachable' || failure === 'server-error'));
}

export function isNotAMergeRefusal(error: unknown): boolean {
  const answer = answerOf(error);
  const data = answer?.data;
  return (
    answer?.status === 400 &&
    isBag(data) &&
    data.code === 'relayer_not_a_merge' &&
    (data.reason === 'not-a-merge' || data.reason === 'not-a-merge-contract')
  );
}
