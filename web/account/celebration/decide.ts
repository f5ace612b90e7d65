// What the sign-in celebration shows for a wallet, and what it remembers:
// reward payments newer than the last announced one (when they add up to at
// least half a cent) and a higher taker tier than the last seen.

import { newestRewardTimestamp, rewardTimestampSeconds, sumRewardEntries } from '../../session/fees/rewards';
import type { TierView } from '../../session/fees/tiers';

export const LEAST_CELEBRATED_USDC = 0.005;
export const RECORD_KEY_PREFIX = 'zentavrill-celebration-';
const TOP_TIER = 6;

export interface CelebrationRecord {
  lastSeenRewardTs: number | null;
  lastSeenTier: number | null;
}

export interface CelebrationPayment {
  timestamp: number;
  type: string;
  amount: number;
}

export interface CelebrationRewards {
  count: number;
  amount: number;
  since: number;
  payments: CelebrationPayment[];
}

export interface TierUp {
  from: number;
  to: number;
  name: string;
  rebate: number;
}

export interface CelebrationDecision {
  show: boolean;
  rewards: CelebrationRewards | null;
  tierUp: TierUp | null;
  nextRecord: CelebrationRecord;
  persistNow: boolean;
}

export type RecordStorage = Pick<Storage, 'getItem' | 'setItem'>;

const recordKey = (wallet: string) => RECORD_KEY_PREFIX + wallet.toLowerCase();
const isTier = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= TOP_TIER;

export function readCelebrationRecord(
  storage: RecordStorage | null | undefined,
  wallet: string,
): CelebrationRecord | null {
  if (!storage || !wallet) return null;
  try {
    const text = storage.getItem(recordKey(wallet));
    if (text === null) return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
    const { lastSeenRewardTs: ts, lastSeenTier: tier } = parsed as Record<string, unknown>;
    return {
      lastSeenRewardTs: typeof ts === 'number' && Number.isFinite(ts) && ts > 0 ? Math.trunc(ts) : null,
      lastSeenTier: isTier(tier) ? tier : null,
    };
  } catch {
    return null;
  }
}

export function writeCelebrationRecord(
  storage: RecordStorage | null | undefined,
  wallet: string,
  record: CelebrationRecord,
): boolean {
  if (!storage || !wallet) return false;
  try {
    const { lastSeenRewardTs, lastSeenTier } = record;
    storage.setItem(recordKey(wallet), JSON.stringify({ lastSeenRewardTs, lastSeenTier }));
    return true;
  } catch {
    return false;
  }
}

type TierInfoLike = Pick<TierView, 'tier' | 'name' | 'rebate'> | null | undefined;

export function decideCelebration({
  record,
  entries,
  tierInfo,
  nowSec,
}: {
  record: CelebrationRecord | null;
  entries: unknown;
  tierInfo: TierInfoLike;
  nowSec: number;
}): CelebrationDecision {
  const list: { type?: unknown; usdcSize?: unknown; timestamp?: unknown }[] = Array.isArray(entries)
    ? entries.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null)
    : [];
  const current = isTier(tierInfo?.tier) ? tierInfo.tier : null;
  const newest = newestRewardTimestamp(list);

  if (!record || record.lastSeenRewardTs === null) {
    return {
      show: false,
      rewards: null,
      tierUp: null,
      nextRecord: { lastSeenRewardTs: newest ?? Math.trunc(nowSec), lastSeenTier: current },
      persistNow: true,
    };
  }

  const last = record.lastSeenRewardTs;
  const fresh = list.filter((e) => (rewardTimestampSeconds(e.timestamp) ?? 0) > last);
  const { count, sum } = sumRewardEntries(fresh);
  const payments = fresh
    .flatMap((e) => {
      const timestamp = rewardTimestampSeconds(e.timestamp);
      const amount = typeof e.usdcSize === 'number' && Number.isFinite(e.usdcSize) ? e.usdcSize : undefined;
      return timestamp === undefined || amount === undefined ? [] : [{ timestamp, type: String(e.type ?? ''), amount }];
    })
    .sort((a, b) => b.timestamp - a.timestamp);
  const rewards = count > 0 && sum >= LEAST_CELEBRATED_USDC ? { count, amount: sum, since: last, payments } : null;

  let seen = record.lastSeenTier;
  let tierUp: TierUp | null = null;
  if (current !== null && tierInfo) {
    if (seen === null) seen = current;
    else if (current > seen) {
      tierUp = { from: seen, to: current, name: tierInfo.name, rebate: tierInfo.rebate };
      seen = current;
    } else if (current < seen) seen = current;
  }

  const show = rewards !== null || tierUp !== null;
  const nextRecord: CelebrationRecord = {
    lastSeenRewardTs: rewards ? Math.max(last, newest ?? last) : last,
    lastSeenTier: seen,
  };
  const changed =
    nextRecord.lastSeenRewardTs !== record.lastSeenRewardTs || nextRecord.lastSeenTier !== record.lastSeenTier;
  return { show, rewards, tierUp, nextRecord, persistNow: !show && changed };
}

const SHORT_DATE_LOCALES: Record<string, string> = { en: 'en-GB', pt: 'pt-PT', es: 'es-ES', it: 'it-IT' };

/** "Mon 5 May" (with the weekday) or "5 May" of unix seconds, in the interface language's date locale. */
export function shortDate(seconds: number, language: string, { weekday = false } = {}): string {
  try {
    const locale = SHORT_DATE_LOCALES[(language ?? '').slice(0, 2).toLowerCase()] ?? 'en-GB';
    const date = new Date(seconds * 1000);
    if (Number.isNaN(date.getTime())) return '';
    const part = (options: Intl.DateTimeFormatOptions) =>
      new Intl.DateTimeFormat(locale, options).format(date).replace(/\.$/, '');
    const day = part({ day: 'numeric' });
    let month = part({ month: 'short' });
    if (/^\d+$/.test(month)) month = part({ month: 'long' }).slice(0, 3);
    const parts = [weekday ? part({ weekday: 'short' }).slice(0, 3) : '', day, month];
    return parts.filter((p) => p !== '').join(' ');
  } catch {
    return '';
  }
}
