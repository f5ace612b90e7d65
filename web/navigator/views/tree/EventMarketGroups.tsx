// The markets of one open match in the tree, grouped by market type; read
// when the match opens and dropped when it closes, so a late answer never
// lands on a closed node.

import { useEffect, useMemo, useState } from 'react';

import { hasMatchOddsMarket, hasOutrightMarket } from '../../../streams/catalogue/builders';
import { slugBase } from '../../../streams/catalogue/text';
import { readEventMarkets, readSubEventMarkets } from '../../lists';
import {
  groupEventMarkets,
  mergeMarkets,
  MONEYLINE,
  type MarketGroup,
  type SubEventMarkets,
} from '../../lists/market-groups';
import type { OpenMarketOptions } from '../../open-market';
import { fieldsOf } from '../../vocabulary/records';
import { flipGroup, RowVolume } from '../dialog/market-group-pins';

export type TreeOpenMarket = (market: unknown, options: OpenMarketOptions) => unknown;

export interface MarketReads {
  readEventMarkets: (slug: string, signal?: AbortSignal) => Promise<{ markets: unknown[] }>;
  readSubEventMarkets: (parentSlug: string, signal?: AbortSignal) => Promise<SubEventMarkets>;
}

const pageReads: MarketReads = { readEventMarkets, readSubEventMarkets };

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** "Moneyline / Match Odds" first, the rest by name. */
export function treeGroupOrder(groups: readonly MarketGroup[]): MarketGroup[] {
  return [...groups].sort((a, b) =>
    a.group === MONEYLINE ? -1 : b.group === MONEYLINE ? 1 : a.group.localeCompare(b.group, 'en'),
  );
}

interface Loaded {
  slug: string;
  board: unknown[];
  sub: SubEventMarkets | null;
  pending: number;
}

export function EventMarketGroups({
  event,
  depth,
  onOpenMarket,
  reads = pageReads,
}: {
  event: unknown;
  depth: number;
  onOpenMarket: TreeOpenMarket;
  reads?: MarketReads;
}) {
  const fields = fieldsOf(event) ?? {};
  const slug = text(fields.slug);
  const fromBoard = fields._board === true;
  const [loaded, setLoaded] = useState<Loaded>({ slug: '', board: [], sub: null, pending: 0 });
  const [flipped, setFlipped] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    setLoaded({ slug, board: [], sub: null, pending: slug === '' ? 0 : fromBoard ? 2 : 1 });
    if (slug === '') return undefined;
    const abort = new AbortController();
    const settle = (change: (state: Loaded) => Partial<Loaded>) => {
      if (abort.signal.aborted) return;
      setLoaded((state) => (state.slug === slug ? { ...state, ...change(state), pending: state.pending - 1 } : state));
    };
    if (fromBoard)
      reads.readEventMarkets(slug, abort.signal).then(
        (answer) => settle(() => ({ board: Array.isArray(answer.markets) ? answer.markets : [] })),
        () => settle(() => ({})),
      );
    reads.readSubEventMarkets(slugBase(slug), abort.signal).then(
      (answer) => settle(() => ({ sub: answer })),
      () => settle(() => ({})),
    );
    return () => abort.abort();
  }, [slug, fromBoard, reads]);

  const current = loaded.slug === slug ? loaded : { board: [], sub: null, pending: 0 };
  const merged = useMemo(
    () => mergeMarkets(mergeMarkets(event, current.board), current.sub?.markets ?? []),
    [event, current.board, current.sub],
  );
  const groups = useMemo(() => {
    const flags = { threeWayGrouped: hasMatchOddsMarket(merged), outrightGrouped: hasOutrightMarket(merged) };
    return treeGroupOrder(groupEventMarkets(merged, flags).filter((group) => group.rows.length > 0));
  }, [merged]);
  const loading = current.pending > 0;
  const pad = 10 + 2 * depth;

  const open = (market: unknown) =>
    void onOpenMarket(market, {
      eventId: text(fields.id),
      eventTitle: text(fields.title),
      event: merged,
      siblingEventIds: current.sub?.eventIds ?? [],
    });

  return (
    <div className="zv-tree-groups" data-testid="tree-market-groups">
      {groups.map((group) => {
        const expanded = (group.group === MONEYLINE) !== flipped.has(group.group);
        return (
          <div key={group.group} className="zv-tree-group" data-tree-group={group.group}>
            <button
              type="button"
              className="zv-tree-row zv-tree-group-head"
              style={{ paddingLeft: pad }}
              aria-expanded={expanded}
              onClick={() => setFlipped((previous) => flipGroup(previous, group.group))}
            >
              <span className="zv-tree-chevron">{expanded ? '▾' : '▸'}</span>
              <span className="zv-truncate">{group.group}</span>
            </button>
            {expanded && (
              <div className="zv-tree-children">
                {group.rows.map((row, i) => (
                  <button
                    key={`${text(row.market.conditionId) || text(row.market.id)}-${i}`}
                    type="button"
                    className="zv-tree-row zv-tree-market"
                    style={{ paddingLeft: pad }}
                    data-tree-node="market"
                    onClick={() => open(row.market)}
                  >
                    <span className="zv-truncate" title={row.label}>
                      {row.label}
                    </span>
                    <RowVolume volume={row.volume} />
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
      {loading && (
        <p className="zv-tree-note" style={{ paddingLeft: pad }}>
          {groups.length > 0 ? 'Loading more markets…' : 'Loading markets…'}
        </p>
      )}
      {!loading && groups.length === 0 && (
        <p className="zv-tree-note" style={{ paddingLeft: pad }}>
          No markets available.
        </p>
      )}
    </div>
  );
}
