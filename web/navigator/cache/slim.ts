// Gamma events cut down to the fields the navigator reads, so that pages kept
// in memory and in the page database stay small.

import { fieldsOf } from '../../streams/catalogue/read';
import { cleanTeams } from '../../streams/catalogue/text';

const EVENT_FIELDS = [
  'id',
  'eventId',
  'slug',
  'ticker',
  'title',
  'tags',
  'series',
  'category',
  'gameStartTime',
  'startDate',
  'endDate',
  'creationDate',
  'createdAt',
  'live',
  'score',
  'closed',
  'active',
  'archived',
  'restricted',
  'negRisk',
  'volume',
  'volume24hr',
  'liquidity',
  'competitive',
  'image',
  'icon',
  'featured',
  'gameId',
  'ended',
  'period',
  'elapsed',
  'startTime',
  'seriesSlug',
] as const;

const MARKET_FIELDS = [
  'id',
  'conditionId',
  'clobTokenIds',
  'questionID',
  'slug',
  'question',
  'groupItemTitle',
  'groupItemThreshold',
  'sportsMarketType',
  'line',
  'outcomes',
  'outcomePrices',
  'active',
  'closed',
  'archived',
  'restricted',
  'enableOrderBook',
  'negRisk',
  'negRiskMarketID',
  'gameStartTime',
  'startDate',
  'endDate',
  'volume',
  'liquidity',
  'orderPriceMinTickSize',
  'orderMinSize',
  'image',
  'icon',
] as const;

type Record_ = Record<string, unknown>;

function pick(from: Record_, names: readonly string[]): Record_ {
  const out: Record_ = {};
  for (const name of names) if (from[name] !== undefined) out[name] = from[name];
  return out;
}

export function slimMarket<T>(market: T): T {
  const fields = fieldsOf(market);
  if (!fields) return market;
  const out = pick(fields, MARKET_FIELDS);
  if (fields.version === 'v2') out.version = 'v2';
  return out as T;
}

export function slimEvent<T>(event: T): T {
  const fields = fieldsOf(event);
  if (!fields) return event;
  const out = pick(fields, EVENT_FIELDS);
  if (Array.isArray(fields.markets)) out.markets = fields.markets.map(slimMarket);
  if (fields.teams !== undefined) out.teams = cleanTeams(fields.teams);
  const sport = fieldsOf(fields.sport);
  if (sport) out.sport = pick(sport, ['id', 'sport']);
  if (fields.version === 'v2') out.version = 'v2';
  return out as T;
}

export function slimEvents<T>(events: readonly T[]): T[] {
  return Array.isArray(events) ? events.map(slimEvent) : [];
}
