// The odds bands: one line per band with its figures and a bar, the running
// total of the chosen band's rows (or of the whole range) and their table.

import { useMemo, useState } from 'react';
import { FiBarChart2 } from 'react-icons/fi';

import {
  ODDS_BANDS,
  oddsBandOf,
  toLegacyBetRow,
  type AnalyticsRecord,
  type LegacyBetRow,
  type OddsBandStats,
} from '../computations';
import { eventPartOf, signTone } from './format';
import { ChartColumn, EmptyBox, Money, OrderMenu, ShareBar } from './pieces';
import { SortHeading, nextSort, sortedBy, type SortState } from './sorting';

export type OddsOrder = 'odds' | 'pnl' | 'bets';
const ORDERS = [
  { key: 'odds', label: 'Odds' },
  { key: 'pnl', label: 'P&L' },
  { key: 'bets', label: 'N. Trades' },
] as const;

const bandIndex = (range: string) => ODDS_BANDS.findIndex((b) => b.range === range);

const dateOf = (row: LegacyBetRow) => {
  const ms = Date.parse(row.legacyData.placedDate || row.itemDate);
  return Number.isFinite(ms) ? ms : -Infinity;
};

/** Rows ordered by their placed date, else their own date, oldest first. */
const byPlacedDate = (rows: readonly LegacyBetRow[]) => sortedBy(rows, dateOf, false);

type Column = 'info' | 'stake' | 'odds' | 'pnl';
const SORT_VALUES: Record<Column, (row: LegacyBetRow) => number | string> = {
  info: (row) => row.legacyData.selectionName.toLowerCase(),
  stake: (row) => row.legacyData.betSize,
  odds: (row) => row.legacyData.avgPrice,
  pnl: (row) => row.amount,
};

function OddsTable({ rows }: { rows: readonly LegacyBetRow[] }) {
  const [sort, setSort] = useState<SortState<Column> | null>(null);
  const sorted = useMemo(
    () => (sort ? sortedBy(rows, SORT_VALUES[sort.column], sort.descending) : sortedBy(rows, dateOf, true)),
    [rows, sort],
  );
  const onSort = (column: Column) => setSort(nextSort(sort, column));
  return (
    <div className="zv-an-table zv-an-scroll" role="table" data-testid="odds-table">
      <div className="zv-an-tr zv-an-th zv-an-cols-odds" role="row">
        <SortHeading column="info" sort={sort} onSort={onSort}>
          Info
        </SortHeading>
        <SortHeading column="stake" sort={sort} onSort={onSort}>
          Stake
        </SortHeading>
        <SortHeading column="odds" sort={sort} onSort={onSort}>
          Odds
        </SortHeading>
        <SortHeading column="pnl" sort={sort} onSort={onSort}>
          P&L
        </SortHeading>
      </div>
      {sorted.length === 0 ? (
        <p className="zv-an-note">No bets found</p>
      ) : (
        sorted.map((row, i) => (
          <div
            key={`${row.id}-${i}`}
            className={`zv-an-tr zv-an-cols-odds zv-an-odds-line zv-an-odds-line--${row.legacyData.betType}`}
            role="row"
          >
            <span className="zv-an-info">
              <span className="zv-an-dim zv-an-cut">
                {eventPartOf(row.legacyData.fullMarketName, 'Unknown Competition')}
              </span>
              <span className="zv-an-cut">
                <span className={`zv-an-badge zv-an-badge--${row.legacyData.betType}`}>
                  {row.legacyData.betType === 'B' ? 'BACK' : 'LAY'}
                </span>{' '}
                {row.legacyData.selectionName || 'Unknown Selection'}
              </span>
            </span>
            <Money value={row.legacyData.betSize} plain />
            <span>{row.legacyData.avgPrice ? row.legacyData.avgPrice.toFixed(2) : '0.00'}</span>
            <Money value={row.amount} />
          </div>
        ))
      )}
    </div>
  );
}

export function OddsView({
  rows,
  bands,
  order,
  onOrder,
  chosen,
  onChoose,
}: {
  rows: readonly AnalyticsRecord[];
  bands: readonly OddsBandStats[];
  order: OddsOrder;
  onOrder: (order: OddsOrder) => void;
  chosen: string | null;
  onChoose: (range: string) => void;
}) {
  const sorted = useMemo(() => {
    const list = [...bands];
    if (order === 'pnl') return list.sort((a, b) => b.profitLoss - a.profitLoss);
    if (order === 'bets') return list.sort((a, b) => b.bets - a.bets);
    return list.sort((a, b) => bandIndex(a.range) - bandIndex(b.range));
  }, [bands, order]);
  const widest = Math.max(1, ...bands.map((b) => Math.abs(b.profitLoss)));
  const legacy = useMemo(() => rows.map(toLegacyBetRow), [rows]);
  const bandRows = useMemo(() => {
    const index = chosen === null ? -1 : bandIndex(chosen);
    const list = index < 0 ? legacy : legacy.filter((row) => oddsBandOf(row.legacyData.avgPrice) === index);
    return byPlacedDate(list);
  }, [legacy, chosen]);

  return (
    <div className="zv-an-two" data-testid="odds-view">
      <section className="zv-an-panel">
        <header className="zv-an-panel-head">
          <h2>Odds Analysis</h2>
          <OrderMenu options={ORDERS} value={order} onChange={onOrder} testId="odds-order" />
        </header>
        {sorted.length === 0 ? (
          <EmptyBox>No odds data available</EmptyBox>
        ) : (
          <div className="zv-an-items">
            {sorted.map((band) => (
              <button
                type="button"
                key={band.range}
                className="zv-an-item zv-an-time"
                data-chosen={band.range === chosen}
                data-line={band.range}
                onClick={() => onChoose(band.range)}
              >
                <span className="zv-an-item-name">{band.range}</span>
                <span className="zv-an-dim">Avg: {band.avgOdds.toFixed(2)}</span>
                <span className="zv-an-dim">
                  {band.bets} Bets | {band.winRate.toFixed(1)}% Win | ROI:{' '}
                  <span className={`zv-an-${signTone(band.roi)}`}>{band.roi.toFixed(1)}%</span>
                </span>
                <Money value={band.profitLoss} />
                <ShareBar value={band.profitLoss} widest={widest} />
              </button>
            ))}
          </div>
        )}
      </section>
      <ChartColumn rows={bandRows} title="Activity">
        {chosen === null ? (
          <EmptyBox icon={<FiBarChart2 size={32} aria-hidden="true" />}>Select an odds range to view activity</EmptyBox>
        ) : (
          <OddsTable rows={bandRows} />
        )}
      </ChartColumn>
    </div>
  );
}
