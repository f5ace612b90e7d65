// How windows share the session. The main window owns it; other windows ask
// for it at start and are told of every change by window events. The API
// credentials travel only to the windows that trade (main and market windows),
// one window at a time, and never through storage.
//
// Events (payloads):
//   ridivedaza-api-creds-session          {apiCreds: {apiKey, secret, passphrase}, identity}
//   ridivedaza-api-creds-session-clear    none
//   ridivedaza-api-creds-session-request  {label}: the asking window, answered by an emit to it
//   ridivedaza-identity-invalidate        none
//   ridivedaza-signer-state-changed       {loaded: boolean}
//   ridivedaza-signer-state-request       none
//   stream-logout                         none

import { normalizeApiCreds, type ApiCredentials } from '../clob/auth-service';
import type { ConnectionMode } from '../frontdoor/endpoints';
import { normalizeAddress } from '../signer/keys';
import { windowRoles } from '../../shell/roles';
import { readSignatureType } from './normalize-core';

export const SESSION_EVENTS = Object.freeze({
  credsSession: 'ridivedaza-api-creds-session',
  credsClear: 'ridivedaza-api-creds-session-clear',
  credsRequest: 'ridivedaza-api-creds-session-request',
  identityInvalidate: 'ridivedaza-identity-invalidate',
  signerStateChanged: 'ridivedaza-signer-state-changed',
  signerStateRequest: 'ridivedaza-signer-state-request',
  streamLogout: 'stream-logout',
} as const);

export const TOO_MANY_CONNECTIONS_TEXT =
  'Too many simultaneous connections. Wait a minute and sign in again — logging you out now.';

export const FIRST_REQUEST_REPEAT_MS = 600;
export const FIRST_REQUEST_REPEATS = 8;
export const LATER_REQUEST_MS = 5_000;
export const SIGNER_STATE_WAIT_MS = 1_500;

/** Charts and insight windows take no part in the credentials exchange. */
export function takesPartInCredentials(label: string): boolean {
  const roles = windowRoles(label);
  return !roles.isChartsWindow && !roles.isInsightWindow;
}

/** The windows the main window hands credentials to: itself and the market windows. */
export function receivesCredentials(label: string): boolean {
  if (label === 'main') return true;
  return label.includes(':::') && !label.startsWith('radar-') && takesPartInCredentials(label);
}

/** The wait before the request after `sent` requests: 8 at 600 ms, then every 5 s. */
export const requestDelayAfter = (sent: number): number =>
  sent <= FIRST_REQUEST_REPEATS ? FIRST_REQUEST_REPEAT_MS : LATER_REQUEST_MS;

export interface SessionIdentity {
  walletAddress: string;
  funderAddress: string;
  signatureType: number;
  signerAddress: string | null;
  proxyAddress: string | null;
}

export interface CredsPayload {
  apiCreds: { apiKey: string; secret: string; passphrase: string };
  identity: SessionIdentity;
}

type Bag = Record<string, unknown>;
const bagOf = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : undefined;

export function credsPayload(creds: ApiCredentials, identity: SessionIdentity): CredsPayload {
  return { apiCreds: { apiKey: creds.apiKey, secret: creds.secret, passphrase: creds.passphrase }, identity };
}

export interface ReceivedCreds {
  creds: ApiCredentials;
  /** Null when the payload names no wallet. */
  identity: SessionIdentity | null;
}

/** The credentials and identity of a creds-session payload; null when the credentials are not whole. */
export function readCredsPayload(payload: unknown): ReceivedCreds | null {
  const bag = bagOf(payload);
  const creds = normalizeApiCreds(bag?.apiCreds);
  if (!creds) return null;
  const identity = bagOf(bag?.identity);
  const wallet = normalizeAddress(identity?.walletAddress);
  if (!identity || wallet === undefined) return { creds, identity: null };
  return {
    creds,
    identity: {
      walletAddress: wallet,
      funderAddress: normalizeAddress(identity.funderAddress) ?? wallet,
      signatureType: readSignatureType(identity.signatureType),
      signerAddress: normalizeAddress(identity.signerAddress) ?? null,
      proxyAddress: normalizeAddress(identity.proxyAddress) ?? null,
    },
  };
}

/** The label a request names: the bridge's stamp when it has one, else the payload's. */
export function requestingLabel(payload: unknown, source: string | undefined): string | undefined {
  if (typeof source === 'string' && source !== '') return source;
  const label = bagOf(payload)?.label;
  return typeof label === 'string' && label !== '' ? label : undefined;
}

/** The signer state a payload carries, or undefined when it has no boolean. */
export function loadedOf(payload: unknown): boolean | undefined {
  const loaded = bagOf(payload)?.loaded;
  return typeof loaded === 'boolean' ? loaded : undefined;
}

export interface IdentitySnapshot extends SessionIdentity {
  apiKey: string;
  secret: string;
  passphrase: string;
  connectionMode: ConnectionMode;
}

export const snapshotOf = (
  creds: ApiCredentials,
  identity: SessionIdentity,
  connectionMode: ConnectionMode,
): IdentitySnapshot => ({
  apiKey: creds.apiKey,
  secret: creds.secret,
  passphrase: creds.passphrase,
  ...identity,
  connectionMode,
});

export function sameSnapshot(a: IdentitySnapshot | null, b: IdentitySnapshot): boolean {
  if (a === null) return false;
  return (Object.keys(b) as Array<keyof IdentitySnapshot>).every((key) => a[key] === b[key]);
}

export const sameCreds = (a: ApiCredentials | null, b: ApiCredentials): boolean =>
  a !== null && a.apiKey === b.apiKey && a.secret === b.secret && a.passphrase === b.passphrase;
