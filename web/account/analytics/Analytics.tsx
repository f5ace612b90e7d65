// The analytics page: the trader's results worked out from the local
// statement archive, for a range of days, as headline figures, a
// profit-and-loss statement with a calendar, the grouped list of every row
// and breakdowns by sport, odds, weekday and two-hour slot. It reads the
// archive while it is mounted; nothing of its state outlives it.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { IconType } from 'react-icons';
import {
  FiBarChart2,
  FiCalendar,
  FiClock,
  FiDollarSign,
  FiList,
  FiPieChart,
  FiRefreshCw,
  FiTarget,
} from 'react-icons/fi';

import { MainHeaderBar } from '../../navigator/header/MainHeaderBar';
import { useServices } from '../../orders/views/ServicesProvider';
import { useAccountStatementBets } from '../statement/AccountStatementBetsProvider';
import {
  customRange,
  historyStartFor,
  rangeForPreset,
  rangeLabel,
  shownValue,
  summarizeOpenPositions,
  toneOf,
  type RangePreset,
} from './computations';
import { useAnalyticsData } from './use-analytics-data';
import { roundedText } from './views/format';
import { MyPredictsView } from './views/MyPredictsView';
import { OddsView, type OddsOrder } from './views/OddsView';
import { OverviewView } from './views/OverviewView';
import { Calendar, Statement, type OpenPositionsState } from './views/PnlView';
import { Sidebar, type ViewEntry } from './views/Sidebar';
import { EmptyBox } from './views/pieces';
import { HourlyView, WeekdayView, useTimeChoice } from './views/TimeView';
import './analytics.css';

export type AnalyticsView = 'overview' | 'pnl' | 'myBets' | 'myStrategies' | 'odds' | 'dayOfWeek' | 'byHours';

const VIEW_ICONS: readonly [AnalyticsView, IconType][] = [
  ['overview', FiPieChart],
  ['pnl', FiDollarSign],
  ['myBets', FiList],
  ['myStrategies', FiTarget],
  ['odds', FiBarChart2],
  ['dayOfWeek', FiCalendar],
  ['byHours', FiClock],
];

/** The open positions, read at mount, whenever the service changes and after each sync; the latest answer wins. */
function useOpenPositions(service: { getPositions?: () => Promise<unknown> } | null, isSyncing: boolean) {
  const [open, setOpen] = useState<OpenPositionsState>({ state: 'loading' });
  const [syncsEnded, setSyncsEnded] = useState(0);
  const wasSyncing = useRef(isSyncing);
  useEffect(() => {
    if (wasSyncing.current && !isSyncing) setSyncsEnded((n) => n + 1);
    wasSyncing.current = isSyncing;
  }, [isSyncing]);
  const latest = useRef(0);
  useEffect(() => {
    const call = ++latest.current;
    const settle = (next: OpenPositionsState) => {
      if (call === latest.current) setOpen(next);
    };
    if (typeof service?.getPositions !== 'function') {
      settle({ state: 'failed' });
      return;
    }
    setOpen({ state: 'loading' });
    Promise.resolve()
      .then(() => service.getPositions!())
      .then(
        (answer) => {
          const value = summarizeOpenPositions(answer);
          settle(value ? { state: 'ready', value } : { state: 'failed' });
        },
        () => settle({ state: 'failed' }),
      );
  }, [service, syncsEnded]);
  return open;
}

function Tile({
  label,
  children,
  tone,
  testId,
}: {
  label: string;
  children: React.ReactNode;
  tone?: string;
  testId: string;
}) {
  return (
    <div className="zv-an-tile" data-testid={testId}>
      <span className="zv-an-dim">{label}</span>
      <strong className={tone ? `zv-an-${tone}` : undefined} data-part="value">
        {children}
      </strong>
    </div>
  );
}

export function Analytics() {
  const { t, i18n } = useTranslation();
  const { bets, coverage, isLoading, isSyncing, syncProgress, syncBets, archiveReady } = useAccountStatementBets();
  const { accountService, locationService } = useServices();

  const [dateFrom, setDateFrom] = useState<string | null>(null);
  const [dateTo, setDateTo] = useState<string | null>(null);
  const [preset, setPreset] = useState<RangePreset>('allTime');
  const [view, setView] = useState<AnalyticsView>('overview');
  const hourly = useTimeChoice();
  const weekday = useTimeChoice();
  const [oddsBand, setOddsBand] = useState<string | null>(null);
  const [oddsOrder, setOddsOrder] = useState<OddsOrder>('odds');

  const data = useAnalyticsData(bets, dateFrom, dateTo);
  const { kpis, filteredBets } = data;
  const open = useOpenPositions(accountService, isSyncing);

  const choosePreset = (next: RangePreset) => {
    setPreset(next);
    const range = next === 'custom' ? null : rangeForPreset(next, Date.now());
    if (range) {
      setDateFrom(range.dateFrom);
      setDateTo(range.dateTo);
    }
  };
  const chooseCustom = useCallback((from: string | null, to: string | null) => {
    const range = customRange(from, to);
    setDateFrom(range.dateFrom);
    setDateTo(range.dateTo);
    setPreset('custom');
  }, []);

  const views = useMemo(
    (): ViewEntry<AnalyticsView>[] =>
      VIEW_ICONS.map(([id, icon]) => ({
        id,
        icon,
        label: {
          overview: t('analytics.overview'),
          pnl: t('analytics.pnl.view'),
          myBets: t('analytics.myBets'),
          myStrategies: 'My Strategies',
          odds: 'Odds Analysis',
          dayOfWeek: 'Day of Week',
          byHours: 'Hourly Performance',
        }[id],
      })),
    [t],
  );

  const label = rangeLabel(preset, dateFrom, dateTo, (p) => t(`analytics.range.${p}`), i18n.language);
  const historyStart = useMemo(() => historyStartFor(coverage, dateFrom), [coverage, dateFrom]);
  const money = (value: number) => locationService.formatCurrency(shownValue(value));
  const empty = bets.length === 0;

  return (
    <div className="zv-an" data-testid="analytics-page">
      <MainHeaderBar />
      <div className="zv-an-layout">
        <Sidebar
          preset={preset}
          onPreset={choosePreset}
          dateFrom={dateFrom}
          dateTo={dateTo}
          onCustom={chooseCustom}
          views={views}
          view={view}
          onView={setView}
        />
        <main className="zv-an-main">
          <div className="zv-an-tiles">
            <Tile label={t('analytics.kpi.net')} tone={toneOf(kpis.totalProfit)} testId="kpi-net">
              {money(kpis.totalProfit)}
            </Tile>
            <Tile label={t('analytics.kpi.trades')} testId="kpi-trades">
              {isSyncing ? syncProgress.fetched : kpis.numberOfBets}
            </Tile>
            <Tile label={t('analytics.kpi.avgStake')} testId="kpi-avg-stake">
              {money(kpis.numberOfBets > 0 ? kpis.totalStakes / kpis.numberOfBets : 0)}
            </Tile>
            <Tile label={t('analytics.kpi.roi')} tone={toneOf(kpis.roi)} testId="kpi-roi">
              {roundedText(kpis.roi, 2)}%
            </Tile>
            <Tile label={t('analytics.kpi.volume')} testId="kpi-volume">
              {money(kpis.totalStakes)}
            </Tile>
            <button
              type="button"
              className="zv-an-tile zv-an-sync"
              disabled={isSyncing}
              onClick={() => void syncBets()}
              data-testid="kpi-sync"
            >
              <FiRefreshCw aria-hidden="true" className={isSyncing ? 'zv-an-spin' : undefined} />
              <span>{isSyncing ? t('analytics.kpi.syncing') : t('analytics.kpi.sync')}</span>
            </button>
          </div>
          <div className="zv-an-view-box">
            {view === 'overview' && <OverviewView data={data} />}
            {view === 'pnl' && (
              <div className="zv-an-two" data-testid="pnl-view">
                <Statement pnl={kpis.pnl} label={label} historyStart={historyStart} open={open} />
                <Calendar
                  daily={data.dailyPnL}
                  dateFrom={dateFrom}
                  dateTo={dateTo}
                  onPickDay={(key) => chooseCustom(key, key)}
                />
              </div>
            )}
            {view === 'myBets' && (
              <MyPredictsView
                rows={filteredBets}
                store={{
                  loading: isLoading || !archiveReady,
                  syncing: isSyncing,
                  fetched: syncProgress.fetched,
                  empty,
                }}
              />
            )}
            {view === 'myStrategies' && (
              <section className="zv-an-panel zv-an-full" data-testid="strategies-view">
                <EmptyBox>
                  <strong>Coming Soon...</strong>
                  <br />
                  This feature is currently under development.
                </EmptyBox>
              </section>
            )}
            {view === 'odds' && (
              <OddsView
                rows={filteredBets}
                bands={data.oddsPnL}
                order={oddsOrder}
                onOrder={setOddsOrder}
                chosen={oddsBand}
                onChoose={setOddsBand}
              />
            )}
            {view === 'dayOfWeek' && <WeekdayView rows={filteredBets} stats={data.dayOfWeekPnL} {...weekday} />}
            {view === 'byHours' && <HourlyView rows={filteredBets} stats={data.hourlyPnL} {...hourly} />}
          </div>
        </main>
      </div>
    </div>
  );
}
