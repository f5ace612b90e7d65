// One archived statement row: the record the account pages count, built from
// the data API's activity row, its id, and the natural key that matches a row
// whatever id format its record was stored under. Pure.

export type ActivityRow = Record<string, unknown>;

export interface StatementBet {
  id: string;
  provider: 'ridivedaza';
  refId: string | null;
  settledDate: string;
  placedDate: string;
  profitLoss: number;
  stake: number;
  side: 'back' | 'lay';
  odds: number;
  price: number | null;
  eventId: string | 0;
  sportId: 0;
  eventName: string;
  fullMarketName: string;
  competitionName: '';
  marketName: string;
  selectionName: string;
  selectionId: unknown;
  result: 'void';
  eventStartTime: '';
  strategy: '';
  commissionRate: null;
  rawWinLose: null;
  vendorClientId: string;
  transactionType: string;
  itemClass: string;
  slug: string;
  icon: string;
  raw: ActivityRow;
}

/** Profile fields of the row's trader: never stored. */
export const PROFILE_FIELDS = Object.freeze([
  'name',
  'pseudonym',
  'bio',
  'profileImage',
  'profileImageOptimized',
  'proxyWallet',
] as const);

export const PROVIDER = 'ridivedaza';

const SECONDS_BELOW = 1e10;

const isRow = (value: unknown): value is ActivityRow =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const absent = (value: unknown): boolean => value === undefined || value === null;

/** A received value as the text it reads as: numbers in their shortest round-trip form. */
const plain = (value: unknown): string => (absent(value) ? '' : String(value));

/**
 * The time of a stamp in epoch milliseconds: an integer part of at most ten
 * digits is seconds, a longer one milliseconds; anything not above 0 is none.
 */
export function timeMsOf(value: unknown): number | null {
  if (absent(value)) return null;
  if (typeof value === 'string' && value.trim() === '') return null;
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const n = Number(value);
  if (!Number.isFinite(n) || n <= 0) return null;
  const ms = n < SECONDS_BELOW ? n * 1000 : n;
  // Past the last representable date there is no time to write either.
  return Number.isNaN(new Date(ms).getTime()) ? null : ms;
}

interface RowFacts {
  t: number;
  side: string;
  type: string;
  hash: string;
  market: string;
}

function factsOf(row: ActivityRow): RowFacts | null {
  const t = timeMsOf(row.timestamp);
  if (t === null) return null;
  return {
    t,
    side: plain(row.side).toUpperCase(),
    type: plain(row.type).toUpperCase(),
    hash: plain(row.transactionHash) || plain(row.hash),
    market: plain(row.conditionId) || plain(row.marketId),
  };
}

const or = (value: unknown, fallback: string): string => (absent(value) ? fallback : plain(value));
const wholeSeconds = (ms: number): number => Math.floor(ms / 1000);

/** The row's record id, joined from the raw texts as received. */
function idOf(row: ActivityRow, f: RowFacts): string {
  return [
    `ridivedaza_${f.hash || 'notx'}`,
    wholeSeconds(f.t),
    f.market || 'nomarket',
    or(row.outcomeIndex, 'noidx'),
    f.side || 'noside',
    or(row.size, '0'),
    or(row.price, 'nopx'),
    or(row.usdcSize, 'noval'),
    f.type || 'notype',
  ].join('_');
}

const isBack = (side: string) => side === 'BUY' || side === 'BACK';

function validPrice(value: unknown): number | null {
  if (absent(value) || typeof value === 'boolean') return null;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 && n <= 1 ? n : null;
}

function usdcOf(value: unknown): number {
  if (absent(value) || typeof value === 'boolean') return 0;
  const n = Math.abs(Number(value));
  return Number.isFinite(n) ? n : 0;
}

export function withoutProfile(row: ActivityRow): ActivityRow {
  const raw: ActivityRow = { ...row };
  for (const field of PROFILE_FIELDS) delete raw[field];
  return raw;
}

/** The record of one statement row, or null for a row without a valid time. */
export function toStatementBet(row: unknown, accountKey: string): StatementBet | null {
  if (!isRow(row)) return null;
  const f = factsOf(row);
  if (!f) return null;
  const usdc = usdcOf(row.usdcSize);
  const price = validPrice(row.price);
  const trade = f.type === 'TRADE';
  const when = new Date(f.t).toISOString();
  const back = isBack(f.side);
  return {
    id: idOf(row, f),
    provider: PROVIDER,
    refId: f.hash || null,
    settledDate: when,
    placedDate: when,
    profitLoss: back && usdc !== 0 ? -usdc : usdc,
    stake: trade ? usdc : 0,
    side: back ? 'back' : 'lay',
    odds: trade && price !== null ? 1 / price : 0,
    price,
    eventId: f.market || 0,
    sportId: 0,
    eventName: plain(row.title),
    fullMarketName: plain(row.title),
    competitionName: '',
    marketName: plain(row.outcome),
    selectionName: plain(row.outcome),
    selectionId: absent(row.outcomeIndex) ? 0 : row.outcomeIndex,
    result: 'void',
    eventStartTime: '',
    strategy: '',
    commissionRate: null,
    rawWinLose: null,
    vendorClientId: accountKey,
    transactionType: f.type,
    itemClass: f.type,
    slug: plain(row.slug),
    icon: plain(row.icon),
    raw: withoutProfile(row),
  };
}

/** Repeated ids of one batch, in order of appearance: X, X#2, X#3. */
export function uniqueIds<T extends { id?: unknown }>(records: readonly T[]): T[] {
  const seen = new Map<unknown, number>();
  return records.map((record) => {
    if (absent(record.id) || record.id === '') return record;
    const count = (seen.get(record.id) ?? 0) + 1;
    seen.set(record.id, count);
    return count === 1 ? record : { ...record, id: `${String(record.id)}#${count}` };
  });
}

const HEX_ID = /^[0-9a-f]{64}$/;

/** A condition id as the system compares them: trimmed, lower-case, "0x" before 64 bare hex digits. */
export function normalizeConditionId(value: unknown): string {
  const text = plain(value).trim().toLowerCase();
  return HEX_ID.test(text) ? `0x${text}` : text;
}

/** A row's natural key, independent of the record id's format; null without a valid time. */
export function activityRowKey(row: unknown): string | null {
  if (!isRow(row)) return null;
  const f = factsOf(row);
  if (!f) return null;
  const asset = f.type === 'TRADE' ? plain(row.asset) || 'noasset' : '';
  return [
    f.hash.toLowerCase() || 'notx',
    wholeSeconds(f.t),
    normalizeConditionId(f.market) || 'nomarket',
    asset,
    f.side || 'noside',
    or(row.size, '0'),
    or(row.price, 'nopx'),
    or(row.usdcSize, 'noval'),
    f.type || 'notype',
  ].join('|');
}
