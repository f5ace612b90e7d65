// The profit-and-loss statement of the range, the open positions beside it,
// and the calendar of each day's net, where a click narrows the range to
// that day.

import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FiChevronLeft, FiChevronRight } from 'react-icons/fi';

import { useServices } from '../../../orders/views/ServicesProvider';
import {
  dayKeyOf,
  dayStartOf,
  monthGrid,
  monthNet,
  shownValue,
  toneOf,
  type OpenPositions,
  type PnlSummary,
} from '../computations';
import { toneClass } from './format';

export type OpenPositionsState = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; value: OpenPositions };

function StatementLine({
  label,
  hint,
  value,
  emphasised,
  testId,
}: {
  label: string;
  hint?: string;
  value: number | null;
  emphasised?: boolean;
  testId: string;
}) {
  const { locationService } = useServices();
  return (
    <div className={`zv-an-line${emphasised ? ' zv-an-line--net' : ''}`} data-testid={testId}>
      <span>
        {label}
        {hint && <span className="zv-an-dim"> {hint}</span>}
      </span>
      {value === null ? (
        <span data-part="amount">—</span>
      ) : (
        <span data-part="amount" className={toneClass(value)}>
          {locationService.formatCurrency(shownValue(value))}
        </span>
      )}
    </div>
  );
}

export function Statement({
  pnl,
  label,
  historyStart,
  open,
}: {
  pnl: PnlSummary;
  label: string;
  historyStart: number | null;
  open: OpenPositionsState;
}) {
  const { t, i18n } = useTranslation();
  const { locationService } = useServices();
  const feesShown = pnl.feesListed > 0 || pnl.feesNotListed === 0;
  const historyDate =
    historyStart === null
      ? null
      : new Intl.DateTimeFormat(i18n.language, {
          day: 'numeric',
          month: 'short',
          year: 'numeric',
          hour: '2-digit',
          minute: '2-digit',
        }).format(new Date(historyStart));
  return (
    <section className="zv-an-panel" data-testid="pnl-statement">
      <header className="zv-an-panel-head">
        <h2>{t('analytics.pnl.title')}</h2>
        <span className="zv-an-dim" data-testid="range-label">
          {label}
        </span>
      </header>
      <StatementLine
        label={t('analytics.pnl.gross')}
        hint={t('analytics.pnl.grossHint')}
        value={pnl.gross}
        testId="pnl-gross"
      />
      <StatementLine label={t('analytics.pnl.fees')} value={feesShown ? -pnl.fees : null} testId="pnl-fees" />
      <StatementLine label={t('analytics.pnl.rebates')} value={pnl.rebates} testId="pnl-rebates" />
      <StatementLine label={t('analytics.pnl.rewards')} value={pnl.rewards} testId="pnl-rewards" />
      <StatementLine label={t('analytics.pnl.net')} value={pnl.net} emphasised testId="pnl-net" />
      <p className="zv-an-dim" data-testid="pnl-trades">
        {t('analytics.pnl.trades', { count: pnl.trades })}
      </p>
      {pnl.feesNotListed > 0 && (
        <p className="zv-an-dim" data-testid="pnl-fees-not-listed">
          {t('analytics.pnl.feesNotListed', { count: pnl.feesNotListed })}
        </p>
      )}
      {historyDate !== null && (
        <p className="zv-an-dim" data-testid="pnl-history-starts">
          {t('analytics.pnl.historyStarts', { date: historyDate })}
        </p>
      )}
      <div className="zv-an-open" data-testid="pnl-open">
        <h3>{t('analytics.pnl.openTitle')}</h3>
        {open.state === 'loading' && <p>{t('analytics.pnl.openLoading')}</p>}
        {open.state === 'failed' && <p>{t('analytics.pnl.openFailed')}</p>}
        {open.state === 'ready' && (
          <>
            <div className="zv-an-line">
              <span>{t('analytics.pnl.openValue')}</span>
              <span data-testid="pnl-open-value">{locationService.formatCurrency(open.value.value)}</span>
            </div>
            <div className="zv-an-line">
              <span>{t('analytics.pnl.openCount')}</span>
              <span data-testid="pnl-open-count">{open.value.count}</span>
            </div>
          </>
        )}
        <p className="zv-an-dim">{t('analytics.pnl.openHint')}</p>
      </div>
    </section>
  );
}

interface Month {
  year: number;
  month: number;
}

const monthOfKey = (key: string | null): Month | null => {
  const day = dayStartOf(key);
  return day ? { year: day.getFullYear(), month: day.getMonth() + 1 } : null;
};

const thisMonth = (): Month => {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() + 1 };
};

// 1 January 2024 was a Monday: the week's short names from there.
const weekdayNames = (language: string) => {
  const format = new Intl.DateTimeFormat(language, { weekday: 'short' });
  return Array.from({ length: 7 }, (_, i) => format.format(new Date(2024, 0, 1 + i)));
};

export function Calendar({
  daily,
  dateFrom,
  dateTo,
  onPickDay,
}: {
  daily: ReadonlyMap<string, PnlSummary>;
  dateFrom: string | null;
  dateTo: string | null;
  onPickDay: (key: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const { locationService } = useServices();
  const [shown, setShown] = useState<Month>(() => monthOfKey(dateTo) ?? thisMonth());
  useEffect(() => {
    const month = monthOfKey(dateTo);
    if (month) setShown(month);
  }, [dateTo]);

  const weeks = useMemo(() => monthGrid(shown.year, shown.month), [shown]);
  const net = useMemo(() => monthNet(daily, shown.year, shown.month), [daily, shown]);
  const names = useMemo(() => weekdayNames(i18n.language), [i18n.language]);
  const today = dayKeyOf(new Date());
  const longDate = new Intl.DateTimeFormat(i18n.language, {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
  const monthTitle = new Intl.DateTimeFormat(i18n.language, { month: 'long', year: 'numeric' }).format(
    new Date(shown.year, shown.month - 1, 1),
  );
  const single = dateFrom !== null && dateFrom === dateTo ? dateFrom : null;
  const step = (by: number) =>
    setShown(({ year, month }) => {
      const d = new Date(year, month - 1 + by, 1);
      return { year: d.getFullYear(), month: d.getMonth() + 1 };
    });
  const compact = (value: number) =>
    typeof locationService.formatCompactCurrency === 'function'
      ? locationService.formatCompactCurrency(shownValue(value))
      : locationService.formatCurrency(shownValue(value));

  return (
    <section className="zv-an-panel" data-testid="pnl-calendar">
      <header className="zv-an-panel-head">
        <h2>{t('analytics.pnl.calendar')}</h2>
        <div className="zv-an-month">
          <button
            type="button"
            aria-label={t('analytics.pnl.previousMonth')}
            onClick={() => step(-1)}
            data-testid="month-previous"
          >
            <FiChevronLeft aria-hidden="true" />
          </button>
          <span data-testid="month-title">{monthTitle}</span>
          <button
            type="button"
            aria-label={t('analytics.pnl.nextMonth')}
            onClick={() => step(1)}
            data-testid="month-next"
          >
            <FiChevronRight aria-hidden="true" />
          </button>
        </div>
      </header>
      <div className="zv-an-line" data-testid="month-net">
        <span>{t('analytics.pnl.monthNet')}</span>
        {net === null ? (
          <span>—</span>
        ) : (
          <span className={toneClass(net)}>{locationService.formatCurrency(shownValue(net))}</span>
        )}
      </div>
      <div className="zv-an-grid">
        {names.map((name) => (
          <div key={name} className="zv-an-grid-head">
            {name}
          </div>
        ))}
        {weeks.flat().map((key, i) => {
          if (key === null) return <div key={`blank-${i}`} className="zv-an-day zv-an-day--blank" />;
          const summary = daily.get(key);
          const inRange =
            (dateFrom === null || key >= dateFrom) &&
            (dateTo === null || key <= dateTo) &&
            (dateFrom !== null || dateTo !== null);
          const day = dayStartOf(key)!;
          const title = summary
            ? `${longDate.format(day)}: ${locationService.formatCurrency(shownValue(summary.net))}`
            : longDate.format(day);
          const classes = [
            'zv-an-day',
            summary ? `zv-an-day--${toneOf(summary.net)}` : '',
            inRange ? 'zv-an-day--in' : '',
            key === single ? 'zv-an-day--single' : '',
            key === today ? 'zv-an-day--today' : '',
          ];
          return (
            <button
              type="button"
              key={key}
              className={classes.filter(Boolean).join(' ')}
              title={title}
              data-day={key}
              onClick={() => onPickDay(key)}
            >
              <span className="zv-an-day-number">{day.getDate()}</span>
              {summary && <span className="zv-an-day-net">{compact(summary.net)}</span>}
            </button>
          );
        })}
      </div>
      <p className="zv-an-dim">{t('analytics.pnl.pickDay')}</p>
      <p className="zv-an-dim">{t('analytics.pnl.payDay')}</p>
    </section>
  );
}
