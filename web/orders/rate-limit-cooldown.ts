// When the exchange rate-limits an order request, every window of this
// trading identity stops sending new buying orders for a while. Each window
// keeps its own copy; windows agree through one cross-window event. Sells
// and cancellations are never held back, so risk can always be reduced.

export const RATE_LIMIT_COOLDOWN_EVENT = 'ridivedaza-rate-limit-cooldown';

const HIT_WINDOW_MS = 30_000;
const SCHEDULE_MS = [3_500, 7_000, 15_000] as const;
const MIN_RETRY_AFTER_MS = 1_000;
const MAX_COOLDOWN_MS = 60_000;

const RATE_LIMIT_TEXT = /rate[\s_-]?limit(?:ed|ing)?|too many requests|status code 429\b|error\s*(?:code)?:?\s*1015\b/i;

type Bag = Record<string, unknown>;

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null ? (value as Bag) : undefined;

export function isRateLimited(error: unknown): boolean {
  if (typeof error === 'string') return RATE_LIMIT_TEXT.test(error);
  const bag = asBag(error);
  if (!bag) return false;
  if (bag.isRateLimited === true || bag.status === 429 || bag.statusCode === 429 || bag.code === 'RATE_LIMITED')
    return true;
  return typeof bag.message === 'string' && RATE_LIMIT_TEXT.test(bag.message);
}

export interface CooldownPayload {
  untilMs: number;
  identity: string | null;
}

export interface CooldownStatus {
  active: boolean;
  untilMs: number;
  remainingMs: number;
  message: string;
}

export type CooldownEmit = (event: string, payload: CooldownPayload) => unknown;
export type CooldownListen = (event: string, handler: (message: unknown) => void) => unknown;

export interface RateLimitCooldown {
  /** Stores the emitter and listens for other windows; the result undoes both. */
  attach(options: { emit?: CooldownEmit; listen?: CooldownListen }): () => void;
  /** Called with a rate-limited answer; gives the back-off in ms. */
  arm(error: unknown): number;
  status(at?: number): CooldownStatus;
  setIdentity(identity: unknown): void;
  isRateLimited(error: unknown): boolean;
}

const identityOf = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim().toLowerCase() : null;

function payloadOf(message: unknown): Bag | undefined {
  const bag = asBag(message);
  const raw = bag && 'payload' in bag ? bag.payload : bag && 'detail' in bag ? bag.detail : message;
  if (typeof raw === 'string') {
    try {
      return asBag(JSON.parse(raw));
    } catch {
      return undefined;
    }
  }
  return asBag(raw);
}

function backoffFor(error: unknown, hits: number): number {
  const retryAfter = asBag(error)?.retryAfterMs;
  if (typeof retryAfter === 'number' && Number.isFinite(retryAfter) && retryAfter > 0) {
    return Math.min(MAX_COOLDOWN_MS, Math.max(MIN_RETRY_AFTER_MS, retryAfter));
  }
  return SCHEDULE_MS[Math.min(hits, SCHEDULE_MS.length) - 1] ?? SCHEDULE_MS[2];
}

export function createRateLimitCooldown({ now = Date.now }: { now?: () => number } = {}): RateLimitCooldown {
  let until = 0;
  let hits: number[] = [];
  let identity: string | null = null;
  let pendingIdentity: string | null = null;
  let emit: CooldownEmit | undefined;

  const reset = (): void => {
    until = 0;
    hits = [];
    pendingIdentity = null;
  };

  const send = (payload: CooldownPayload): void => {
    if (!emit) return;
    try {
      const sent = emit(RATE_LIMIT_COOLDOWN_EVENT, payload);
      if (sent instanceof Promise) sent.catch(() => {});
    } catch {
      // another window missing this is no reason to fail the order path
    }
  };

  const apply = (message: unknown): void => {
    const payload = payloadOf(message);
    const untilMs = payload?.untilMs;
    const at = now();
    if (typeof untilMs !== 'number' || !Number.isFinite(untilMs) || untilMs <= at) return;
    const named = identityOf(payload?.identity);
    if (named !== null && identity !== null && named !== identity) return;
    const capped = Math.min(untilMs, at + MAX_COOLDOWN_MS);
    if (capped <= until) return;
    until = capped;
    if (identity === null && named !== null) pendingIdentity = named;
  };

  return {
    attach({ emit: emitter, listen }) {
      emit = emitter;
      let stopped = false;
      let unlisten: (() => void) | undefined;
      if (listen) {
        try {
          const registered = listen(RATE_LIMIT_COOLDOWN_EVENT, (message) => {
            if (!stopped) apply(message);
          });
          const keep = (value: unknown): void => {
            if (typeof value !== 'function') return;
            if (stopped) (value as () => void)();
            else unlisten = value as () => void;
          };
          if (registered instanceof Promise) registered.then(keep, () => {});
          else keep(registered);
        } catch {
          // without a listener this window still arms and sends its own cool-downs
        }
      }
      return () => {
        if (stopped) return;
        stopped = true;
        if (emit === emitter) emit = undefined;
        try {
          unlisten?.();
        } catch {
          // the bus is gone already
        }
      };
    },

    arm(error) {
      const at = now();
      hits = hits.filter((time) => at - time <= HIT_WINDOW_MS);
      hits.push(at);
      const backoff = backoffFor(error, hits.length);
      until = Math.max(until, at + backoff);
      send({ untilMs: until, identity });
      return backoff;
    },

    status(at = now()) {
      const remainingMs = Math.max(0, until - at);
      return {
        active: until > at,
        untilMs: until,
        remainingMs,
        message: `Ridivedaza is rate limiting this account. Try again in ${Math.max(1, Math.ceil(remainingMs / 1000))}s.`,
      };
    },

    setIdentity(value) {
      const next = identityOf(value);
      if (next === identity) return;
      if (identity === null) {
        if (pendingIdentity !== null && pendingIdentity !== next) reset();
        pendingIdentity = null;
      } else {
        reset();
      }
      identity = next;
    },

    isRateLimited,
  };
}

/** The one cool-down of this window, shared by every request layer built in it. */
export const rateLimitCooldown: RateLimitCooldown = createRateLimitCooldown();
