// The texts and tones the tennis matrix shows: short player names, odds from a
// probability, the snap of a probability to the ladder's prices with its
// change badge, and which grid cells lie in the past of the live score.

import { displayOddsWithType } from '../../../ladder/price-format';
import { validTickView } from '../../../ladder/tick-basics';
import { resolveDisplayTickSize, ticks, type TickView } from '../../../ladder/ticks';
import { setRule, wonSet, type MatchFormat, type TennisState } from '../match-model';

// ---- names ------------------------------------------------------------------------------

const PARTICLES = new Set([
  'de',
  'del',
  'della',
  'di',
  'da',
  'van',
  'von',
  'der',
  'den',
  'la',
  'le',
  'du',
  'dos',
  'das',
  'bin',
  'al',
]);

const wordsOf = (name: string): string[] => name.trim().split(/\s+/).filter(Boolean);

/** The surname: the last word, with the particles before it, never the first word. */
export function surnameOf(name: string): string {
  const words = wordsOf(name);
  if (words.length <= 1) return words[0] ?? '';
  let start = words.length - 1;
  while (start > 1 && PARTICLES.has((words[start - 1] ?? '').toLowerCase())) start -= 1;
  return words.slice(start).join(' ');
}

/** "J. del Potro" of "Juan Martin del Potro"; a one-word name stays whole. */
export function shortName(name: string): string {
  const words = wordsOf(name);
  if (words.length <= 1) return words[0] ?? '';
  return `${(words[0] ?? '').charAt(0)}. ${surnameOf(name)}`;
}

export interface PlayerLabels {
  /** The shortened names: header, switch, legend, serving line, cell titles. */
  short: readonly [string, string];
  /** Scenario and next-point labels: surnames when they differ, else the shortened names. */
  label: readonly [string, string];
}

export function playerLabels(n1: string, n2: string): PlayerLabels {
  const short = [shortName(n1), shortName(n2)] as const;
  const s1 = surnameOf(n1);
  const s2 = surnameOf(n2);
  const differ = s1.toLowerCase() !== s2.toLowerCase();
  return { short, label: differ ? [s1, s2] : short };
}

/** A scenario label of the model ("<full name> wins set") with the label name in place of the full name. */
export function scenarioLabel(label: string, names: readonly [string, string], labels: readonly [string, string]) {
  for (const i of [0, 1] as const) {
    const full = names[i];
    if (full !== '' && label.startsWith(`${full} `)) return `${labels[i]}${label.slice(full.length)}`;
  }
  return label;
}

// ---- odds -------------------------------------------------------------------------------

const finite = (p: unknown): p is number => typeof p === 'number' && Number.isFinite(p);

/** Below this probability the odds read 1000 (odds beyond the exchange's last step). */
export const MIN_ODDS_PROB = 1 - 1 / 1.005;

/** The decimal odds of a probability as shown (capped at 1000), or null when there is none. */
export function oddsOf(p: unknown): number | null {
  if (!finite(p) || p < 0) return null;
  if (p < MIN_ODDS_PROB) return 1000;
  return Math.min(1000, 1 / p);
}

/** "1000", "100", "2.00"; "—" for no value. */
export function oddsText(p: unknown): string {
  const odds = oddsOf(p);
  if (odds === null) return '—';
  return odds >= 100 ? String(Math.min(1000, Math.round(odds))) : odds.toFixed(2);
}

export type CellBand = 'strongRed' | 'red' | 'neutral' | 'green' | 'strongGreen';

/** The grid cell's tone by the chosen player's probability. */
export function cellBand(p: unknown): CellBand {
  if (!finite(p)) return 'neutral';
  if (p < 0.2) return 'strongRed';
  if (p < 0.4) return 'red';
  if (p < 0.6) return 'neutral';
  if (p < 0.8) return 'green';
  return 'strongGreen';
}

// ---- the ladder's prices ------------------------------------------------------------------

export interface TennisLadderGrid {
  tick: number;
  displayTick: number;
  view: TickView;
  /** Ascending ladder prices. */
  prices: readonly number[];
}

const ascending = (list: readonly (number | string)[]): number[] =>
  list
    .map(Number)
    .filter((p) => Number.isFinite(p) && p > 0 && p < 1)
    .sort((a, b) => a - b);

/** The ladder the next-point figures snap to: the market tick's display grid in the trader's tick view. */
export function tennisLadderGrid({
  tickSize,
  force99TickLadder = false,
  tickView,
}: {
  tickSize?: unknown;
  force99TickLadder?: boolean;
  tickView?: unknown;
}): TennisLadderGrid {
  const t = typeof tickSize === 'number' ? tickSize : Number.NaN;
  const tick = t > 0 && t < 1 ? t : 0.01;
  const displayTick = resolveDisplayTickSize(tick, { centsFold: force99TickLadder });
  const view = validTickView(tickView);
  return { tick, displayTick, view, prices: ascending(ticks.getLadderTicks({ tickSize: displayTick, view })) };
}

/** The nearest ladder price (a tie takes the lower one), or null without prices or a value. */
export function nearestLadderPrice(p: number, prices: readonly number[]): number | null {
  if (!Number.isFinite(p) || prices.length === 0) return null;
  let lo = 0;
  let hi = prices.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if ((prices[mid] ?? 0) <= p) lo = mid;
    else hi = mid;
  }
  const a = prices[lo] ?? 0;
  const b = prices[hi] ?? 0;
  if (p <= a) return a;
  if (p >= b) return b;
  // Compared on a fine integer scale so that a float's last bit does not break a tie.
  const da = Math.round((p - a) * 1e9);
  const db = Math.round((b - p) * 1e9);
  return db < da ? b : a;
}

export interface SnappedOdds {
  price: number;
  text: string;
  odds: number;
}

/** A probability on the ladder: its price, the ladder's odds text and those odds as a number. */
export function snapToLadder(p: unknown, grid: TennisLadderGrid): SnappedOdds | null {
  if (!finite(p)) return null;
  const price = nearestLadderPrice(p, grid.prices);
  if (price === null || !(price > 0)) return null;
  const text =
    displayOddsWithType(price, 'impliedOdds', grid.tick, { view: grid.view, maxSigFigs: grid.displayTick < 0.01 }) ??
    '';
  const shown = Number(text);
  const odds = text !== '' && Number.isFinite(shown) && shown > 0 ? shown : 1 / price;
  return { price, text: text !== '' ? text : odds.toFixed(2), odds };
}

export type BadgeTone = 'neutral' | 'positive' | 'negative';

/** The change from the current to the next odds: "▼ 3.2%" when they fall, "▲ …" when they rise. */
export function changeBadge(current: number | null | undefined, next: number | null | undefined) {
  if (!finite(current) || !finite(next) || !(current > 0) || !(next > 0))
    return { text: '—', tone: 'neutral' as const };
  const pct = (next / current - 1) * 100;
  if (!Number.isFinite(pct)) return { text: '—', tone: 'neutral' as const };
  if (Math.abs(pct) < 0.05) return { text: '0.0%', tone: 'neutral' as const };
  return pct < 0
    ? { text: `▼ ${Math.abs(pct).toFixed(1)}%`, tone: 'positive' as const }
    : { text: `▲ ${Math.abs(pct).toFixed(1)}%`, tone: 'negative' as const };
}

// ---- the score ---------------------------------------------------------------------------

/** True when the current set already has a winner by its rule. */
export function currentSetDecided(s: TennisState, format: MatchFormat): boolean {
  const rule = setRule(format, s.setsX + s.setsY);
  return wonSet(s.gamesX, s.gamesY, rule) || wonSet(s.gamesY, s.gamesX, rule);
}

/** A grid cell behind the live score: fewer games than now for either player, or the set is over. */
export function isPastCell(gx: number, gy: number, s: TennisState, setDecided: boolean): boolean {
  if (gx === s.gamesX && gy === s.gamesY) return false;
  return gx < s.gamesX || gy < s.gamesY || setDecided;
}

const POINT_TEXT = ['0', '15', '30', '40', 'AD'];

/** The current point score of each player: tiebreak points, else "0" … "AD". */
export function pointTexts(s: TennisState): [string, string] {
  if (s.inTiebreak) return [String(s.tbPtsX), String(s.tbPtsY)];
  return [POINT_TEXT[s.ptsX] ?? '0', POINT_TEXT[s.ptsY] ?? '0'];
}

const finishedSet = (a: number, b: number): boolean => {
  const [w, l] = a > b ? [a, b] : [b, a];
  return (w === 6 && l <= 4) || (w === 7 && (l === 5 || l === 6)) || (w > 7 && w - l === 2);
};

const wholeList = (v: unknown): number[] =>
  Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number' && Number.isInteger(x) && x >= 0) : [];

/**
 * The "Score" line: the completed sets as pairs when the score's set scores
 * agree with its sets won, else the sets won as a pair; then the games now.
 */
export function scoreLine(score: {
  setsA?: unknown;
  setsB?: unknown;
  gamesA?: unknown;
  gamesB?: unknown;
  setScoresA?: unknown;
  setScoresB?: unknown;
}): { sets: string[]; setsTotal: string | null; games: string } {
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.trunc(v) : 0);
  const setsA = n(score.setsA);
  const setsB = n(score.setsB);
  const gamesA = n(score.gamesA);
  const gamesB = n(score.gamesB);
  const played = setsA + setsB;
  const a = wholeList(score.setScoresA);
  const b = wholeList(score.setScoresB);
  let pairs: [number, number][] = a.slice(0, Math.min(a.length, b.length)).map((x, i) => [x, b[i] ?? 0]);
  // The host lists the current set last.
  const last = pairs[pairs.length - 1];
  if (pairs.length === played + 1 && last && last[0] === gamesA && last[1] === gamesB) pairs = pairs.slice(0, -1);
  const consistent =
    pairs.length === played &&
    pairs.every(([x, y]) => finishedSet(x, y)) &&
    pairs.filter(([x, y]) => x > y).length === setsA;
  const games = `${gamesA}-${gamesB}`;
  if (consistent) return { sets: pairs.map(([x, y]) => `${x}-${y}`), setsTotal: null, games };
  return { sets: [], setsTotal: played > 0 ? `${setsA}-${setsB}` : null, games };
}
