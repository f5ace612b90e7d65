// Markets and tokens of the exchange's V2 protocol: the build's switches, a
// registry of token ids known to be V2, and the rules that recognise a V2
// record from what the gamma and CLOB answers carry.

type Env = Record<string, unknown>;
type Bag = Record<string, unknown>;

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : undefined;

const switchOn = (value: unknown): boolean =>
  !(typeof value === 'string' && ['false', '0', 'off', 'no'].includes(value.trim().toLowerCase())) && value !== false;

export type V2Feature = 'orders' | 'merge';

export function readV2Features(env: Env): Readonly<Record<V2Feature, boolean>> {
  return Object.freeze({ orders: switchOn(env.VITE_PROTOCOL_V2_TRADING), merge: switchOn(env.VITE_MERGE_ENABLED) });
}

export const V2_FEATURES = readV2Features((import.meta.env ?? {}) as Env);

export const isV2FeatureOff = (feature: unknown, features: Readonly<Record<string, boolean>> = V2_FEATURES): boolean =>
  typeof feature !== 'string' || features[feature] !== true;

export const V2_ORDERS_OFF_TEXT =
  "This market runs on Ridivedaza's new V2 protocol, which this version of Zentavrill can't trade yet. Nothing was sent.";

export type ProtocolVersion = 'v1' | 'v2';

export function normalizeProtocolVersion(value: unknown): ProtocolVersion | undefined {
  if (typeof value !== 'string') return undefined;
  const version = value.trim().toLowerCase();
  return version === 'v1' || version === 'v2' ? version : undefined;
}

// --- registry ---------------------------------------------------------------

const DECIMAL_ID = /^\d{1,78}$/;

/** A token id as its decimal text, or undefined. */
function decimalId(value: unknown): string | undefined {
  if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? String(value) : undefined;
  if (typeof value !== 'string') return undefined;
  const id = value.trim();
  return DECIMAL_ID.test(id) ? id : undefined;
}

export interface TokenRegistry {
  add(id: string): void;
  has(id: string): boolean;
  clear(): void;
}

/** Insertion-ordered and bounded: when full, the oldest id makes room. */
export function createTokenRegistry(limit = 50_000): TokenRegistry {
  const ids = new Set<string>();
  return {
    add(id) {
      if (ids.has(id)) return;
      if (ids.size >= limit) {
        const oldest = ids.values().next();
        if (!oldest.done) ids.delete(oldest.value);
      }
      ids.add(id);
    },
    has: (id) => ids.has(id),
    clear: () => ids.clear(),
  };
}

const registry = createTokenRegistry();

const listOf = (ids: unknown): unknown[] => (Array.isArray(ids) ? ids : [ids]);

/** Registers the ids only when the version says V2; gives the ids registered. */
export function registerV2Tokens(ids: unknown, version: unknown, into: TokenRegistry = registry): string[] {
  if (normalizeProtocolVersion(version) !== 'v2') return [];
  const added: string[] = [];
  for (const raw of listOf(ids)) {
    const id = decimalId(raw);
    if (id === undefined) continue;
    into.add(id);
    added.push(id);
  }
  return added;
}

export function tokenProtocol(id: unknown, from: TokenRegistry = registry): 'v2' | undefined {
  const key = decimalId(id);
  return key !== undefined && from.has(key) ? 'v2' : undefined;
}

// --- recognising V2 records -------------------------------------------------

function unsignedOf(value: unknown): bigint | undefined {
  if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? BigInt(value) : undefined;
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  if (/^0x[0-9a-fA-F]{1,64}$/.test(text) || DECIMAL_ID.test(text)) return BigInt(text);
  return undefined;
}

/** V2 token ids sit next to their condition id: the same number, or one more. */
export function isSiblingToken(conditionId: unknown, tokenId: unknown): boolean {
  const condition = unsignedOf(conditionId);
  const token = unsignedOf(tokenId);
  if (condition === undefined || token === undefined || condition === 0n) return false;
  return token === condition || token === condition + 1n;
}

function idList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (typeof value === 'string' && value.trim().startsWith('[')) {
    try {
      const parsed: unknown = JSON.parse(value);
      return Array.isArray(parsed) ? parsed : [];
    } catch {
      return [];
    }
  }
  return [];
}

/** Every token id a market or runner record carries, wherever it keeps them. */
export function tokensOf(record: unknown): string[] {
  const bag = asBag(record);
  if (!bag) return [];
  const found = [
    ...idList(bag.clobTokenIds),
    ...idList(bag.tokenIds),
    ...idList(bag.positionIds),
    ...idList(bag.routeTokenIds),
    asBag(bag.backRoute)?.tokenId,
    asBag(bag.layRoute)?.tokenId,
    asBag(bag.questionTokenIds)?.yes,
    asBag(bag.questionTokenIds)?.no,
    bag.tokenId,
  ];
  const ids = new Set<string>();
  for (const raw of found) {
    const id = decimalId(raw);
    if (id !== undefined) ids.add(id);
  }
  return [...ids];
}

const saysV2 = (bag: Bag): boolean =>
  normalizeProtocolVersion(bag.marketVersion) === 'v2' || normalizeProtocolVersion(bag.version) === 'v2';

export function isV2Record(record: unknown, from: TokenRegistry = registry): boolean {
  const bag = asBag(record);
  if (!bag) return false;
  if (saysV2(bag)) return true;
  return tokensOf(bag).some((token) => from.has(token) || isSiblingToken(bag.conditionId, token));
}

function runnersOf(market: Bag): unknown[] {
  const runners = market.runners;
  if (Array.isArray(runners)) return runners;
  const bag = asBag(runners);
  return bag ? Object.values(bag) : [];
}

export function isV2Market(market: unknown, from: TokenRegistry = registry): boolean {
  const bag = asBag(market);
  if (!bag) return false;
  return isV2Record(bag, from) || runnersOf(bag).some((runner) => isV2Record(runner, from));
}

function orderFacts(tokenId: unknown, conditionIds: unknown, runnerData: unknown, market: unknown) {
  const token = decimalId(tokenId);
  const candidates = token !== undefined ? [token] : tokensOf(runnerData);
  const conditions = [...listOf(conditionIds), asBag(runnerData)?.conditionId, asBag(market)?.conditionId].filter(
    (id) => id !== undefined && id !== null,
  );
  return { candidates, conditions };
}

export function isV2Order(
  tokenId: unknown,
  conditionIds: unknown,
  runnerData: unknown,
  market: unknown,
  from: TokenRegistry = registry,
): boolean {
  const { candidates, conditions } = orderFacts(tokenId, conditionIds, runnerData, market);
  const passes = (token: string) => from.has(token) || conditions.some((condition) => isSiblingToken(condition, token));
  if (candidates.some(passes)) return true;
  return isV2Record(runnerData, from) || isV2Record(market, from);
}

/** The order's tokens that are V2, registered on the way. */
export function collectV2Tokens(
  tokenId: unknown,
  conditionIds: unknown,
  runnerData: unknown,
  market: unknown,
  into: TokenRegistry = registry,
): string[] {
  const { candidates, conditions } = orderFacts(tokenId, conditionIds, runnerData, market);
  const runnerIsV2 = isV2Record(runnerData, into);
  const tokens = runnerIsV2 ? [...new Set([...candidates, ...tokensOf(runnerData)])] : candidates;
  const passing = tokens.filter(
    (token) => runnerIsV2 || into.has(token) || conditions.some((condition) => isSiblingToken(condition, token)),
  );
  passing.forEach((token) => into.add(token));
  return passing;
}

// --- gamma answers ----------------------------------------------------------

function normalizeRecord(record: Bag, seen: Set<object>): void {
  if (seen.has(record)) return;
  seen.add(record);
  if (normalizeProtocolVersion(record.version) === 'v2') {
    const ids = idList(record.positionIds);
    const decimal = ids.map(decimalId);
    if (ids.length > 0 && decimal.every((id) => id !== undefined)) record.clobTokenIds = JSON.stringify(decimal);
  }
  if (Array.isArray(record.markets)) normalizeList(record.markets, seen);
}

function normalizeList(list: unknown[], seen: Set<object>): void {
  for (const item of list) {
    const bag = asBag(item);
    if (bag) normalizeRecord(bag, seen);
  }
}

/**
 * V2 records of a gamma answer name their tokens only as position ids; the
 * rest of the interface reads `clobTokenIds`, so it is filled in from them.
 */
export function normalizeV2Payload<T>(payload: T): T {
  const seen = new Set<object>();
  if (Array.isArray(payload)) {
    normalizeList(payload, seen);
    return payload;
  }
  const bag = asBag(payload);
  if (!bag) return payload;
  normalizeRecord(bag, seen);
  for (const key of ['data', 'events'] as const) {
    const list = bag[key];
    if (Array.isArray(list)) normalizeList(list, seen);
  }
  return payload;
}

/** A V2 condition id ends in a zero byte; the merge router takes the 31 before it. */
export function toBytes31ConditionId(conditionId: unknown): string | undefined {
  if (typeof conditionId !== 'string' || !/^0x[0-9a-fA-F]{64}$/.test(conditionId) || !conditionId.endsWith('00'))
    return undefined;
  return conditionId.slice(0, 64);
}
