// An event's markets in the groups the market view lists them by: the
// navigator's groups, labels and row order, with every totals row told how
// many goals its line is measured against while the match is live.

import { liveCountForMarket, type GoalsScore } from '../ladder/event-lines';
import {
  groupEventMarkets as navigatorGroups,
  TOTALS,
  type GroupRow,
  type MarketGroup,
} from '../navigator/lists/market-groups';
import { hasMatchOddsMarket, hasOutrightMarket } from '../streams/catalogue/builders';

export interface EventMarketRow extends GroupRow {
  /** Totals rows of a live football match: the goals their line counts. */
  liveCount?: number;
}

export interface EventMarketGroup extends MarketGroup {
  rows: EventMarketRow[];
}

const idOf = (market: Record<string, unknown>): string => {
  for (const v of [market.marketId, market.conditionId, market.id]) {
    if (typeof v === 'string' && v !== '') return v;
    if (typeof v === 'number') return String(v);
  }
  return '';
};

export function groupEventMarkets(
  markets: readonly unknown[],
  { score, fixture }: { score?: GoalsScore | null; fixture?: { home?: string; away?: string } | null } = {},
): EventMarketGroup[] {
  const event = { markets: [...markets] };
  const flags = { threeWayGrouped: hasMatchOddsMarket(event), outrightGrouped: hasOutrightMarket(event) };
  const counts = liveCountForMarket(markets, score ?? null, fixture ?? null);
  return navigatorGroups(event, flags).map((group) => {
    if (group.group !== TOTALS || counts.size === 0) return group;
    const rows = group.rows.map((row) => {
      const count = counts.get(idOf(row.market));
      return count === undefined ? row : { ...row, liveCount: count };
    });
    return { ...group, rows };
  });
}
