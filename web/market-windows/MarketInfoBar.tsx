// The strip across the top of a market-view window: the market's name with a
// menu of the event's other markets, its status or the Trade button, the live
// score, the time to the start, the panel switches and the stream's health.

import { memo, useCallback, useContext, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { pageExecuteCashOut } from '../bets/page-cash-out';
import type { CashOutArgs } from '../bets/cash-out';
import { useServices } from '../orders/views/ServicesProvider';
import { CoreContext } from '../session/core/CoreProvider';
import { showErrorToast } from '../session/connection/toast-gate';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { LoadingContext } from '../shell/loading';
import { useMainWindow } from '../shell/main-window';
import { emit } from '../shell/native';
import { windowControls } from '../shell/native/plugins';
import { useWindowWidth as useWindowInnerWidth } from '../shell/useWindowWidth';
import { toLiveScoreValues } from '../sports/tennis/live-score-values';
import { footballClockText } from '../sports/football/football-score';
import { groupEventMarkets, isSameEventMarket, marketKeyOf } from './group-event-markets';
import { useCountdown, useEventMarkets, useStreamHealth, type ReadEventMarkets } from './info-bar-hooks';
import {
  barForm,
  isGroupExpanded,
  isRacingMarket,
  roundedProfit,
  startMillis,
  statusBackground,
} from './info-bar-rules';
import {
  tennisMatchOf,
  useFootballScoreOf,
  useIsTennisMarket,
  useTennisScoreOf,
  type useFootballScore,
} from './live-scores';
import { MarketFunctionsContext, OPEN_MARKET_FROM_UNDOCK_EVENT } from './MarketFunctionsProvider';
import { useMarketSelector, useMarketSnapshotStore } from './MarketProvider';
import { TeamCrest } from './TeamCrest';
import { isFootballMarket } from '../settings/presets/presets';
import { TennisScoreWidget } from './TennisScoreWidget';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

const GREEN = '#4ade80';
const RED = '#f87171';
const NEUTRAL = '#e7e5e4';
const signColour = (n: number) => (n > 0 ? GREEN : n < 0 ? RED : NEUTRAL);
const TONE_COLOUR = { negative: '#ef4444', warning: '#f59e0b', info: '#38bdf8' } as const;

// The narrow-window trims the bar leaves to the style sheet.
const BAR_CSS = `
@keyframes zv-ib-pulse { 50% { opacity: 0.35 } }
.zv-ib-pulse { animation: zv-ib-pulse 1s ease-in-out infinite }
@media (max-width: 419.98px) { .zv-ib-countdown { display: none !important } }
@media (max-width: 344.98px) { .zv-ib-inline-score { display: none !important } }
@media (max-width: 359.98px) { .zv-ib-toggle { display: none !important } }
@media (max-width: 299.98px) { .zv-ib-syncing { display: none !important } }
@media (max-width: 218.98px) { .zv-ib-ping { display: none !important } }
`;

const buttonStyle = {
  background: 'rgba(0,0,0,0.25)',
  color: NEUTRAL,
  border: '1px solid rgba(255,255,255,0.2)',
  borderRadius: 3,
  padding: '1px 6px',
  cursor: 'pointer',
  font: 'inherit',
} as const;

function Countdown({ start }: { start: unknown }) {
  const shown = useCountdown(startMillis(start));
  if (!shown) return null;
  return (
    <span
      data-testid="market-countdown"
      data-tone={shown.tone}
      className={`zv-ib-countdown${shown.tone === 'urgent' ? ' zv-ib-pulse' : ''}`}
      style={{ color: shown.tone === 'normal' ? NEUTRAL : '#facc15', fontVariantNumeric: 'tabular-nums' }}
    >
      {shown.text}
    </span>
  );
}

function PingIndicator() {
  const { t } = useTranslation();
  const reading = useStreamHealth();
  if (!reading) return null;
  return (
    <span
      data-testid="ping-indicator"
      data-mode={reading.mode}
      data-tone={reading.tone}
      className="zv-ib-ping"
      title={t('market.ping')}
      style={{ display: 'inline-flex', alignItems: 'center', gap: 3, fontVariantNumeric: 'tabular-nums' }}
    >
      <span style={{ width: 7, height: 7, borderRadius: 4, background: TONE_COLOUR[reading.tone] }} />
      {reading.text}
    </span>
  );
}

interface MenuProps {
  market: Fields;
  nameMaxPx: number;
  footballScore: ReturnType<typeof useFootballScore>;
}

function MarketMenu({ market, nameMaxPx, footballScore }: MenuProps) {
  const { settings } = useUserSettings();
  const { marketService } = useServices();
  const core = useContext(CoreContext);
  const functions = useContext(MarketFunctionsContext);
  const loading = useContext(LoadingContext);
  const { isMarketUndockWindow } = useMainWindow();
  const [open, setOpen] = useState(false);
  const [captured, setCaptured] = useState<typeof footballScore.score>(null);
  const [flipped, setFlipped] = useState<ReadonlySet<string>>(new Set());

  const event = fieldsOf(market.event) ?? {};
  const eventId = text(event.id);
  const sourceIds = Array.isArray(event.sourceEventIds) ? event.sourceEventIds.map(text).filter((id) => id !== '') : [];
  const eventIds = sourceIds.length > 0 ? sourceIds : eventId !== '' ? [eventId] : [];
  const language = fieldsOf(settings.global)?.language;
  const read = useMemo<ReadEventMarkets | null>(() => {
    const fn = (marketService as { getSingleEventInfo?: unknown } | null)?.getSingleEventInfo;
    return typeof fn === 'function' ? (request) => Promise.resolve(fn.call(marketService, request)) : null;
  }, [marketService]);
  // The read hook compares the request by content, so a fresh object per render asks nothing new.
  const request =
    eventId === ''
      ? null
      : { eventId, eventIds, exchangeToken: core?.exchangeToken ?? null, exchange: core?.exchange, locale: language };
  const markets = useEventMarkets(read, request);
  const groups = useMemo(
    () =>
      open
        ? groupEventMarkets(
            { markets },
            {
              score: captured ? { ...captured.goals, phase: captured.phase } : null,
              fixture: footballScore.fixture,
            },
          )
        : [],
    [open, markets, captured, footballScore.fixture],
  );
  const rowCount = groups.reduce((n, g) => n + g.rows.length, 0);

  const choose = async (chosen: Fields) => {
    setOpen(false);
    try {
      if (isMarketUndockWindow) {
        await windowControls('main')
          .setFocus()
          .catch(() => undefined);
        await emit(OPEN_MARKET_FROM_UNDOCK_EVENT, { market: chosen });
      } else {
        await functions?.openMarket(chosen as never);
      }
    } catch (error) {
      console.error('Error opening market:', error);
      // A trader who mutes market errors sees none of these either.
      if (fieldsOf(settings.global)?.blockMarketErrors !== true)
        showErrorToast('Couldn’t open this market — try again');
    } finally {
      loading?.stopLoading();
    }
  };

  const name = text(market.marketName) || text(market.name);
  return (
    <span style={{ position: 'relative', display: 'inline-flex' }}>
      <button
        type="button"
        data-testid="market-menu-button"
        aria-expanded={open}
        onClick={() => {
          if (!open) setCaptured(footballScore.score);
          setOpen(!open);
        }}
        style={{
          ...buttonStyle,
          maxWidth: nameMaxPx,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
          fontWeight: 600,
        }}
        title={name}
      >
        {name} ▾
      </button>
      {open && (
        <div
          data-testid="market-menu"
          style={{
            position: 'absolute',
            top: '100%',
            left: 0,
            zIndex: 50,
            minWidth: 220,
            maxHeight: 360,
            overflowY: 'auto',
            background: '#1c1917',
            border: '1px solid #44403c',
            borderRadius: 4,
            padding: 4,
            marginTop: 2,
          }}
        >
          {rowCount <= 1 ? (
            <div data-testid="market-menu-only" style={{ padding: '2px 4px' }}>
              {name}
            </div>
          ) : (
            groups.map((g) => {
              const holdsCurrent = g.rows.some((r) => isSameEventMarket(r.market, market));
              const expanded = isGroupExpanded(g.group, holdsCurrent, flipped);
              return (
                <div key={g.group} data-group={g.group} data-expanded={expanded ? 'true' : 'false'}>
                  <button
                    type="button"
                    data-testid="market-menu-group"
                    onClick={() =>
                      setFlipped((was) => {
                        const next = new Set(was);
                        if (!next.delete(g.group)) next.add(g.group);
                        return next;
                      })
                    }
                    style={{ ...buttonStyle, border: 0, width: '100%', textAlign: 'left', fontWeight: 600 }}
                  >
                    {expanded ? '▾' : '▸'} {g.group} ({g.rows.length})
                  </button>
                  {expanded &&
                    g.rows.map((r) => {
                      const current = isSameEventMarket(r.market, market);
                      return (
                        <button
                          type="button"
                          key={marketKeyOf(r.market)}
                          data-testid="market-menu-row"
                          data-current={current ? 'true' : 'false'}
                          onClick={() => void choose(r.market)}
                          style={{
                            ...buttonStyle,
                            border: 0,
                            display: 'block',
                            width: '100%',
                            textAlign: 'left',
                            paddingLeft: 16,
                            background: current ? 'rgba(250,204,21,0.15)' : 'transparent',
                          }}
                        >
                          {r.label}
                        </button>
                      );
                    })}
                </div>
              );
            })
          )}
        </div>
      )}
    </span>
  );
}

function TradeCluster({
  status,
  racing,
  shortTrade,
  wide,
}: {
  status: string;
  racing: boolean;
  shortTrade: boolean;
  wide: boolean;
}) {
  const { t } = useTranslation();
  const { settings } = useUserSettings();
  const { betService, locationService } = useServices();
  // Only the rounded profit and whether a trade-out exists are drawn: prices moving under them render nothing.
  const { profit, show } = useMarketSelector(({ market }) => ({
    profit: roundedProfit(market.marketBalance),
    show: fieldsOf(market.tradesValue)?.show === true,
  }));
  const snapshots = useMarketSnapshotStore();
  const [busy, setBusy] = useState(false);
  const latest = useRef({ settings, betService });
  latest.current = { settings, betService };
  const money = (n: number) => (wide ? locationService.formatAmount(n) : locationService.formatCurrency(n));
  const press = useCallback(() => {
    const now = latest.current;
    // The market as it is at the press, not as it was at the last render.
    const { data, market, static: fixed } = snapshots.get();
    setBusy(true);
    void Promise.resolve()
      .then(() =>
        pageExecuteCashOut({
          trades: market.trades as CashOutArgs['trades'],
          currentMarket: data.currentMarket as CashOutArgs['currentMarket'],
          marketDefinitions: fixed.marketDefinitions,
          settings: now.settings as CashOutArgs['settings'],
          betService: now.betService as unknown as CashOutArgs['betService'],
          unMatchedBets: data.unMatchedBets,
        }),
      )
      .catch(() => undefined)
      .finally(() => setBusy(false));
  }, [snapshots]);

  if (status === 'SUSPENDED' || status === 'CLOSED') {
    return (
      <span style={{ display: 'inline-flex', gap: 4, alignItems: 'center' }}>
        <span
          data-testid="market-status-badge"
          style={{ background: 'rgba(0,0,0,0.35)', borderRadius: 3, padding: '0 5px', fontWeight: 600 }}
        >
          {status === 'SUSPENDED' ? t('market.status.suspended') : t('market.status.closed')}
        </span>
        {profit !== 0 && (
          <span data-testid="market-profit" style={{ color: signColour(profit) }}>
            {money(profit)}
          </span>
        )}
      </span>
    );
  }
  if (racing) return null;
  const label = t('market.trade');
  return (
    <span style={{ display: 'inline-flex', gap: 4, alignItems: 'center' }}>
      <button
        type="button"
        data-testid="trade-button"
        title={label}
        disabled={!show || busy}
        onClick={press}
        style={{ ...buttonStyle, color: signColour(profit), opacity: !show || busy ? 0.5 : 1 }}
      >
        {shortTrade ? label.charAt(0) : label}
      </button>
      <span data-testid="if-it-fills" title={t('market.ifItFills')} style={{ color: signColour(profit) }}>
        {money(profit)}
      </span>
    </span>
  );
}

function FootballScoreLine({ view, showNames }: { view: ReturnType<typeof useFootballScore>; showNames: boolean }) {
  const { fixture, score, crests } = view;
  if (!fixture) return null;
  const lead = score ? Math.sign(score.goals.home - score.goals.away) : 0;
  const goals = (n: number, leading: boolean) => (
    <span style={{ color: leading ? '#facc15' : NEUTRAL, fontWeight: 700 }}>{n}</span>
  );
  return (
    <span data-testid="football-score" style={{ display: 'inline-flex', gap: 4, alignItems: 'center' }}>
      <TeamCrest src={crests?.home} name={fixture.home} nameShown={showNames} />
      {showNames && <span data-part="home-name">{fixture.home}</span>}
      {score ? (
        <span data-part="goals">
          {goals(score.goals.home, lead > 0)}
          {' – '}
          {goals(score.goals.away, lead < 0)}
        </span>
      ) : (
        <span data-part="goals">v</span>
      )}
      {showNames && <span data-part="away-name">{fixture.away}</span>}
      <TeamCrest src={crests?.away} name={fixture.away} nameShown={showNames} />
      {score && (
        <span data-part="clock" className={score.state === 'live' ? 'zv-ib-pulse' : undefined}>
          {footballClockText(score)}
        </span>
      )}
    </span>
  );
}

function PanelToggle({
  testId,
  on,
  label,
  onPress,
}: {
  testId: string;
  on: boolean;
  label: string;
  onPress: () => void;
}) {
  return (
    <button
      type="button"
      className="zv-ib-toggle"
      data-testid={testId}
      aria-pressed={on}
      title={label}
      style={{ ...buttonStyle, background: on ? 'rgba(250,204,21,0.25)' : buttonStyle.background }}
      onClick={onPress}
    >
      {label}
    </button>
  );
}

export interface MarketInfoBarProps {
  showSidePanel?: boolean;
  onToggleSidePanel?: (() => void) | undefined;
}

function MarketInfoBarView({ showSidePanel = false, onToggleSidePanel }: MarketInfoBarProps) {
  const { t } = useTranslation();
  const width = useWindowInnerWidth();
  const form = barForm(width);
  const { settings, updateSettings } = useUserSettings();
  // What the bar shows of the market, picked field by field: a price move that changes none renders nothing.
  const view = useMarketSelector(({ data }) => {
    const m = data.currentMarket;
    const runnerList = Array.isArray(m.runners)
      ? (m.runners as unknown[])
      : Object.values(data.marketWithRunnersAsObjs ?? {});
    return {
      id: m.id,
      marketId: m.marketId,
      marketName: m.marketName,
      name: m.name,
      // By content: an update that rebuilds the event record without changing it renders nothing.
      eventKey: JSON.stringify(m.event ?? null),
      status: text(m.status).toUpperCase(),
      inPlay: m.inPlay === true || m.inplay === true,
      marketStartTime: m.marketStartTime,
      background: statusBackground(m),
      racing: isRacingMarket(m),
      footballChart: isFootballMarket(m),
      ...tennisMatchOf(m),
      runnersKey: JSON.stringify(runnerList.map((r) => [fieldsOf(r)?.selectionId, fieldsOf(r)?.runnerName])),
      syncing: Object.values(data.marketWithRunnersAsObjs ?? {}).some(
        (r) => fieldsOf(fieldsOf(r)?.runnerInventory)?._exchangeUnconfirmed === true,
      ),
    };
  });
  const snapshots = useMarketSnapshotStore();
  // The event as it is now, taken again only when its content changed.
  const eventRecord = useMemo(() => snapshots.get().data.currentMarket.event, [snapshots, view.eventKey]);
  const market = useMemo<Fields>(
    () => ({
      id: view.id,
      marketId: view.marketId,
      conditionId: view.conditionId,
      marketName: view.marketName,
      name: view.name,
      event: eventRecord,
    }),
    [view.id, view.marketId, view.conditionId, view.marketName, view.name, eventRecord],
  );
  const event = fieldsOf(eventRecord) ?? {};
  const global = fieldsOf(settings.global) ?? {};
  const showLiveScores = global.showLiveScores !== false;
  const tennis = useIsTennisMarket(view.conditionId, view.eventId);
  const tennisScore = useTennisScoreOf(view, { active: tennis });
  const football = useFootballScoreOf(eventRecord, { enabled: showLiveScores && !tennis });
  const { status, inPlay, syncing, footballChart } = view;
  const flag = (section: string, key: string) => fieldsOf(settings[section])?.[key] === true;
  const matrixOn = flag('tennis', 'matrixEnabled');
  const chartOn = flag('football', 'chartEnabled');
  const runners = useMemo(() => {
    const { data } = snapshots.get();
    const m = data.currentMarket;
    return Array.isArray(m.runners) ? (m.runners as unknown[]) : Object.values(data.marketWithRunnersAsObjs ?? {});
    // The names and ids decide; the runner objects move with every price.
  }, [snapshots, view.runnersKey]);

  return (
    <div
      data-testid="market-info-bar"
      data-status={status}
      data-form={form.wide ? 'wide' : 'narrow'}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '3px 6px',
        background: view.background,
        color: NEUTRAL,
        fontSize: form.wide ? 13 : 11,
        borderRadius: 3,
        marginBottom: 4,
        whiteSpace: 'nowrap',
      }}
    >
      <style>{BAR_CSS}</style>
      <MarketMenu market={market} nameMaxPx={form.nameMaxPx} footballScore={football} />
      <TradeCluster status={status} racing={view.racing} shortTrade={form.shortTrade} wide={form.wide} />
      {form.showFootballScore && showLiveScores && !tennis && (
        <FootballScoreLine view={football} showNames={form.showSideNames} />
      )}
      {tennis && tennisScore && (
        <span className="zv-ib-inline-score">
          <TennisScoreWidget
            event={{ name: event.name }}
            live={toLiveScoreValues(tennisScore)}
            runners={runners}
            slim
            isInline
          />
        </span>
      )}
      {!(status === 'OPEN' && inPlay) && !tennisScore && <Countdown start={view.marketStartTime} />}
      <span style={{ marginLeft: 'auto', display: 'inline-flex', gap: 6, alignItems: 'center' }}>
        {tennis && tennisScore && (
          <PanelToggle
            testId="tennis-matrix-toggle"
            on={matrixOn}
            label={matrixOn ? t('market.hideTennisMatrix') : t('market.showTennisMatrix')}
            onPress={() => updateSettings('tennis.matrixEnabled', !matrixOn)}
          />
        )}
        {footballChart && (
          <PanelToggle
            testId="football-chart-toggle"
            on={chartOn}
            label={chartOn ? t('market.hideRunnerChart') : t('market.showRunnerChart')}
            onPress={() => updateSettings('football.chartEnabled', !chartOn)}
          />
        )}
        {syncing && (
          <span data-testid="syncing" className="zv-ib-syncing" title={t('market.settling')}>
            <span
              className="zv-ib-pulse"
              style={{ display: 'inline-block', width: 6, height: 6, borderRadius: 3, background: '#facc15' }}
            />{' '}
            {t('market.syncing')}
          </span>
        )}
        <PingIndicator />
        {typeof onToggleSidePanel === 'function' && (
          <PanelToggle
            testId="bets-panel-toggle"
            on={showSidePanel}
            label={showSidePanel ? t('market.hideBetsPanel') : t('market.showBetsPanel')}
            onPress={() => onToggleSidePanel()}
          />
        )}
      </span>
    </div>
  );
}

export const MarketInfoBar = memo(MarketInfoBarView);
