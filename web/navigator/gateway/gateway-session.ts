// A bearer token from the maker's gateway that proves which wallet calls:
// the gateway sends a challenge, the wallet key signs it as a personal
// message, the gateway answers a token and its expiry. One session per
// window; many callers share one exchange.
//
// The wallet key signs only the gateway's session template, never any other
// text the gateway might send: five lines naming this gateway, the caller's
// wallet, the challenge and an expiry at most ten minutes ahead.

import { GATEWAY_ORIGIN } from '../../session/frontdoor/endpoints';
import { createBackendSigner, readSignerAddress } from '../../session/signer';

export const RENEW_MARGIN_MS = 30_000;
export const DEFAULT_LIFETIME_MS = 10 * 60_000;
export const REQUEST_TIMEOUT_MS = 10_000;
export const MAX_CHALLENGE_AHEAD_MS = 10 * 60_000;
export const NOT_A_SESSION_CHALLENGE = 'gateway session: the challenge is not a session challenge';

type FetchFn = (url: string, init: RequestInit) => Promise<Response>;

export interface GatewaySessionOptions {
  fetch?: FetchFn;
  signerAddress?: () => Promise<string>;
  signMessage?: (message: string, address: string) => Promise<string>;
  origin?: string;
  now?: () => number;
  timeoutMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface GatewaySessionError extends Error {
  status: number;
  code: string;
}

export interface GatewaySession {
  getToken(options?: { force?: boolean }): Promise<string>;
  invalidate(): void;
  peek(): { signer: string; expiresAtMs: number } | null;
}

interface HeldToken {
  token: string;
  signer: string;
  expiresAtMs: number;
}

const HEADERS = Object.freeze({
  'Content-Type': 'application/json',
  Accept: 'application/json',
  'X-Zentavrill-Client': 'desktop',
  'X-Zentavrill-App': 'zentavrill-ridivedaza',
});

const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,3})?Z$/;

/** Whether the text is exactly the session template for this gateway, wallet and challenge. */
export function isSessionChallenge(
  message: string,
  { origin, wallet, challengeId, now }: { origin: string; wallet: string; challengeId: string; now: number },
): boolean {
  const lines = message.split('\n');
  if (lines.length !== 5) return false;
  const expected = [
    'Zentavrill gateway session',
    `Gateway: ${origin}`,
    `Wallet: ${wallet}`,
    `Challenge: ${challengeId}`,
  ];
  if (expected.some((line, i) => lines[i] !== line)) return false;
  const expires = lines[4]?.startsWith('Expires: ') ? lines[4].slice('Expires: '.length) : '';
  if (!ISO_TIME.test(expires)) return false;
  const at = Date.parse(expires);
  return Number.isFinite(at) && at - now <= MAX_CHALLENGE_AHEAD_MS;
}

function sessionError(message: string, status: number, code: string): GatewaySessionError {
  return Object.assign(new Error(message), { status, code });
}

const fieldsOf = (value: unknown): Record<string, unknown> | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

const pageFetch: FetchFn | undefined =
  typeof globalThis.fetch === 'function' ? (url, init) => globalThis.fetch(url, init) : undefined;

async function signWithBackend(message: string, address: string): Promise<string> {
  return createBackendSigner(address).signMessage(message);
}

export function makeGatewaySession({
  fetch = pageFetch,
  signerAddress = readSignerAddress,
  signMessage = signWithBackend,
  origin = GATEWAY_ORIGIN,
  now = Date.now,
  timeoutMs = REQUEST_TIMEOUT_MS,
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}: GatewaySessionOptions = {}): GatewaySession {
  const base = origin.replace(/\/+$/, '');
  let held: HeldToken | null = null;
  let exchange: Promise<string> | null = null;

  async function post(path: string, body: Record<string, unknown>): Promise<Record<string, unknown>> {
    if (!fetch) throw new Error('gateway session: no fetch');
    const controller = new AbortController();
    const timer = setTimer(() => controller.abort(), timeoutMs);
    try {
      const answer = await fetch(`${base}${path}`, {
        method: 'POST',
        headers: { ...HEADERS },
        body: JSON.stringify(body),
        signal: controller.signal,
      });
      const text = await answer.text();
      let parsed: unknown = null;
      try {
        parsed = text === '' ? null : JSON.parse(text);
      } catch {
        parsed = null;
      }
      if (answer.status < 200 || answer.status > 299) {
        const bodyCode = fieldsOf(parsed)?.code;
        const code = typeof bodyCode === 'string' && bodyCode !== '' ? bodyCode : String(answer.status);
        throw sessionError(`gateway session: ${path} answered ${answer.status} (${code})`, answer.status, code);
      }
      return fieldsOf(parsed) ?? {};
    } finally {
      clearTimer(timer);
    }
  }

  async function runExchange(): Promise<string> {
    const signer = (await signerAddress()).toLowerCase();
    const challenge = await post('/auth/challenge', { signerAddress: signer });
    const message = challenge.message;
    const challengeId = challenge.challengeId;
    if (typeof message !== 'string' || challengeId === undefined || challengeId === null)
      throw new Error('gateway session: the challenge had no message');
    if (!isSessionChallenge(message, { origin: base, wallet: signer, challengeId: String(challengeId), now: now() }))
      throw new Error(NOT_A_SESSION_CHALLENGE);
    const signature = await signMessage(message, signer);
    const verified = await post('/auth/verify', { signerAddress: signer, challengeId, signature });
    const token = typeof verified.accessToken === 'string' ? verified.accessToken : '';
    if (token === '') throw new Error('gateway session: no token was issued');
    const expires = typeof verified.expiresAt === 'string' ? Date.parse(verified.expiresAt) : Number.NaN;
    held = { token, signer, expiresAtMs: Number.isFinite(expires) ? expires : now() + DEFAULT_LIFETIME_MS };
    return token;
  }

  return {
    getToken({ force = false } = {}) {
      if (!force && held && held.expiresAtMs - now() > RENEW_MARGIN_MS) return Promise.resolve(held.token);
      exchange ??= runExchange().finally(() => {
        exchange = null;
      });
      return exchange;
    },
    invalidate() {
      held = null;
    },
    peek: () => (held ? { signer: held.signer, expiresAtMs: held.expiresAtMs } : null),
  };
}

/** This window's session. */
export const gatewaySession: GatewaySession = makeGatewaySession();
