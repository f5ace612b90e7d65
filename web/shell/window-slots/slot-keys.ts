// The texts that identify a monitor and a monitor set. The back end builds
// the same texts and stores them in the slots file; keys from either side are
// compared as plain text, so every rule here matches the back end byte for byte.

export interface KeyScreen {
  name?: string | null;
  width: number;
  height: number;
  scale: number;
}

export interface LayoutItem {
  name: string;
  signature: string;
}

const INT64_MAX = '9223372036854775807';
const INT64_MIN = '-9223372036854775808';
const TWO_POW_63 = 2 ** 63;

// floor(v + 0.5), not Math.round: the back end rounds this way, and
// Math.round differs on 0.49999999999999994 and writes -0 for -0.4.
function roundedInteger(v: number): string {
  const r = Math.floor(v + 0.5);
  if (Number.isNaN(r)) return '0';
  if (r >= TWO_POW_63) return INT64_MAX;
  if (r <= -TWO_POW_63) return INT64_MIN;
  return BigInt(r).toString();
}

// Number#toString gives the shortest round-trip digits but switches to an
// exponent below 1e-6 and from 1e21 on; the key never has one.
function scaleText(scale: number): string {
  if (scale === 0) return '0';
  const text = String(scale);
  const e = text.indexOf('e');
  if (e < 0) return text;
  let mantissa = text.slice(0, e);
  const exponent = Number(text.slice(e + 1));
  let sign = '';
  if (mantissa.startsWith('-')) {
    sign = '-';
    mantissa = mantissa.slice(1);
  }
  const digits = mantissa.replace('.', '');
  const whole = 1 + exponent; // digits before the point
  if (whole <= 0) return `${sign}0.${'0'.repeat(-whole)}${digits}`;
  if (whole >= digits.length) return sign + digits + '0'.repeat(whole - digits.length);
  return `${sign}${digits.slice(0, whole)}.${digits.slice(whole)}`;
}

/** "<width>x<height>@<scale>", e.g. 1920x1080@1 or 2560x1440@1.25. */
export function screenSignature(width: number, height: number, scale: number): string {
  return `${roundedInteger(width)}x${roundedInteger(height)}@${scaleText(scale)}`;
}

/** "<name>:<signature>", the name empty when absent. */
export function screenItemKey(screen: KeyScreen): string {
  return `${screen.name ?? ''}:${screenSignature(screen.width, screen.height, screen.scale)}`;
}

/** UTF-16 code-unit order, the order of the back end's key sorting. */
export function compareUtf16(a: string, b: string): number {
  if (a < b) return -1;
  return a > b ? 1 : 0;
}

/** Item keys sorted by UTF-16 code units and joined with "|"; duplicates stay. */
export function layoutKey(screens: readonly KeyScreen[]): string {
  return screens.map(screenItemKey).sort(compareUtf16).join('|');
}

/**
 * Splits at every "|" (empty items stay, a trailing one too), each item at
 * its last ":". An item without ":" loses its first character; "" gives no items.
 */
export function splitLayoutKey(key: string): LayoutItem[] {
  if (key === '') return [];
  return key.split('|').map((item) => {
    const colon = item.lastIndexOf(':');
    if (colon >= 0) return { name: item.slice(0, colon), signature: item.slice(colon + 1) };
    // Drop a whole character, never half of a surrogate pair.
    const first = item.codePointAt(0) ?? 0;
    return { name: '', signature: item.slice(first > 0xffff ? 2 : 1) };
  });
}
