// Reward entries (rebates and rewards) of the account views: one normal
// shape, a key that tells copies apart, and the merge that keeps a bounded,
// newest-first window of them.

import { numberOf, type Bag } from './read';

export const REWARD_TYPES = Object.freeze(['MAKER_REBATE', 'TAKER_REBATE', 'REWARD', 'REFERRAL_REWARD'] as const);
export type RewardType = (typeof REWARD_TYPES)[number];

export interface RewardEntry {
  type: RewardType;
  usdcSize: number;
  timestamp: number;
  transactionHash: string;
}

export const REWARD_PAGE_SIZE = 500;
export const MAX_REWARD_ENTRIES = 5000;
const DAY_S = 86_400;
const KEPT_DAYS = 30;
const REREAD_OVERLAP_S = 3600;
/** The back end refuses larger amounts; the page drops them too, so both hold the same entries. */
const MAX_USDC_SIZE = 1e12;
const HASH = /^0x[0-9a-f]{1,128}$/;
// Decimal text only: `Number` would also take hexadecimal and binary forms the back end refuses.
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

const upperAscii = (text: string): string => text.replace(/[a-z]+/g, (part) => part.toUpperCase());
const lowerAscii = (text: string): string => text.replace(/[A-Z]+/g, (part) => part.toLowerCase());

/** A number given as a number or decimal text, or undefined. */
function decimalOf(value: unknown): number | undefined {
  if (typeof value === 'string' && !DECIMAL.test(value.trim())) return undefined;
  return numberOf(value);
}

/**
 * A record's time in whole unix seconds: the integer part, and a stamp of
 * more than ten integer digits is in milliseconds. Undefined without a
 * usable time.
 */
export function rewardTimestampSeconds(value: unknown): number | undefined {
  const n = decimalOf(value);
  if (n === undefined || !(n > 0)) return undefined;
  const whole = Math.trunc(n);
  if (whole <= 0) return undefined;
  return whole >= 1e10 ? Math.floor(whole / 1000) : whole;
}

export function normalizeRewardEntry(raw: unknown): RewardEntry | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const bag = raw as Bag;
  const type = typeof bag.type === 'string' ? upperAscii(bag.type.trim()) : '';
  if (!(REWARD_TYPES as readonly string[]).includes(type)) return null;
  const timestamp = rewardTimestampSeconds(bag.timestamp);
  const usdcSize = decimalOf(bag.usdcSize ?? bag.size);
  if (timestamp === undefined || usdcSize === undefined || Math.abs(usdcSize) > MAX_USDC_SIZE) return null;
  const hash = typeof bag.transactionHash === 'string' ? lowerAscii(bag.transactionHash.trim()) : '';
  return { type: type as RewardType, usdcSize, timestamp, transactionHash: HASH.test(hash) ? hash : '' };
}

const BITS = new DataView(new ArrayBuffer(8));

/**
 * The number with exactly six decimals, rounded from its exact binary value
 * with ties to even, and the sign of a negative zero kept: the back end writes
 * amounts in keys this way, and `toFixed` differs on ties (0.0078125) and on −0.
 */
export function sixDecimals(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  BITS.setFloat64(0, value);
  const high = BITS.getUint32(0);
  const negative = high >>> 31 === 1;
  const biased = (high >>> 20) & 0x7ff;
  let mantissa = (BigInt(high & 0xfffff) << 32n) | BigInt(BITS.getUint32(4));
  if (biased !== 0) mantissa |= 1n << 52n;
  const exponent = (biased === 0 ? 1 : biased) - 1075;
  const scaled = mantissa * 1_000_000n;
  let units: bigint;
  if (exponent >= 0) {
    units = scaled << BigInt(exponent);
  } else {
    const shift = BigInt(-exponent);
    const denominator = 1n << shift;
    units = scaled >> shift;
    const twice = (scaled - (units << shift)) * 2n;
    if (twice > denominator || (twice === denominator && units % 2n === 1n)) units += 1n;
  }
  const digits = units.toString().padStart(7, '0');
  return `${negative ? '-' : ''}${digits.slice(0, -6)}.${digits.slice(-6)}`;
}

export const rewardEntryKey = (entry: RewardEntry): string =>
  `${entry.transactionHash}|${entry.type}|${sixDecimals(entry.usdcSize)}|${entry.timestamp}`;

// The back end's window: whole seconds of now, 30 days back.
const cutOffSeconds = (nowMs: number): number => Math.floor(nowMs / 1000) - KEPT_DAYS * DAY_S;

export interface MergeOptions {
  nowMs: number;
  max?: number;
}

/** Held entries first, so a held copy wins over an incoming one; newest first, at most `max`. */
export function mergeRewardEntries(
  held: readonly unknown[],
  incoming: readonly unknown[],
  { nowMs, max = MAX_REWARD_ENTRIES }: MergeOptions,
): RewardEntry[] {
  const from = cutOffSeconds(nowMs);
  const to = Math.floor(nowMs / 1000) + DAY_S;
  const seen = new Set<string>();
  const kept: { entry: RewardEntry; key: string }[] = [];
  for (const raw of [...held, ...incoming]) {
    const entry = normalizeRewardEntry(raw);
    if (!entry || entry.timestamp < from || entry.timestamp > to) continue;
    const key = rewardEntryKey(entry);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push({ entry, key });
  }
  kept.sort((a, b) => b.entry.timestamp - a.entry.timestamp || (a.key < b.key ? 1 : a.key > b.key ? -1 : 0));
  return kept.slice(0, Math.max(0, max)).map(({ entry }) => entry);
}

export const cleanRewardEntries = (entries: readonly unknown[], { nowMs }: { nowMs: number }): RewardEntry[] =>
  mergeRewardEntries(entries, [], { nowMs });

export function sumRewardEntries(entries: readonly { usdcSize?: unknown }[]): { count: number; sum: number } {
  let count = 0;
  let sum = 0;
  for (const entry of entries) {
    if (typeof entry.usdcSize === 'number' && Number.isFinite(entry.usdcSize)) {
      count += 1;
      sum += entry.usdcSize;
    }
  }
  return { count, sum };
}

/** The greatest finite timestamp of the entries, or undefined. */
export function newestRewardTimestamp(entries: readonly { timestamp?: unknown }[]): number | undefined {
  let newest: number | undefined;
  for (const { timestamp } of entries) {
    if (typeof timestamp === 'number' && Number.isFinite(timestamp) && (newest === undefined || timestamp > newest))
      newest = timestamp;
  }
  return newest;
}

/** Where the next read starts: an hour before the newest entry held, never before the kept window. */
export function rewardReadStart(entries: readonly { timestamp?: unknown }[], nowMs: number): number {
  const from = cutOffSeconds(nowMs);
  const newest = newestRewardTimestamp(entries);
  return newest === undefined ? from : Math.max(from, newest - REREAD_OVERLAP_S);
}
