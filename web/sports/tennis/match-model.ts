// Point-by-point model of a tennis match: from the two market prices (and the
// live score, when there is one) to the win probabilities the tennis matrix
// shows. Pure and deterministic.

import {
  resolveBestOfSets,
  resolveFinalSetRule,
  resolveTennisSurface,
  resolveTennisTour,
  type FinalSetRule,
  type Surface,
  type Tour,
} from './match-context';

export type { FinalSetRule, Surface, Tour } from './match-context';

export type Player = 'X' | 'Y';

export interface TennisState {
  setsX: number;
  setsY: number;
  gamesX: number;
  gamesY: number;
  server: Player;
  ptsX: number;
  ptsY: number;
  inTiebreak: boolean;
  tbPtsX: number;
  tbPtsY: number;
  tbFirstServer?: Player;
}

/** The normalised live score; A is the market's first runner. */
export interface TennisScore {
  setsA?: unknown;
  setsB?: unknown;
  gamesA?: unknown;
  gamesB?: unknown;
  pointsA?: unknown;
  pointsB?: unknown;
  server?: unknown;
  inTiebreak?: unknown;
}

export interface TennisModel {
  matchWinFromStart: number;
  winProbFromState: (state: Partial<TennisState> | null | undefined) => number;
}

export interface MatchFormat {
  bestOfSets: number;
  finalSetRule: FinalSetRule;
}

const SERVE_STRENGTH: Record<Tour, Record<Surface, number>> = {
  ATP: { hard: 0.645, clay: 0.63, grass: 0.66, carpet: 0.66 },
  WTA: { hard: 0.565, clay: 0.555, grass: 0.575, carpet: 0.575 },
};

const SERVE_MIN = 0.5;
const SERVE_MAX = 0.85;
const BISECTIONS = 40;
const SUM_SHIFTS = [0.1, 0.2, 0.3, 0.44];

const other = (p: Player): Player => (p === 'X' ? 'Y' : 'X');
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));
const unit = (v: number): number => (Number.isFinite(v) ? clamp(v, 0, 1) : 0.5);

function count(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
}

export function setsToWin(bestOfSets: number): number {
  return Math.floor(bestOfSets / 2) + 1;
}

/** The rule of the set after `setsPlayed` sets: only the deciding set follows the final-set rule. */
export function setRule(format: MatchFormat, setsPlayed: number): FinalSetRule {
  return setsPlayed === format.bestOfSets - 1 ? format.finalSetRule : 'tb7';
}

/** True when `games` against `otherGames` wins a set played under `rule`. */
export function wonSet(games: number, otherGames: number, rule: FinalSetRule): boolean {
  if (games >= 6 && games - otherGames >= 2) return true;
  return rule !== 'advantage' && games >= 7;
}

/** Probability that the server wins the game from points (a, b), with point probability p on serve. */
export function gameWinProbability(p: number, a = 0, b = 0): number {
  if (a >= 4 && a - b >= 2) return 1;
  if (b >= 4 && b - a >= 2) return 0;
  if (a >= 3 && b >= 3) {
    const deuce = (p * p) / (p * p + (1 - p) * (1 - p));
    if (a === b) return deuce;
    return a > b ? p + (1 - p) * deuce : p * deuce;
  }
  return p * gameWinProbability(p, a + 1, b) + (1 - p) * gameWinProbability(p, a, b + 1);
}

/** Server of tiebreak point k (1-based) when `first` served point 1. */
function tiebreakServer(first: Player, k: number): Player {
  return Math.floor(k / 2) % 2 === 0 ? first : other(first);
}

/** Who served the first tiebreak point, from the next server and the points played. */
export function tiebreakFirstServer(nextServer: Player, played: number): Player {
  return Math.floor((played + 1) / 2) % 2 === 0 ? nextServer : other(nextServer);
}

/** Probability that X wins a tiebreak to `target` from points (x, y), memoised per call. */
export function tiebreakWinProbability(
  pA: number,
  pB: number,
  x: number,
  y: number,
  target: number,
  first: Player,
): number {
  const memo = new Map<number, number>();
  const tb = (i: number, j: number): number => {
    if (i >= target && i - j >= 2) return 1;
    if (j >= target && j - i >= 2) return 0;
    if (i === j && i >= target - 1) {
      const q = pA * (1 - pB);
      const den = q + pB * (1 - pA);
      return den === 0 ? 0.5 : q / den;
    }
    const key = i * 1000 + j;
    const known = memo.get(key);
    if (known !== undefined) return known;
    const s = tiebreakServer(first, i + j + 1) === 'X' ? pA : 1 - pB;
    const value = s * tb(i + 1, j) + (1 - s) * tb(i, j + 1);
    memo.set(key, value);
    return value;
  };
  return tb(x, y);
}

function normaliseState(state: Partial<TennisState> | null | undefined, firstServer: Player): TennisState {
  const s = state ?? {};
  const out: TennisState = {
    setsX: count(s.setsX),
    setsY: count(s.setsY),
    gamesX: count(s.gamesX),
    gamesY: count(s.gamesY),
    server: s.server === 'X' || s.server === 'Y' ? s.server : firstServer,
    ptsX: count(s.ptsX),
    ptsY: count(s.ptsY),
    inTiebreak: s.inTiebreak === true,
    tbPtsX: count(s.tbPtsX),
    tbPtsY: count(s.tbPtsY),
  };
  if (s.tbFirstServer === 'X' || s.tbFirstServer === 'Y') out.tbFirstServer = s.tbFirstServer;
  return out;
}

function firstServerOfTiebreak(s: TennisState): Player {
  return s.tbFirstServer ?? tiebreakFirstServer(s.server, s.tbPtsX + s.tbPtsY);
}

export function buildTennisModel(
  pA: number,
  pB: number,
  bestOfSets = 3,
  finalSetRule: FinalSetRule = 'tb7',
  firstServer: Player = 'X',
): TennisModel {
  const a = unit(pA);
  const b = unit(pB);
  const format: MatchFormat = { bestOfSets: bestOfSets === 5 ? 5 : 3, finalSetRule };
  const need = setsToWin(format.bestOfSets);
  const holdX = gameWinProbability(a);
  const holdY = gameWinProbability(b);
  const memo = new Map<string, number>();
  const target = (u: number, v: number): number => (setRule(format, u + v) === 'tb10' ? 10 : 7);

  const newSet = (u: number, v: number, xWins: boolean, nextServer: Player): number =>
    xWins ? match(u + 1, v, 0, 0, nextServer) : match(u, v + 1, 0, 0, nextServer);

  // The score after a game, with `next` to serve the following one.
  const after = (u: number, v: number, j: number, k: number, next: Player): number => {
    const rule = setRule(format, u + v);
    if (wonSet(j, k, rule)) return newSet(u, v, true, next);
    if (wonSet(k, j, rule)) return newSet(u, v, false, next);
    if (rule === 'advantage' && j === k && j >= 6) {
      // Equal from 6-6 on, the set goes to whoever first wins two games in a row of one service pair.
      const xPair = holdX * (1 - holdY);
      const den = xPair + (1 - holdX) * holdY;
      const c = den === 0 ? 0.5 : xPair / den;
      return c * newSet(u, v, true, next) + (1 - c) * newSet(u, v, false, next);
    }
    return match(u, v, j, k, next);
  };

  function match(u: number, v: number, j: number, k: number, w: Player): number {
    if (u >= need) return 1;
    if (v >= need) return 0;
    const key = `${u},${v},${j},${k},${w}`;
    const known = memo.get(key);
    if (known !== undefined) return known;
    let value: number;
    if (j === 6 && k === 6 && setRule(format, u + v) !== 'advantage') {
      const t = tiebreakWinProbability(a, b, 0, 0, target(u, v), w);
      value = t * newSet(u, v, true, other(w)) + (1 - t) * newSet(u, v, false, other(w));
    } else {
      const g = w === 'X' ? holdX : 1 - holdY;
      value = g * after(u, v, j + 1, k, other(w)) + (1 - g) * after(u, v, j, k + 1, other(w));
    }
    memo.set(key, value);
    return value;
  }

  const winProbFromState = (input: Partial<TennisState> | null | undefined): number => {
    const s = normaliseState(input, firstServer);
    if (s.setsX >= need) return 1;
    if (s.setsY >= need) return 0;
    if (s.inTiebreak) {
      const first = firstServerOfTiebreak(s);
      const t = tiebreakWinProbability(a, b, s.tbPtsX, s.tbPtsY, target(s.setsX, s.setsY), first);
      return unit(
        t * newSet(s.setsX, s.setsY, true, other(first)) + (1 - t) * newSet(s.setsX, s.setsY, false, other(first)),
      );
    }
    if (s.gamesX === 6 && s.gamesY === 6) return unit(match(s.setsX, s.setsY, 6, 6, s.server));
    const g = s.server === 'X' ? gameWinProbability(a, s.ptsX, s.ptsY) : 1 - gameWinProbability(b, s.ptsY, s.ptsX);
    const next = other(s.server);
    return unit(
      g * after(s.setsX, s.setsY, s.gamesX + 1, s.gamesY, next) +
        (1 - g) * after(s.setsX, s.setsY, s.gamesX, s.gamesY + 1, next),
    );
  };

  return { matchWinFromStart: unit(match(0, 0, 0, 0, firstServer)), winProbFromState };
}

interface Fit {
  pA: number;
  pB: number;
  m: number;
  reachable: boolean;
}

function fitServeSplit(sum: number, pi: number, threshold: number, winProb: (pA: number, pB: number) => number): Fit {
  let lo = Math.max(SERVE_MIN, sum - SERVE_MAX);
  let hi = Math.min(SERVE_MAX, sum - SERVE_MIN);
  if (lo > hi) {
    const pA = clamp(sum / 2, SERVE_MIN, SERVE_MAX);
    const pB = clamp(sum - pA, SERVE_MIN, SERVE_MAX);
    return { pA, pB, m: winProb(pA, pB), reachable: false };
  }
  const mLo = winProb(lo, sum - lo);
  if (pi <= mLo) return { pA: lo, pB: sum - lo, m: mLo, reachable: false };
  const mHi = winProb(hi, sum - hi);
  if (pi >= mHi) return { pA: hi, pB: sum - hi, m: mHi, reachable: false };
  for (let i = 0; i < BISECTIONS; i++) {
    const mid = (lo + hi) / 2;
    const m = winProb(mid, sum - mid);
    if (Math.abs(m - pi) < threshold) return { pA: mid, pB: sum - mid, m, reachable: true };
    if (m < pi) lo = mid;
    else hi = mid;
  }
  const mid = (lo + hi) / 2;
  return { pA: mid, pB: sum - mid, m: winProb(mid, sum - mid), reachable: true };
}

export interface CalibrationInput {
  priceA: number;
  priceB: number;
  tour?: string;
  surface?: string;
  bestOfSets?: number;
  finalSetRule?: FinalSetRule;
  firstServer?: Player;
  state?: Partial<TennisState> | null;
  tolerance?: number;
}

export interface Calibration {
  pA: number;
  pB: number;
  reachable: boolean;
}

/** Finds serve probabilities whose model matches the market's price for X, from the state or the start. */
export function calibrateTennisModel(input: CalibrationInput): Calibration {
  const {
    priceA,
    priceB,
    bestOfSets = 3,
    finalSetRule = 'tb7',
    firstServer = 'X',
    state = null,
    tolerance = 0.01,
  } = input;
  const total = priceA + priceB;
  const pi = total > 0 && Number.isFinite(total) ? clamp(priceA / total, 0, 1) : 0.5;
  const row = SERVE_STRENGTH[input.tour === 'WTA' ? 'WTA' : 'ATP'];
  const surface = (input.surface ?? 'hard') as Surface;
  const sum = 2 * (row[surface] ?? row.hard);
  const winProb = (pA: number, pB: number): number => {
    const model = buildTennisModel(pA, pB, bestOfSets, finalSetRule, firstServer);
    return state ? model.winProbFromState(state) : model.matchWinFromStart;
  };
  const threshold = tolerance / 2;
  let kept = fitServeSplit(sum, pi, threshold, winProb);
  if (!kept.reachable) {
    const sign = pi >= 0.5 ? 1 : -1;
    for (const shift of SUM_SHIFTS) {
      const fit = fitServeSplit(clamp(sum + sign * shift, 1, 1.7), pi, threshold, winProb);
      if (fit.reachable) {
        kept = fit;
        break;
      }
      if (Math.abs(fit.m - pi) < Math.abs(kept.m - pi)) kept = fit;
    }
  }
  return { pA: kept.pA, pB: kept.pB, reachable: kept.reachable };
}

function pointIndex(value: unknown): number {
  const text = String(value ?? '')
    .trim()
    .toUpperCase();
  if (text === 'AD' || text === 'AV' || text === 'A') return 4;
  const index = ['0', '15', '30', '40'].indexOf(text);
  return index < 0 ? 0 : index;
}

export function tennisStateFromScore(score: TennisScore): TennisState {
  const gamesX = count(score.gamesA);
  const gamesY = count(score.gamesB);
  const server: Player = score.server === 'B' ? 'Y' : 'X';
  const inTiebreak = typeof score.inTiebreak === 'boolean' ? score.inTiebreak : gamesX === 6 && gamesY === 6;
  const state: TennisState = {
    setsX: count(score.setsA),
    setsY: count(score.setsB),
    gamesX,
    gamesY,
    server,
    ptsX: 0,
    ptsY: 0,
    inTiebreak,
    tbPtsX: 0,
    tbPtsY: 0,
  };
  if (inTiebreak) {
    state.tbPtsX = count(score.pointsA);
    state.tbPtsY = count(score.pointsB);
    state.tbFirstServer = tiebreakFirstServer(server, state.tbPtsX + state.tbPtsY);
  } else {
    state.ptsX = pointIndex(score.pointsA);
    state.ptsY = pointIndex(score.pointsB);
  }
  return state;
}

/** The start of a match: no sets, games or points, X serving. */
export const START_STATE: TennisState = {
  setsX: 0,
  setsY: 0,
  gamesX: 0,
  gamesY: 0,
  server: 'X',
  ptsX: 0,
  ptsY: 0,
  inTiebreak: false,
  tbPtsX: 0,
  tbPtsY: 0,
};

/** The state after the current game, won by `winner`; the set ends by its own rule. */
export function stateAfterGame(s: TennisState, winner: Player, format: MatchFormat): TennisState {
  const rule = setRule(format, s.setsX + s.setsY);
  const gx = s.gamesX + (winner === 'X' ? 1 : 0);
  const gy = s.gamesY + (winner === 'Y' ? 1 : 0);
  const next: TennisState = {
    ...START_STATE,
    setsX: s.setsX,
    setsY: s.setsY,
    gamesX: gx,
    gamesY: gy,
    server: other(s.server),
  };
  if (wonSet(gx, gy, rule)) return { ...next, setsX: s.setsX + 1, gamesX: 0, gamesY: 0 };
  if (wonSet(gy, gx, rule)) return { ...next, setsY: s.setsY + 1, gamesX: 0, gamesY: 0 };
  return next;
}

function setStart(s: TennisState, winner: Player, server: Player): TennisState {
  return {
    ...START_STATE,
    setsX: s.setsX + (winner === 'X' ? 1 : 0),
    setsY: s.setsY + (winner === 'Y' ? 1 : 0),
    server,
  };
}

export interface ProbPair {
  p1: { prob: number };
  p2: { prob: number };
}

export interface WhatIfRow extends ProbPair {
  label: string;
  now?: true;
  winner: 'p1' | 'p2';
}

export type GridTerminal = 'tb' | 'setP1' | 'setP2';

export interface GridCell {
  gx: number;
  gy: number;
  prob1: number;
  terminal?: GridTerminal;
}

export interface TennisGrid {
  firstServerOfSet: Player;
  rows: Array<Array<GridCell | null>>;
}

export interface TennisFigures {
  whatIf: WhatIfRow[];
  point: { ifP1Wins: ProbPair; ifP1Loses: ProbPair } | null;
  grid: TennisGrid;
}

const pair = (prob: number): ProbPair => {
  const p = unit(prob);
  return { p1: { prob: p }, p2: { prob: 1 - p } };
};

/** True when the current set already has a winner by its own rule. */
function setDecided(s: TennisState, format: MatchFormat): boolean {
  const rule = setRule(format, s.setsX + s.setsY);
  return wonSet(s.gamesX, s.gamesY, rule) || wonSet(s.gamesY, s.gamesX, rule);
}

/** The scenario rows, next-point figures and set grid from a state. */
export function buildTennisFigures(
  model: TennisModel,
  s: TennisState,
  format: MatchFormat,
  names: { p1: string; p2: string },
  live: boolean,
): TennisFigures {
  const prob = (state: TennisState): number => unit(model.winProbFromState(state));
  const nowProb = prob(s);
  const whatIf: WhatIfRow[] = [{ label: 'Now', now: true, winner: 'p1', ...pair(nowProb) }];
  const rule = setRule(format, s.setsX + s.setsY);
  const nameOf = (p: Player): string => (p === 'X' ? names.p1 : names.p2);
  const saidSet = { X: false, Y: false };
  if (!s.inTiebreak) {
    for (const winner of [s.server, other(s.server)]) {
      const games = winner === 'X' ? s.gamesX + 1 : s.gamesY + 1;
      const against = winner === 'X' ? s.gamesY : s.gamesX;
      const set = wonSet(games, against, rule);
      saidSet[winner] = set;
      whatIf.push({
        label: `${nameOf(winner)} wins ${set ? 'set' : 'game'}`,
        winner: winner === 'X' ? 'p1' : 'p2',
        ...pair(prob(stateAfterGame(s, winner, format))),
      });
    }
  }
  for (const winner of ['X', 'Y'] as const) {
    if (saidSet[winner]) continue;
    whatIf.push({
      label: `${nameOf(winner)} wins set`,
      winner: winner === 'X' ? 'p1' : 'p2',
      ...pair(prob(setStart(s, winner, other(s.server)))),
    });
  }

  let point: TennisFigures['point'] = null;
  const sixAll = s.gamesX === 6 && s.gamesY === 6 && !s.inTiebreak;
  if (live && !setDecided(s, format) && nowProb > 0.0005 && nowProb < 0.9995 && !sixAll) {
    const afterPoint = (winner: Player): TennisState => {
      if (s.inTiebreak) {
        return {
          ...s,
          tbFirstServer: firstServerOfTiebreak(s),
          tbPtsX: s.tbPtsX + (winner === 'X' ? 1 : 0),
          tbPtsY: s.tbPtsY + (winner === 'Y' ? 1 : 0),
        };
      }
      return { ...s, ptsX: s.ptsX + (winner === 'X' ? 1 : 0), ptsY: s.ptsY + (winner === 'Y' ? 1 : 0) };
    };
    point = { ifP1Wins: pair(prob(afterPoint('X'))), ifP1Loses: pair(prob(afterPoint('Y'))) };
  }

  const current = s.inTiebreak ? firstServerOfTiebreak(s) : s.server;
  const firstServerOfSet = (s.gamesX + s.gamesY) % 2 === 0 ? current : other(current);
  const setP1 = prob(setStart(s, 'X', other(current)));
  const setP2 = prob(setStart(s, 'Y', other(current)));
  const tbCell = prob({
    ...START_STATE,
    setsX: s.setsX,
    setsY: s.setsY,
    gamesX: 6,
    gamesY: 6,
    inTiebreak: true,
    server: firstServerOfSet,
    tbFirstServer: firstServerOfSet,
  });
  const rows: Array<Array<GridCell | null>> = [];
  for (let g = 0; g <= 7; g++) {
    const row: Array<GridCell | null> = [];
    for (let h = 0; h <= 7; h++) {
      if (g === 6 && h === 6) row.push({ gx: g, gy: h, prob1: tbCell, terminal: 'tb' });
      else if ((g === 6 && h <= 4) || (g === 7 && h === 5)) row.push({ gx: g, gy: h, prob1: setP1, terminal: 'setP1' });
      else if ((h === 6 && g <= 4) || (h === 7 && g === 5)) row.push({ gx: g, gy: h, prob1: setP2, terminal: 'setP2' });
      else if (!wonSet(g, h, 'tb7') && !wonSet(h, g, 'tb7')) {
        const server = (g + h) % 2 === 0 ? firstServerOfSet : other(firstServerOfSet);
        row.push({
          gx: g,
          gy: h,
          prob1: prob({ ...START_STATE, setsX: s.setsX, setsY: s.setsY, gamesX: g, gamesY: h, server }),
        });
      } else row.push(null);
    }
    rows.push(row);
  }
  return { whatIf, point, grid: { firstServerOfSet, rows } };
}

export interface MatrixRunner {
  id?: string;
  name?: string;
}

export interface MatrixInput {
  priceA?: number | null;
  priceB?: number | null;
  comp?: string | null;
  league?: string | null;
  tournament?: string | null;
  startTime?: string | number | Date | null;
  r1?: MatrixRunner | null;
  r2?: MatrixRunner | null;
  score?: TennisScore | null;
}

export type TennisMatrix =
  | { ready: false; reason: 'no-price' }
  | ({
      ready: true;
      priceOnly: boolean;
      tour: Tour;
      surface: Surface;
      bestOfSets: number;
      finalSetRule: FinalSetRule;
      names: { p1: string; p2: string };
      state: TennisState;
    } & TennisFigures);

export function buildTennisMatrix(input: MatrixInput): TennisMatrix {
  const priceA = Number(input.priceA);
  const priceB = Number(input.priceB);
  if (!(priceA > 0 && priceB > 0) || !Number.isFinite(priceA + priceB)) return { ready: false, reason: 'no-price' };
  const comp = input.comp ?? '';
  const tournament = input.tournament ?? '';
  const tour = resolveTennisTour(input.league ?? '', tournament, comp);
  const surface = resolveTennisSurface(tournament, comp, input.startTime ?? null);
  const format: MatchFormat = { bestOfSets: resolveBestOfSets(comp, tour), finalSetRule: resolveFinalSetRule(comp) };
  const scored = input.score ? tennisStateFromScore(input.score) : null;
  const fit = calibrateTennisModel({ priceA, priceB, tour, surface, ...format, firstServer: 'X', state: scored });
  const model = buildTennisModel(fit.pA, fit.pB, format.bestOfSets, format.finalSetRule, 'X');
  const state = scored ?? { ...START_STATE };
  const names = { p1: input.r1?.name || 'Player 1', p2: input.r2?.name || 'Player 2' };
  return {
    ready: true,
    priceOnly: scored === null,
    tour,
    surface,
    ...format,
    names,
    state,
    ...buildTennisFigures(model, state, format, names, scored !== null),
  };
}

export interface PointCall {
  call: string;
  big: boolean;
  tb: boolean;
  parts: [string, string] | null;
}

const POINT_TEXT = ['0', '15', '30', '40', 'AD'];

/** What the next point, won by `winner`, makes of the score. */
export function tennisPointCall(
  input: Partial<TennisState>,
  winner: Player,
  bestOfSets = 3,
  finalSetRule: FinalSetRule = 'tb7',
): PointCall {
  const s = normaliseState(input, 'X');
  const format: MatchFormat = { bestOfSets: bestOfSets === 5 ? 5 : 3, finalSetRule };
  const rule = setRule(format, s.setsX + s.setsY);
  const gameCall = (): PointCall => {
    const games = winner === 'X' ? s.gamesX : s.gamesY;
    const against = winner === 'X' ? s.gamesY : s.gamesX;
    const sets = winner === 'X' ? s.setsX : s.setsY;
    if (s.inTiebreak || wonSet(games + 1, against, rule)) {
      return { call: sets + 1 >= setsToWin(format.bestOfSets) ? 'match' : 'set', big: true, tb: false, parts: null };
    }
    return { call: winner === s.server ? 'hold' : 'break', big: true, tb: false, parts: null };
  };
  if (s.inTiebreak) {
    const x = s.tbPtsX + (winner === 'X' ? 1 : 0);
    const y = s.tbPtsY + (winner === 'Y' ? 1 : 0);
    const target = rule === 'tb10' ? 10 : 7;
    if (Math.max(x, y) >= target && Math.abs(x - y) >= 2) return gameCall();
    return { call: `TB ${x}\u2013${y}`, big: false, tb: true, parts: [String(x), String(y)] };
  }
  const a = s.ptsX + (winner === 'X' ? 1 : 0);
  const b = s.ptsY + (winner === 'Y' ? 1 : 0);
  if ((a >= 4 && a - b >= 2) || (b >= 4 && b - a >= 2)) return gameCall();
  let parts: [string, string];
  if (a >= 3 && b >= 3) parts = a === b ? ['40', '40'] : a > b ? ['AD', '40'] : ['40', 'AD'];
  else parts = [POINT_TEXT[a] ?? '0', POINT_TEXT[b] ?? '0'];
  return { call: parts.join('\u2013'), big: false, tb: false, parts };
}
