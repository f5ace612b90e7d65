// Turns the short score texts of an in-play event (score, period, elapsed)
// into one structured line: a clock and a goal score, tennis sets, or an
// esports map score with the map under way. Also the football match state.

import { fieldsOf } from './records';

export interface ScorePair {
  readonly home: number;
  readonly away: number;
}

export type LiveScoreKind = 'goals' | 'tennis' | 'esports';

export interface LiveScore {
  readonly kind: LiveScoreKind;
  readonly clock: string | null;
  /** Goals, or maps won for esports; null for tennis. */
  readonly score: ScorePair | null;
  readonly sets: readonly ScorePair[];
  /** The map under way (esports). */
  readonly current: ScorePair | null;
  readonly text: string;
}

export type FootballStateName = 'live' | 'break' | 'ended';

export interface FootballState {
  readonly state: FootballStateName;
  readonly phase: string;
  readonly goals: ScorePair;
  readonly minute: number | null;
  readonly teams: readonly unknown[];
}

const ENDED_PERIODS: ReadonlySet<string> = new Set(['FT', 'VFT', 'AET', 'PEN']);
const NOT_STARTED_PERIODS: ReadonlySet<string> = new Set(['POST', 'PRE', 'NS']);
const RUNNING_CLOCK_PERIODS: ReadonlySet<string> = new Set(['1H', '2H', 'ET', '1ET', '2ET']);

interface Texts {
  readonly score: string;
  readonly period: string;
  readonly periodUpper: string;
  readonly minutes: number | null;
  readonly live: boolean;
  readonly ended: boolean;
}

function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function readTexts(event: unknown): Texts | null {
  const fields = fieldsOf(event);
  if (!fields) return null;
  const period = trimmed(fields.period);
  const minutesText = trimmed(fields.elapsed).split(':')[0]?.trim() ?? '';
  return {
    score: trimmed(fields.score),
    period,
    periodUpper: period.toUpperCase(),
    minutes: /^\d+$/.test(minutesText) ? Number(minutesText) : null,
    live: fields.live === true,
    ended: fields.ended === true,
  };
}

function parsePair(text: string): ScorePair | null {
  const match = /^(\d+)\s*-\s*(\d+)$/.exec(text.trim());
  if (!match) return null;
  return { home: Number(match[1]), away: Number(match[2]) };
}

function writePair(pair: ScorePair): string {
  return `${pair.home}-${pair.away}`;
}

function joinLine(parts: readonly (string | null)[]): string {
  return parts.filter((part): part is string => part !== null && part !== '').join(' ');
}

// Two or more zeros a side ("00-00") is the feed's way of saying no map is under way.
function isMapPlaceholder(text: string): boolean {
  return /^0{2,}\s*-\s*0{2,}$/.test(text.trim());
}

function esportsLine(t: Texts): LiveScore | null {
  const [currentText = '', mapsText = ''] = t.score.split('|').map((part) => part.trim());
  const maps = parsePair(mapsText);
  if (!maps) return null;
  const mapOf = /^(\d+)\/(\d+)$/.exec(t.period);
  const clock = mapOf ? `Map ${mapOf[1]}` : t.period || null;
  const current = isMapPlaceholder(currentText) ? null : parsePair(currentText);
  return {
    kind: 'esports',
    clock,
    score: maps,
    sets: [],
    current,
    text: joinLine([clock, writePair(maps), current ? `(${writePair(current)})` : null]),
  };
}

function tennisLine(t: Texts): LiveScore | null {
  const sets: ScorePair[] = [];
  for (const setText of t.score.split(',')) {
    const pair = parsePair(setText.trim().replace(/\s*\([^)]*\)$/, ''));
    if (!pair) return null;
    sets.push(pair);
  }
  const clock = t.period || null;
  return {
    kind: 'tennis',
    clock,
    score: null,
    sets,
    current: null,
    text: joinLine([clock, ...sets.map(writePair)]),
  };
}

function goalsLine(t: Texts): LiveScore | null {
  const score = parsePair(t.score);
  if (!score) return null;
  const clock = RUNNING_CLOCK_PERIODS.has(t.periodUpper) && t.minutes !== null ? `${t.minutes}'` : t.period || null;
  return { kind: 'goals', clock, score, sets: [], current: null, text: joinLine([clock, writePair(score)]) };
}

/** The live score line of an in-play event, or null (the caller keeps its own text). */
export function liveScoreLine(event: unknown): LiveScore | null {
  const t = readTexts(event);
  if (!t || !t.live || t.ended || t.score === '') return null;
  if (ENDED_PERIODS.has(t.periodUpper) || NOT_STARTED_PERIODS.has(t.periodUpper)) return null;
  if (t.score.includes('|')) return esportsLine(t);
  if (t.score.includes(',') || /^S\d+$/.test(t.periodUpper)) return tennisLine(t);
  return goalsLine(t);
}

function footballGoals(score: string): ScorePair | null {
  const parts = score.split('-').map((part) => part.trim());
  if (parts.length !== 2 || !parts.every((part) => /^\d+$/.test(part))) return null;
  return { home: Number(parts[0]), away: Number(parts[1]) };
}

export function footballState(event: unknown): FootballState | null {
  const t = readTexts(event);
  if (!t) return null;
  const goals = footballGoals(t.score);
  if (!goals) return null;
  const ended = t.ended || ENDED_PERIODS.has(t.periodUpper);
  const live = t.live && !ended;
  if (!live && !ended && (t.period === '' || NOT_STARTED_PERIODS.has(t.periodUpper))) return null;
  const rawTeams = fieldsOf(event)?.teams;
  const teams = Array.isArray(rawTeams) ? rawTeams : [];
  if (ended) return { state: 'ended', phase: 'FT', goals, minute: null, teams };
  return {
    state: live ? 'live' : 'break',
    phase: t.periodUpper,
    goals,
    minute: live ? t.minutes : null,
    teams,
  };
}

export function footballClock(state: FootballState | null | undefined): string | null {
  if (!state) return null;
  if (state.state === 'ended') return 'FT';
  const phase = state.phase !== '' ? state.phase : null;
  if (state.state !== 'live') return phase;
  return typeof state.minute === 'number' && state.minute >= 0 ? `${state.minute}'` : phase;
}
