// The Ethereum signer the exchange's client libraries and the identity service
// are given. It holds no key: the page computes the EIP-712 digest or the
// message bytes and the back end's wallet signer signs them.

import { TypedDataEncoder } from 'ethers';
import { hashTypedData, toHex } from 'viem';

import { CLOB_SETTINGS } from '../frontdoor/endpoints';
import { PAGE_EVENTS, emitTiming } from '../frontdoor/page-events';
import { V2_ORDERS_OFF_TEXT, isV2FeatureOff, tokenProtocol } from '../frontdoor/protocol-v2';

import { callBackend } from './backend-call';
import { normalizeAddress } from './keys';
import type { ClobSigner, TypedDataDomain, TypedDataField, TypedDataTypes, TypedDataValue } from './typed-data';

export type {
  ClobSigner,
  SignTypedData,
  TypedDataDomain,
  TypedDataField,
  TypedDataTypes,
  TypedDataValue,
} from './typed-data';

export interface BackendSigner extends ClobSigner {
  /** Signers of this kind are bound to no provider: answers itself. */
  connect(provider?: unknown): BackendSigner;
}

export interface SignedTypedData {
  domain: TypedDataDomain;
  types: TypedDataTypes;
  value: TypedDataValue;
  signature: string;
  primaryType: string;
}

export type SignedTypedDataListener = (signed: SignedTypedData) => unknown;

export const V2_DOMAIN_MISMATCH_TEXT =
  'This V2 order was not built for the V2 exchange, so it was not signed. Nothing was sent.';

const SIGNATURE = /^0x[a-fA-F0-9]{130}$/;
const V2_CHAIN_ID = '137';
const V2_DOMAIN_VERSION = '3';

const listeners = new Set<SignedTypedDataListener>();

/** Announces each signed typed datum to `listener` until the remover is called. */
export function onSignedTypedData(listener: unknown): () => void {
  if (typeof listener !== 'function') return () => {};
  const own = listener as SignedTypedDataListener;
  listeners.add(own);
  return () => {
    listeners.delete(own);
  };
}

function announce(signed: SignedTypedData): void {
  for (const listener of [...listeners]) {
    try {
      const outcome = listener(signed);
      if (outcome instanceof Promise) outcome.catch(() => {});
    } catch {
      // a listener's fault is its own; the signature stands
    }
  }
}

// One slot: preparing two orders at once credits the mark to whichever is
// signed first.
let orderPrepMark: number | undefined;

/** Called by the order services when they begin to prepare an order. */
export function markOrderPrepStart(at: number = performance.now()): void {
  orderPrepMark = at;
}

const baseType = (type: string): string => type.replace(/(\[\d*\])+$/, '');

/** The type no other type refers to; with none such (a cycle), the first. */
export function primaryTypeOf(types: TypedDataTypes): string {
  const names = Object.keys(types);
  if (names.length <= 1) return names[0] ?? '';
  const used = new Set<string>();
  for (const name of names) {
    for (const field of types[name] ?? []) {
      const type = baseType(field.type);
      if (type !== name) used.add(type);
    }
  }
  return names.find((name) => !used.has(name)) ?? names[0] ?? '';
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function tokenOf(value: TypedDataValue): unknown {
  if (!isRecord(value)) return undefined;
  if (value.tokenId !== undefined && value.tokenId !== null) return value.tokenId;
  for (const member of Object.values(value)) {
    if (isRecord(member) && member.tokenId !== undefined && member.tokenId !== null) return member.tokenId;
  }
  return undefined;
}

const isV2Token = (token: unknown): boolean =>
  tokenProtocol(typeof token === 'bigint' ? token.toString() : token) === 'v2';

function isV2ExchangeDomain(domain: TypedDataDomain): boolean {
  const contract = domain.verifyingContract;
  return (
    typeof contract === 'string' &&
    contract.toLowerCase() === CLOB_SETTINGS.V2_EXCHANGE_ADDRESS.toLowerCase() &&
    domain.version === V2_DOMAIN_VERSION &&
    domain.chainId !== undefined &&
    String(domain.chainId) === V2_CHAIN_ID
  );
}

/** Refuses a V2 order that must not be signed; before any hashing, so nothing is sent. */
function guardV2(domain: TypedDataDomain, value: TypedDataValue): void {
  if (!isV2Token(tokenOf(value))) return;
  if (isV2FeatureOff('orders')) throw new Error(V2_ORDERS_OFF_TEXT);
  if (!isV2ExchangeDomain(domain)) throw new Error(V2_DOMAIN_MISMATCH_TEXT);
}

function typedDataDigest(
  domain: TypedDataDomain,
  types: TypedDataTypes,
  primaryType: string,
  value: TypedDataValue,
): string {
  try {
    return hashTypedData({ domain, types, primaryType, message: value } as Parameters<typeof hashTypedData>[0]);
  } catch {
    // viem refuses some values that ethers encodes, an address written all in
    // capitals for one; the EIP-712 digest is the same either way.
    return TypedDataEncoder.hash(
      domain as Parameters<typeof TypedDataEncoder.hash>[0],
      types as Record<string, TypedDataField[]>,
      value as Record<string, unknown>,
    );
  }
}

function checkedSignature(command: string, reply: unknown): string {
  if (typeof reply !== 'string' || !SIGNATURE.test(reply)) {
    throw new Error(`${command} returned a malformed signature`);
  }
  return reply;
}

const tenths = (ms: number): number => Math.round(ms * 10) / 10;

async function signTypedData(domain: TypedDataDomain, types: TypedDataTypes, value: TypedDataValue): Promise<string> {
  const ownTypes: TypedDataTypes = { ...types };
  delete ownTypes.EIP712Domain;
  const primaryType = primaryTypeOf(ownTypes);
  guardV2(domain, value);

  const started = performance.now();
  const digestHex = typedDataDigest(domain, ownTypes, primaryType, value);
  const reply = await callBackend<unknown>('signer_sign_hash', { digestHex });
  const signed = performance.now();
  const signature = checkedSignature('signer_sign_hash', reply);

  if (primaryType === 'Order') {
    const signMs = tenths(signed - started);
    emitTiming(PAGE_EVENTS.signLatency, signMs);
    if (orderPrepMark !== undefined) {
      const mark = orderPrepMark;
      orderPrepMark = undefined;
      emitTiming(PAGE_EVENTS.orderPrep, signed - mark, { signMs });
    }
  }
  announce({ domain, types, value, signature, primaryType });
  return signature;
}

async function signMessage(message: string | Uint8Array): Promise<string> {
  const messageHex = typeof message === 'string' ? toHex(message) : toHex(new Uint8Array(message));
  const reply = await callBackend<unknown>('signer_sign_personal_message', { messageHex });
  return checkedSignature('signer_sign_personal_message', reply);
}

/** A signer for the key the back end holds for `address`. Makes no call until asked to sign. */
export function createBackendSigner(address: string): BackendSigner {
  const own = normalizeAddress(address);
  if (own === undefined) throw new Error('createBackendSigner needs an address of 0x and 40 hex digits');
  const signer: BackendSigner = Object.freeze({
    address: own,
    getAddress: () => Promise.resolve(own),
    signTypedData,
    _signTypedData: signTypedData,
    signMessage,
    connect: () => signer,
  });
  return signer;
}
