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
const HASH = /^0x[0-9a-f]{1,128}$/;

/** Unix seconds; a stamp of more than ten digits is in milliseconds. */
function secondsOf(value: unknown): number | undefined {
  const n = numberOf(value);
  if (n === undefined || n <= 0) return undefined;
  const whole = Math.trunc(n);
  if (whole <= 0) return undefined;
  return whole >= 1e10 ? Math.floor(whole / 1000) : whole;
}

export function normalizeRewardEntry(raw: unknown): RewardEntry | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const bag = raw as Bag;
  const type = typeof bag.type === 'string' ? bag.type.toUpperCase() : '';
  if (!(REWARD_TYPES as readonly string[]).includes(type)) return null;
  const timestamp = secondsOf(bag.timestamp);
  const given = bag.usdcSize ?? bag.size;
  const usdcSize = numberOf(given);
  if (timestamp === undefined || usdcSize === undefined) return null;
  const hash = typeof bag.transactionHash === 'string' ? bag.transactionHash.toLowerCase() : '';
  return { type: type as RewardType, usdcSize, timestamp, transactionHash: HASH.test(hash) ? hash : '' };
}

export const rewardEntryKey = (entry: RewardEntry): string =>
  `${entry.transactionHash}|${entry.type}|${entry.usdcSize.toFixed(6)}|${entry.timestamp}`;

const cutOffSeconds = (nowMs: number): number => Math.ceil((nowMs - KEPT_DAYS * DAY_S * 1000) / 1000);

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

/** Where the next read starts: an hour before the newest entry held, never before the kept window. */
export function rewardReadStart(entries: readonly { timestamp?: unknown }[], nowMs: number): number {
  const from = cutOffSeconds(nowMs);
  let newest: number | undefined;
  for (const { timestamp } of entries) {
    if (typeof timestamp === 'number' && Number.isFinite(timestamp) && (newest === undefined || timestamp > newest))
      newest = timestamp;
  }
  return newest === undefined ? from : Math.max(from, newest - REREAD_OVERLAP_S);
}
