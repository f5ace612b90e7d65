// Title, slug and event-level text operations shared by the catalogue, the
// navigator and the sport panels.

import { fieldsOf, marketsOf, textOf } from './read';
import type { EventSports, SportsTeam } from './types';

/** Text, trimmed and lower-cased; empty for a missing value. */
export function normaliseText(value: unknown): string {
  return textOf(value).trim().toLowerCase();
}

const FIXTURE_SEPARATOR = /\s+(vs\.?|v)\s+/i;
const VERSUS_WORD = /\s+vs\.?\s+/i;

/** "Prefix: A vs. B" and "A vs B" both read "A v B". */
export function normaliseFixtureTitle(title: unknown): string {
  let text = textOf(title);
  const colon = text.indexOf(':');
  if (colon > 0 && FIXTURE_SEPARATOR.test(text.slice(colon + 1))) {
    text = text.slice(colon + 1).trim();
  }
  return text.replace(VERSUS_WORD, ' v ');
}

export function splitTitlePrefix(title: unknown): { prefix: string; rest: string } | null {
  const text = textOf(title);
  const colon = text.indexOf(':');
  if (colon <= 0) return null;
  const prefix = text.slice(0, colon).trim();
  const rest = text.slice(colon + 1).trim();
  if (prefix === '' || rest === '' || !FIXTURE_SEPARATOR.test(rest)) return null;
  return { prefix, rest };
}

const PARTICIPANT_SEPARATORS = [' vs. ', ' v ', ' vs '];

export function splitParticipants(name: unknown): string[] {
  const text = splitTitlePrefix(name)?.rest ?? textOf(name);
  for (const separator of PARTICIPANT_SEPARATORS) {
    const parts = text.split(separator).map((part) => part.trim());
    if (parts.length === 2 && parts.every((part) => part !== '')) return parts;
  }
  return [];
}

const EVENT_SUFFIXES = [
  /\s+-\s+more markets$/i,
  /\s+-\s+player props$/i,
  /\s+-\s+correct score$/i,
  /\s+-\s+exact score$/i,
  /\s+-\s+halftime result$/i,
  /\s+-\s+first half result$/i,
  /\s+-\s+second half result$/i,
  /\s+-\s+first half goals$/i,
  /\s+-\s+second half goals$/i,
];

export function stripEventSuffixes(title: unknown): string {
  let text = normaliseFixtureTitle(title);
  for (const suffix of EVENT_SUFFIXES) text = text.replace(suffix, '');
  return text.trim();
}

export const defaultSiblingSuffixes: readonly string[] = Object.freeze([
  'more-markets',
  'player-props',
  'correct-score',
  'exact-score',
  'first-half-result',
  'halftime-result',
  'second-half-result',
  'first-half-goals',
  'second-half-goals',
]);

const DATED_SLUG = /-\d{4}-\d{2}-\d{2}-(.+)$/;
const DEFAULT_SUFFIX_TAIL = new RegExp(`-(?:${defaultSiblingSuffixes.join('|')})$`, 'i');

/** A dated slug up to its date; otherwise the slug less a default sibling suffix. */
export function slugBase(slug: unknown): string {
  const text = textOf(slug);
  const dated = DATED_SLUG.exec(text);
  if (dated) return text.slice(0, dated.index + 11);
  return text.replace(DEFAULT_SUFFIX_TAIL, '');
}

// The page learns suffixes for as long as it runs, so the registry is capped:
// at most this many bases (the oldest learned base is dropped first) and this
// many learned suffixes per base (later ones are ignored).
export const MAX_SIBLING_BASES = 512;
export const MAX_SUFFIXES_PER_BASE = 32;

const learnedSuffixes = new Map<string, string[]>();

export function learnSiblingSuffixes(base: unknown, suffixes: unknown): void {
  const key = textOf(base).trim();
  if (key === '' || !Array.isArray(suffixes) || suffixes.length === 0) return;
  let entry = learnedSuffixes.get(key);
  if (!entry) {
    if (learnedSuffixes.size >= MAX_SIBLING_BASES) {
      const oldest = learnedSuffixes.keys().next().value;
      if (oldest !== undefined) learnedSuffixes.delete(oldest);
    }
    entry = [];
    learnedSuffixes.set(key, entry);
  }
  for (const suffix of suffixes) {
    const text = textOf(suffix).trim();
    if (text === '' || entry.includes(text)) continue;
    if (entry.length >= MAX_SUFFIXES_PER_BASE) break;
    entry.push(text);
  }
}

export function siblingSuffixes(base: unknown): string[] {
  const learned = learnedSuffixes.get(textOf(base).trim()) ?? [];
  return [...defaultSiblingSuffixes, ...learned.filter((suffix) => !defaultSiblingSuffixes.includes(suffix))];
}

/** For tests: forget every learned suffix. */
export function resetSiblingSuffixes(): void {
  learnedSuffixes.clear();
}

export function isNonMoneylineMarket(market: unknown): boolean {
  const type = normaliseText(fieldsOf(market)?.sportsMarketType);
  return type !== '' && type !== 'moneyline';
}

// A tennis "main draw" and its kin name a bracket, not a drawn result.
const BRACKET_DRAW = /\b(?:main|qualifying|qualifier|consolation|feed[- ]?in)\s+draw\b/g;

export function mentionsDraw(text: unknown): boolean {
  const normalised = normaliseText(text);
  if (normalised === '') return false;
  return /\bdraw\b/.test(normalised.replace(BRACKET_DRAW, ' '));
}

const multiOutcomeMemo = new WeakMap<object, boolean>();

export function isMultiOutcomeEvent(event: unknown): boolean {
  const fields = fieldsOf(event);
  if (!fields) return false;
  const known = multiOutcomeMemo.get(fields);
  if (known !== undefined) return known;
  const markets = marketsOf(fields);
  const drawMarket = markets.some((market) => {
    const group = normaliseText(market.groupItemTitle);
    return mentionsDraw(market.question) || /^(?:draw|tie|x)$/.test(group) || mentionsDraw(group);
  });
  const answer =
    drawMarket || markets.filter((market) => normaliseText(market.sportsMarketType) === 'moneyline').length >= 3;
  multiOutcomeMemo.set(fields, answer);
  return answer;
}

function trimmedOrNull(value: unknown): string | null {
  const text = textOf(value).trim();
  return text === '' ? null : text;
}

/** A gamma event's team list: the teams with a name, each reduced to its known fields as trimmed text or null. */
export function cleanTeams(teams: unknown): SportsTeam[] {
  return (Array.isArray(teams) ? teams : [])
    .map(fieldsOf)
    .filter((team): team is Record<string, unknown> => team !== null && trimmedOrNull(team.name) !== null)
    .map((team) => ({
      name: trimmedOrNull(team.name),
      abbreviation: trimmedOrNull(team.abbreviation),
      alias: trimmedOrNull(team.alias),
      league: trimmedOrNull(team.league),
      logo: trimmedOrNull(team.logo),
      color: trimmedOrNull(team.color),
      ordering: trimmedOrNull(team.ordering),
    }));
}

export function normaliseEventSports(event: unknown): EventSports | null {
  const fields = fieldsOf(event);
  if (!fields || fields.gameId === null || fields.gameId === undefined) return null;
  const gameId =
    typeof fields.gameId === 'number' && Number.isFinite(fields.gameId)
      ? String(fields.gameId)
      : textOf(fields.gameId).trim();
  const teams = cleanTeams(fields.teams);
  const tagIds = Array.isArray(fields.tags)
    ? fields.tags.map((tag) => textOf(fieldsOf(tag)?.id ?? tag).trim()).filter((id) => id !== '')
    : [];
  return {
    ...(tagIds.length > 0 ? { tagIds } : {}),
    gameId,
    league: trimmedOrNull(fieldsOf(fields.sport)?.sport) ?? teams.find((team) => team.league !== null)?.league ?? null,
    live: fields.live === true,
    ended: fields.ended === true,
    score: trimmedOrNull(fields.score),
    period: trimmedOrNull(fields.period),
    elapsed: trimmedOrNull(fields.elapsed),
    startTime: trimmedOrNull(fields.startTime),
    seriesSlug: trimmedOrNull(fields.seriesSlug),
    teams,
  };
}
