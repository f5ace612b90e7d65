// The signed-in trader's public identity at the maker's service: the nickname
// (reserved, then confirmed by the next order carrying our builder code), the
// public id and the payout e-mail. One state per window, frozen; every
// operation resolves with a result and never rejects.

import { ApiError, type AffiliateRequestOptions } from '../maker/api-client';
import { validateEmail, validateNickname, type EmailHint } from './validators';

export type IdentityState =
  | { readonly kind: 'unknown' }
  | { readonly kind: 'no-wallet' }
  | { readonly kind: 'no-nickname'; readonly wallet: string }
  | {
      readonly kind: 'pending' | 'confirmed';
      readonly wallet: string;
      readonly nickname: string;
      readonly publicId: string;
      readonly email: string | null;
      readonly hasEmail: boolean;
    }
  | {
      readonly kind: 'confirmed-readonly';
      readonly wallet: string;
      readonly nickname: string;
      readonly publicId: string;
      readonly hasEmail?: boolean;
    }
  | { readonly kind: 'error'; readonly wallet: string; readonly error: string };

export type IdentityKind = IdentityState['kind'];

export interface IdentityFailure {
  ok: false;
  code: string;
  message: string;
  status?: number;
  hint?: EmailHint;
}

export type StateResult = { ok: true; state: IdentityState } | IdentityFailure;
export type EmailResult = { ok: true; email: string } | IdentityFailure;

/** What the service needs of the page: the maker's API, the token store and the signer. */
export interface IdentityDeps {
  request: <T = unknown>(path: string, options?: AffiliateRequestOptions) => Promise<T>;
  storeSessionToken: (token: unknown) => Promise<boolean>;
  clearSessionToken: () => Promise<void>;
  clearAffiliateSession: () => Promise<void>;
  isSignerLoaded: () => Promise<boolean>;
  /** A personal-message signature by the back end's key for `wallet`. */
  signMessage: (wallet: string, message: string) => Promise<string>;
  /** This build's builder code; orders carrying it confirm a nickname. */
  builderCode: () => string;
  logError?: (text: string) => void;
}

const UNKNOWN: IdentityState = Object.freeze({ kind: 'unknown' });
const EMAIL_OFF_STATUSES = new Set([404, 405, 501, 503]);
const EMAIL_OFF_CODES = new Set([
  'invalid_request',
  'invalid_token',
  'privy_not_configured',
  'email_challenge_not_configured',
]);
const SIX_DIGITS = /^\d{6}$/;

type Answer = Record<string, unknown> | null | undefined;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const lower = (wallet: unknown): string => (typeof wallet === 'string' ? wallet.trim().toLowerCase() : '');

export const walletOf = (state: IdentityState): string | null => ('wallet' in state ? state.wallet : null);

const hasSession = (state: IdentityState): boolean =>
  state.kind === 'pending' || state.kind === 'confirmed' || state.kind === 'confirmed-readonly';

/** Pending or confirmed from an answer with a nickname and a public id; null otherwise. */
function claimedState(wallet: string, answer: Answer): IdentityState | null {
  if (!isRecord(answer)) return null;
  const nickname = text(answer.nickname);
  const publicId = text(answer.public_id);
  if (nickname === null || publicId === null) return null;
  const email = text(answer.email);
  return Object.freeze({
    kind: answer.nickname_confirmed === true ? 'confirmed' : 'pending',
    wallet,
    nickname,
    publicId,
    email,
    hasEmail: email !== null,
  });
}

const completeSession = (answer: unknown): answer is Record<string, unknown> =>
  isRecord(answer) &&
  text(answer.accessToken) !== null &&
  text(answer.nickname) !== null &&
  text(answer.public_id) !== null;

const badResponse = (code: string): ApiError => new ApiError({ status: 500, code, message: 'Bad server response.' });

function failureOf(error: unknown, fallback: string): IdentityFailure {
  if (error instanceof ApiError) {
    return { ok: false, code: error.code ?? fallback, message: error.message, status: error.status };
  }
  const message = error instanceof Error && error.message !== '' ? error.message : 'Network error';
  return { ok: false, code: 'network_error', message };
}

export type TraderIdentity = ReturnType<typeof createTraderIdentity>;

export function createTraderIdentity(deps: IdentityDeps) {
  let state: IdentityState = UNKNOWN;
  // Bumped by every hydrate and reset: an answer that arrives after a newer
  // one started belongs to a wallet that is no longer current.
  let generation = 0;
  let emailOff = false;
  const listeners = new Set<(state: IdentityState) => void>();

  function tell(listener: (state: IdentityState) => void): void {
    try {
      listener(state);
    } catch (error) {
      // One broken listener must not keep the others from hearing.
      deps.logError?.(`identity listener failed: ${error instanceof Error ? error.message : String(error)}`);
    }
  }

  function set(next: IdentityState): IdentityState {
    state = Object.isFrozen(next) ? next : Object.freeze(next);
    for (const listener of [...listeners]) tell(listener);
    return state;
  }

  const commit = (at: number, next: IdentityState): IdentityState => (at === generation ? set(next) : state);

  async function reauthenticateWithWallet(walletIn: string): Promise<Record<string, unknown> | null> {
    const wallet = lower(walletIn);
    try {
      if (wallet === '' || !(await deps.isSignerLoaded())) return null;
      const nonce = await deps.request<Answer>('/auth/trader/siwe/nonce', {
        method: 'POST',
        body: { wallet },
        skipAuth: true,
      });
      const message = isRecord(nonce) ? text(nonce.message) : null;
      if (message === null) return null;
      const signature = await deps.signMessage(wallet, message);
      const verified = await deps.request<Answer>('/auth/trader/siwe/verify', {
        method: 'POST',
        body: { wallet, signature },
        skipAuth: true,
      });
      if (!isRecord(verified) || text(verified.accessToken) === null) return null;
      await deps.storeSessionToken(verified.accessToken);
      return verified;
    } catch {
      return null;
    }
  }

  async function hydrate(walletIn: string | null | undefined, force = false): Promise<IdentityState> {
    const wallet = lower(walletIn);
    const current = state;
    const claimed = current.kind === 'pending' || current.kind === 'confirmed';
    if (wallet !== '' && !force && claimed && current.wallet === wallet) return current;
    const at = ++generation;
    if (wallet === '') return set(Object.freeze({ kind: 'no-wallet' }));
    try {
      // Another trader's token must not answer for this wallet.
      if (claimed && current.wallet !== wallet) await deps.clearSessionToken();
      const lookup = await deps.request<Answer>(`/wallets/lookup?address=${encodeURIComponent(wallet)}`, {
        skipAuth: true,
      });
      if (at !== generation) return state;
      if (!isRecord(lookup) || lookup.has_nickname !== true)
        return commit(at, Object.freeze({ kind: 'no-nickname', wallet }));

      let me: Answer = null;
      try {
        me = await deps.request<Answer>('/affiliates/me');
      } catch (error) {
        if (error instanceof ApiError && error.status === 401) await deps.clearSessionToken();
      }
      if (at !== generation) return state;
      const fromMe = claimedState(wallet, me);
      if (fromMe) return commit(at, fromMe);

      const fromVerify = claimedState(wallet, await reauthenticateWithWallet(wallet));
      if (fromVerify) return commit(at, fromVerify);

      const readonly: IdentityState = {
        kind: 'confirmed-readonly',
        wallet,
        nickname: text(lookup.nickname) ?? '',
        publicId: text(lookup.public_id) ?? '',
        ...(typeof lookup.has_email === 'boolean' ? { hasEmail: lookup.has_email } : {}),
      };
      return commit(at, Object.freeze(readonly));
    } catch (error) {
      if (error instanceof ApiError && error.status === 404) {
        return commit(at, Object.freeze({ kind: 'no-nickname', wallet }));
      }
      const message = error instanceof Error && error.message !== '' ? error.message : 'lookup_failed';
      return commit(at, Object.freeze({ kind: 'error', wallet, error: message }));
    }
  }

  async function claimNickname(walletIn: string | null | undefined, nickname: string): Promise<StateResult> {
    const check = validateNickname(nickname);
    if (!check.ok) return check;
    const wallet = lower(walletIn);
    if (wallet === '') return { ok: false, code: 'no_wallet', message: 'Connect a wallet first.' };
    const at = generation;
    try {
      const answer = await deps.request<Answer>('/auth/trader/register', {
        method: 'POST',
        body: { wallet, nickname: check.value },
        skipAuth: true,
      });
      if (!completeSession(answer)) throw badResponse('invalid_register_response');
      await deps.storeSessionToken(answer.accessToken);
      const email = text(answer.email);
      const next: IdentityState = Object.freeze({
        kind: 'pending',
        wallet,
        nickname: text(answer.nickname) ?? check.value,
        publicId: text(answer.public_id) ?? '',
        email,
        hasEmail: email !== null,
      });
      return { ok: true, state: commit(at, next) };
    } catch (error) {
      return failureOf(error, 'register_failed');
    }
  }

  function emailFailure(error: unknown): IdentityFailure {
    if (error instanceof ApiError && (EMAIL_OFF_STATUSES.has(error.status) || EMAIL_OFF_CODES.has(error.code ?? ''))) {
      emailOff = true;
    }
    return failureOf(error, 'email_failed');
  }

  const noSession = (): IdentityFailure => ({
    ok: false,
    code: 'no_session',
    message: 'Set your handle first, then add an email.',
  });

  async function requestEmailCode(email: string): Promise<EmailResult> {
    if (!hasSession(state)) return noSession();
    const wallet = walletOf(state) ?? '';
    const check = validateEmail(email);
    if (!check.ok) return check;
    try {
      await deps.request('/auth/trader/email/challenge', {
        method: 'POST',
        body: { wallet, email: check.value, consent: true },
      });
      return { ok: true, email: check.value };
    } catch (error) {
      return emailFailure(error);
    }
  }

  async function confirmEmailCode(email: string, code: string): Promise<StateResult> {
    if (!hasSession(state)) return noSession();
    const wallet = walletOf(state) ?? '';
    const check = validateEmail(email);
    if (!check.ok) return check;
    const digits = typeof code === 'string' ? code.trim() : '';
    if (!SIX_DIGITS.test(digits)) return { ok: false, code: 'bad_code', message: 'Enter the six-digit code.' };
    try {
      await deps.request('/auth/trader/email/verify', {
        method: 'POST',
        body: { wallet, email: check.value, code: digits },
      });
      const current = state;
      if (walletOf(current) !== wallet || !hasSession(current)) return { ok: true, state: current };
      return { ok: true, state: set(Object.freeze({ ...current, email: check.value, hasEmail: true })) };
    } catch (error) {
      return emailFailure(error);
    }
  }

  function emailGateShouldOpen(candidate: IdentityState, enabled = true): boolean {
    return enabled && !emailOff && hasSession(candidate) && 'hasEmail' in candidate && candidate.hasEmail === false;
  }

  async function confirmFromOrder(order: unknown, signature: unknown): Promise<StateResult> {
    const current = state;
    if (current.kind !== 'pending') return { ok: false, code: 'not_pending', message: 'No confirm required.' };
    if (!isRecord(order) || text(signature) === null) {
      return { ok: false, code: 'missing_payload', message: 'Missing order or signature.' };
    }
    const code = deps.builderCode().toLowerCase();
    const metadata = typeof order.metadata === 'string' ? order.metadata.toLowerCase() : null;
    if (code === '' || metadata !== code) {
      return { ok: false, code: 'wrong_builder', message: 'Order is not attributed to Zentavrill.' };
    }
    const at = generation;
    try {
      const answer = await deps.request<Answer>('/auth/trader/confirm-order', {
        method: 'POST',
        body: { order, signature },
      });
      if (!completeSession(answer)) throw badResponse('invalid_confirm_response');
      await deps.storeSessionToken(answer.accessToken);
      const latest = state;
      if (at !== generation || latest.kind !== 'pending' || latest.wallet !== current.wallet) {
        return { ok: true, state: latest };
      }
      return { ok: true, state: set(Object.freeze({ ...latest, kind: 'confirmed' })) };
    } catch (error) {
      return failureOf(error, 'confirm_failed');
    }
  }

  async function resetIdentity(): Promise<IdentityState> {
    ++generation;
    set(UNKNOWN);
    try {
      await deps.clearAffiliateSession();
    } catch {
      // the state is unknown either way
    }
    return state;
  }

  return Object.freeze({
    getIdentity: (): IdentityState => state,
    subscribe(listener: (state: IdentityState) => void): () => void {
      if (typeof listener !== 'function') return () => {};
      listeners.add(listener);
      tell(listener);
      return () => void listeners.delete(listener);
    },
    hydrate,
    claimNickname,
    requestEmailCode,
    confirmEmailCode,
    emailGateShouldOpen,
    confirmFromOrder,
    resetIdentity,
    reauthenticateWithWallet,
  });
}
