// The insight window's "Activity" tab: the market's trades as they happen
// (the live-data socket, the 500 latest reloaded on every connect), the money
// flow into each side, big trades, filters by label, smart money and bots,
// and the market's full history on request.

import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { HOSTS } from '../../../session/frontdoor/endpoints';
import type { WebSocketFactory } from '../../../streams/traded/pageSocket';
import {
  coveredFrom,
  coveredMinutes,
  FLUSH_AFTER_MS,
  HISTORY_LIST_MAX,
  HISTORY_PAGE,
  historyPage,
  LIST_MAX,
  mergeFlow,
  mergeTrades,
  moneyFlow,
  QUEUE_MAX,
  RELOAD_COUNT,
  setSmart,
  shownTrades,
  slugFrom,
  startHistory,
  toggleHistory,
  tradeAge,
  tradeRow,
  tradeRows,
  type HistoryState,
  type SmartCoupling,
  type TradeRow,
} from '../activity';
import { centsText, oddsText, sharesText, shortMoney } from '../formats';
import {
  normaliseBigTrades,
  normaliseEntriesKept,
  normaliseFlowMinutes,
  readMarketRecord,
  storedChoice,
  type BigTrades,
  type MarketRecord,
} from '../holders';
import { openLiveFeed } from '../live-feed';
import { LABELS, tagsOf, type LabelId, type TagThresholds } from '../tags';
import { FilterBar, type ThresholdsEdit } from './filters';
import { insightReads, labelStore, lookUpProfile, profileCache } from './insight-page';
import {
  BACK,
  barStyle,
  empty,
  LabelMenu,
  labelOutline,
  LAY,
  pageStorage,
  ProfileChip,
  ProfileLink,
  rowStyle,
  select,
  toggle,
  TraderName,
  useResultBatches,
  useRowProfiles,
  type Layout,
} from './insight-parts';

export const MARKET_EVERY_MS = 300_000;
const CLOCK_EVERY_MS = 2_000;

const keptChoice = storedChoice(pageStorage(), 'sonarEntriesKept', normaliseEntriesKept);
const bigChoice = storedChoice(pageStorage(), 'sonarBigTrades', normaliseBigTrades);
const flowChoice = storedChoice(pageStorage(), 'sonarFlowMinutes', normaliseFlowMinutes);

const pageSocket = (): WebSocketFactory | null =>
  typeof WebSocket === 'function' ? (WebSocket as unknown as WebSocketFactory) : null;

interface Props {
  condition: string;
  yes: string;
  market: MarketRecord | null;
  closed: boolean;
  active: boolean;
  noteMarket: (record: unknown) => void;
  knownClosed: ReadonlySet<string>;
  thresholds: TagThresholds;
  editThresholds: ThresholdsEdit;
  labelsVersion: number;
  layout: Layout;
}

export function ActivityTab({
  condition,
  yes,
  market,
  closed,
  active,
  noteMarket,
  knownClosed,
  thresholds,
  editThresholds,
  labelsVersion,
  layout,
}: Props) {
  const { t } = useTranslation();
  const ctx = useMemo(() => ({ condition, yes }), [condition, yes]);
  const open = condition !== '' && !closed;
  const [slug, setSlug] = useState<string | null>(null);
  const [list, setList] = useState<TradeRow[]>([]);
  const [flow, setFlow] = useState<TradeRow[]>([]);
  const [covered, setCovered] = useState<number | null>(null);
  const [history, setHistory] = useState<HistoryState | null>(null);
  const [coupling, setCoupling] = useState<SmartCoupling>({ smart: false, before: null, touched: false });
  const [hideBots, setHideBots] = useState(false);
  const [labelFilter, setLabelFilter] = useState<LabelId | 'all'>('all');
  const [bigOn, setBigOn] = useState(false);
  const [big, setBig] = useState<BigTrades>(() => bigChoice.read());
  const [kept, setKept] = useState(() => keptChoice.read());
  const [flowMinutes, setFlowMinutes] = useState(() => flowChoice.read());
  const [nowMs, setNowMs] = useState(() => Date.now());
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const last500 = useRef<{ rows: TradeRow[]; count: number; cursor: string | null }>({
    rows: [],
    count: 0,
    cursor: null,
  });
  const historyOn = history !== null;
  const cap = historyOn ? HISTORY_LIST_MAX : LIST_MAX;
  const capRef = useRef(cap);
  capRef.current = cap;

  // Market state: at once, then every 5 minutes while active (at once when resuming after 5 or more).
  const marketAt = useRef(0);
  const readMarket = useCallback(async () => {
    marketAt.current = Date.now();
    if (knownClosed.has(condition)) return null;
    const record = await insightReads.market(condition);
    noteMarket(record);
    return record;
  }, [condition, knownClosed, noteMarket]);

  // The slug: the market record's, else that of the latest trades of the condition.
  useEffect(() => {
    if (condition === '') return;
    let alive = true;
    void (async () => {
      const record = await readMarket();
      let found = readMarketRecord(record)?.slug ?? market?.slug ?? '';
      if (found === '') found = slugFrom('', [...((await insightReads.marketTrades(condition, 20)) ?? [])], condition);
      if (alive) setSlug(found);
    })();
    return () => void (alive = false);
    // Once per entering: the tab is keyed by the runner's condition.
  }, [condition]);

  useEffect(() => {
    if (!open || !active) return;
    const since = Date.now() - marketAt.current;
    let timer: ReturnType<typeof setTimeout>;
    const tick = () => {
      void readMarket();
      timer = setTimeout(tick, MARKET_EVERY_MS);
    };
    timer = setTimeout(tick, since >= MARKET_EVERY_MS ? 0 : MARKET_EVERY_MS - since);
    return () => clearTimeout(timer);
  }, [open, active, readMarket]);

  // Live trades wait in a queue, flushed 120 ms after the first while the page is active.
  const queue = useRef<TradeRow[]>([]);
  const flushTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  const merge = useCallback((incoming: TradeRow[]) => {
    if (incoming.length === 0) return;
    const nowS = Date.now() / 1000;
    setList((old) => mergeTrades(old, incoming, capRef.current));
    setFlow((old) => mergeFlow(old, incoming, nowS));
  }, []);
  const flush = useCallback(() => {
    flushTimer.current = null;
    const queued = queue.current;
    queue.current = [];
    merge(queued);
  }, [merge]);
  const scheduleFlush = useCallback(() => {
    if (!activeRef.current || flushTimer.current !== null) return;
    flushTimer.current = setTimeout(flush, FLUSH_AFTER_MS);
  }, [flush]);
  useEffect(() => {
    if (active && queue.current.length > 0) flush();
  }, [active, flush]);
  useEffect(
    () => () => {
      if (flushTimer.current !== null) clearTimeout(flushTimer.current);
    },
    [],
  );

  // Every connect reloads the 500 latest trades: what the socket missed while away.
  const reload = useCallback(async () => {
    const answer = await insightReads.marketTrades(condition, RELOAD_COUNT);
    if (!answer) return;
    const rows = tradeRows([...answer], ctx);
    last500.current = { rows, count: answer.length, cursor: answer.nextCursor ?? null };
    setCovered((old) => coveredFrom(rows, answer.length, old));
    merge(rows);
  }, [condition, ctx, merge]);

  useEffect(() => {
    const Socket = pageSocket();
    if (!open || slug === null || slug === '' || !Socket) return;
    const feed = openLiveFeed(
      HOSTS.liveData,
      slug,
      {
        trade: (payload) => {
          const row = tradeRow(payload, ctx);
          if (!row) return;
          queue.current = mergeTrades(queue.current, [row], QUEUE_MAX);
          scheduleFlush();
        },
        connected: () => void reload(),
      },
      {
        WebSocket: Socket,
        setTimer: (fn, ms) => setTimeout(fn, ms),
        clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
        now: Date.now,
      },
    );
    return () => feed.stop();
  }, [open, slug, ctx, reload, scheduleFlush]);

  // The clock of the ages.
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNowMs(Date.now()), CLOCK_EVERY_MS);
    return () => clearInterval(timer);
  }, [active]);

  // "Since start": from the last 500-trade answer, one page of 100 at once and one per "Load older trades".
  const loadOlder = useCallback(
    async (from: HistoryState) => {
      if (from.cursor === null) return;
      setHistory({ ...from, status: 'loading' });
      const answer = await insightReads.marketTrades(condition, HISTORY_PAGE, from.cursor);
      setHistory((now) => {
        if (now === null) return null;
        return historyPage(
          now,
          answer
            ? { rows: tradeRows([...answer], ctx), count: answer.length, cursor: answer.nextCursor ?? null }
            : null,
        );
      });
    },
    [condition, ctx],
  );
  const toggleSinceStart = () => {
    if (historyOn) {
      setHistory(null);
      setCoupling((c) => toggleHistory(c, false));
      setList((old) => old.slice(0, LIST_MAX));
      return;
    }
    setCoupling((c) => toggleHistory(c, true));
    const start = startHistory(last500.current.rows, last500.current.count, last500.current.cursor);
    setHistory(start);
    if (start.status === 'loading') void loadOlder(start);
  };

  const shownList = useMemo(
    () => (history ? mergeTrades(list, history.trades, HISTORY_LIST_MAX) : list),
    [list, history],
  );
  const [profilesVersion, applied] = useResultBatches();
  const filters = { label: labelFilter, big: bigOn, smart: coupling.smart, hideBots };
  const shown = useMemo(() => {
    void labelsVersion;
    void profilesVersion;
    return shownTrades(
      shownList,
      { label: labelFilter, big: bigOn, smart: coupling.smart, hideBots },
      big,
      {
        label: (w) => labelStore.labelOf(w)?.label ?? null,
        tags: (row) => tagsOf(profileCache.get(row.wallet), labelStore.labelOf(row.wallet)?.label ?? null, thresholds),
      },
      kept,
      historyOn,
    );
  }, [
    shownList,
    labelFilter,
    bigOn,
    coupling.smart,
    hideBots,
    big,
    kept,
    historyOn,
    thresholds,
    labelsVersion,
    profilesVersion,
  ]);

  // Profiles of the rows on screen (all candidates when the smart or bots filter needs them).
  const candidates = useMemo(() => shown.candidates.map((r) => r.wallet), [shown.candidates]);
  const { listRef, onScroll } = useRowProfiles({
    applied,
    scope: `activity|${condition}`,
    lookUp: lookUpProfile,
    paused: !active || condition === '',
    candidates,
    everyRow: coupling.smart || hideBots,
  });

  const nowS = nowMs / 1000;
  const money = moneyFlow(flow, flowMinutes, nowS);
  const coveredM = coveredMinutes(covered, flowMinutes, nowS);
  const bigValue = big.mode === 'usd' ? `usd` : String(big.pct);

  return (
    <>
      <FilterBar
        smart={filters.smart}
        hideBots={hideBots}
        setSmart={(on) => setCoupling((c) => setSmart(c, on))}
        setHideBots={setHideBots}
        thresholds={thresholds}
        editThresholds={editThresholds}
      >
        <select
          aria-label={t('sonar.labels')}
          title={t('sonar.labelsTitle')}
          value={labelFilter}
          onChange={(e) => setLabelFilter(e.target.value as LabelId | 'all')}
          style={select}
          data-testid="insight-label-filter"
        >
          <option value="all">{t('sonar.labelAll')}</option>
          {(Object.keys(LABELS) as LabelId[]).map((id) => (
            <option key={id} value={id}>
              {t(`sonar.label${LABELS[id].name}`)}
            </option>
          ))}
        </select>
        <button
          type="button"
          aria-pressed={bigOn}
          style={{ ...toggle, background: bigOn ? '#334155' : 'transparent' }}
          onClick={() => setBigOn((b) => !b)}
          data-testid="insight-filter-big"
        >
          {t('sonar.bigTrades')}
        </button>
        <select
          aria-label={t('sonar.bigFloor')}
          value={bigValue}
          onChange={(e) =>
            setBig((old) =>
              bigChoice.write(
                e.target.value === 'usd'
                  ? { ...old, mode: 'usd' }
                  : { ...old, mode: 'pct', pct: Number(e.target.value) },
              ),
            )
          }
          style={select}
        >
          {[5, 10, 15].map((pct) => (
            <option key={pct} value={pct}>
              {t('sonar.bigTop', { pct })}
            </option>
          ))}
          <option value="usd">{t('sonar.bigAtLeast', { usd: shortMoney(big.minUsd) })}</option>
        </select>
        {big.mode === 'usd' && (
          <MinUsdField stored={big.minUsd} set={(minUsd) => setBig((old) => bigChoice.write({ ...old, minUsd }))} />
        )}
        <select
          aria-label={t('sonar.entriesKept', { count: kept })}
          value={kept}
          onChange={(e) => setKept(keptChoice.write(Number(e.target.value)))}
          style={select}
        >
          {[25, 50, 100].map((n) => (
            <option key={n} value={n}>
              {t('sonar.entriesKept', { count: n })}
            </option>
          ))}
        </select>
        <button
          type="button"
          aria-pressed={historyOn}
          title={t('sonar.sinceStartHelp')}
          style={{ ...toggle, background: historyOn ? '#334155' : 'transparent' }}
          onClick={toggleSinceStart}
          data-testid="insight-since-start"
        >
          {t('sonar.sinceStart')}
        </button>
      </FilterBar>
      <div style={barStyle} data-testid="insight-flow" title={t('sonar.flowTitle', { n: flowMinutes })}>
        <select
          aria-label={t('sonar.moneyFlow')}
          value={flowMinutes}
          onChange={(e) => setFlowMinutes(flowChoice.write(Number(e.target.value)))}
          style={select}
        >
          {[5, 15, 60].map((n) => (
            <option key={n} value={n}>{`${n}m`}</option>
          ))}
        </select>
        {money ? (
          <span style={{ display: 'flex', alignItems: 'center', gap: 6, flex: 1, minWidth: 160 }}>
            <span style={{ color: BACK }}>
              Back {shortMoney(money.back)} {money.backPct}%
            </span>
            <span style={{ flex: 1, display: 'flex', height: 8, minWidth: 40 }}>
              <span style={{ width: `${money.backPct}%`, background: BACK }} />
              <span style={{ width: `${money.layPct}%`, background: LAY }} />
            </span>
            <span style={{ color: LAY }}>
              {money.layPct}% {shortMoney(money.lay)} Lay
            </span>
          </span>
        ) : (
          <span style={{ opacity: 0.7 }}>{t('sonar.flowNone', { n: flowMinutes })}</span>
        )}
        {coveredM !== null && <span style={{ opacity: 0.7 }}>{t('sonar.flowWindow', { n: coveredM })}</span>}
      </div>
      <div
        ref={listRef}
        onScroll={onScroll}
        style={{ flex: 1, overflowY: 'auto', minHeight: 0 }}
        data-testid="insight-trades"
      >
        {shownList.length === 0 && <div style={empty}>{t('sonar.waitingTrades')}</div>}
        {shownList.length > 0 && shown.rows.length === 0 && <div style={empty}>{t('sonar.noTradesMatch')}</div>}
        {shown.rows.map((row) => {
          const profile = profileCache.get(row.wallet);
          const label = labelStore.labelOf(row.wallet)?.label ?? null;
          const age = tradeAge(row.ts, nowS);
          const key = `${row.tx}|${row.wallet}|${row.ts}|${row.shares}|${row.side}|${row.direction}|${row.price}`;
          return (
            <div
              key={key}
              data-wallet={row.wallet}
              data-tx={row.tx}
              data-testid="insight-trade"
              data-label={label ?? ''}
            >
              <div
                style={{
                  ...rowStyle,
                  cursor: 'default',
                  flexWrap: layout.header ? 'nowrap' : 'wrap',
                  rowGap: 2,
                  ...labelOutline(label),
                }}
              >
                <span style={{ width: 30, color: age.fresh ? '#f97316' : '#94a3b8' }}>{age.text}</span>
                <span style={{ width: 64 }}>
                  {row.direction === 'BUY' ? t('sonar.buy') : t('sonar.sell')}{' '}
                  <b style={{ color: row.side === 'back' ? BACK : LAY }}>{row.side === 'back' ? 'Back' : 'Lay'}</b>
                </span>
                <span style={{ width: layout.cents ? 80 : 36 }}>
                  {oddsText(row.price, row.side === 'lay')}
                  {layout.cents ? ` · ${centsText(row.price)}` : ''}
                </span>
                <span style={{ width: 48, textAlign: 'right' }}>{shortMoney(row.value)}</span>
                {layout.numbers && <span style={{ width: 44, textAlign: 'right' }}>{sharesText(row.shares)}</span>}
                {/* Narrow windows give the trader a line of its own. */}
                <span
                  style={{
                    display: 'flex',
                    alignItems: 'center',
                    gap: 6,
                    flex: layout.header ? 1 : '1 1 100%',
                    minWidth: 0,
                  }}
                >
                  <TraderName
                    name={row.name}
                    profile={profile}
                    label={label}
                    thresholds={thresholds}
                    now={nowMs}
                    onName={() => setMenuFor((w) => (w === key ? null : key))}
                  />
                  <ProfileChip profile={profile} numbers={layout.numbers} />
                  <ProfileLink wallet={row.wallet} />
                </span>
              </div>
              {menuFor === key && (
                <LabelMenu wallet={row.wallet} name={row.name} label={label} done={() => setMenuFor(null)} />
              )}
            </div>
          );
        })}
        {history && (
          <div style={{ ...empty, display: 'flex', gap: 8, alignItems: 'center' }} data-testid="insight-history">
            {history.status === 'loading' && t('sonar.historyLoading')}
            {history.status === 'end' && t('sonar.historyEnd')}
            {history.status === 'cap' && t('sonar.historyCap')}
            {(history.status === 'more' || history.status === 'failed') && (
              <button type="button" style={toggle} onClick={() => void loadOlder(history)}>
                {history.status === 'failed' ? t('sonar.historyRetry') : t('sonar.loadOlder')}
              </button>
            )}
          </div>
        )}
      </div>
    </>
  );
}

function MinUsdField({ stored, set }: { stored: number; set: (v: number) => void }) {
  const [typed, setTyped] = useState(String(stored));
  const take = () => {
    const v = Math.round(Number(typed.replace(/[^0-9.]/g, '')));
    if (Number.isFinite(v) && v >= 1) set(v);
    else setTyped(String(stored));
  };
  return (
    <label style={{ display: 'inline-flex', alignItems: 'center', gap: 2 }}>
      $
      <input
        value={typed}
        inputMode="decimal"
        onChange={(e) => setTyped(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && take()}
        onBlur={take}
        style={minUsd}
      />
    </label>
  );
}

const minUsd: CSSProperties = {
  width: 70,
  background: '#0b0f17',
  color: '#e2e8f0',
  border: '1px solid #334155',
  fontSize: 12,
};
