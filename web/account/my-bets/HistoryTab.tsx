// The History tab of My bets: the account's activity, newest first and
// grouped by market with each market's net cash flow. Rows come from the
// statement archive while it holds a continuous stretch up to now that is
// long enough, else straight from the data API 50 a page; every market shown
// is completed with its whole activity.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FiChevronRight, FiClock } from 'react-icons/fi';

import { Backdrop } from '../../navigator/views/Backdrop';
import { ActivityCard } from '../pieces/ActivityCard';
import { isMergeRow, movementLabel, signedValue } from '../pieces/activity';
import { ActivityKindCell, OutcomeChip, PriceSizeCell } from '../pieces/chips';
import { MISSING, formatAgo, formatOdds, formatUsd, signTone } from '../pieces/formats';
import { ActionButton, EmptyState, LoadingState } from '../pieces/layout';
import { useAccountStatementBets } from '../statement/AccountStatementBetsProvider';
import type { ActivityRow } from '../statement/statement-bet';
import {
  FIRST_WANTED,
  HISTORY_PAGE_ROWS,
  averageOdds,
  firstReadPages,
  groupHistory,
  groupNetTotal,
  isRowObject,
  isZeroRedeem,
  rowsNewestFirst,
  storeHistoryRows,
  type HistoryGroup,
  type MarketActivityRead,
} from './history-rules';
import { useMarketHistories } from './use-market-histories';
import './history.css';

export const HISTORY_UNAVAILABLE = 'History is temporarily unavailable.';
const HISTORY_FAILED = 'Failed to load history';

export interface HistoryReads {
  getAccountStatement?: (args: { cursor?: string; limit?: number }) => Promise<unknown>;
  getMarketActivity?: MarketActivityRead;
}

interface StatementPage {
  rows: ActivityRow[];
  cursor: string | null;
}

async function readStatementPage(service: HistoryReads | null, cursor: string | null): Promise<StatementPage> {
  if (typeof service?.getAccountStatement !== 'function') return { rows: [], cursor: null };
  const answer = await service.getAccountStatement(
    cursor ? { cursor, limit: HISTORY_PAGE_ROWS } : { limit: HISTORY_PAGE_ROWS },
  );
  if (!Array.isArray(answer) || (answer as { errored?: unknown }).errored === true) {
    throw new Error(HISTORY_UNAVAILABLE);
  }
  const next = (answer as { nextCursor?: unknown }).nextCursor;
  return {
    rows: (answer as unknown[]).filter(isRowObject),
    cursor: typeof next === 'string' && next !== '' ? next : null,
  };
}

const messageOf = (error: unknown): string =>
  (error instanceof Error ? error.message : typeof error === 'string' ? error : '') || HISTORY_FAILED;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function HistoryColumnsHeader() {
  return (
    <div className="zv-hist-columns" aria-hidden="true">
      <span>Activity</span>
      <span>Market</span>
      <span className="zv-hist-right">Value</span>
      <span className="zv-hist-right zv-act-label">Odds</span>
      <span className="zv-hist-right zv-act-narrow-hide">Time</span>
    </div>
  );
}

function ActivityLine({ row, now }: { row: ActivityRow; now: number }) {
  const value = signedValue(row);
  const merge = isMergeRow(row);
  return (
    <div className="zv-hist-line" data-testid="activity-line">
      <ActivityKindCell side={row.side} type={row.type} />
      <span className="zv-act-card__detail">
        <OutcomeChip outcome={row.outcome} outcomeIndex={row.outcomeIndex} />
        {!merge && <PriceSizeCell price={row.price} size={row.size} />}
      </span>
      <span className={`zv-act-card__value zv-act-tone--${signTone(value)}`}>{formatUsd(value, { sign: true })}</span>
      <span className="zv-act-card__odds zv-act-label">{merge ? '' : formatOdds(row.price)}</span>
      <span className="zv-act-card__time zv-act-narrow-hide">{formatAgo(row.timestamp, { now })}</span>
    </div>
  );
}

export function ActivityGroupCard({ group, now }: { group: HistoryGroup; now: number }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const first = group.rows[0] ?? {};
  const title = text(first.title) || text(first.slug) || movementLabel(first);
  const total = groupNetTotal(group.rows);
  const count = group.rows.length;
  const lines = useMemo(() => (open ? rowsNewestFirst(group.rows) : []), [open, group.rows]);
  return (
    <div className="zv-hist-group" data-testid="activity-group" data-market={group.key}>
      <button
        type="button"
        className="zv-act-card zv-hist-group__head"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Backdrop image={first.icon} bare />
        <span className="zv-hist-group__chevron" data-open={open}>
          <FiChevronRight aria-hidden="true" />
        </span>
        <span className="zv-act-card__title" title={title}>
          {title}
        </span>
        <span className="zv-hist-group__total">
          {group.incomplete ? (
            <span
              className="zv-act-card__value zv-act-tone--neutral"
              title={t('history.partialTotal')}
              data-testid="group-total"
            >
              {MISSING}
            </span>
          ) : (
            <span className={`zv-act-card__value zv-act-tone--${signTone(total)}`} data-testid="group-total">
              {formatUsd(total, { sign: true })}
            </span>
          )}
          <span className="zv-hist-group__count" data-testid="group-count">
            {count} {count === 1 ? 'trade' : 'trades'}
          </span>
        </span>
        <span className="zv-hist-group__odds zv-act-label">
          <span>{averageOdds(group.rows)}</span>
          <span className="zv-hist-group__caption">avg</span>
        </span>
        <span className="zv-act-card__time zv-act-narrow-hide">{formatAgo(first.timestamp, { now })}</span>
      </button>
      {open && (
        <div className="zv-hist-group__lines">
          {lines.map((row, i) => (
            <ActivityLine key={i} row={row} now={now} />
          ))}
        </div>
      )}
    </div>
  );
}

/** The API mode's rows and paging. */
interface ApiState {
  rows: ActivityRow[] | null;
  error: string | null;
  hasMore: boolean;
  cursor: string | null;
}

const API_START: ApiState = { rows: null, error: null, hasMore: true, cursor: null };

export function HistoryTab({ accountService }: { accountService: HistoryReads | null }) {
  const { t } = useTranslation();
  const { bets, coverage, syncBets, archiveReady } = useAccountStatementBets();
  const [api, setApi] = useState<ApiState>(API_START);
  const [wanted, setWanted] = useState(FIRST_WANTED);
  const [moreFailed, setMoreFailed] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);

  useEffect(() => {
    void syncBets();
  }, [syncBets]);

  const apiCount = api.rows?.length ?? 0;
  const store = useMemo(
    () => storeHistoryRows(bets, coverage, Date.now(), Math.max(wanted, apiCount)),
    [bets, coverage, wanted, apiCount],
  );
  const apiMode = store === null;

  // The rows the archive last showed: a fall-over to the data API reads at least as many again.
  const storeShown = useRef(0);
  const wantedNow = useRef(wanted);
  wantedNow.current = wanted;
  useEffect(() => {
    if (store) storeShown.current = store.rows.length;
  }, [store]);

  useEffect(() => {
    if (!apiMode || archiveReady === false) return undefined;
    let live = true;
    setApi(API_START);
    setMoreFailed(false);
    const pages = firstReadPages(wantedNow.current, storeShown.current);
    storeShown.current = 0;
    void (async () => {
      const rows: ActivityRow[] = [];
      let cursor: string | null = null;
      try {
        for (let page = 0; page < pages; page++) {
          const read = await readStatementPage(accountService, cursor);
          if (!live) return;
          rows.push(...read.rows);
          cursor = read.cursor;
          if (cursor === null) break;
        }
        if (live) setApi({ rows, error: null, hasMore: cursor !== null, cursor });
      } catch (error) {
        if (live) setApi({ rows: [], error: messageOf(error), hasMore: true, cursor: null });
      }
    })();
    return () => {
      live = false;
    };
  }, [apiMode, archiveReady, accountService]);

  const rows = store ? store.rows : archiveReady === false ? null : api.rows;
  const hasMore = store ? !store.exhausted : api.hasMore;
  const error = store ? null : api.error;
  const filtered = useMemo(() => (rows === null ? null : rows.filter((row) => !isZeroRedeem(row))), [rows]);

  const readPage = useMemo<MarketActivityRead | null>(() => {
    const read = accountService?.getMarketActivity;
    return typeof read === 'function' ? (args) => read.call(accountService, args) : null;
  }, [accountService]);
  const published = useMarketHistories(filtered, readPage);
  const completing = filtered !== null && published?.rows !== filtered;
  const busy = loadingMore || completing;

  const apiNow = useRef(api);
  apiNow.current = api;
  const serviceNow = useRef(accountService);
  serviceNow.current = accountService;
  const loadMore = useCallback(async () => {
    if (busy || !hasMore || rows === null) return;
    if (store) {
      setWanted((w) => w + HISTORY_PAGE_ROWS);
      return;
    }
    const { cursor } = apiNow.current;
    if (cursor === null) {
      setApi((a) => ({ ...a, hasMore: false }));
      return;
    }
    const service = serviceNow.current;
    setLoadingMore(true);
    setMoreFailed(false);
    try {
      const read = await readStatementPage(service, cursor);
      // A reload or another account since the click: the page belongs to a list that is gone.
      if (apiNow.current.cursor !== cursor || serviceNow.current !== service) return;
      setApi((a) => ({
        ...a,
        rows: [...(a.rows ?? []), ...read.rows],
        cursor: read.cursor,
        hasMore: read.cursor !== null,
      }));
    } catch {
      setMoreFailed(true);
    } finally {
      setLoadingMore(false);
    }
  }, [busy, hasMore, rows, store]);

  const now = Date.now();
  const groups = useMemo(() => (published ? groupHistory(published) : []), [published]);

  const moreButton = hasMore && (
    <div className="zv-hist-more">
      <ActionButton
        size="sm"
        className={busy ? 'zv-hist-more__button--busy' : ''}
        label={busy ? 'Loading…' : 'Load more'}
        disabled={busy}
        data-testid="history-load-more"
        onClick={() => void loadMore()}
      />
    </div>
  );
  const moreStatus = moreFailed && (
    <p className="zv-hist-status" role="status" data-testid="history-more-failed">
      {t('history.moreFailed')}
    </p>
  );

  let body;
  if (rows === null) body = <LoadingState label="Loading history…" />;
  else if (error) body = <EmptyState icon={FiClock} title="Couldn't load history" hint={error} />;
  else if (!published) body = <LoadingState label="Loading history…" />;
  else if (published.rows.length === 0 && rows.length === 0) {
    body = (
      <EmptyState icon={FiClock} title="No activity yet" hint="Trades, rewards and conversions will appear here." />
    );
  } else if (groups.length > 0) {
    body = (
      <>
        <HistoryColumnsHeader />
        <div className="zv-mb-cards" data-testid="history-groups">
          {groups.map((group) =>
            group.rows.length === 1 ? (
              <ActivityCard key={group.key} row={group.rows[0]!} now={now} />
            ) : (
              <ActivityGroupCard key={group.key} group={group} now={now} />
            ),
          )}
        </div>
        {moreButton}
        {moreStatus}
      </>
    );
  } else {
    body = (
      <>
        <EmptyState
          icon={FiClock}
          title="Nothing to show in what's loaded"
          hint="Settled losing positions are hidden. Load more history to look further back."
        />
        {moreButton}
        {moreStatus}
      </>
    );
  }
  return <section data-testid="history-tab">{body}</section>;
}
