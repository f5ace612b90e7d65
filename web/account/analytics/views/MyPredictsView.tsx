// Every row of the range grouped by its full market name, newest first, with
// a search, a wins-or-losses filter and sortable columns.

import { Fragment, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FiChevronDown, FiChevronRight, FiFilter } from 'react-icons/fi';

import {
  groupByFullMarketName,
  toLegacyBetRow,
  type AnalyticsRecord,
  type GroupedBetRow,
  type LegacyBetRow,
} from '../computations';
import { eventPartOf, marketPartOf, roiOfStakes, toneClass } from './format';
import { Money, OrderMenu } from './pieces';
import { SortHeading, nextSort, sortedBy, type SortState } from './sorting';

type Filter = 'all' | 'wins' | 'losses';
const FILTERS = [
  { key: 'all', label: 'All P&L' },
  { key: 'wins', label: 'Wins Only' },
  { key: 'losses', label: 'Losses Only' },
] as const;

type Column = 'date' | 'pnl' | 'traded' | 'roi';

const when = (row: LegacyBetRow) => {
  const ms = Date.parse(row.itemDate);
  return Number.isFinite(ms) ? ms : -Infinity;
};

const SORT_VALUES: Record<Column, (row: GroupedBetRow) => number> = {
  date: when,
  pnl: (row) => row.sumAmount,
  traded: (row) => row.sumStakes,
  roi: (row) => (row.sumAmount / (row.sumStakes || 1)) * 100,
};

const shortDate = new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric', month: 'short' });
/** "Fri 10 May", in British English whatever the interface language. */
export function groupDate(itemDate: string): string {
  const ms = Date.parse(itemDate);
  return Number.isFinite(ms) ? shortDate.format(new Date(ms)).replace(',', '') : '';
}

const contains = (text: string, needle: string) => text.toLowerCase().includes(needle);

export interface StoreProgress {
  loading: boolean;
  syncing: boolean;
  fetched: number;
  empty: boolean;
}

export function MyPredictsView({ rows, store }: { rows: readonly AnalyticsRecord[]; store: StoreProgress }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<Filter>('all');
  const [sort, setSort] = useState<SortState<Column> | null>(null);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());

  const legacy = useMemo(() => rows.map(toLegacyBetRow), [rows]);
  const groups = useMemo(() => {
    const needle = search.trim().toLowerCase();
    const found = needle
      ? legacy.filter(
          ({ legacyData: d }) =>
            contains(d.fullMarketName, needle) || contains(d.selectionName, needle) || contains(d.marketName, needle),
        )
      : legacy;
    const grouped = groupByFullMarketName(found).filter((g) =>
      filter === 'wins' ? g.sumAmount > 0 : filter === 'losses' ? g.sumAmount < 0 : true,
    );
    return sort ? sortedBy(grouped, SORT_VALUES[sort.column], sort.descending) : grouped;
  }, [legacy, search, filter, sort]);

  const toggle = (id: string) =>
    setOpen((before) => {
      const next = new Set(before);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  let content;
  if (store.loading && store.empty) content = <p className="zv-an-note">{t('analytics.loading')}...</p>;
  else if (store.syncing && store.empty)
    content = (
      <p className="zv-an-note" data-testid="my-predicts-syncing">
        {t('analytics.syncing')}... ({store.fetched} {t('analytics.bets')})
      </p>
    );
  else
    content = (
      <div className="zv-an-table" role="table" data-testid="my-predicts-table">
        <div className="zv-an-tr zv-an-th zv-an-cols-mp" role="row">
          <SortHeading column="date" sort={sort} onSort={(c) => setSort(nextSort(sort, c))} mark={false}>
            {t('shared.date')}
          </SortHeading>
          <span>{t('shared.event')}</span>
          <span>{t('shared.market')}</span>
          <span># of Op</span>
          <SortHeading column="pnl" sort={sort} onSort={(c) => setSort(nextSort(sort, c))}>
            P&L
          </SortHeading>
          <SortHeading column="traded" sort={sort} onSort={(c) => setSort(nextSort(sort, c))}>
            Traded
          </SortHeading>
          <SortHeading column="roi" sort={sort} onSort={(c) => setSort(nextSort(sort, c))}>
            ROI
          </SortHeading>
        </div>
        {groups.length === 0 ? (
          <p className="zv-an-note">No bets found</p>
        ) : (
          groups.map((group) => (
            <Fragment key={group.id}>
              <button
                type="button"
                className="zv-an-tr zv-an-cols-mp zv-an-group"
                role="row"
                aria-expanded={open.has(group.id)}
                onClick={() => toggle(group.id)}
                data-testid="my-predicts-group"
              >
                <span>
                  {open.has(group.id) ? <FiChevronDown aria-hidden="true" /> : <FiChevronRight aria-hidden="true" />}{' '}
                  {groupDate(group.itemDate)}
                </span>
                <span className="zv-an-cut">{eventPartOf(group.legacyData.fullMarketName, 'Unknown Event')}</span>
                <span className="zv-an-cut">
                  {marketPartOf(group.legacyData.fullMarketName, group.legacyData.marketName)}
                </span>
                <span>
                  <span className="zv-an-badge">{group.children.length}</span>
                </span>
                <Money value={group.sumAmount} />
                <Money value={group.sumStakes} plain />
                <span className={toneClass(group.sumStakes ? (group.sumAmount / group.sumStakes) * 100 : 0)}>
                  {roiOfStakes(group.sumAmount, group.sumStakes)}
                </span>
              </button>
              {open.has(group.id) &&
                group.children.map((row, i) => (
                  <div key={`${row.id}-${i}`} className="zv-an-tr zv-an-cols-mp zv-an-child" role="row">
                    <span>{groupDate(row.itemDate)}</span>
                    <span className="zv-an-cut">
                      <span className={`zv-an-badge zv-an-badge--${row.legacyData.betType}`}>
                        {row.legacyData.betType === 'B' ? 'BACK' : 'LAY'}
                      </span>{' '}
                      {row.legacyData.selectionName || 'Unknown Selection'}
                    </span>
                    <span className="zv-an-cut">{row.legacyData.marketName || 'Unknown Market'}</span>
                    <span>{row.legacyData.avgPrice ? row.legacyData.avgPrice.toFixed(2) : '0.00'}</span>
                    <Money value={row.amount} />
                    <Money value={row.legacyData.betSize} plain />
                    <span
                      className={toneClass(row.legacyData.betSize ? (row.amount / row.legacyData.betSize) * 100 : 0)}
                    >
                      {roiOfStakes(row.amount, row.legacyData.betSize)}
                    </span>
                  </div>
                ))}
            </Fragment>
          ))
        )}
      </div>
    );

  return (
    <section className="zv-an-panel zv-an-full" data-testid="my-predicts-view">
      <header className="zv-an-panel-head">
        <h2>My Predicts</h2>
        <input
          className="zv-an-search"
          placeholder="Search events..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <OrderMenu options={FILTERS} value={filter} onChange={setFilter} icon={FiFilter} testId="my-predicts-filter" />
      </header>
      {content}
    </section>
  );
}
