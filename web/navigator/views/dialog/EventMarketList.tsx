// An event's open markets grouped by market type, each row one click from
// its market window; groups can be pinned to the top in every window.

import { useEffect, useMemo, useState } from 'react';

import { readSubEventMarkets } from '../../lists';
import { groupEventMarkets, mergeMarkets, MONEYLINE, type SubEventMarkets } from '../../lists/market-groups';
import { useNavigatorOpenMarket, type OpenNavigatorMarket } from '../../open-market';
import { fieldsOf } from '../../vocabulary/records';
import { hasMatchOddsMarket, hasOutrightMarket } from '../../../streams/catalogue/builders';
import { slugBase } from '../../../streams/catalogue/text';
import { flipGroup, moneyForm, orderGroups, RowVolume, trimLabel, useMarketGroupPins } from './market-group-pins';

export interface EventMarketListProps {
  event: unknown;
  onMarketOpened?: () => void;
  bodyClassName?: string;
  readSubEvents?: (parentSlug: string, signal?: AbortSignal) => Promise<SubEventMarkets>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export function EventMarketList(props: EventMarketListProps) {
  const openMarket = useNavigatorOpenMarket();
  return <EventMarketListView {...props} openMarket={openMarket} />;
}

export function EventMarketListView({
  event,
  onMarketOpened,
  bodyClassName = '',
  readSubEvents = readSubEventMarkets,
  openMarket,
}: EventMarketListProps & { openMarket: OpenNavigatorMarket }) {
  const fields = fieldsOf(event) ?? {};
  const slug = text(fields.slug);
  const title = text(fields.title);
  const [sub, setSub] = useState<{ slug: string; result: SubEventMarkets | null }>({ slug: '', result: null });
  const { pins, isPinned, togglePin } = useMarketGroupPins();
  const [flipped, setFlipped] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    if (slug === '') return undefined;
    const abort = new AbortController();
    readSubEvents(slugBase(slug), abort.signal).then(
      (result) => !abort.signal.aborted && setSub({ slug, result }),
      () => !abort.signal.aborted && setSub({ slug, result: { markets: [], eventIds: [] } }),
    );
    return () => abort.abort();
  }, [slug, readSubEvents]);

  const extra = sub.slug === slug ? sub.result : null;
  const merged = useMemo(() => (extra ? mergeMarkets(event, extra.markets) : event), [event, extra]);
  const groups = useMemo(() => {
    const flags = { threeWayGrouped: hasMatchOddsMarket(merged), outrightGrouped: hasOutrightMarket(merged) };
    return orderGroups(groupEventMarkets(merged, flags), pins);
  }, [merged, pins]);

  if (groups.every((group) => group.rows.length === 0)) return <p className="zv-dialog-empty">No markets available.</p>;

  const open = (market: unknown) => {
    void openMarket(market, {
      eventId: text(fields.id),
      eventTitle: title,
      event: merged,
      siblingEventIds: extra?.eventIds ?? [],
    });
    onMarketOpened?.();
  };

  return (
    <div className={`zv-dialog-body ${bodyClassName}`} data-testid="event-market-list">
      {groups.map((group) => {
        const pinned = group.group === MONEYLINE ? isPinned(MONEYLINE) : isPinned(group.group);
        const expanded = pinned !== flipped.has(group.group);
        const total = group.rows.reduce((sum, row) => sum + (Number.isFinite(row.volume) ? row.volume : 0), 0);
        return (
          <section
            key={group.group}
            className={`zv-group ${pinned ? 'zv-group-pinned' : ''}`}
            data-testid="market-group"
            data-group={group.group}
          >
            <header className="zv-group-head">
              <button
                type="button"
                className="zv-group-toggle"
                aria-expanded={expanded}
                onClick={() => setFlipped((previous) => flipGroup(previous, group.group))}
              >
                {expanded ? '▾' : '▸'} {group.group.toUpperCase()}
              </button>
              <span className="zv-group-volume">{!expanded ? moneyForm(total) : ''}</span>
              <button
                type="button"
                className="zv-group-pin"
                title={pinned ? 'Unpin from top' : 'Pin to top'}
                aria-pressed={pinned}
                onClick={() => togglePin(group.group)}
              >
                {pinned ? '★' : '☆'}
              </button>
            </header>
            {expanded &&
              group.rows.map((row, i) => (
                <button
                  key={`${text(row.market.conditionId) || text(row.market.id)}-${i}`}
                  type="button"
                  className="zv-group-row"
                  data-testid="market-row"
                  onClick={() => open(row.market)}
                >
                  <span className="zv-truncate" title={row.label}>
                    {trimLabel(row.label, title)}
                  </span>
                  <RowVolume volume={row.volume} />
                  <span aria-hidden="true">›</span>
                </button>
              ))}
          </section>
        );
      })}
    </div>
  );
}
