// Stands in for ../../shell/native in the signer and maker tests: a back end
// whose commands each test answers, and whose signer signs with the wire
// contract's test-only key, as the real one would with a loaded key.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { vi } from 'vitest';
import type { Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';

import typedData from './exchange-typed-data.json';

interface ExchangeVectors {
  privateKey: Hex;
  address: string;
  digests: { name: string; digest: string; signature: string }[];
}

const exchangeVectors = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../../tests/signer/exchange-vectors.json', import.meta.url)), 'utf8'),
) as ExchangeVectors;

export type WireKind = 'level1' | 'legacyOrder' | 'v2Order';

function signedVector<K extends WireKind>(kind: K): (typeof typedData)[K] & { digest: string; signature: string } {
  const expected = exchangeVectors.digests.find((entry) => entry.name === kind);
  if (!expected) throw new Error(`exchange-vectors.json has no ${kind}`);
  return { ...typedData[kind], digest: expected.digest, signature: expected.signature };
}

/**
 * The wire contract's vectors: each kind's typed data with the digest and
 * signature that the back end's signer tests hold for the same test key.
 */
export const wireVectors = {
  privateKey: exchangeVectors.privateKey,
  address: exchangeVectors.address,
  level1: signedVector('level1'),
  legacyOrder: signedVector('legacyOrder'),
  v2Order: signedVector('v2Order'),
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
