// The shapes of key and address texts as the page accepts them. The key
// itself is only checked here; it is handed to the back end and never kept.

const PRIVATE_KEY = /^0x[0-9a-fA-F]{64}$/;
const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const BARE_KEY = /^(?:0X)?([0-9a-fA-F]{64})$/;

/** "0x" and exactly 64 hex digits once trimmed. */
export function isValidPrivateKey(value: unknown): value is string {
  return typeof value === 'string' && PRIVATE_KEY.test(value.trim());
}

/** "0x" and exactly 40 hex digits once trimmed. */
export function isValidAddress(value: unknown): value is string {
  return typeof value === 'string' && ADDRESS.test(value.trim());
}

/** The address as the rest of the interface compares and stores it, or undefined. */
export function normalizeAddress(value: unknown): string | undefined {
  return isValidAddress(value) ? value.trim().toLowerCase() : undefined;
}

/**
 * A pasted or typed key in the form the page accepts: bare 64 hex digits and
 * the "0X" spelling gain the usual "0x"; anything else stays as typed, so the
 * form can tell the trader what is wrong with it.
 */
export function normalizePastedKey(text: string): string {
  const digits = BARE_KEY.exec(text.trim())?.[1];
  return digits === undefined ? text : `0x${digits}`;
}
