// The insight window's "Top holders" tab: who holds each side of a runner's
// market, with every holder's all-time profile, tags, the user's label, the
// worth of the position and, on a click, the holder's positions and trades.

import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { useWindowTitle } from '../../../market-windows/window-hooks';
import { INSIGHT_SIZE_KEY } from '../../openers';
import { useRememberedSize } from '../../views/useRememberedSize';
import { useElementSize } from '../../views/useElementSize';
import { positionValue, shortMoney, sharesText, oddsText, centsText, fullMoney } from '../formats';
import {
  heldPositions,
  initialRunner,
  insightTitle,
  mergeRuns,
  normaliseHolderCount,
  openPositions,
  readInsightParams,
  readMarketRecord,
  runnerChoices,
  splitHolders,
  storedChoice,
  type DetailTrade,
  type HolderRow,
  type MarketRecord,
} from '../holders';
import type { CachedProfile } from '../profiles';
import {
  ageBadge,
  ageDays,
  ageTitle,
  AGE_COLOUR,
  holderFiltersOn,
  holdersSummary,
  NO_HOLDER_FILTERS,
  passesHolderFilters,
  type HolderFilters,
  netPosition,
  normaliseThresholds,
  pnlTier,
  tagsOf,
  THRESHOLDS_KEY,
  TIER_COLOURS,
  type HeldPosition,
  type LabelId,
} from '../tags';
import { ActivityTab } from './ActivityTab';
import { holderPositions, insightReads, labelStore, lookUpProfile, profileCache } from './insight-page';
import {
  BACK,
  barStyle,
  empty,
  LabelMenu,
  labelOutline,
  LAY,
  layoutOf,
  pageStorage,
  ProfileChip,
  ProfileLink,
  rowStyle,
  select,
  signColour,
  toggle,
  TraderName,
  useLabels,
  usePageActive,
  useResultBatches,
  useRowProfiles,
  type Layout,
} from './insight-parts';
import { FilterBar, type ThresholdsEdit } from './filters';

export const HOLDERS_EVERY_MS = 20_000;
export const DETAIL_EVERY_MS = 30_000;
const HOLDER_COUNTS = [5, 10, 20, 30, 50] as const;

const holderCountChoice = storedChoice(pageStorage(), 'sonarHolderCount', normaliseHolderCount);
const thresholdsChoice = storedChoice(pageStorage(), THRESHOLDS_KEY, normaliseThresholds);

// Conditions found closed, for the page's life: never asked about again.
const closedConditions = new Set<string>();

type Tab = 'holders' | 'activity';

export function MarketInsightView() {
  const { t } = useTranslation();
  const params = useMemo(() => readInsightParams(typeof window === 'undefined' ? '' : window.location.hash), []);
  const choices = useMemo(() => runnerChoices(params), [params]);
  const [runner, setRunner] = useState(() => initialRunner(params, choices));
  const selected = choices.find((c) => c.id === runner) ?? choices[0];
  const condition = selected?.cond ?? '';
  const yes = selected?.yes ?? '';
  const [count, setCount] = useState(() => holderCountChoice.read());
  const [side, setSide] = useState<'back' | 'lay'>('back');
  const [lists, setLists] = useState<{ back: HolderRow[]; lay: HolderRow[] } | null>(null);
  const [failed, setFailed] = useState(false);
  const [market, setMarket] = useState<MarketRecord | null>(null);
  const [closed, setClosed] = useState(() => closedConditions.has(condition));
  const [openWallet, setOpenWallet] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>(params.tab);
  const [filters, setFilters] = useState<HolderFilters>(NO_HOLDER_FILTERS);
  const active = usePageActive();
  const labelsVersion = useLabels();
  const [thresholds, setThresholds] = useState(() => thresholdsChoice.read());
  const editThresholds: ThresholdsEdit = useCallback(
    (patch) => setThresholds((old) => thresholdsChoice.write({ ...old, ...patch })),
    [],
  );
  const [pageRef, pageSize] = useElementSize<HTMLDivElement>();
  const layout = layoutOf(pageSize?.width ?? 0);
  useWindowTitle(insightTitle(params));
  useRememberedSize(INSIGHT_SIZE_KEY, 150);

  // A market record read by either tab; a closed market is never asked about again in this page.
  const noteMarket = useCallback(
    (record: unknown) => {
      const m = readMarketRecord(record);
      if (!m) return;
      setMarket(m);
      if (m.closed) {
        closedConditions.add(condition);
        setClosed(true);
      }
    },
    [condition],
  );

  // Holders and the market state: on entering, on a runner or count change, then every 20 s while active.
  const lastFetch = useRef(0);
  const asked = useRef({ condition, count });
  asked.current = { condition, count };
  const fetchHolders = useCallback(async () => {
    if (condition === '') return;
    lastFetch.current = Date.now();
    const wanted = { condition, count };
    const [answer, record] = await Promise.all([
      insightReads.holders(condition, count),
      closedConditions.has(condition) ? Promise.resolve(null) : insightReads.market(condition),
    ]);
    // The runner or the count changed meanwhile: this answer is not the one shown.
    if (asked.current.condition !== wanted.condition || asked.current.count !== wanted.count) return;
    noteMarket(record);
    if (answer) {
      setLists(splitHolders(answer, yes));
      setFailed(false);
    } else setFailed(true);
  }, [condition, count, yes, noteMarket]);

  useEffect(() => {
    setLists(null);
    setOpenWallet(null);
    setClosed(closedConditions.has(condition));
  }, [condition]);

  const open = condition !== '' && !closed;
  const fetchedFor = useRef('');
  useEffect(() => {
    if (!open || !active || tab !== 'holders') return;
    const key = `${condition}|${count}`;
    if (fetchedFor.current !== key) {
      fetchedFor.current = key;
      lastFetch.current = 0;
    }
    const since = Date.now() - lastFetch.current;
    let timer: ReturnType<typeof setTimeout>;
    const tick = () => {
      void fetchHolders();
      timer = setTimeout(tick, HOLDERS_EVERY_MS);
    };
    // A first fetch at once; when resuming, at once only when the last is 20 s old.
    timer = setTimeout(tick, lastFetch.current === 0 || since >= HOLDERS_EVERY_MS ? 0 : HOLDERS_EVERY_MS - since);
    return () => clearTimeout(timer);
  }, [open, active, tab, fetchHolders, condition, count]);
  // Entering the tab fetches at once.
  useEffect(() => {
    if (tab !== 'holders') fetchedFor.current = '';
  }, [tab]);

  const listed = useMemo(() => (lists ? lists[side].slice(0, count) : []), [lists, side, count]);

  const holdersFilterAll = holderFiltersOn(filters);
  const candidates = useMemo(() => listed.map((r) => r.wallet), [listed]);
  const [profilesVersion, applied] = useResultBatches();
  const { listRef, onScroll } = useRowProfiles({
    applied,
    scope: `holders|${condition}`,
    lookUp: (wallet) => Promise.all([lookUpProfile(wallet), holderPositions.positionsOf(wallet, condition)]),
    paused: !active || condition === '' || tab !== 'holders',
    candidates,
    everyRow: holdersFilterAll,
  });

  const now = Date.now();
  const profiles = useMemo(() => {
    void profilesVersion;
    return new Map(listed.map((r) => [r.wallet, profileCache.get(r.wallet)]));
  }, [listed, profilesVersion]);
  const rows = useMemo(
    () => {
      void labelsVersion;
      return listed.filter((r) =>
        passesHolderFilters(
          profiles.get(r.wallet),
          labelStore.labelOf(r.wallet)?.label ?? null,
          filters,
          thresholds,
          now,
        ),
      );
    },
    // `now` moves with every render; the rows follow the list, profiles, labels and filters.
    [listed, profiles, filters, thresholds, labelsVersion],
  );

  const summary = useMemo(
    () =>
      holdersSummary(
        rows.map((r) => ({ shares: r.shares, profile: profiles.get(r.wallet) })),
        now,
      ),
    // `now` moves with every render; the summary follows the rows and profiles.
    [rows, profiles],
  );

  return (
    <div style={page} data-testid="insight-window" ref={pageRef}>
      <div style={toolbar}>
        <span role="tablist" style={{ display: 'inline-flex' }}>
          {(['holders', 'activity'] as const).map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
              data-testid={`insight-tab-${id}`}
              style={{
                ...toggle,
                fontWeight: tab === id ? 600 : 400,
                background: tab === id ? '#1e293b' : 'transparent',
              }}
            >
              {t(id === 'holders' ? 'sonar.topHolders' : 'sonar.activity')}
            </button>
          ))}
        </span>
        {choices.length >= 2 && (
          <select
            aria-label="Runner"
            value={runner}
            onChange={(e) => setRunner(e.target.value)}
            style={select}
            data-testid="insight-runner"
          >
            {choices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name || c.id}
              </option>
            ))}
          </select>
        )}
        {tab === 'holders' && (
          <>
            <select
              aria-label={t('sonar.holderCount', { count })}
              value={count}
              onChange={(e) => setCount(holderCountChoice.write(Number(e.target.value)))}
              style={select}
            >
              {HOLDER_COUNTS.map((n) => (
                <option key={n} value={n}>
                  {t('sonar.holderCount', { count: n })}
                </option>
              ))}
            </select>
            <span role="group" style={{ display: 'inline-flex', marginLeft: 'auto' }}>
              {(['back', 'lay'] as const).map((s) => (
                <button
                  key={s}
                  type="button"
                  aria-pressed={side === s}
                  onClick={() => setSide(s)}
                  data-testid={`insight-side-${s}`}
                  style={{ ...toggle, background: side === s ? (s === 'back' ? BACK : LAY) : 'transparent' }}
                >
                  {s === 'back' ? 'Back' : 'Lay'}
                </button>
              ))}
            </span>
          </>
        )}
      </div>
      {closed && (
        <div role="status" style={banner} data-testid="insight-closed">
          {t('sonar.marketClosed')}
        </div>
      )}
      {tab === 'activity' ? (
        <ActivityTab
          key={condition}
          condition={condition}
          yes={yes}
          market={market}
          closed={closed}
          active={active}
          noteMarket={noteMarket}
          knownClosed={closedConditions}
          thresholds={thresholds}
          editThresholds={editThresholds}
          labelsVersion={labelsVersion}
          layout={layout}
        />
      ) : (
        <>
          <FilterBar
            smart={filters.smart}
            hideBots={filters.hideBots}
            setSmart={(smart) => setFilters((f) => ({ ...f, smart }))}
            setHideBots={(hideBots) => setFilters((f) => ({ ...f, hideBots }))}
            thresholds={thresholds}
            editThresholds={editThresholds}
            tiers={{
              hiddenTiers: filters.hiddenTiers,
              hiddenAges: filters.hiddenAges,
              set: (hiddenTiers, hiddenAges) => setFilters((f) => ({ ...f, hiddenTiers, hiddenAges })),
            }}
          />
          {rows.length > 0 && (
            <div style={barStyle} data-testid="insight-summary">
              <span title={t('sonar.wtdTotal')}>
                {t('sonar.wtdTotal')}:{' '}
                <span style={{ color: signColour(summary.weightedPnl) }}>{shortMoney(summary.weightedPnl, true)}</span>{' '}
                / <span style={{ color: signColour(summary.totalPnl) }}>{shortMoney(summary.totalPnl, true)}</span>
              </span>
              {summary.known < summary.total && (
                <span style={{ opacity: 0.7 }}>
                  {t('sonar.checkedOf', { count: summary.known, total: summary.total })}
                </span>
              )}
              <span>
                {summary.tiers.map((n, i) =>
                  n > 0 ? (
                    <span key={i} title={t(`sonar.tier${i}`)} style={{ color: TIER_COLOURS[i], marginRight: 4 }}>
                      ● {n}
                    </span>
                  ) : null,
                )}
              </span>
              <span title={t('sonar.accountAge')} style={{ color: AGE_COLOUR }}>
                {t('sonar.ageRecent')} {summary.recent} · {t('sonar.ageOlder')} {summary.older}
              </span>
            </div>
          )}
          {layout.header && rows.length > 0 && (
            <div style={{ ...rowStyle, opacity: 0.6, cursor: 'default' }}>
              <span style={{ flex: 1 }}>{t('sonar.colTrader')}</span>
              <span>{t('sonar.colProfile')}</span>
              <span style={{ width: 70, textAlign: 'right' }}>{t('sonar.colPosition')}</span>
            </div>
          )}
          <div
            ref={listRef}
            onScroll={onScroll}
            style={{ flex: 1, overflowY: 'auto', minHeight: 0 }}
            data-testid="insight-holders"
          >
            {lists === null && !failed && !closed && <div style={empty}>{t('sonar.loadingHolders')}</div>}
            {failed && lists === null && <div style={empty}>{t('sonar.detailError')}</div>}
            {lists !== null && rows.length === 0 && <div style={empty}>{t('sonar.noHoldersMatch')}</div>}
            {rows.map((row) => (
              <HolderLine
                key={row.wallet}
                row={row}
                profile={profiles.get(row.wallet)}
                label={labelStore.labelOf(row.wallet)?.label ?? null}
                labelsVersion={labelsVersion}
                thresholds={thresholds}
                layout={layout}
                market={market}
                condition={condition}
                yes={yes}
                now={now}
                open={openWallet === row.wallet}
                onToggle={() => setOpenWallet((w) => (w === row.wallet ? null : row.wallet))}
                detailLive={open && active}
              />
            ))}
          </div>
        </>
      )}
    </div>
  );
}

interface LineProps {
  row: HolderRow;
  profile: CachedProfile | undefined;
  label: LabelId | null;
  labelsVersion: number;
  thresholds: ReturnType<typeof normaliseThresholds>;
  layout: Layout;
  market: MarketRecord | null;
  condition: string;
  yes: string;
  now: number;
  open: boolean;
  onToggle: () => void;
  detailLive: boolean;
}

function HolderLine({
  row,
  profile,
  label,
  thresholds,
  layout,
  market,
  condition,
  yes,
  now,
  open,
  onToggle,
  detailLive,
}: LineProps) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState(false);
  // Read by the profile queue with the profile; the row re-renders when its results are applied.
  const held = holderPositions.cached(row.wallet, condition);
  const positions = held ? heldPositions(held, condition, yes) : null;
  const net = positions ? netPosition(openPositions(positions)) : null;
  const own = positions?.find((p) => p.asset === row.asset);
  const marketPrice = market?.prices[row.asset];
  const worth =
    net?.both && net.worth !== null
      ? net.netSide === 'back' && net.netShares > 0 && own?.curPrice != null
        ? net.pairs + net.netShares * (own.curPrice ?? 0)
        : net.worth
      : marketPrice !== undefined
        ? row.shares * marketPrice
        : own?.curPrice != null
          ? row.shares * own.curPrice
          : null;
  const paid = net?.both && net.paid !== null ? net.paid : own?.avgPrice != null ? row.shares * own.avgPrice : null;
  return (
    <div data-wallet={row.wallet} data-testid="insight-holder" data-label={label ?? ''}>
      <div
        role="button"
        tabIndex={0}
        onClick={onToggle}
        onKeyDown={(e) => e.key === 'Enter' && onToggle()}
        title={t('sonar.openDetail')}
        style={{ ...rowStyle, ...labelOutline(label) }}
      >
        <TraderName
          name={row.name}
          profile={profile}
          label={label}
          thresholds={thresholds}
          now={now}
          onName={() => setMenu((m) => !m)}
        />
        <ProfileChip profile={profile} numbers={layout.numbers} />
        <span
          style={{ width: 70, textAlign: 'right' }}
          title={`${t('sonar.worthNow')} ${positionValue(worth)} · ${t('sonar.detailPaid', { usd: positionValue(paid) })}`}
        >
          <span data-testid="insight-shares">{sharesText(row.shares)}</span>
          <br />
          <span style={{ opacity: 0.7 }}>{positionValue(worth ?? paid)}</span>
        </span>
        <ProfileLink wallet={row.wallet} />
      </div>
      {menu && <LabelMenu wallet={row.wallet} name={row.name} label={label} done={() => setMenu(false)} />}
      {open && <HolderDetail wallet={row.wallet} condition={condition} yes={yes} live={detailLive} layout={layout} />}
    </div>
  );
}

interface DetailState {
  loading: boolean;
  open: HeldPosition[] | null;
  closed: HeldPosition[] | null;
  trades: DetailTrade[] | null;
  tradesCount: number;
}

function detailTrades(list: readonly Record<string, unknown>[], condition: string, yes: string): DetailTrade[] {
  const out: DetailTrade[] = [];
  for (const r of list) {
    if (condition !== '' && String(r.conditionId ?? '').toLowerCase() !== condition.toLowerCase()) continue;
    const price = Number(r.price);
    const shares = Number(r.size);
    const direction = String(r.side ?? '').toUpperCase();
    if (!Number.isFinite(price) || !Number.isFinite(shares) || (direction !== 'BUY' && direction !== 'SELL')) continue;
    const asset = String(r.asset ?? '');
    const side =
      yes !== '' && asset !== '' ? (asset === yes ? 'back' : 'lay') : Number(r.outcomeIndex) === 0 ? 'back' : 'lay';
    out.push({ side, direction, price, shares, ts: Number(r.timestamp) || 0 });
  }
  return out.sort((a, b) => b.ts - a.ts);
}

function HolderDetail({
  wallet,
  condition,
  yes,
  live,
  layout,
}: {
  wallet: string;
  condition: string;
  yes: string;
  live: boolean;
  layout: Layout;
}) {
  const { t } = useTranslation();
  const [state, setState] = useState<DetailState>({
    loading: true,
    open: null,
    closed: null,
    trades: null,
    tradesCount: 0,
  });
  useEffect(() => {
    let alive = true;
    const load = async () => {
      const [open, closed, trades] = await Promise.all([
        insightReads.positions(wallet, condition),
        insightReads.closed(wallet, condition),
        insightReads.trades(wallet, condition),
      ]);
      if (!alive) return;
      setState((old) => ({
        loading: false,
        open: open ? heldPositions([...open], condition, yes) : old.open,
        closed: closed ? heldPositions([...closed], condition, yes) : old.closed,
        trades: trades ? detailTrades([...trades], condition, yes) : old.trades,
        tradesCount: trades ? trades.length : old.tradesCount,
      }));
    };
    void load();
    if (!live) return () => void (alive = false);
    const timer = setInterval(() => void load(), DETAIL_EVERY_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [wallet, condition, yes, live]);

  if (state.loading) return <div style={detail}>{t('sonar.detailLoading')}</div>;
  if (state.open === null && state.trades === null) return <div style={detail}>{t('sonar.detailError')}</div>;
  const held = openPositions(state.open ?? []);
  const net = netPosition(held, state.closed ?? []);
  return (
    <div style={detail} data-testid="insight-detail">
      {held.length === 0 && <div>{t('sonar.detailNoPosition')}</div>}
      {held.map((p) => {
        const pnl = p.currentValue !== null && p.cost !== null ? p.currentValue - p.cost : p.cashPnl;
        return (
          <div key={p.asset} data-testid="insight-position" style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
            <b style={{ color: p.side === 'back' ? BACK : LAY }}>{p.side === 'back' ? 'Back' : 'Lay'}</b>
            <span>{p.outcome}</span>
            <span>{t('sonar.detailShares', { shares: sharesText(p.shares) })}</span>
            <span>
              {t('sonar.avg')} {oddsText(p.avgPrice)}
              {layout.cents ? ` (${centsText(p.avgPrice)})` : ''}
            </span>
            <span>{t('sonar.detailWorth', { usd: fullMoney(p.currentValue) })}</span>
            <span>{t('sonar.detailPaid', { usd: fullMoney(p.cost) })}</span>
            <span style={{ color: signColour(pnl ?? 0) }}>
              {t('sonar.detailPnl', { pnl: shortMoney(pnl, true) })}
              {pnl !== null && p.cost ? ` (${((pnl / p.cost) * 100).toFixed(1)}%)` : ''}
            </span>
          </div>
        );
      })}
      {net.both && (
        <div
          data-testid="insight-net"
          title={[
            net.ifBackWins !== null
              ? t('sonar.detailIfWins', { outcome: net.backOutcome, usd: fullMoney(net.ifBackWins) })
              : '',
            net.ifLayWins !== null
              ? t('sonar.detailIfWins', { outcome: net.layOutcome, usd: fullMoney(net.ifLayWins) })
              : '',
          ]
            .filter(Boolean)
            .join('\n')}
          style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}
        >
          <b>
            {net.netSide === null
              ? t('sonar.detailNetFlat')
              : `${net.netSide === 'back' ? 'Back' : 'Lay'} · ${t('sonar.detailNet', { shares: sharesText(net.netShares) })}`}
          </b>
          <span title={t('sonar.detailPairsHint')}>
            {t('sonar.detailPairs', { count: Math.round(net.pairs * 100) / 100 })}
          </span>
          <span>{t('sonar.detailWorth', { usd: fullMoney(net.worth) })}</span>
          <span>{t('sonar.detailPaid', { usd: fullMoney(net.paid) })}</span>
          <span>{t('sonar.detailPnl', { pnl: shortMoney(net.pnl, true) })}</span>
          {net.worstCase !== null && <span>{t('sonar.detailWorst', { usd: fullMoney(net.worstCase) })}</span>}
        </div>
      )}
      {net.realized !== null && (
        <div title={t('sonar.detailRealizedHint')} data-testid="insight-realized">
          {t('sonar.detailRealized', { usd: fullMoney(net.realized) })}
        </div>
      )}
      {state.trades !== null && state.trades.length > 0 && (
        <div>
          <div style={{ opacity: 0.7, marginTop: 4 }}>
            {t('sonar.detailTrades')}
            {state.tradesCount >= 50 ? ` · ${t('sonar.detailLatest')} 50` : ''}
          </div>
          {mergeRuns(state.trades).map((m, i) => (
            <div key={i} style={{ display: 'flex', gap: 6 }}>
              <span>{m.direction === 'BUY' ? t('sonar.buy') : t('sonar.sell')}</span>
              <span style={{ color: m.side === 'back' ? BACK : LAY }}>{m.side === 'back' ? 'Back' : 'Lay'}</span>
              <span>{oddsText(m.price, m.side === 'lay')}</span>
              <span>{sharesText(m.shares)}</span>
              {m.count > 1 && <span style={{ opacity: 0.7 }}>{t('sonar.detailTradesInRow', { count: m.count })}</span>}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const page: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  height: '100vh',
  background: '#0b0f17',
  color: '#e2e8f0',
  fontSize: 12,
  // Native drop-downs draw their lists dark too.
  colorScheme: 'dark',
};
const toolbar: CSSProperties = {
  display: 'flex',
  flexWrap: 'wrap',
  alignItems: 'center',
  gap: 6,
  padding: '6px 8px',
  borderBottom: '1px solid #1e293b',
};
const banner: CSSProperties = { padding: '6px 8px', background: '#7f1d1d', color: '#fff' };
const detail: CSSProperties = {
  padding: '6px 12px',
  background: '#0f172a',
  display: 'flex',
  flexDirection: 'column',
  gap: 4,
};
