// Test doubles of the CLOB client: a signer holding the wire vectors'
// test-only key, and a transport that records what was sent.

import { hashTypedData, type Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';
import type { Transport, TransportInit, TransportResponse } from '../frontdoor/rest-request';
import type { ClobSigner, TypedDataDomain, TypedDataTypes } from './wire';
import vectors from './wire-vectors.json';

export { vectors };

export interface SignedRecord {
  domain: TypedDataDomain;
  types: TypedDataTypes;
  value: Record<string, unknown>;
  digest: Hex;
}

/** The vector key as a signer; `signed` keeps each typed-data request and its digest. */
export function vectorSigner(address: string = vectors.address) {
  const account = privateKeyToAccount(vectors.privateKey as Hex);
  const signed: SignedRecord[] = [];
  const signTypedData: ClobSigner['signTypedData'] = async (domain, types, value) => {
    const primaryType = Object.keys(types)[0] ?? '';
    const request = { domain, types, primaryType, message: value } as Parameters<typeof hashTypedData>[0];
    signed.push({ domain, types, value: value as Record<string, unknown>, digest: hashTypedData(request) });
    return account.signTypedData(request as Parameters<typeof account.signTypedData>[0]);
  };
  const signer: ClobSigner = {
    address,
    getAddress: () => Promise.resolve(address),
    signTypedData,
    _signTypedData: signTypedData,
    signMessage: (message) =>
      account.signMessage({ message: typeof message === 'string' ? message : { raw: message } }),
  };
  return { signer, signed };
}

export interface SentRequest {
  url: URL;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

export interface Reply {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
}

/** A reply's body: a string goes out as it is, anything else as JSON. */
function responseOf(reply: Reply): TransportResponse {
  const text = reply.body === undefined ? '' : typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
  return {
    status: reply.status ?? 200,
    headers: reply.headers ?? {},
    text: () => Promise.resolve(text),
    arrayBuffer: () => Promise.resolve(new TextEncoder().encode(text).buffer),
  };
}

export function recordingTransport(answer: (request: SentRequest) => Reply | Promise<Reply>) {
  const sent: SentRequest[] = [];
  const transport: Transport = async (url: string, init: TransportInit) => {
    const request = {
      url: new URL(url),
      method: init.method,
      headers: init.headers,
      body: typeof init.body === 'string' ? init.body : undefined,
    };
    sent.push(request);
    return responseOf(await answer(request));
  };
  return { transport, sent };
}
