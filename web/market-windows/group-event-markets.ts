// The market records of one event in the menu's groups: by market type in the
// program's group order, short labels, and the totals ordered around the live
// score (lines already passed go last).

import { liveCountForMarket, type GoalsScore } from '../ladder/event-lines';
import {
  classifyMarketType,
  cleanMarketLabel,
  firstNumber,
  hasNonTotalWords,
  marketTypeOrder,
  MATCH_COMPLETION,
  MONEYLINE,
  repairDuplicateLabels,
  sortTotals,
  TOTALS,
  type GroupRow,
} from '../navigator/lists/market-groups';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export interface EventMarketRow {
  market: Fields;
  group: string;
  label: string;
}

export interface EventMarketGroup {
  group: string;
  rows: EventMarketRow[];
}

export const marketKeyOf = (market: unknown): string => {
  const m = fieldsOf(market) ?? {};
  return text(m.id) || text(m.marketId) || text(m.conditionId);
};

/** Two records are the same market when they share a market id, condition id or id. */
export function isSameEventMarket(a: unknown, b: unknown): boolean {
  const x = fieldsOf(a);
  const y = fieldsOf(b);
  if (!x || !y) return false;
  return (['marketId', 'conditionId', 'id'] as const).some((k) => text(x[k]) !== '' && text(x[k]) === text(y[k]));
}

const titleOf = (m: Fields) =>
  [m.groupItemTitle, m.marketName, m.question].map((v) => text(v).trim()).find((v) => v !== '') ?? '';

// The composite winner books built for an event keep the market's own name.
const COMPOSITE_TYPES: ReadonlySet<string> = new Set(['match_odds_3way', 'outright_nway']);

function labelOf(market: Fields, group: string): string {
  const kind = text(market.displayKind ?? market.marketType).toLowerCase();
  if (COMPOSITE_TYPES.has(kind)) return text(market.marketName).trim() || group;
  const title = titleOf(market);
  if (group.startsWith('1st Half ') || group.startsWith('2nd Half ')) {
    return `${group.slice(0, 8)}: ${cleanMarketLabel(title, group)}`;
  }
  if (group === TOTALS) {
    const line = firstNumber(title);
    if (line !== null && !hasNonTotalWords(title)) return `Over/Under ${line}`;
  }
  return cleanMarketLabel(title, group) || title;
}

export interface GroupEventOptions {
  score?: GoalsScore | null;
  fixture?: { home?: string; away?: string } | null;
}

/** The markets in groups: "Moneyline / Match Odds" first, then the standard order, then the rest by name. */
export function groupEventMarkets(
  { markets }: { markets: readonly unknown[] },
  { score = null, fixture = null }: GroupEventOptions = {},
): EventMarketGroup[] {
  const byGroup = new Map<string, EventMarketRow[]>();
  for (const value of markets) {
    const market = fieldsOf(value);
    if (!market) continue;
    const group = classifyMarketType(market);
    if (group === MATCH_COMPLETION) continue;
    const list = byGroup.get(group) ?? [];
    list.push({ market, group, label: labelOf(market, group) });
    byGroup.set(group, list);
  }
  const standard = marketTypeOrder().filter((g) => g !== MONEYLINE);
  const rank = (name: string) =>
    name === MONEYLINE ? -1 : standard.includes(name) ? standard.indexOf(name) : standard.length;
  const names = [...byGroup.keys()].sort(
    (a, b) => rank(a) - rank(b) || (rank(a) === standard.length ? a.localeCompare(b) : 0),
  );
  const counts = liveCounts(score, fixture, markets);
  return names.map((name) => {
    let rows = repairDuplicateLabels(
      (byGroup.get(name) ?? []).map((r) => ({ ...r, volume: 0 }) as GroupRow),
    ) as (GroupRow & EventMarketRow)[];
    if (name === TOTALS) rows = sortTotals(rows, (r) => counts.get(marketKeyOf(r.market))) as typeof rows;
    return { group: name, rows: rows.map(({ market, group: g, label }) => ({ market, group: g, label })) };
  });
}

function liveCounts(score: GoalsScore | null, fixture: GroupEventOptions['fixture'], markets: readonly unknown[]) {
  const byId = liveCountForMarket(markets, score, fixture ?? null);
  // The live counts are keyed by market id; the menu keys its rows by id.
  const out = new Map<string, number>();
  for (const m of markets) {
    const f = fieldsOf(m);
    if (!f) continue;
    const count = byId.get(text(f.marketId) || text(f.conditionId) || text(f.id));
    if (count !== undefined) out.set(marketKeyOf(f), count);
  }
  return out;
}
