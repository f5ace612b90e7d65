// The display markets of one event, in their fixed order, and the look-ups
// that find the display market a given gamma market belongs to.

import { satisfiesWinVerb } from './classify';
import { buildMatchOddsMarket, buildOutrightMarket, buildSingleMarket } from './builders';
import {
  amountOf,
  conditionIdOf,
  fieldsOf,
  isYesNo,
  marketsOf,
  outcomesOf,
  present,
  textOf,
  uniqueTexts,
  type Fields,
} from './read';
import { isNonMoneylineMarket, mentionsDraw, normaliseText } from './text';
import type { DisplayMarket } from './types';

/** Whether a gamma market is one of the home, draw or away legs of a three-way market. */
export function isThreeWayComponent(market: Fields, threeWay: DisplayMarket): boolean {
  if (isNonMoneylineMarket(market) || !isYesNo(outcomesOf(market))) return false;
  const runnerNames = threeWay.runners.map((runner) => normaliseText(runner.runnerName));
  const title = [market.groupItemTitle, market.title].map(normaliseText).find((t) => t !== '') ?? '';
  const qn = normaliseText(market.question);
  const named = (title !== '' && runnerNames.includes(title)) || runnerNames.includes(qn);
  if (named || mentionsDraw(market.question)) return true;
  if (satisfiesWinVerb(qn)) {
    return runnerNames.some((name) => name !== 'draw' && name !== '' && qn.includes(name));
  }
  if (normaliseText(market.sportsMarketType) === 'moneyline') {
    return runnerNames.some((name) => name !== '' && qn.includes(name));
  }
  return false;
}

function liquidityOf(record: DisplayMarket): number {
  return amountOf(present(record.liquidity) ? record.liquidity : record.liquidityNum);
}

function dedupeKey(record: DisplayMarket): string {
  return [
    textOf(record.displayKind),
    textOf(record.marketType),
    normaliseText(record.marketName),
    record.runners.map((runner) => normaliseText(runner.runnerName)).join('|'),
  ].join('::');
}

function priorityOf(record: DisplayMarket): number {
  return typeof record.marketSortPriority === 'number' ? record.marketSortPriority : 60;
}

export function buildEventDisplayMarkets(eventValue: unknown): DisplayMarket[] {
  const event = fieldsOf(eventValue);
  if (!event) return [];
  const threeWay = buildMatchOddsMarket(event);
  const composite = threeWay ?? buildOutrightMarket(event);
  const sources = new Set(composite?.sourceConditionIds ?? []);

  const records: DisplayMarket[] = composite ? [composite] : [];
  for (const market of marketsOf(event)) {
    if (sources.has(conditionIdOf(market))) continue;
    if (threeWay && isThreeWayComponent(market, threeWay)) continue;
    const single = buildSingleMarket(event, market);
    if (single) records.push(single);
  }

  const kept: DisplayMarket[] = [];
  const slotByKey = new Map<string, number>();
  for (const record of records) {
    const key = dedupeKey(record);
    const slot = slotByKey.get(key);
    const earlier = slot === undefined ? undefined : kept[slot];
    if (slot === undefined || !earlier) {
      slotByKey.set(key, kept.length);
      kept.push(record);
      continue;
    }
    const [later, before] = [liquidityOf(record), liquidityOf(earlier)];
    if (later > before || (later === before && record.totalMatched > earlier.totalMatched)) {
      kept[slot] = record;
    }
  }

  return kept
    .map((record, order) => ({ record, order }))
    .sort(
      (a, b) =>
        priorityOf(a.record) - priorityOf(b.record) ||
        textOf(a.record.marketName).localeCompare(textOf(b.record.marketName)) ||
        a.order - b.order,
    )
    .map((row) => row.record);
}

export function displayMarketForRow(eventValue: unknown, conditionIdValue: unknown): DisplayMarket | null {
  const event = fieldsOf(eventValue);
  const conditionId = textOf(conditionIdValue).trim();
  if (!event || conditionId === '') return null;
  const market = marketsOf(event).find((candidate) => conditionIdOf(candidate) === conditionId);
  if (!market) return null;
  const threeWay = buildMatchOddsMarket(event);
  if (threeWay) {
    if (threeWay.sourceConditionIds.includes(conditionId) || isThreeWayComponent(market, threeWay)) {
      return threeWay;
    }
  } else {
    const outright = buildOutrightMarket(event);
    if (outright?.sourceConditionIds.includes(conditionId)) return outright;
  }
  return buildSingleMarket(event, market);
}

export function findDisplayMarketByCondition(displayMarkets: unknown, conditionIdValue: unknown): DisplayMarket | null {
  const conditionId = textOf(conditionIdValue).trim();
  if (conditionId === '' || !Array.isArray(displayMarkets)) return null;
  for (const value of displayMarkets) {
    const record = fieldsOf(value);
    if (!record) continue;
    const ids = [record.marketId, record.conditionId, record.id].map(textOf);
    const sources = Array.isArray(record.sourceConditionIds) ? record.sourceConditionIds.map(textOf) : [];
    if (ids.includes(conditionId) || sources.includes(conditionId)) return record as DisplayMarket;
  }
  return null;
}

const UNION_FIELDS = ['sourceConditionIds', 'tokenIds', 'clobTokenIds'] as const;

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** Records with one id folded into one: later fields win, id lists are unions, earlier runners stay. */
export function mergeDisplayMarketsById(list: unknown): DisplayMarket[] {
  if (!Array.isArray(list)) return [];
  const merged = new Map<string, Fields>();
  for (const value of list) {
    const record = fieldsOf(value);
    if (!record) continue;
    const key = textOf([record.marketId, record.conditionId, record.id].find((id) => textOf(id).trim() !== '')).trim();
    if (key === '') continue;
    const earlier = merged.get(key);
    if (!earlier) {
      merged.set(key, { ...record });
      continue;
    }
    const next: Fields = { ...earlier, ...record };
    for (const field of UNION_FIELDS) {
      next[field] = uniqueTexts([...listOf(earlier[field]), ...listOf(record[field])]);
    }
    if (listOf(earlier.runners).length > 0) next.runners = earlier.runners;
    merged.set(key, next);
  }
  return [...merged.values()] as DisplayMarket[];
}
