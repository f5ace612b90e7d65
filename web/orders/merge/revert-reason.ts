// What a node's revert says, as one line a trader can read: the Error(string)
// text, a compiler panic with its meaning, a custom error's selector, or the
// node's own message when the data says nothing.

export const MAX_REASON_LENGTH = 240;
export const DEFAULT_REVERT_REASON = 'execution reverted';

const ERROR_SELECTOR = '0x08c379a0';
const PANIC_SELECTOR = '0x4e487b71';
const WHOLE_BYTES_HEX = /^0x(?:[0-9a-fA-F]{2})*$/;

export const PANIC_REASONS: Readonly<Record<number, string>> = Object.freeze({
  0x01: 'assertion failed',
  0x11: 'arithmetic overflow or underflow',
  0x12: 'division by zero',
  0x21: 'invalid enum value',
  0x22: 'corrupt storage byte array',
  0x31: 'pop on an empty array',
  0x32: 'array index out of bounds',
  0x41: 'out of memory',
  0x51: 'call to an uninitialised function',
});

/** One line: control runs to one blank, white space collapsed, trimmed, at most 240 characters. */
export function sanitizeReason(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text
    .replace(/[\u0000-\u001f\u007f]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, MAX_REASON_LENGTH);
}

const bytesOf = (hex: string): Uint8Array => {
  const out = new Uint8Array((hex.length - 2) / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(2 + 2 * i, 4 + 2 * i), 16);
  return out;
};

/** The 32-byte word at `at` as a BigInt, or null past the end. */
const wordAt = (bytes: Uint8Array, at: number): bigint | null => {
  if (at < 0 || at + 32 > bytes.length) return null;
  let v = 0n;
  for (let i = at; i < at + 32; i++) v = (v << 8n) | BigInt(bytes[i] ?? 0);
  return v;
};

function errorStringOf(bytes: Uint8Array): string | null {
  const args = bytes.subarray(4);
  const offset = wordAt(args, 0);
  if (offset === null || offset > BigInt(args.length)) return null;
  const length = wordAt(args, Number(offset));
  if (length === null || length <= 0n) return null;
  const start = Number(offset) + 32;
  if (BigInt(start) + length > BigInt(args.length)) return null;
  const text = sanitizeReason(new TextDecoder('utf-8').decode(args.subarray(start, start + Number(length))));
  return text === '' ? null : text;
}

/** Revert data as readable text, or null when it says nothing readable. */
export function decodeRevertData(hex: unknown): string | null {
  if (typeof hex !== 'string' || !WHOLE_BYTES_HEX.test(hex) || hex.length < 10) return null;
  try {
    const selector = hex.slice(0, 10).toLowerCase();
    const bytes = bytesOf(hex);
    if (selector === ERROR_SELECTOR) return errorStringOf(bytes);
    if (selector === PANIC_SELECTOR) {
      const code = wordAt(bytes, 4);
      if (code === null) return null;
      const known = code <= 0xffn ? PANIC_REASONS[Number(code)] : undefined;
      const name = `Panic(0x${code.toString(16).padStart(2, '0')})`;
      return known ? `${name}: ${known}` : name;
    }
    return `custom error ${selector}`;
  } catch {
    return null;
  }
}

/** The reason and the revert data (null when there is none) of a node's revert error. */
export function revertReasonOf(error: unknown): { reason: string; data: string | null } {
  const e = error && typeof error === 'object' ? (error as { data?: unknown; message?: unknown }) : {};
  const nested = e.data && typeof e.data === 'object' ? (e.data as { data?: unknown }).data : undefined;
  const data = typeof e.data === 'string' ? e.data : typeof nested === 'string' ? nested : null;
  const decoded = decodeRevertData(data);
  if (decoded) return { reason: decoded, data };
  const message = sanitizeReason(e.message);
  const stripped = message.replace(/^execution reverted\s*:?\s*/i, '').trim();
  return { reason: stripped || message || DEFAULT_REVERT_REASON, data };
}
