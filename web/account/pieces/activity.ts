// What kind of account activity a row is, and what it did to the account's money.

import { REWARD_TYPES } from '../../session/fees/rewards';
import { numberOrMissing } from './formats';

/** The fields of an activity row the account pages read. */
export interface ActivityRowLike {
  type?: unknown;
  side?: unknown;
  usdcSize?: unknown;
  price?: unknown;
  size?: unknown;
  outcome?: unknown;
  outcomeIndex?: unknown;
  title?: unknown;
  slug?: unknown;
  icon?: unknown;
  timestamp?: unknown;
  conditionId?: unknown;
  marketId?: unknown;
  transactionHash?: unknown;
  hash?: unknown;
  subType?: unknown;
  rewardType?: unknown;
  bonusType?: unknown;
  category?: unknown;
}

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
const present = (value: unknown): boolean => text(value) !== '';

export const rowType = (row: ActivityRowLike): string => text(row.type).toUpperCase();
export const rowSide = (row: ActivityRowLike): string => text(row.side).toUpperCase();

const REWARD_LIKE = new Set<string>([...REWARD_TYPES, 'REWARDS']);

export function isRewardActivity(row: ActivityRowLike): boolean {
  if (REWARD_LIKE.has(rowType(row))) return true;
  const labels = [row.subType, row.rewardType, row.bonusType, row.category].map((v) => text(v).toLowerCase()).join(' ');
  return labels.includes('rebate') || labels.includes('reward');
}

/** A movement of the account itself, not of a market. */
export const isAccountMovement = (row: ActivityRowLike): boolean =>
  rowType(row) !== 'TRADE' && ![row.title, row.slug, row.conditionId, row.marketId].some(present);

export function movementLabel(row: ActivityRowLike): string {
  if (isRewardActivity(row)) return 'Rewards Pool';
  const type = text(row.type);
  if (!type) return 'Account movement';
  return (type.charAt(0) + type.slice(1).toLowerCase()).replace(/_/g, ' ');
}

export const isMergeRow = (row: ActivityRowLike): boolean => rowType(row) === 'MERGE';

export const isBuyingSide = (side: string): boolean => side === 'BUY' || side === 'BACK';
export const isSellingSide = (side: string): boolean => side === 'SELL' || side === 'LAY';

/** Money paid out of the account is negative: −|usdcSize| for BUY and BACK, +|usdcSize| otherwise. */
export function signedValue(row: ActivityRowLike): number | undefined {
  const n = numberOrMissing(row.usdcSize);
  if (n === undefined) return undefined;
  return isBuyingSide(rowSide(row)) ? -Math.abs(n) : Math.abs(n);
}
