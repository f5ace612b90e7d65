// The stored half of the session: the web-storage key "core", shared by every
// window. Every write passes `normalizeCore`, so storage never holds a key or
// credentials, whatever a caller hands in: only the members below are kept,
// `apiCreds` and `exchangeToken` are always null, and a login name that looks
// like a private key is replaced by the wallet.

import { EXCHANGE, type ExchangeDescriptor } from '../frontdoor/endpoints';
import { normalizeAddress } from '../signer/keys';

export const CORE_STORAGE_KEY = 'core';
export const DEFAULT_CURRENCY_CODE = 'USDC';

export interface AccountDetails {
  walletAddress: string | null;
  currencyCode: string;
}

export type CurrencyExchangeRates = Record<string, number>;

export interface CoreState {
  walletAddress: string | null;
  signerAddress: string | null;
  funderAddress: string | null;
  signatureType: number;
  proxyAddress: string | null;
  accountDetails: AccountDetails | null;
  currencyCode: string;
  currencyExchangeRates: CurrencyExchangeRates;
  loginUsername: string | null;
  lastLoginDate: string | null;
  vendorClientId: string | null;
  exchange: ExchangeDescriptor;
  apiCreds: null;
  exchangeToken: null;
}

type Bag = Record<string, unknown>;

const bagOf = (value: unknown): Bag =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : {};

// Anything that carries 64 hex digits in a row could be a key, with or
// without its "0x".
const KEY_LIKE = /[0-9a-fA-F]{64}/;

const defaultRates = (): CurrencyExchangeRates => ({ [DEFAULT_CURRENCY_CODE]: 1 });

/** 0-3 as a number or its decimal text; anything else reads as 0. */
export function readSignatureType(value: unknown): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n >= 0 && n <= 3 ? n : 0;
}

function readCurrencyCode(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

function readRates(value: unknown): CurrencyExchangeRates {
  const entries = Object.entries(bagOf(value)).filter(
    (entry): entry is [string, number] => typeof entry[1] === 'number' && Number.isFinite(entry[1]),
  );
  return entries.length > 0 ? Object.fromEntries(entries) : defaultRates();
}

function readAccountDetails(value: unknown): AccountDetails | null {
  if (typeof value !== 'object' || value === null) return null;
  const bag = bagOf(value);
  return {
    walletAddress: normalizeAddress(bag.walletAddress) ?? null,
    currencyCode: readCurrencyCode(bag.currencyCode) ?? DEFAULT_CURRENCY_CODE,
  };
}

function readLoginName(value: unknown): string | undefined {
  if (typeof value !== 'string' || value.trim() === '' || KEY_LIKE.test(value)) return undefined;
  return value.trim();
}

export function normalizeCore(input: unknown): CoreState {
  const bag = bagOf(input);
  const signerAddress = normalizeAddress(bag.signerAddress) ?? null;
  const givenWallet = normalizeAddress(bag.walletAddress) ?? null;
  const givenFunder = normalizeAddress(bag.funderAddress) ?? null;
  const walletAddress = givenWallet ?? givenFunder ?? signerAddress;
  const funderAddress = givenFunder ?? walletAddress;
  // With the signer known the proxy follows from the funder; without it the
  // stored one stands.
  const proxyAddress =
    signerAddress !== null && funderAddress !== null
      ? funderAddress !== signerAddress
        ? funderAddress
        : null
      : (normalizeAddress(bag.proxyAddress) ?? null);
  return {
    walletAddress,
    signerAddress,
    funderAddress,
    signatureType: readSignatureType(bag.signatureType),
    proxyAddress,
    accountDetails: readAccountDetails(bag.accountDetails),
    currencyCode: readCurrencyCode(bag.currencyCode) ?? DEFAULT_CURRENCY_CODE,
    currencyExchangeRates: readRates(bag.currencyExchangeRates),
    loginUsername: readLoginName(bag.loginUsername) ?? walletAddress,
    lastLoginDate: typeof bag.lastLoginDate === 'string' ? bag.lastLoginDate : null,
    vendorClientId: normalizeAddress(bag.vendorClientId) ?? walletAddress,
    exchange: EXCHANGE,
    apiCreds: null,
    exchangeToken: null,
  };
}

/** The signed-out state. */
export const defaultCore = (): CoreState => normalizeCore({});

/** Whether a stored text still carries what the normaliser removes; such a record is rewritten once. */
export function needsRewrite(stored: unknown): boolean {
  const bag = bagOf(stored);
  return (
    'privateKey' in bag ||
    (bag.apiCreds !== undefined && bag.apiCreds !== null) ||
    (bag.exchangeToken !== undefined && bag.exchangeToken !== null) ||
    (typeof bag.loginUsername === 'string' && KEY_LIKE.test(bag.loginUsername))
  );
}
