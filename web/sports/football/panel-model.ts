// What the football panel reads of the market: which runner it charts, that
// runner's tokens and odds, its traded volume and best liquidity, the market's
// trades as the runner's fills, the kick-off time and the chart's time window.

import { eventStartMs } from '../../navigator/vocabulary/event-clock';
import type { FootballScore } from '../scores/football-score';
import type { OddsPoint, VolumeFill } from './odds-chart';
import type { TradeRow } from './trades-cache';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const num = (v: unknown): number => (typeof v === 'number' ? v : typeof v === 'string' && v !== '' ? Number(v) : NaN);
const isPrice = (p: number) => p > 0 && p < 1;

export const runnersOf = (market: unknown): Fields[] => {
  const list = fieldsOf(market)?.runners;
  return Array.isArray(list) ? list.flatMap((r) => (fieldsOf(r) ? [r as Fields] : [])) : [];
};

export const runnerIdOf = (runner: Fields): string => text(runner.selectionId) || text(runner.id);

/** The runner's own token: its back route's token, else its selection id, else its id. */
export const tokenKeyOf = (runner: Fields): string =>
  text(fieldsOf(runner.backRoute)?.tokenId) || text(runner.selectionId) || text(runner.id);

export const otherTokenOf = (runner: Fields): string => text(fieldsOf(runner.layRoute)?.tokenId);

export const conditionIdOf = (runner: Fields, market: unknown): string =>
  text(runner.conditionId) || text(fieldsOf(market)?.conditionId);

/** The runner's odds now: its last traded price, else the mid or one side of its best prices; null without. */
export function runnerOddsNow(runner: Fields): number | null {
  const last = num(runner.lastPriceTraded ?? runner.rawLastPriceTraded);
  if (isPrice(last)) return 1 / last;
  const best = fieldsOf(runner.best);
  const back = num(best?.back);
  const lay = num(best?.lay);
  const price = isPrice(back) && isPrice(lay) ? (back + lay) / 2 : isPrice(back) ? back : isPrice(lay) ? lay : NaN;
  return isPrice(price) ? 1 / price : null;
}

function bestPriceOf(runner: Fields): number {
  const back = num(fieldsOf(runner.best)?.back);
  if (back > 0) return back;
  const last = num(runner.lastPriceTraded);
  return last > 0 ? last : 0;
}

/** The runner picked on the ladders, else the one with the highest price, else the first. */
export function chartedRunner(market: unknown, focusedId: string | null): Fields | null {
  const runners = runnersOf(market);
  if (focusedId) {
    const focused = runners.find((r) => runnerIdOf(r) === focusedId);
    if (focused) return focused;
  }
  let best: Fields | null = null;
  let bestPrice = 0;
  for (const r of runners) {
    const price = bestPriceOf(r);
    if (price > bestPrice) {
      best = r;
      bestPrice = price;
    }
  }
  return best ?? runners[0] ?? null;
}

const levelsOfState = (runner: Fields): Fields => fieldsOf(runner.fullState) ?? fieldsOf(runner.state) ?? {};

/** The runner's traded volume by price. */
export function tradedLevels(runner: Fields): Map<string, number> {
  const levels = new Map<string, number>();
  for (const [price, cell] of Object.entries(levelsOfState(runner))) {
    const traded = num(fieldsOf(cell)?.traded);
    if (traded > 0) levels.set(price, traded);
  }
  return levels;
}

/** The sizes of the three best back levels (highest prices) and lay levels (lowest prices). */
export function bestLiquidity(runner: Fields): { back: number; lay: number; total: number } {
  const backs: [number, number][] = [];
  const lays: [number, number][] = [];
  for (const [key, cell] of Object.entries(levelsOfState(runner))) {
    const price = Number(key);
    const c = fieldsOf(cell);
    if (!isPrice(price) || !c) continue;
    const back = num(c.back);
    const lay = num(c.lay);
    if (back > 0) backs.push([price, back]);
    if (lay > 0) lays.push([price, lay]);
  }
  const sum = (list: [number, number][]) => list.slice(0, 3).reduce((s, [, size]) => s + size, 0);
  const back = sum(backs.sort((a, b) => b[0] - a[0]));
  const lay = sum(lays.sort((a, b) => a[0] - b[0]));
  return { back, lay, total: back + lay };
}

/**
 * The market's trades as the charted token's fills, by time: its own token at
 * price × size, the other token at (1 − price) × size; then the live fills
 * later than the last trade.
 */
export function tradeFills(
  rows: readonly TradeRow[],
  token: string,
  otherToken: string,
  live: readonly VolumeFill[],
): VolumeFill[] {
  const fills: VolumeFill[] = [];
  for (const row of rows) {
    if (!(row.time > 0) || !isPrice(row.price) || !(row.size > 0)) continue;
    if (row.tokenId === token) fills.push({ t: row.time, notional: row.price * row.size });
    else if (otherToken !== '' && row.tokenId === otherToken)
      fills.push({ t: row.time, notional: (1 - row.price) * row.size });
  }
  fills.sort((a, b) => a.t - b.t);
  const lastTrade = fills[fills.length - 1]?.t ?? -Infinity;
  for (const fill of live) if (fill.t > lastTrade) fills.push(fill);
  return fills;
}

/** The history older than the first live point, then the live points. */
export function chartPoints(history: readonly OddsPoint[], live: readonly OddsPoint[]): OddsPoint[] {
  const firstLive = live[0]?.t ?? Infinity;
  return [...history.filter((p) => p.t < firstLive), ...live];
}

export type ChartWindow = 'all' | 'match' | '1h' | '15m' | '5m';
export const CHART_WINDOWS: readonly { id: ChartWindow; label: string }[] = Object.freeze([
  { id: 'all', label: 'ALL' },
  { id: 'match', label: 'MATCH' },
  { id: '1h', label: '1H' },
  { id: '15m', label: '15M' },
  { id: '5m', label: '5M' },
]);
const LAST_MINUTES: Partial<Record<ChartWindow, number>> = { '1h': 60, '15m': 15, '5m': 5 };

/** Where the chart's window starts; null from the first point. */
export function windowStartOf(choice: ChartWindow, now: number, kickoff: number | null): number | null {
  const minutes = LAST_MINUTES[choice];
  if (minutes !== undefined) return now - minutes * 60_000;
  if (choice === 'match' && kickoff !== null) return kickoff - 5 * 60_000;
  return null;
}

/**
 * Kick-off from a live score: now less the minute and the breaks before it
 * (none in the first half, 20 minutes in extra time, else 15); null when the
 * minute is not one of a match.
 */
export function kickoffFromScore(score: FootballScore | null, now: number): number | null {
  const minute = score?.minute;
  if (!score || typeof minute !== 'number' || !Number.isFinite(minute) || minute < 0 || minute > 120) return null;
  const phase = score.phase.toUpperCase();
  const firstHalf = phase === '1H' || phase === 'H1' || phase.startsWith('1ST') || minute <= 45;
  const allowance = firstHalf ? 0 : phase.startsWith('ET') ? 20 : 15;
  return now - minute * 60_000 - allowance * 60_000;
}

/** The kick-off estimate from the score, else the event's start time. */
export function kickoffTime(market: unknown, score: FootballScore | null, now: number): number | null {
  const fromScore = kickoffFromScore(score, now);
  if (fromScore !== null) return fromScore;
  const m = fieldsOf(market) ?? {};
  const event = fieldsOf(m.event) ?? {};
  return eventStartMs({ ...event, markets: Array.isArray(event.markets) ? event.markets : [m] });
}

/** The runner's balance: its `byRunner` entry of the market balance, else the market's P&L map; null without. */
export function runnerBalance(marketBalance: unknown, marketPnL: unknown, runnerId: string): number | null {
  const entry = fieldsOf(fieldsOf(fieldsOf(marketBalance)?.byRunner)?.[runnerId]);
  const value = num(entry ? entry.runnerBalance : fieldsOf(marketPnL)?.[runnerId]);
  return Number.isFinite(value) ? value : null;
}
