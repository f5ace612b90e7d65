// The football market's side panel: the score with crests and clock, one
// runner's odds chart with volume bars and the kick-off marker, the best
// liquidity, the trader's position on that runner and the market's bets with
// a cancel-all.

import { useContext, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';

import { loadPriceHistory } from '../../../charts/price-history';
import { ladderViewSettings } from '../../../ladder/ladder-model';
import { groupOrderRows } from '../../../ladder/panel/order-rows';
import { orderAmountRule } from '../../../ladder/stakes';
import { OrdersPanel } from '../../../ladder/views/OrdersPanel';
import { useCancelBet } from '../../../ladder/views/OrderPill';
import { useFootballScore, type FootballScoreView } from '../../../market-windows/live-scores';
import { useMarket, useMarketData, useMarketStatic } from '../../../market-windows/MarketProvider';
import { oddsColour } from '../../../navigator/views/formats';
import { ShortcutsContext } from '../../../settings/shortcuts/ShortcutsProvider';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { footballClockText } from '../football-score';
import { useLivescores } from '../../livescores/views/LivescoresProvider';
import { liveScoreClock } from '../../livescores/clock';
import { marketEventId, marketEventTypeId } from '../../livescores/market-event';
import { axisLabel, buildOddsChart, moneyText, oddsText, type OddsChart, type OddsPoint } from '../odds-chart';
import {
  bestLiquidity,
  chartedRunner,
  chartPoints,
  CHART_WINDOWS,
  conditionIdOf,
  kickoffTime,
  otherTokenOf,
  runnerBalance,
  runnerIdOf,
  runnerOddsNow,
  runnersOf,
  tokenKeyOf,
  tradedLevels,
  tradeFills,
  windowStartOf,
  type ChartWindow,
} from '../panel-model';
import { pageSampleStore } from '../sample-store';
import { loadMarketTrades, pageTradesCache, usableConditionId, type TradeRow } from '../trades-cache';
import { useFootballChartAvailable } from './chart-available';
import { TeamEmblem } from './TeamEmblem';

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export const FOOTBALL_PANEL_WIDTH = 200;
const CHART_HEIGHT = 168;
const AMBER = '#f59e0b';
const GREEN = '#22c55e';
const RED = '#ef4444';
const NEUTRAL = '#e7e5e4';
const MUTED = '#a8a29e';

const pageHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

/** "now", moved every second; while `sampling`, each runner is sampled first (not while the page is hidden). */
function useSecondTicks(market: Fields, sampling: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  const latest = useRef(market);
  latest.current = market;
  useEffect(() => {
    const tick = () => {
      const at = Date.now();
      if (sampling && !pageHidden())
        for (const runner of runnersOf(latest.current))
          pageSampleStore.sample(tokenKeyOf(runner), { odds: runnerOddsNow(runner), levels: tradedLevels(runner) }, at);
      setNow(at);
    };
    tick();
    const timer = setInterval(tick, 1_000);
    return () => clearInterval(timer);
  }, [sampling]);
  return now;
}

interface Loaded {
  history: Record<string, OddsPoint[]>;
  trades: Record<string, TradeRow[]>;
}

/** Every runner's price history and its condition's trades, asked for when the set of runners changes. */
function useChartReads(market: Fields): Loaded {
  const runners = runnersOf(market);
  const tokens = runners.map(tokenKeyOf).filter((t) => t !== '');
  const conditions = [...new Set(runners.map((r) => conditionIdOf(r, market)))];
  const key = JSON.stringify([tokens, conditions]);
  const [loaded, setLoaded] = useState<Loaded>(() => ({
    history: {},
    trades: Object.fromEntries(
      conditions.flatMap((c) => {
        const cached = pageTradesCache.cachedTrades(c);
        return cached ? [[c, cached]] : [];
      }),
    ),
  }));
  useEffect(() => {
    let live = true;
    for (const token of tokens)
      void loadPriceHistory(token).then((samples) => {
        if (live) setLoaded((l) => ({ ...l, history: { ...l.history, [token]: samples } }));
      });
    for (const condition of conditions)
      void loadMarketTrades(condition).then((rows) => {
        if (live) setLoaded((l) => ({ ...l, trades: { ...l.trades, [condition]: rows } }));
      });
    return () => {
      live = false;
    };
    // The key names the tokens and conditions read.
  }, [key]);
  return loaded;
}

/** The window the trader picked, else "match" once kick-off has passed and "all" before. */
function useChartWindow(kickoff: number | null, now: number) {
  const [picked, setPicked] = useState<ChartWindow | null>(null);
  const [auto, setAuto] = useState<ChartWindow>(() => (kickoff !== null && kickoff <= now ? 'match' : 'all'));
  const seenKickoff = useRef(kickoff);
  useEffect(() => {
    if (picked !== null || seenKickoff.current === kickoff) return;
    seenKickoff.current = kickoff;
    if (kickoff !== null && kickoff <= Date.now()) setAuto('match');
  }, [kickoff, picked]);
  return [picked ?? auto, setPicked] as const;
}

function GoalsFigure({ goals, other }: { goals: number; other: number }) {
  const colour = goals > other ? GREEN : goals < other ? RED : NEUTRAL;
  return (
    <span data-part="goals" style={{ color: colour, fontWeight: 700, fontSize: 16, minWidth: 14, textAlign: 'center' }}>
      {goals}
    </span>
  );
}

function ScoreHeader({ view }: { view: FootballScoreView }) {
  const { fixture, score, crests } = view;
  if (!fixture) return null;
  const home = score?.goals.home ?? 0;
  const away = score?.goals.away ?? 0;
  const side = (name: string, crest: string | null | undefined, goals: number, other: number, part: string) => (
    <div data-part={part} style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
      <TeamEmblem src={crest} name={name} />
      <span
        data-part="team-name"
        style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
      >
        {name}
      </span>
      {score && <GoalsFigure goals={goals} other={other} />}
    </div>
  );
  return (
    <div data-testid="football-panel-score" style={{ display: 'grid', gap: 3, marginBottom: 6 }}>
      {side(fixture.home, crests?.home, home, away, 'home')}
      {side(fixture.away, crests?.away, away, home, 'away')}
      {score && (
        <span data-part="clock" style={{ color: AMBER, fontWeight: 700, fontSize: 11 }}>
          {footballClockText(score)}
        </span>
      )}
    </div>
  );
}

function ChartDrawing({ chart }: { chart: OddsChart | null }) {
  if (!chart || chart.line === '')
    return (
      <div
        data-testid="football-chart-loading"
        className="zv-fb-pulse"
        style={{
          height: CHART_HEIGHT,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          color: MUTED,
          background: 'rgba(255,255,255,0.04)',
          borderRadius: 3,
        }}
      >
        Loading market data…
      </div>
    );
  const last = chart.line.split(' ').pop()?.split(',') ?? ['0', '0'];
  return (
    <div style={{ position: 'relative', height: CHART_HEIGHT }}>
      <svg
        data-testid="football-chart-svg"
        viewBox="0 0 300 140"
        preserveAspectRatio="none"
        width="100%"
        height={CHART_HEIGHT}
        style={{ display: 'block' }}
      >
        {chart.axisTicks.map((tick) => (
          <line key={`g${tick.y}`} x1={4} x2={296} y1={tick.y} y2={tick.y} stroke="rgba(255,255,255,0.08)" />
        ))}
        {chart.volBars.map((bar) => (
          <rect
            key={`v${bar.x}`}
            data-part="vol-bar"
            x={bar.x}
            y={bar.y}
            width={bar.width}
            height={bar.height}
            fill="rgba(148,163,184,0.45)"
          />
        ))}
        <polygon points={chart.area} fill="rgba(56,189,248,0.12)" />
        <polyline data-part="odds-line" points={chart.line} fill="none" stroke="#38bdf8" strokeWidth={1.5} />
        <line
          x1={Number(last[0])}
          x2={296}
          y1={Number(last[1])}
          y2={Number(last[1])}
          stroke="#38bdf8"
          strokeDasharray="3 3"
        />
        {chart.kickoff && (
          <g data-part="kickoff">
            <line x1={chart.kickoff.x} x2={chart.kickoff.x} y1={4} y2={136} stroke={AMBER} strokeDasharray="4 3" />
            <line x1={4} x2={296} y1={chart.kickoff.y} y2={chart.kickoff.y} stroke={AMBER} strokeDasharray="2 4" />
          </g>
        )}
      </svg>
      {chart.kickoff && (
        <span
          data-part="kickoff-label"
          style={{
            position: 'absolute',
            left: `${(chart.kickoff.x / 300) * 100}%`,
            top: 2,
            color: AMBER,
            fontSize: 9,
            whiteSpace: 'nowrap',
            transform: chart.kickoff.x > 200 ? 'translateX(-100%)' : undefined,
          }}
        >
          {`START · ${oddsText(chart.kickoff.odds)}`}
        </span>
      )}
      {chart.axisTicks.map((tick) => (
        <span
          key={`a${tick.y}`}
          data-part="axis-label"
          style={{
            position: 'absolute',
            right: 1,
            top: `${(tick.y / 140) * 100}%`,
            transform: 'translateY(-50%)',
            fontSize: 9,
            color: MUTED,
          }}
        >
          {axisLabel(tick.odds)}
        </span>
      ))}
    </div>
  );
}

function LiveScoreLine({ market }: { market: Fields }) {
  const { liveScoresData } = useLivescores();
  const eventId = marketEventId(market);
  const entry = eventId ? liveScoresData[eventId] : undefined;
  if (!entry || marketEventTypeId(market) !== '1') return null;
  const score = entry.dataSource?.score;
  const clock = liveScoreClock(entry);
  return (
    <div data-testid="football-panel-live" style={{ fontSize: 11, display: 'flex', gap: 6 }}>
      <span style={{ color: RED, fontWeight: 700 }}>LIVE</span>
      <span>{`${text(score?.home?.score)} - ${text(score?.away?.score)}`}</span>
      <span style={{ color: AMBER }}>{clock.extra ? `${clock.time}+${clock.extra}` : clock.time}</span>
    </div>
  );
}

export interface FootballChartContainerProps {
  className?: string;
  style?: CSSProperties;
}

export function FootballChartContainer({ className, style }: FootballChartContainerProps) {
  const available = useFootballChartAvailable();
  return available ? <FootballChartPanel className={className} style={style} /> : null;
}

function FootballChartPanel({ className, style }: FootballChartContainerProps) {
  const { settings } = useUserSettings();
  const { currentMarket, unMatchedBets, matchedBets } = useMarketData();
  const { marketPnL, marketBalance } = useMarket();
  const { marketId, tickSize } = useMarketStatic();
  const focusedId = useContext(ShortcutsContext)?.focusedRunnerId ?? null;
  const football = useFootballScore();
  const now = useSecondTicks(currentMarket, true);
  const loaded = useChartReads(currentMarket);
  const runner = chartedRunner(currentMarket, focusedId);
  const kickoff = kickoffTime(currentMarket, football.score, now);
  const [choice, setChoice] = useChartWindow(kickoff, now);
  const cancelBet = useCancelBet();
  const rule = orderAmountRule(settings.marketGlobal);
  const unmatched = useMemo(() => groupOrderRows(unMatchedBets, { rule }), [unMatchedBets, rule]);
  const matched = useMemo(() => groupOrderRows(matchedBets, { matched: true, rule }), [matchedBets, rule]);
  const theme = useMemo(() => ladderViewSettings(settings).theme, [settings]);

  const panelStyle: CSSProperties = {
    width: FOOTBALL_PANEL_WIDTH - 8,
    flex: `0 0 ${FOOTBALL_PANEL_WIDTH - 8}px`,
    overflowY: 'auto',
    boxSizing: 'border-box',
    fontSize: 11,
    color: NEUTRAL,
    ...style,
  };
  if (!runner)
    return (
      <aside data-testid="football-chart-panel" className={className} style={panelStyle}>
        <ScoreHeader view={football} />
        <div style={{ color: MUTED }}>Waiting for market price…</div>
      </aside>
    );

  const token = tokenKeyOf(runner);
  const condition = conditionIdOf(runner, currentMarket);
  const history = loaded.history[token];
  const rows = usableConditionId(condition) ? loaded.trades[condition] : [];
  const ready = history !== undefined && rows !== undefined;
  const live = pageSampleStore.samplesOf(token);
  const fills = tradeFills(rows ?? [], token, otherTokenOf(runner), live.fills);
  const chart = ready
    ? buildOddsChart(
        chartPoints(
          (history ?? []).map((s) => ({ t: s.t, odds: s.odds })),
          live.points,
        ),
        {
          windowStart: windowStartOf(choice, now, kickoff),
          now,
          eventStart: kickoff,
          trades: fills,
          tickSize: typeof tickSize === 'number' ? tickSize : Number(runner.tickSize),
        },
      )
    : null;
  const runnerTotal = Number(runner.totalMatched);
  const total = ready
    ? Math.max(
        fills.reduce((sum, f) => sum + f.notional, 0),
        Number.isFinite(runnerTotal) ? runnerTotal : 0,
      )
    : null;
  const current = chart?.current ?? runnerOddsNow(runner);
  const best = fieldsOf(runner.best);
  const bestOdds = (p: unknown) => (typeof p === 'number' && p > 0 && p < 1 ? oddsText(1 / p) : '—');
  const liquidity = bestLiquidity(runner);
  const balance = runnerBalance(marketBalance, marketPnL, runnerIdOf(runner));
  const balanceColour = balance === null ? MUTED : balance > 0.005 ? GREEN : balance < -0.005 ? RED : NEUTRAL;
  const ticks = chart?.timeTicks ?? [];
  const names = new Map(runnersOf(currentMarket).map((r) => [runnerIdOf(r), text(r.runnerName) || text(r.name)]));
  const tagged = (groups: typeof unmatched) =>
    groups.map((g) => ({
      ...g,
      bets: g.bets.map((b) => ({
        ...b,
        runnerName: text(b.runnerName) || names.get(text(b.selectionId)) || '',
      })),
    }));

  return (
    <aside data-testid="football-chart-panel" className={className} style={panelStyle}>
      <style>
        {'@keyframes zv-fb-pulse{0%,100%{opacity:1}50%{opacity:.45}}.zv-fb-pulse{animation:zv-fb-pulse 1.4s infinite}'}
      </style>
      <ScoreHeader view={football} />
      <div data-testid="football-chart-header" style={{ display: 'flex', alignItems: 'baseline', gap: 4 }}>
        <span data-part="runner" style={{ fontWeight: 600, flex: 1, minWidth: 0, overflow: 'hidden' }}>
          {text(runner.runnerName) || text(runner.name) || 'Runner'}
        </span>
        <span data-part="volume" style={{ color: MUTED }}>
          {total === null ? '—' : moneyText(total)}
        </span>
      </div>
      <div data-part="odds" style={{ fontSize: 22, fontWeight: 700, color: oddsColour(current) }}>
        {oddsText(current)}
      </div>
      <div data-part="best" style={{ marginBottom: 4 }}>
        <span style={{ color: theme.backBar }}>{`BACK ${bestOdds(best?.back)}`}</span>
        <span style={{ color: theme.layBar }}>{` · LAY ${bestOdds(best?.lay)}`}</span>
      </div>
      <ChartDrawing chart={chart} />
      <div
        data-part="time-ticks"
        style={{ display: 'flex', justifyContent: 'space-between', color: MUTED, fontSize: 9 }}
      >
        {ticks.map((tick, i) => (
          <span key={i}>{tick.label}</span>
        ))}
      </div>
      <div data-part="windows" style={{ display: 'flex', gap: 2, margin: '3px 0 6px' }}>
        {CHART_WINDOWS.map((w) => (
          <button
            key={w.id}
            type="button"
            data-window={w.id}
            aria-pressed={choice === w.id}
            onClick={() => setChoice(w.id)}
            style={{
              flex: 1,
              fontSize: 9,
              padding: '1px 0',
              background: choice === w.id ? 'rgba(56,189,248,0.3)' : 'rgba(255,255,255,0.06)',
              color: NEUTRAL,
              border: '1px solid rgba(255,255,255,0.12)',
              borderRadius: 2,
            }}
          >
            {w.label}
          </button>
        ))}
      </div>
      <LiveScoreLine market={currentMarket} />
      <div data-testid="football-panel-liquidity" style={{ marginTop: 4 }}>
        <div style={{ display: 'flex', justifyContent: 'space-between' }}>
          <span style={{ color: MUTED }}>Best available liquidity</span>
          <span>{moneyText(liquidity.total, { liquidity: true })}</span>
        </div>
        <div>
          <span style={{ color: theme.backBar }}>{`Back ${moneyText(liquidity.back, { liquidity: true })}`}</span>{' '}
          <span style={{ color: theme.layBar }}>{`Lay ${moneyText(liquidity.lay, { liquidity: true })}`}</span>
        </div>
      </div>
      <div
        data-testid="football-panel-position"
        style={{ display: 'flex', justifyContent: 'space-between', margin: '4px 0' }}
      >
        <span style={{ color: MUTED }}>Position / P&amp;L</span>
        <span style={{ color: balanceColour }}>{balance === null ? '—' : moneyText(balance, { signed: true })}</span>
      </div>
      <div style={{ height: 160 }}>
        <OrdersPanel
          matchedBets={tagged(matched)}
          unmatchedBets={tagged(unmatched)}
          marketId={marketId ?? ''}
          dense
          onCancelAll={
            cancelBet && unMatchedBets.length > 0
              ? () => void Promise.resolve(cancelBet({ marketId: marketId ?? '', bets: unMatchedBets })).catch(() => {})
              : undefined
          }
        />
      </div>
    </aside>
  );
}
