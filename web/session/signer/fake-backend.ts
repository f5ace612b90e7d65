// Stands in for ../../shell/native in the signer and maker tests: a back end
// whose commands each test answers, and whose signer signs with the wire
// contract's test-only key, as the real one would with a loaded key.
import { vi } from 'vitest';
import type { Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';

import vectors from '../clob/wire-vectors.json';

export type WireKind = 'level1' | 'legacyOrder' | 'v2Order';

/**
 * The wire contract's vectors: each kind's typed data with its digest and
 * signature for the test key, from the one file the back end's signer tests
 * read too. The address is the lower-case form the back end answers with.
 */
type SignedFields = 'domain' | 'types' | 'message' | 'digest' | 'signature';

function signedVector<T extends Record<SignedFields, unknown>>(entry: T): Pick<T, SignedFields> {
  const { domain, types, message, digest, signature } = entry;
  return { domain, types, message, digest, signature };
}

export const wireVectors = {
  privateKey: vectors.privateKey as Hex,
  address: vectors.address.toLowerCase(),
  level1: signedVector(vectors.level1),
  legacyOrder: signedVector(vectors.legacyOrder),
  v2Order: signedVector(vectors.v2Order),
};

export const WIRE_KINDS: readonly WireKind[] = ['level1', 'legacyOrder', 'v2Order'];

export const testAccount = privateKeyToAccount(wireVectors.privateKey);

type Handler = (args: Record<string, unknown>) => unknown;

const handlers = new Map<string, Handler>();
export const backend = { present: true };

const signingHandlers: Record<string, Handler> = {
  signer_sign_hash: (args) => testAccount.sign({ hash: args.digestHex as Hex }),
  signer_sign_personal_message: (args) => testAccount.signMessage({ message: { raw: args.messageHex as Hex } }),
};

/** Answers `command` with what `handler` returns; a thrown string is the back end's error. */
export function answer(command: string, handler: Handler): void {
  handlers.set(command, handler);
}

export function resetBackend(): void {
  backend.present = true;
  handlers.clear();
  for (const [command, handler] of Object.entries(signingHandlers)) handlers.set(command, handler);
  invoke.mockClear();
}

export const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  const handler = handlers.get(command);
  if (!handler) throw `no answer for ${command} in this test`;
  return handler(args);
});

export const commandsSent = (command: string): Record<string, unknown>[] =>
  invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args ?? {});

export const fakeNative = {
  invoke,
  hasBackend: () => backend.present,
};
