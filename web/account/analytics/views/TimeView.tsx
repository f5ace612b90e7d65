// The weekday and two-hour-slot views: one line per weekday or slot with its
// figures and a bar, and the events of the chosen one beside them.

import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FiClock } from 'react-icons/fi';

import {
  groupByEvent,
  slotRows,
  weekdayRows,
  type AnalyticsRecord,
  type HourSlotStats,
  type WeekdayStats,
} from '../computations';
import { ActivityList } from './ActivityList';
import { signTone } from './format';
import { EmptyBox, Money, OrderMenu, ShareBar } from './pieces';

export type TimeOrder = 'time' | 'pnl' | 'bets';
export type ActivityOrder = 'bets' | 'pnl';

const LIST_ORDERS = [
  { key: 'time', label: 'Time' },
  { key: 'pnl', label: 'P&L' },
  { key: 'bets', label: 'N. Trades' },
] as const;
const ACTIVITY_ORDERS = [
  { key: 'bets', label: 'N. Trades' },
  { key: 'pnl', label: 'P&L' },
] as const;

interface Line {
  key: number;
  label: string;
  /** Its place in time order. */
  rank: number;
  bets: number;
  wins: number;
  losses: number;
  hitRate: number;
  roi: number;
  profitLoss: number;
}

interface TimeViewProps {
  rows: readonly AnalyticsRecord[];
  lines: Line[];
  /** The rows a line counts. */
  rowsOf: (rows: readonly AnalyticsRecord[], key: number) => AnalyticsRecord[];
  title: string;
  testId: string;
  chosen: number | null;
  onChoose: (key: number) => void;
  order: TimeOrder;
  onOrder: (order: TimeOrder) => void;
  activityOrder: ActivityOrder;
  onActivityOrder: (order: ActivityOrder) => void;
  noRows: string;
  pickOne: string;
}

function TimeView(props: TimeViewProps) {
  const { t } = useTranslation();
  const { rows, lines, rowsOf, chosen, order, activityOrder } = props;
  const sorted = useMemo(() => {
    const list = [...lines];
    if (order === 'pnl') return list.sort((a, b) => b.profitLoss - a.profitLoss);
    if (order === 'bets') return list.sort((a, b) => b.bets - a.bets);
    return list.sort((a, b) => a.rank - b.rank);
  }, [lines, order]);
  const widest = Math.max(1, ...lines.map((l) => Math.abs(l.profitLoss)));
  const events = useMemo(
    () => (chosen === null ? [] : groupByEvent(rowsOf(rows, chosen), activityOrder)),
    [rows, rowsOf, chosen, activityOrder],
  );
  const empty = lines.every((l) => l.bets === 0);

  return (
    <div className="zv-an-two" data-testid={props.testId}>
      <section className="zv-an-panel">
        <header className="zv-an-panel-head">
          <h2>{props.title}</h2>
          <OrderMenu options={LIST_ORDERS} value={order} onChange={props.onOrder} testId={`${props.testId}-order`} />
        </header>
        {empty ? (
          <EmptyBox>{t('analytics.noData')}</EmptyBox>
        ) : (
          <div className="zv-an-items">
            {sorted.map((line) => {
              const has = line.bets > 0;
              return (
                <button
                  type="button"
                  key={line.key}
                  className="zv-an-item zv-an-time"
                  disabled={!has}
                  data-chosen={line.key === chosen}
                  data-line={line.label}
                  onClick={() => has && props.onChoose(line.key)}
                >
                  <span className="zv-an-item-name">{line.label}</span>
                  <span className="zv-an-dim">
                    {line.bets} {(line.bets === 1 ? t('analytics.bet') : t('analytics.bets')).toLowerCase()}
                  </span>
                  {has && (
                    <span className="zv-an-dim">
                      {line.wins}W - {line.losses}L | {line.hitRate.toFixed(1)}% Hit | ROI:{' '}
                      <span className={`zv-an-${signTone(line.roi)}`}>{line.roi.toFixed(1)}%</span>
                    </span>
                  )}
                  {has ? <Money value={line.profitLoss} /> : <span data-amount="none">--</span>}
                  <ShareBar value={line.profitLoss} widest={widest} />
                </button>
              );
            })}
          </div>
        )}
      </section>
      <section className="zv-an-panel zv-an-grow">
        <header className="zv-an-panel-head">
          <h2>Activity</h2>
          <OrderMenu
            options={ACTIVITY_ORDERS}
            value={activityOrder}
            onChange={props.onActivityOrder}
            testId={`${props.testId}-activity-order`}
          />
        </header>
        {chosen === null ? (
          <EmptyBox icon={<FiClock size={32} aria-hidden="true" />}>{props.pickOne}</EmptyBox>
        ) : events.length === 0 ? (
          <EmptyBox>{props.noRows}</EmptyBox>
        ) : (
          <div className="zv-an-fill">
            <ActivityList events={events} />
          </div>
        )}
      </section>
    </div>
  );
}

/** The page's state of a weekday or slot view: the choice and the two orders, kept while the page is mounted. */
export function useTimeChoice() {
  const [chosen, onChoose] = useState<number | null>(null);
  const [order, onOrder] = useState<TimeOrder>('time');
  const [activityOrder, onActivityOrder] = useState<ActivityOrder>('bets');
  return { chosen, onChoose, order, onOrder, activityOrder, onActivityOrder };
}

type Shared = Omit<TimeViewProps, 'lines' | 'rowsOf' | 'title' | 'testId' | 'noRows' | 'pickOne'>;

// Time order runs Monday to Sunday.
const weekdayRank = (dayIndex: number) => (dayIndex + 6) % 7;

export function WeekdayView({ stats, ...rest }: Shared & { stats: readonly WeekdayStats[] }) {
  const lines = useMemo(
    () => stats.map((s) => ({ ...s, key: s.dayIndex, label: s.day, rank: weekdayRank(s.dayIndex) })),
    [stats],
  );
  return (
    <TimeView
      {...rest}
      lines={lines}
      rowsOf={weekdayRows}
      title="Day of Week"
      testId="weekday-view"
      noRows="No bets on this day"
      pickOne="Select a day to view activity"
    />
  );
}

export function HourlyView({ stats, ...rest }: Shared & { stats: readonly HourSlotStats[] }) {
  const lines = useMemo(
    () => stats.map((s) => ({ ...s, key: s.hour, label: `${s.timeSlot}h`, rank: s.hour })),
    [stats],
  );
  return (
    <TimeView
      {...rest}
      lines={lines}
      rowsOf={slotRows}
      title="Hourly Performance"
      testId="hourly-view"
      noRows="No bets in this hour"
      pickOne="Select a time slot to view activity"
    />
  );
}
