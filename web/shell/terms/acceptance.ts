// Telling the maker's service which text the user accepted. A post that fails
// is kept in web storage and sent again at the next start of any window, so
// an acceptance made offline is never lost and never blocks the user.

import { APP_VERSION } from '../roles';
import { canonicalTermsText, sha256Hex } from './canonical';
import { TERMS_DOCUMENT, TERMS_VERSION } from './terms-document';

export const ACCEPTANCE_PATH = '/legal/eula-acceptance';
export const PENDING_ACCEPTANCE_KEY = 'pendingEulaAcceptance';

export interface TermsAcceptanceRecord {
  version: string;
  textSha256: string | null;
  acceptedAt: string;
  appVersion: string;
}

export type PostAcceptanceResult = { sent: true } | { sent: false; queued: true };
export type FlushAcceptanceResult =
  { sent: true } | { sent: false; nothingPending: true } | { sent: false; stillQueued: true };

type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface AcceptanceDeps {
  /** The POST of the record to ACCEPTANCE_PATH at the maker's service; resolves only on success. */
  post: (record: TermsAcceptanceRecord) => Promise<unknown>;
  storage: () => StorageLike | undefined;
  digest: () => Promise<string | null>;
  now: () => Date;
}

/** The page's storage, clock and digest of the shipped text around the maker-service request given. */
export function pageAcceptanceDeps(post: AcceptanceDeps['post']): AcceptanceDeps {
  return {
    post,
    storage: () => globalThis.localStorage,
    digest: () => sha256Hex(canonicalTermsText(TERMS_DOCUMENT)),
    now: () => new Date(),
  };
}

function keepPending(deps: AcceptanceDeps, record: TermsAcceptanceRecord): void {
  try {
    deps.storage()?.setItem(PENDING_ACCEPTANCE_KEY, JSON.stringify(record));
  } catch {
    /* nothing more to be done: the acceptance still holds locally */
  }
}

function dropPending(deps: AcceptanceDeps): void {
  try {
    deps.storage()?.removeItem(PENDING_ACCEPTANCE_KEY);
  } catch {
    /* a stale record is sent once more at the next start, which is harmless */
  }
}

function readPending(deps: AcceptanceDeps): Record<string, unknown> | null {
  try {
    const text = deps.storage()?.getItem(PENDING_ACCEPTANCE_KEY);
    if (!text) return null;
    const value = JSON.parse(text) as unknown;
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
    const record = value as Record<string, unknown>;
    return typeof record.version === 'string' ? record : null;
  } catch {
    return null;
  }
}

async function sent(deps: AcceptanceDeps, record: unknown): Promise<boolean> {
  try {
    await deps.post(record as TermsAcceptanceRecord);
    return true;
  } catch {
    return false;
  }
}

export async function postTermsAcceptance(
  options: { version?: string; acceptedAt?: string },
  deps: AcceptanceDeps,
): Promise<PostAcceptanceResult> {
  let textSha256: string | null = null;
  try {
    textSha256 = await deps.digest();
  } catch {
    textSha256 = null;
  }
  const record: TermsAcceptanceRecord = {
    version: options.version ?? TERMS_VERSION,
    textSha256,
    acceptedAt: options.acceptedAt ?? deps.now().toISOString(),
    appVersion: APP_VERSION,
  };
  if (await sent(deps, record)) {
    dropPending(deps);
    return { sent: true };
  }
  keepPending(deps, record);
  return { sent: false, queued: true };
}

export async function flushPendingTermsAcceptance(deps: AcceptanceDeps): Promise<FlushAcceptanceResult> {
  const record = readPending(deps);
  if (!record) return { sent: false, nothingPending: true };
  if (!(await sent(deps, record))) return { sent: false, stillQueued: true };
  dropPending(deps);
  return { sent: true };
}
