// Request builders of the exchange's data API: positions, activity, trades,
// holders, price history, value, approvals, leaderboard and user statistics.
// `get` throws only for an over-long condition list; `parse` never throws.

import { HOSTS } from '../frontdoor/endpoints';
import { finite, numberOf } from '../fees/read';
import {
  bagOf,
  conditionList,
  mapFields,
  parseDataList,
  requestBuilder,
  requestUrl,
  type Bag,
  type DataList,
  type FieldMap,
  type QueryParams,
  type QueryValue,
} from './query';

const url = (path: string, params: QueryParams) => requestUrl(HOSTS.data, path, params);

// Answer keys → record keys; a bare name keeps its key.
export const POSITION_FIELDS: FieldMap = Object.freeze([
  ['proxyWallet', 'proxy_wallet'],
  ['asset', 'token_id'],
  ['conditionId', 'condition_id'],
  ['size', 'current_size'],
  ['avgPrice', 'avg_price'],
  ['initialValue', 'entry_cost_usdc'],
  ['grossInitialValue', 'total_cost_usdc'],
  ['entryFeesUsdc', 'entry_fees_usdc'],
  ['currentValue', 'current_value'],
  ['cashPnl', 'unrealized_pnl'],
  ['percentPnl', 'percent_pnl'],
  ['totalBought', 'total_size'],
  ['realizedPnl', 'realized_pnl'],
  ['percentRealizedPnl', 'percent_realized_pnl'],
  ['curPrice', 'current_price'],
  'redeemable',
  'mergeable',
  'title',
  'slug',
  'icon',
  ['eventId', 'event_id'],
  ['eventSlug', 'event_slug'],
  'outcome',
  ['outcomeIndex', 'outcome_index'],
  ['oppositeOutcome', 'opposite_outcome'],
  ['oppositeAsset', 'opposite_token_id'],
  ['endDate', 'end_date'],
  ['negativeRisk', 'negative_risk'],
] as const);

export const ACTIVITY_FIELDS: FieldMap = Object.freeze([
  ['proxyWallet', 'proxy_wallet'],
  'timestamp',
  ['conditionId', 'condition_id'],
  'type',
  'size',
  ['usdcSize', 'usdc_size'],
  ['transactionHash', 'transaction_hash'],
  'price',
  ['asset', 'token_id'],
  'side',
  ['outcomeIndex', 'outcome_index'],
  'title',
  'slug',
  'icon',
  ['eventSlug', 'event_slug'],
  'outcome',
  'name',
  'pseudonym',
  'bio',
  ['profileImage', 'profile_image'],
  ['profileImageOptimized', 'profile_image_optimized'],
  // Fee and reward sub-type fields, under whichever name the service gives
  // them: the archive keeps them in each row for the fee and reward figures.
  'fee_rate_bps',
  'feeRateBps',
  'feeRate',
  'fee_rate',
  'fees_paid',
  'feesPaid',
  'fee_amount',
  'trader_side',
  'traderSide',
  'subType',
  'rewardType',
  'bonusType',
  'category',
] as const);

export const TRADE_FIELDS: FieldMap = Object.freeze([
  ['proxyWallet', 'proxy_wallet'],
  'side',
  ['asset', 'token_id'],
  ['conditionId', 'condition_id'],
  'size',
  'price',
  'timestamp',
  'title',
  'slug',
  'icon',
  ['eventSlug', 'event_slug'],
  'outcome',
  ['outcomeIndex', 'outcome_index'],
  'name',
  'pseudonym',
  'bio',
  ['profileImage', 'profile_image'],
  ['profileImageOptimized', 'profile_image_optimized'],
  ['transactionHash', 'transaction_hash'],
] as const);

export const HOLDER_FIELDS: FieldMap = Object.freeze([
  ['proxyWallet', 'proxy_wallet'],
  'bio',
  ['asset', 'token_id'],
  'pseudonym',
  'amount',
  ['displayUsernamePublic', 'display_username_public'],
  ['outcomeIndex', 'outcome_index'],
  'name',
  ['profileImage', 'profile_image'],
  ['profileImageOptimized', 'profile_image_optimized'],
  'verified',
] as const);

const position = (record: Bag) => mapFields(POSITION_FIELDS, record);
const activity = (record: Bag) => mapFields(ACTIVITY_FIELDS, record);
const trade = (record: Bag) => mapFields(TRADE_FIELDS, record);

function tokenHolders(record: Bag): { token: unknown; holders: Bag[] } {
  const holders = Array.isArray(record.holders) ? (record.holders as unknown[]) : [];
  return {
    token: record.token_id,
    holders: holders.flatMap((holder) => {
      const bag = bagOf(holder);
      return bag ? [mapFields(HOLDER_FIELDS, bag)] : [];
    }),
  };
}

type Id = string | undefined | null;
type Ids = Id | readonly Id[];
type Num = number | string | undefined | null;

export interface PositionsParams {
  userAddress?: Id;
  conditionId?: Ids;
  status?: string;
  filterType?: string;
  filterAmount?: Num;
  sortBy?: string;
  sortDirection?: string;
  limit?: Num;
  cursor?: Id;
}

export const positionsRequest = requestBuilder(
  (p: PositionsParams) =>
    url('/v2/positions', {
      user: p.userAddress,
      condition: conditionList(p.conditionId),
      status: p.status,
      filter_type: p.filterType,
      filter_amount: p.filterAmount,
      sort_by: p.sortBy,
      sort_direction: p.sortDirection,
      limit: p.limit,
      cursor: p.cursor,
    }),
  (answer) => parseDataList(answer, position),
);

export interface ClosedPositionsParams {
  userAddress?: Id;
  market?: Ids;
  limit?: Num;
  cursor?: Id;
}

export const closedPositionsRequest = requestBuilder(
  (p: ClosedPositionsParams) =>
    url('/v2/positions', {
      user: p.userAddress,
      status: 'CLOSED',
      condition: conditionList(p.market),
      limit: p.limit,
      cursor: p.cursor,
    }),
  (answer) => parseDataList(answer, position),
);

export interface ActivityParams {
  userAddress?: Id;
  conditionId?: Ids;
  type?: QueryValue;
  start?: Num;
  end?: Num;
  sortDirection?: string;
  limit?: Num;
  cursor?: Id;
}

export const activityRequest = requestBuilder(
  (p: ActivityParams) =>
    url('/v2/activity', {
      user: p.userAddress,
      condition: conditionList(p.conditionId),
      type: p.type,
      start: p.start,
      end: p.end,
      sort_direction: p.sortDirection,
      limit: p.limit,
      cursor: p.cursor,
    }),
  (answer) => parseDataList(answer, activity),
);

export interface UserParams {
  userAddress?: Id;
}

export const valueRequest = requestBuilder(
  (p: UserParams) => url('/v2/value', { user: p.userAddress }),
  (answer): { user: unknown; value: unknown } | null => {
    const data = bagOf(bagOf(answer)?.data);
    return data ? { user: data.proxy_wallet, value: data.value } : null;
  },
);

export const approvalsRequest = requestBuilder(
  (p: UserParams) => url('/v2/approvals', { user: p.userAddress }),
  (answer) => answer,
);

export interface LeaderboardParams extends UserParams {
  window?: string;
}

export const leaderboardPnlRequest = requestBuilder(
  (p: LeaderboardParams) => url('/v2/leaderboard', { time_period: p.window ?? 'all', limit: 1, user: p.userAddress }),
  (answer): { amount: number } | null => {
    // The service has answered both a bare list and a `data` object or list.
    let row: unknown = Array.isArray(answer) ? answer[0] : bagOf(answer)?.data;
    if (Array.isArray(row)) row = row[0];
    const amount = numberOf(bagOf(row)?.pnl);
    return amount === undefined ? null : { amount };
  },
);

function isoOfUnixSeconds(value: unknown): string | null {
  if (!finite(value) || value <= 0) return null;
  const date = new Date(value * 1000);
  // Beyond the date range toISOString would throw.
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

export const userStatsRequest = requestBuilder(
  (p: UserParams) => url('/v2/user-stats', { user: p.userAddress }),
  (answer): { trades: number | null; joinDate: string | null } | null => {
    const data = bagOf(bagOf(answer)?.data);
    if (!data) return null;
    return { trades: finite(data.trades) ? data.trades : null, joinDate: isoOfUnixSeconds(data.join_date) };
  },
);

export interface HoldersParams {
  conditionId?: Ids;
  limit?: Num;
  minBalance?: Num;
}

export const holdersRequest = requestBuilder(
  (p: HoldersParams) =>
    url('/v2/holders', { condition: conditionList(p.conditionId), limit: p.limit, min_balance: p.minBalance ?? 1 }),
  (answer) => parseDataList(answer, tokenHolders),
);

export interface TradesParams {
  conditionId?: Ids;
  userAddress?: Id;
  limit?: Num;
  cursor?: Id;
  filterType?: string;
  filterAmount?: Num;
  takerOnly?: boolean;
}

export const tradesRequest = requestBuilder(
  (p: TradesParams) =>
    url('/v2/trades', {
      condition: conditionList(p.conditionId),
      user: p.userAddress,
      limit: p.limit,
      cursor: p.cursor,
      filter_type: p.filterType,
      filter_amount: p.filterAmount,
      taker_only: p.takerOnly ?? true,
    }),
  (answer) => parseDataList(answer, trade),
);

/** The bucket width of a price history in seconds, or undefined when the fidelity asks for none. */
export function historyBucketSeconds(interval: unknown, fidelity: unknown): number | undefined {
  if (!finite(fidelity) || fidelity <= 0) return undefined;
  const floor = interval === '1w' ? 300 : interval === '1m' || interval === 'max' || interval === 'all' ? 600 : 60;
  return Math.min(86_400, Math.max(floor, Math.round(fidelity * 60)));
}

export interface PriceHistoryParams {
  tokenId?: Id;
  interval?: string;
  fidelity?: number;
  startTs?: Num;
  endTs?: Num;
}

export interface PricePoint {
  t: number;
  p: number;
}

export const priceHistoryRequest = requestBuilder(
  (p: PriceHistoryParams) => {
    const interval = p.interval ?? '1d';
    const ranged = p.startTs !== undefined && p.startTs !== null && p.startTs !== '';
    return url('/v2/prices-history', {
      tokenId: p.tokenId,
      interval: ranged ? undefined : interval,
      bucketSeconds: historyBucketSeconds(interval, p.fidelity ?? 60),
      start: p.startTs,
      end: ranged ? p.endTs : undefined,
    });
  },
  (answer): { history: PricePoint[] } | null => {
    const data = bagOf(answer)?.data;
    if (data === null) return { history: [] };
    if (!Array.isArray(data)) return null;
    const history: PricePoint[] = [];
    for (const point of data as unknown[]) {
      const bag = bagOf(point);
      if (bag && finite(bag.timestamp) && finite(bag.price)) history.push({ t: bag.timestamp, p: bag.price });
    }
    return { history };
  },
);

export type { DataList };
