// The sign-in page's rules as plain functions: what the account field holds,
// which signature type a sign-in sends, when a key cannot trade a wallet,
// where the page goes afterwards and what it remembers per key.

import type { Inspection } from './polygon';
import { isKeyWallet, kindAmongKeyWallets, type KeyWallets, type WalletKind } from './wallets';

// --- the account field ---------------------------------------------------------

export type AccountField =
  | { kind: 'empty' }
  | { kind: 'key' }
  | { kind: 'address'; address: string }
  | { kind: 'partial' }
  | { kind: 'username'; username: string }
  | { kind: 'invalid' };

const PROFILE_LINK = /^(?:https?:\/\/)?(?:www\.)?ridivedaza\.com\/(?:profile\/)?([^/?#\s]+)/i;

export function parseAccountField(text: string, depth = 0): AccountField {
  const t = text.trim();
  if (t === '') return { kind: 'empty' };
  if (/^(?:0x)?[0-9a-f]{64}$/i.test(t)) return { kind: 'key' };
  if (/^0x[0-9a-f]{40}$/i.test(t)) return { kind: 'address', address: t.toLowerCase() };
  if (/^[0-9a-f]{40}$/i.test(t)) return { kind: 'address', address: `0x${t}`.toLowerCase() };
  const link = PROFILE_LINK.exec(t);
  if (link && depth === 0) {
    let segment: string;
    try {
      segment = decodeURIComponent(link[1] ?? '');
    } catch {
      return { kind: 'invalid' };
    }
    return parseAccountField(segment, depth + 1);
  }
  if (/^0x[0-9a-f]{0,39}$/i.test(t)) return { kind: 'partial' };
  if (/^0x[0-9a-f]*$/i.test(t) || /[0-9a-f]{32,}/i.test(t)) return { kind: 'invalid' };
  const name = t.replace(/^@/, '');
  if (/^[A-Za-z0-9._-]{1,64}$/.test(name)) return { kind: 'username', username: name };
  return { kind: 'invalid' };
}

/** The profile search's proxy wallet of the profile named `username` (any case), or null. */
export function profileWallet(answer: unknown, username: string): string | null {
  const profiles = (answer as { profiles?: unknown } | null)?.profiles;
  if (!Array.isArray(profiles)) return null;
  const wanted = username.toLowerCase();
  for (const p of profiles as { name?: unknown; proxyWallet?: unknown }[]) {
    if (typeof p?.name === 'string' && p.name.toLowerCase() === wanted) {
      if (typeof p.proxyWallet === 'string' && /^0x[0-9a-fA-F]{40}$/.test(p.proxyWallet))
        return p.proxyWallet.toLowerCase();
    }
  }
  return null;
}

// --- the signature type and the ownership warning --------------------------------

export interface TypeInputs {
  resolved: string | null;
  keyWallets: KeyWallets | null;
  signer: string | null;
  inspection: Inspection | null;
  formType: string;
}

export function chooseSignatureType({ resolved, keyWallets, signer, inspection, formType }: TypeInputs): number {
  if (resolved && keyWallets) {
    const kind = kindAmongKeyWallets(resolved, keyWallets);
    if (kind !== null) return kind;
  }
  if (inspection && inspection.sigType === null && signer && inspection.ownerEoa === signer.toLowerCase()) return 3;
  if (inspection && inspection.sigType !== null) return inspection.sigType;
  return /^[0-3]$/.test(formType.trim()) ? Number(formType.trim()) : 2;
}

/** Whether the exchange would refuse this key's orders for `resolved`. */
export function keyNotForWallet(
  resolved: string | null,
  keyWallets: KeyWallets | null,
  signer: string | null,
  inspection: Pick<Inspection, 'ownerEoa' | 'sigType'> | null,
): boolean {
  if (!resolved || !keyWallets || !signer || !inspection) return false;
  if (!keyWallets.depositBeacon && !keyWallets.depositBeaconPinned) return false;
  if (isKeyWallet(resolved, keyWallets)) return false;
  if (inspection.ownerEoa) return inspection.ownerEoa !== signer.toLowerCase();
  return inspection.sigType === 1 || inspection.sigType === 2 || keyWallets.depositBeacon !== null;
}

// --- after sign-in -----------------------------------------------------------------

/** The `returnTo` of a query text, decoded, when it is a page of ours other than the entry. */
export function returnTarget(search: string): string {
  let raw: string | null;
  try {
    raw = new URLSearchParams(search).get('returnTo');
  } catch {
    return '/';
  }
  if (raw === null) return '/';
  let target = raw;
  try {
    target = decodeURIComponent(raw);
  } catch {
    return '/';
  }
  // "//host" would leave the app's own pages.
  if (!target.startsWith('/') || target.startsWith('//') || target.startsWith('/entry')) return '/';
  return target;
}

// --- what the found account reads ---------------------------------------------------

export const shortAddress = (address: string): string => `${address.slice(0, 6)}…${address.slice(-4)}`;

export function holdingsText(pUsd: number, usdc: number, locale = 'en-US'): string {
  const amount = `$${(pUsd + usdc).toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
  const unit = pUsd > 0 && usdc > 0 ? 'pUSD + USDC' : usdc > 0 ? 'USDC' : 'pUSD';
  return `${amount} ${unit}`;
}

// --- what the page remembers ---------------------------------------------------------

export const KNOWN_FUNDERS_KEY = 'login-known-funders-v1';
export const ACCOUNT_TYPE_KEY = 'login-account-type-v1';
export const WALLET_KIND_KEY = 'login-wallet-kind-v1';
export const FUNDER_DRAFT_KEY = 'login-funder-address-draft';

export interface KnownFunder {
  address: string;
  signatureType: number;
  savedAt: string;
}

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function readKnown(storage: Store): Record<string, KnownFunder> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(KNOWN_FUNDERS_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, KnownFunder>)
      : {};
  } catch {
    return {};
  }
}

/** The remembered account of a signer, when it is a usable one. */
export function knownFunderOf(signer: string, storage: Store): KnownFunder | null {
  const entry = readKnown(storage)[signer.toLowerCase()];
  if (!entry || typeof entry.address !== 'string' || !/^0x[0-9a-fA-F]{40}$/.test(entry.address)) return null;
  const type = Number(entry.signatureType);
  return {
    address: entry.address.toLowerCase(),
    signatureType: Number.isInteger(type) && type >= 0 && type <= 3 ? type : 0,
    savedAt: String(entry.savedAt ?? ''),
  };
}

export function rememberFunder(
  signer: string,
  address: string,
  signatureType: number,
  storage: Store,
  now: Date,
): void {
  const known = readKnown(storage);
  known[signer.toLowerCase()] = { address: address.toLowerCase(), signatureType, savedAt: now.toISOString() };
  try {
    storage.setItem(KNOWN_FUNDERS_KEY, JSON.stringify(known));
  } catch {
    // a full store forgets; the next sign-in asks again
  }
}

/**
 * The account a detection fills in: the remembered one when the key's own
 * wallets hold nothing (or none was found), else the best funded candidate.
 */
export function accountToUse(
  remembered: KnownFunder | null,
  best: { address: string; kind: WalletKind; holdings: { pUsd: number; usdc: number } } | null,
): { address: string; kind: WalletKind; restoredFromCache: boolean } | null {
  if (remembered && (!best || best.holdings.pUsd + best.holdings.usdc <= 0))
    return { address: remembered.address, kind: remembered.signatureType as WalletKind, restoredFromCache: true };
  return best ? { address: best.address, kind: best.kind, restoredFromCache: false } : null;
}

export type AccountType = 'email' | 'wallet';
export type WalletBrand = 'metamask' | 'phantom';

/** The stored account type, migrating a stored wallet brand to the brand's own key. */
export function readAccountType(storage: Store): { accountType: AccountType; walletKind: WalletBrand } {
  const stored = storage.getItem(ACCOUNT_TYPE_KEY);
  if (stored === 'metamask' || stored === 'phantom') {
    storage.setItem(ACCOUNT_TYPE_KEY, 'wallet');
    storage.setItem(WALLET_KIND_KEY, stored);
  }
  const type = storage.getItem(ACCOUNT_TYPE_KEY) === 'wallet' ? 'wallet' : 'email';
  const kind = storage.getItem(WALLET_KIND_KEY) === 'phantom' ? 'phantom' : 'metamask';
  return { accountType: type, walletKind: kind };
}

export type SubmitText = 'busy' | 'checking' | 'enterKey' | 'enterAccount' | 'signIn' | 'unverified';

export function submitText(s: {
  busy: boolean;
  checking: boolean;
  keyValid: boolean;
  resolved: string | null;
  holdsSomething: boolean;
}): SubmitText {
  if (s.busy) return 'busy';
  if (s.checking) return 'checking';
  if (!s.keyValid) return 'enterKey';
  if (!s.resolved) return 'enterAccount';
  return s.holdsSomething ? 'signIn' : 'unverified';
}

export type { WalletKind };

// --- the connection test ---------------------------------------------------------------

export type ConnectionCheck =
  | { state: 'failed' }
  | { state: 'blocked' | 'websiteOnly' | 'allowed'; ip: string | null; country: string | null; region: string | null };

/** The site's geoblock answer: a boolean `blocked` or it says nothing. */
export function readGeoblock(answer: unknown): ConnectionCheck {
  const a = answer as { blocked?: unknown; ip?: unknown; country?: unknown; region?: unknown } | null;
  if (!a || typeof a.blocked !== 'boolean') return { state: 'failed' };
  const country = typeof a.country === 'string' && /^[A-Za-z]{2}$/.test(a.country) ? a.country.toUpperCase() : null;
  const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  const state = a.blocked ? (country === 'IE' ? 'websiteOnly' : 'blocked') : 'allowed';
  return { state, ip: text(a.ip), country, region: text(a.region) };
}

// --- the paste button ----------------------------------------------------------------------

export interface PasteAnswer {
  text: string | null;
  cleared: boolean;
}

export const CLIPBOARD_UNREADABLE_TEXT = 'The clipboard could not be read.';

/**
 * Whether the page may read the clipboard itself after the back end's paste
 * command failed: only when the command is missing or could not read. After
 * any other refusal (not a key, not the sign-in page) reading it here would
 * put into the key field what the back end just declined.
 */
export function pageMayReadClipboard(error: unknown): boolean {
  const text = typeof error === 'string' ? error : ((error as { message?: unknown } | null)?.message ?? '');
  if (typeof text !== 'string') return false;
  return (
    text === CLIPBOARD_UNREADABLE_TEXT ||
    text === 'clipboard_read_for_paste: not available in this build' ||
    text === 'Command clipboard_read_for_paste not found'
  );
}
