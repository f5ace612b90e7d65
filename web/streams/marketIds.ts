// Every id under which a market record may be named, and the exchange ids a
// set of markets needs on the streams. Ids are compared as trimmed text; each
// list holds distinct non-blank texts in order of first appearance.

import { fieldsOf, textOf, type Fields } from './catalogue/read';

/** Markets as this module reads them: any record, loosely typed. */
export type MarketLike = Fields;
export type MarketMap = Readonly<Record<string, unknown>>;

const SYNTHETIC_MARKER = '::';

function listOf(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

function conditionIdsOfEach(value: unknown): unknown[] {
  return listOf(value).map((entry) => fieldsOf(entry)?.conditionId);
}

/** Distinct trimmed texts of the values, blanks skipped. */
function distinctIds(values: Iterable<unknown>): string[] {
  const seen = new Set<string>();
  for (const value of values) {
    const id = textOf(value).trim();
    if (id !== '') seen.add(id);
  }
  return [...seen];
}

export function subConditionIdsOf(market: unknown): string[] {
  const fields = fieldsOf(market);
  if (!fields) return [];
  return distinctIds([
    ...listOf(fields.sourceConditionIds),
    ...conditionIdsOfEach(fields.sourceMarkets),
    ...conditionIdsOfEach(fields.runners),
  ]);
}

export function allMarketIdsOf(market: unknown): string[] {
  const fields = fieldsOf(market);
  if (!fields) return [];
  return distinctIds([fields.marketId, fields.id, fields.conditionId, ...subConditionIdsOf(fields)]);
}

/** The condition ids to read from the exchange: synthetic ids are never sent. */
export function readConditionIdsOf(market: unknown): string[] {
  const fields = fieldsOf(market);
  if (!fields) return [];
  const sub = subConditionIdsOf(fields);
  if (sub.length > 0) return sub;
  return distinctIds([fields.conditionId, fields.marketId, fields.id]).filter((id) => !id.includes(SYNTHETIC_MARKER));
}

export interface FoundMarket {
  marketId: string;
  market: unknown;
}

/** The entry of the map that holds the target: by its key first, else by any shared id. */
export function findActiveMarket({
  targetMarket,
  activeMarkets,
}: {
  targetMarket: unknown;
  activeMarkets: MarketMap | null | undefined;
}): FoundMarket | null {
  const target = fieldsOf(targetMarket);
  const ids = allMarketIdsOf(target);
  if (!target || ids.length === 0 || !activeMarkets) return null;
  const key = textOf(target.marketId ?? target.id).trim();
  if (key !== '' && Object.hasOwn(activeMarkets, key)) return { marketId: key, market: activeMarkets[key] };
  const wanted = new Set(ids);
  for (const [marketId, market] of Object.entries(activeMarkets)) {
    if (allMarketIdsOf(market).some((id) => wanted.has(id))) return { marketId, market };
  }
  return null;
}

export interface StreamIds {
  assetIds: string[];
  conditionIds: string[];
}

/** Asset ids for the market channel and condition ids for the user channel of the held keys. */
export function streamIdsOf(keys: Iterable<unknown>, activeMarkets: MarketMap | null | undefined): StreamIds {
  const assets: unknown[] = [];
  const conditions: unknown[] = [];
  for (const key of keys) {
    const name = textOf(key);
    if (!activeMarkets || !Object.hasOwn(activeMarkets, name)) continue;
    const record = fieldsOf(activeMarkets[name]);
    if (!record) continue;
    // A composite names its source conditions, never its own synthetic id.
    const sub = subConditionIdsOf(record);
    if (sub.length > 0) conditions.push(...sub);
    else conditions.push(record.conditionId);
    assets.push(...listOf(record.tokenIds), ...listOf(record.clobTokenIds));
    for (const runnerValue of listOf(record.runners)) {
      const runner = fieldsOf(runnerValue);
      if (!runner) continue;
      if (runner.selectionId) assets.push(runner.selectionId);
      assets.push(
        fieldsOf(runner.backRoute)?.tokenId,
        fieldsOf(runner.layRoute)?.tokenId,
        ...listOf(runner.routeTokenIds),
      );
    }
  }
  return { assetIds: distinctIds(assets), conditionIds: distinctIds(conditions) };
}
