// The overview: the breakdown by sport, then a sport's markets, then a
// market's selections, with the chart and the recent events of whatever is
// chosen beside it.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { groupByEvent, overviewRows, toLegacyBetRow, type AnalyticsData, type AnalyticsRecord } from '../computations';
import { ActivityList } from './ActivityList';
import { roundedText } from './format';
import { ChartColumn, EmptyBox, Money, OrderMenu, SportIcon } from './pieces';

type Level = 'sport' | 'market' | 'selection';
type ItemOrder = 'bets' | 'pnl';

interface Item {
  key: string;
  name: string;
  sportId?: number;
  betCount: number;
  profitLoss: number;
  stakes: number;
}

const ORDERS = [
  { key: 'bets', label: 'N. Trades' },
  { key: 'pnl', label: 'P&L' },
] as const;

export const SEARCH_DELAY_MS = 500;
export const SCROLL_DELAY_MS = 100;

/** The search text once typing has paused; cleared at once. */
function useSettledText(text: string): string {
  const [settled, setSettled] = useState(text);
  useEffect(() => {
    if (text === '') {
      setSettled('');
      return undefined;
    }
    const timer = setTimeout(() => setSettled(text), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return text === '' ? '' : settled;
}

export function OverviewView({ data }: { data: AnalyticsData<AnalyticsRecord> }) {
  const { t } = useTranslation();
  const [level, setLevel] = useState<Level>('sport');
  const [sportId, setSportId] = useState<number | null>(null);
  const [marketName, setMarketName] = useState<string | null>(null);
  const [selection, setSelection] = useState<string | null>(null);
  const [order, setOrder] = useState<ItemOrder>('bets');
  const [typed, setTyped] = useState('');
  const search = useSettledText(typed);
  const listRef = useRef<HTMLDivElement>(null);

  const go = (next: Level, sport: number | null, market: string | null, chosen: string | null) => {
    setLevel(next);
    setSportId(sport);
    setMarketName(market);
    setSelection(chosen);
    setTyped('');
  };

  const { sportsPnL, calculateMarketsPnL, calculateTeamsPnL, filteredBets } = data;
  const items = useMemo((): Item[] => {
    if (level === 'sport') return sportsPnL.map((s) => ({ key: String(s.sportId), name: s.sportName, ...s }));
    if (level === 'market')
      return (calculateMarketsPnL(sportId) ?? []).map((m) => ({ key: m.marketName, name: m.marketName, ...m }));
    return (calculateTeamsPnL(sportId, marketName) ?? []).map((s) => ({ key: s.teamName, name: s.teamName, ...s }));
  }, [level, sportId, marketName, sportsPnL, calculateMarketsPnL, calculateTeamsPnL]);

  const searching = search.trim().length >= 2;
  const shown = useMemo(() => {
    const needle = search.trim().toLowerCase();
    const list = searching ? items.filter((item) => item.name.toLowerCase().includes(needle)) : [...items];
    return order === 'pnl'
      ? list.sort((a, b) => b.profitLoss - a.profitLoss)
      : list.sort((a, b) => b.betCount - a.betCount);
  }, [items, search, searching, order]);

  useEffect(() => {
    if (selection === null) return undefined;
    const timer = setTimeout(() => {
      const item = listRef.current?.querySelector('[data-chosen="true"]');
      item?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    }, SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [selection]);

  const rows = useMemo(
    () => overviewRows(filteredBets, { sportId, marketName, selectionName: selection }),
    [filteredBets, sportId, marketName, selection],
  );
  const legacy = useMemo(() => rows.map(toLegacyBetRow), [rows]);
  const events = useMemo(() => groupByEvent(rows, 'newest'), [rows]);

  const sportName = sportsPnL.find((s) => s.sportId === sportId)?.sportName ?? 'Sport';
  const title = level === 'sport' ? 'Sports Overview' : level === 'market' ? sportName : 'Selections';

  const choose = (item: Item) => {
    if (level === 'sport') go('market', item.sportId ?? Number(item.key), null, null);
    else if (level === 'market') go('selection', sportId, item.key, null);
    else {
      setSelection(item.key);
      setTyped('');
    }
  };

  return (
    <div className="zv-an-two" data-testid="overview-view">
      <section className="zv-an-panel zv-an-breakdown">
        <header className="zv-an-panel-head">
          <h2 data-testid="overview-title">{title}</h2>
          <OrderMenu options={ORDERS} value={order} onChange={setOrder} testId="overview-order" />
        </header>
        <input
          className="zv-an-search"
          placeholder={t('analytics.search', 'Search...')}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          data-testid="overview-search"
        />
        <nav className="zv-an-trail">
          <button type="button" onClick={() => go('sport', null, null, null)}>
            Performance
          </button>
          {sportId !== null && (
            <>
              <span>›</span>
              <button type="button" disabled={level === 'market'} onClick={() => go('market', sportId, null, null)}>
                {sportName}
              </button>
            </>
          )}
          {marketName !== null && (
            <>
              <span>›</span>
              <span>{marketName}</span>
            </>
          )}
        </nav>
        <div className="zv-an-items" ref={listRef} data-testid="overview-items">
          {shown.length === 0 ? (
            <EmptyBox>{searching ? 'No results found' : t('analytics.noData')}</EmptyBox>
          ) : (
            shown.map((item) => (
              <button
                type="button"
                key={item.key}
                className="zv-an-item"
                data-chosen={level === 'selection' && item.key === selection}
                onClick={() => choose(item)}
              >
                {level === 'sport' && <SportIcon sportId={item.sportId} />}
                <span className="zv-an-item-name">{item.name}</span>
                <span className="zv-an-dim">
                  {item.betCount} {item.betCount === 1 ? 'Bet' : 'Bets'}
                </span>
                <span className="zv-an-dim">
                  ROI: {item.stakes ? roundedText((item.profitLoss / item.stakes) * 100, 1) : '0'}%
                </span>
                <Money value={item.profitLoss} />
              </button>
            ))
          )}
        </div>
      </section>
      <ChartColumn rows={legacy} title="Recent Activity">
        {events.length === 0 ? (
          <EmptyBox>No recent activity</EmptyBox>
        ) : (
          <div className="zv-an-fill">
            <ActivityList events={events} />
          </div>
        )}
      </ChartColumn>
    </div>
  );
}
