// The two ways a request proves who sends it to the order book.
//
// Level 1 proves control of the wallet: an EIP-712 "ClobAuth" record signed
// by the wallet's key. It is only used to find or make API credentials:
//   GET  /auth/derive-api-key   and   POST /auth/api-key   (no body)
//   headers <P>ADDRESS (checksummed signer), <P>SIGNATURE (0x + 130 hex),
//           <P>TIMESTAMP (decimal seconds), <P>NONCE (decimal, default 0)
//   typed data: domain {name "ClobAuthDomain", version "1", chainId}, no
//   verifying contract; ClobAuth(address address,string timestamp,
//   uint256 nonce,string message), message "This message attests that I
//   control the given wallet".
//
// Level 2 signs every private call with the API credentials:
//   headers <P>ADDRESS, <P>SIGNATURE, <P>TIMESTAMP, <P>API_KEY, <P>PASSPHRASE
//   signature = base64url-with-padding(HMAC-SHA256(key = base64url-decoded
//   secret, text = timestamp + METHOD + path without query + body bytes)).
//
// <P> is the build's header prefix (`RIDI_` unless set). The key is never
// handled here: the signer signs, and every secret stays out of error texts.

import { getAddress } from 'viem';
import { CHAIN_ID, CLOB_SETTINGS } from '../frontdoor/endpoints';
import type { ClobSigner, TypedDataDomain, TypedDataField } from '../signer/typed-data';

export type { ClobSigner, TypedDataDomain, TypedDataField, TypedDataTypes } from '../signer/typed-data';

export interface ApiCreds {
  key: string;
  secret: string;
  passphrase: string;
}

/** Level-2 credentials together with the address they were issued to. */
export interface L2Identity extends ApiCreds {
  address: string;
}

export type HeaderMap = Record<string, string>;

export const CLOB_AUTH_MESSAGE = 'This message attests that I control the given wallet';

const CLOB_AUTH_FIELDS: readonly TypedDataField[] = Object.freeze([
  { name: 'address', type: 'address' },
  { name: 'timestamp', type: 'string' },
  { name: 'nonce', type: 'uint256' },
  { name: 'message', type: 'string' },
]);

export const defaultHeaderPrefix = (): string => CLOB_SETTINGS.CLOB_HEADER_PREFIX;

const secondsText = (timestamp: number | string): string =>
  typeof timestamp === 'number' ? String(Math.floor(timestamp)) : timestamp.trim();

export function clobAuthTypedData(address: string, timestamp: number | string, nonce = 0, chainId: number = CHAIN_ID) {
  return {
    domain: { name: 'ClobAuthDomain', version: '1', chainId } satisfies TypedDataDomain,
    types: { ClobAuth: CLOB_AUTH_FIELDS.map((field) => ({ ...field })) },
    message: { address: getAddress(address), timestamp: secondsText(timestamp), nonce, message: CLOB_AUTH_MESSAGE },
  };
}

export async function l1Headers(
  signer: ClobSigner,
  timestamp: number | string,
  nonce = 0,
  { chainId = CHAIN_ID, prefix = defaultHeaderPrefix() }: { chainId?: number; prefix?: string } = {},
): Promise<HeaderMap> {
  const address = getAddress(await signer.getAddress());
  const { domain, types, message } = clobAuthTypedData(address, timestamp, nonce, chainId);
  const signature = await signer._signTypedData(domain, types, message);
  return {
    [`${prefix}ADDRESS`]: address,
    [`${prefix}SIGNATURE`]: signature,
    [`${prefix}TIMESTAMP`]: message.timestamp,
    [`${prefix}NONCE`]: String(nonce),
  };
}

// --- level 2 ----------------------------------------------------------------

export function base64UrlDecode(text: string): Uint8Array<ArrayBuffer> {
  const standard = text.trim().replace(/-/g, '+').replace(/_/g, '/');
  const padded = standard + '='.repeat((4 - (standard.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function base64UrlEncode(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_');
}

export const pathWithoutQuery = (path: string): string => {
  const at = path.search(/[?#]/);
  return at >= 0 ? path.slice(0, at) : path;
};

export async function l2Signature(
  secret: string,
  timestamp: number | string,
  method: string,
  path: string,
  body?: string,
): Promise<string> {
  const text = secondsText(timestamp) + method.toUpperCase() + pathWithoutQuery(path) + (body ?? '');
  const key = await crypto.subtle.importKey('raw', base64UrlDecode(secret), { name: 'HMAC', hash: 'SHA-256' }, false, [
    'sign',
  ]);
  const digest = await crypto.subtle.sign('HMAC', key, new TextEncoder().encode(text));
  return base64UrlEncode(new Uint8Array(digest));
}

export async function l2Headers(
  identity: L2Identity,
  method: string,
  path: string,
  body: string | undefined,
  timestamp: number | string,
  prefix: string = defaultHeaderPrefix(),
): Promise<HeaderMap> {
  return {
    [`${prefix}ADDRESS`]: getAddress(identity.address),
    [`${prefix}SIGNATURE`]: await l2Signature(identity.secret, timestamp, method, path, body),
    [`${prefix}TIMESTAMP`]: secondsText(timestamp),
    [`${prefix}API_KEY`]: identity.key,
    [`${prefix}PASSPHRASE`]: identity.passphrase,
  };
}
