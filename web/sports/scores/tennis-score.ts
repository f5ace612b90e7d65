// The tennis score poller: one entry per match per page, shared by every
// component showing it. The host's answer is put into the market's runner
// order (A is runner 1), and the games of the current set are kept as a trail
// for the score widget.

import type { TennisScore } from '../tennis/live-score-values';
import { joinEntry, notifySubscribers, type PollEntry, type ScoreCallback } from './poll-entries';

export type { ScoreCallback, TennisScore };

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

const POLL_MS = 6_000;
// A longer gap means the machine slept or the page was throttled: the misses before it are not the host's fault.
const GAP_MS = 12_000;
const MISSES_TO_CLEAR = 3;

const POINTS = new Set(['0', '15', '30', '40', 'AD']);
const ADVANTAGE = new Set(['A', 'AV', 'ADV']);

/** A whole number in [min, max] (fractions truncated), else null. */
function whole(v: unknown, min: number, max: number): number | null {
  if (typeof v !== 'number' && !(typeof v === 'string' && v.trim() !== '')) return null;
  const n = Number(v);
  if (!Number.isFinite(n)) return null;
  const t = Math.trunc(n);
  return t >= min && t <= max ? t : null;
}

const isWhole = (v: unknown, min: number, max: number): v is number =>
  typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max;

function nameWords(name: unknown): string[] {
  if (typeof name !== 'string') return [];
  return name
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((w) => w.length > 2);
}

const sharesWord = (a: readonly string[], b: readonly string[]) => a.some((w) => b.includes(w));

/** Whether the host lists runner 1 as its second player. */
export function isRunnerOrderSwapped(r1Name: unknown, p1Name: unknown, p2Name: unknown): boolean {
  const r1 = nameWords(r1Name);
  return r1.length > 0 && sharesWord(r1, nameWords(p2Name)) && !sharesWord(r1, nameWords(p1Name));
}

function pointsOf(v: unknown, inTiebreak: boolean): string | number {
  if (inTiebreak) {
    const n = Math.trunc(Number(v));
    return typeof v === 'number' || typeof v === 'string' ? (Number.isFinite(n) ? n : 0) : 0;
  }
  const t = typeof v === 'string' || typeof v === 'number' ? String(v).trim().toUpperCase() : '';
  if (POINTS.has(t)) return t;
  return ADVANTAGE.has(t) ? 'AD' : '0';
}

const setScoresOf = (v: unknown): number[] | null =>
  Array.isArray(v) ? v.filter((x): x is number => isWhole(x, 0, 30)) : null;

function trailOf(v: unknown): [number, number][] | null {
  if (!Array.isArray(v)) return null;
  const pairs = v.filter(
    (p): p is [number, number] => Array.isArray(p) && p.length >= 2 && isWhole(p[0], 0, 7) && isWhole(p[1], 0, 7),
  );
  return pairs.length > 0 ? pairs.map(([a, b]) => [a, b]) : null;
}

/** A `/score` answer as a score in runner order, or null when there is none or it is out of range. */
export function normalizeTennisScore(answer: unknown, r1Name: unknown): TennisScore | null {
  const a = fieldsOf(answer);
  if (!a || a.found === false) return null;
  const sets = fieldsOf(a.sets);
  const games = fieldsOf(a.games);
  const s1 = whole(sets?.p1, 0, 3);
  const s2 = whole(sets?.p2, 0, 3);
  const g1 = whole(games?.p1, 0, 7);
  const g2 = whole(games?.p2, 0, 7);
  if (s1 === null || s2 === null || g1 === null || g2 === null) return null;
  const players = fieldsOf(a.players);
  const swapped = isRunnerOrderSwapped(r1Name, players?.p1, players?.p2);
  const inTiebreak = typeof a.inTiebreak === 'boolean' ? a.inTiebreak : g1 === 6 && g2 === 6;
  const points = fieldsOf(a.points);
  const pt1 = pointsOf(points?.p1, inTiebreak);
  const pt2 = pointsOf(points?.p2, inTiebreak);
  const setScores = fieldsOf(a.setScores);
  const ss1 = setScoresOf(setScores?.p1);
  const ss2 = setScoresOf(setScores?.p2);
  const trail = trailOf(a.trail);
  const server = a.server === undefined || a.server === null ? 'A' : (a.server === 'p1') !== swapped ? 'A' : 'B';
  if (!swapped) {
    return {
      setsA: s1,
      setsB: s2,
      gamesA: g1,
      gamesB: g2,
      pointsA: pt1,
      pointsB: pt2,
      setScoresA: ss1,
      setScoresB: ss2,
      server,
      inTiebreak,
      trail,
    };
  }
  return {
    setsA: s2,
    setsB: s1,
    gamesA: g2,
    gamesB: g1,
    pointsA: pt2,
    pointsB: pt1,
    setScoresA: ss2,
    setScoresB: ss1,
    server,
    inTiebreak,
    trail: trail ? trail.map(([x, y]) => [y, x]) : null,
  };
}

type Pair = readonly [number, number];

/** The games of the current set so far, extended one game at a time up to the new score. */
export function extendTrail(
  previous: { trail: readonly Pair[] | null; setKey: string | null },
  score: TennisScore,
): { trail: Pair[]; setKey: string } {
  const setKey = `${score.setsA}:${score.setsB}`;
  let trail: Pair[] =
    setKey === previous.setKey && previous.trail
      ? [...previous.trail]
      : score.gamesA === 0 || score.gamesB === 0
        ? [[0, 0]]
        : [[score.gamesA, score.gamesB]];
  if (score.trail && score.trail.length >= trail.length) trail = [...score.trail];
  const [lastA, lastB] = trail[trail.length - 1] ?? [0, 0];
  const { gamesA, gamesB } = score;
  if (lastA !== gamesA || lastB !== gamesB) {
    if (lastA === gamesA && gamesB > lastB) for (let b = lastB + 1; b <= gamesB; b += 1) trail.push([gamesA, b]);
    else if (lastB === gamesB && gamesA > lastA) for (let x = lastA + 1; x <= gamesA; x += 1) trail.push([x, gamesB]);
    else trail.push([gamesA, gamesB]);
  }
  return { trail, setKey };
}

const differs = (a: TennisScore, b: TennisScore) =>
  a.setsA !== b.setsA ||
  a.setsB !== b.setsB ||
  a.gamesA !== b.gamesA ||
  a.gamesB !== b.gamesB ||
  a.pointsA !== b.pointsA ||
  a.pointsB !== b.pointsB ||
  a.server !== b.server ||
  a.inTiebreak !== b.inTiebreak;

export interface TennisMatch {
  baseUrl: string;
  r1Name: string;
  r2Name: string;
  eventId?: string | null;
}

interface Entry extends PollEntry<TennisScore> {
  match: TennisMatch;
  trail: Pair[] | null;
  setKey: string | null;
}

export interface ScorePollerDeps<A> {
  fetchAnswer: (match: A) => Promise<unknown>;
  now?: () => number;
  setRepeat?: (fn: () => void, ms: number) => unknown;
  clearRepeat?: (handle: unknown) => void;
  /** Registers a page-wide wake handler once. */
  onWake?: (fn: () => void) => void;
}

const noop = () => {};

export function createTennisScorePoller(deps: ScorePollerDeps<TennisMatch>) {
  const now = deps.now ?? Date.now;
  const setRepeat = deps.setRepeat ?? ((fn: () => void, ms: number) => setInterval(fn, ms));
  const clearRepeat = deps.clearRepeat ?? ((h: unknown) => clearInterval(h as ReturnType<typeof setInterval>));
  const entries = new Map<string, Entry>();
  let wakeRegistered = false;

  const keyOf = (m: TennisMatch) => JSON.stringify([m.baseUrl, m.r1Name, m.r2Name, m.eventId || '']);

  async function poll(key: string, entry: Entry) {
    if (entry.inFlight) return;
    entry.inFlight = true;
    let result: TennisScore | null = null;
    try {
      result = normalizeTennisScore(await deps.fetchAnswer(entry.match), entry.match.r1Name);
    } catch {
      result = null;
    } finally {
      entry.inFlight = false;
    }
    if (entries.get(key) !== entry) return;
    decide(entry, result);
  }

  function decide(entry: Entry, result: TennisScore | null) {
    if (!result) {
      if (!entry.score) return;
      entry.misses += 1;
      if (entry.misses < MISSES_TO_CLEAR) return;
      entry.score = null;
      entry.misses = 0;
      entry.trail = null;
      entry.setKey = null;
      notifySubscribers(entry);
      return;
    }
    entry.misses = 0;
    const last = entry.score;
    if (last && !differs(last, result)) {
      entry.score = { ...result, trail: last.trail };
      return;
    }
    const { trail, setKey } = extendTrail(entry, result);
    entry.trail = trail;
    entry.setKey = setKey;
    entry.score = { ...result, trail };
    notifySubscribers(entry);
  }

  function tick(key: string, entry: Entry) {
    const t = now();
    if (t - entry.lastTick > GAP_MS) entry.misses = 0;
    entry.lastTick = t;
    void poll(key, entry);
  }

  function registerWake() {
    if (wakeRegistered || !deps.onWake) return;
    wakeRegistered = true;
    deps.onWake(() => {
      for (const [key, entry] of entries) tick(key, entry);
    });
  }

  return Object.freeze({
    subscribe(match: TennisMatch, callback: ScoreCallback<TennisScore>): () => void {
      if (!match || !match.baseUrl || !match.r1Name || !match.r2Name || typeof callback !== 'function') return noop;
      registerWake();
      const key = keyOf(match);
      return joinEntry<TennisScore, Entry>({
        entries,
        key,
        make: () => ({
          match: { ...match },
          score: null,
          misses: 0,
          subscribers: new Set(),
          timer: null,
          inFlight: false,
          lastTick: now(),
          trail: null,
          setKey: null,
        }),
        start: (entry) => {
          void poll(key, entry);
          return setRepeat(() => tick(key, entry), POLL_MS);
        },
        clearRepeat,
        callback,
      });
    },
  });
}
