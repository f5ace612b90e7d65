// The match context the tennis model needs, worked out from what a market
// says about itself: tour, court surface, best of three or five sets and the
// deciding-set rule.

import {
  findSurfaceEntry,
  LOWER_CIRCUIT_TABLE,
  MAIN_TOUR_TABLE,
  type Surface,
  type SurfaceValue,
} from './tournament-surfaces';

export type { Surface } from './tournament-surfaces';
export type Tour = 'ATP' | 'WTA';
export type FinalSetRule = 'tb7' | 'tb10' | 'advantage';
export type NameTour = 'men' | 'women';

export interface TournamentKey {
  keys: string[];
  /** The name carries the lower-circuit marker. */
  itf: boolean;
  tour: NameTour | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

const CATEGORY_CODE = /^(?:itf\s+)?([mw])\d{2,3}\+?h?\b/i;
const MARKER_WORD = /^itf\b/i;
const MEN_WORDS = /\b(?:men['\u2019]s|mens|men|boys|atp)\b/i;
const WOMEN_WORDS = /\b(?:women['\u2019]s|womens|women|girls|ladies|wta)\b/i;
const DROPPED_WORDS =
  /\b(?:itf|atp|wta|women['\u2019]s|womens|women|men['\u2019]s|mens|men|boys|girls|juniors|junior|wheelchair|qualification|qualifying)\b/gi;
const SECOND_KEY_DROPS = new Set(['open', 'challenger', 'international', 'cup', 'trophy', 'classic', 'tennis']);

function normalisedWords(name: string): string[] {
  const spelled = name
    .replace(/\bSte\.?\s/gi, 'Sainte ')
    .replace(/\bSt\.?\s/gi, 'Saint ')
    .replace(/\bGP\b/gi, 'Grand Prix')
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/ß/g, 'ss')
    .replace(/&/g, ' and ');
  return spelled.split(/[^a-z0-9]+/).filter((w) => w !== '');
}

/** The lookup keys of a tournament name, its lower-circuit marker and the tour its words name. */
export function tennisTournamentKey(tournament: unknown): TournamentKey {
  const name = text(tournament).trim();
  const code = CATEGORY_CODE.exec(name);
  const itf = code !== null || MARKER_WORD.test(name);
  let tour: NameTour | null = null;
  if (code) tour = code[1]!.toLowerCase() === 'm' ? 'men' : 'women';
  else if (MEN_WORDS.test(name)) tour = 'men';
  else if (WOMEN_WORDS.test(name)) tour = 'women';

  let cleaned = name.replace(/[([]\s*(?:doubles|singles)\s*[)\]]/gi, ' ');
  const comma = cleaned.indexOf(',');
  if (comma >= 0) cleaned = cleaned.slice(0, comma);
  cleaned = cleaned
    .trim()
    .replace(CATEGORY_CODE, ' ')
    .replace(DROPPED_WORDS, ' ')
    .replace(/\b(?:19|20)\d{2}\b/g, ' ')
    .trim()
    .replace(/(?:^|\s)\d{1,2}$/, '');

  const words = normalisedWords(cleaned);
  const keys: string[] = [];
  const first = words.join('');
  if (first !== '') keys.push(first);
  const second = words.filter((w) => !SECOND_KEY_DROPS.has(w)).join('');
  if (second !== '' && second !== first) keys.push(second);
  return { keys, itf, tour };
}

export function resolveTennisTour(league: unknown, tournament: unknown, comp: unknown): Tour {
  const code = text(league).trim().toLowerCase();
  if (code === 'wta') return 'WTA';
  if (code === 'atp') return 'ATP';
  const { tour } = tennisTournamentKey(tournament);
  if (tour === 'women') return 'WTA';
  if (tour === 'men') return 'ATP';
  return /\b(?:wta|women|ladies|girls|w\d)\b/i.test(text(comp)) ? 'WTA' : 'ATP';
}

export function isGrandSlam(comp: unknown): boolean {
  return /australian open|wimbledon|\bus open|roland|french open/i.test(text(comp));
}

export function resolveBestOfSets(comp: unknown, tour: unknown): 3 | 5 {
  if (tour !== 'ATP' || !isGrandSlam(comp)) return 3;
  return /\b(?:qualif|junior|boys|girls|wheelchair|legends)/i.test(text(comp)) ? 3 : 5;
}

export function resolveFinalSetRule(comp: unknown): FinalSetRule {
  return isGrandSlam(comp) ? 'tb10' : 'tb7';
}

const DAYS_BEFORE_MONTH = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334];

/** Day of a non-leap year (1..365, 29 February reads as 1 March) of a start time, or null. */
export function dayOfYear(start: unknown): number | null {
  let month: number;
  let day: number;
  if (typeof start === 'string') {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(start);
    if (!m) return null;
    month = Number(m[2]);
    day = Number(m[3]);
  } else if (start instanceof Date || (typeof start === 'number' && Number.isFinite(start))) {
    const date = start instanceof Date ? start : new Date(start);
    if (Number.isNaN(date.getTime())) return null;
    month = date.getUTCMonth() + 1;
    day = date.getUTCDate();
  } else {
    return null;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return Math.min(365, (DAYS_BEFORE_MONTH[month - 1] ?? 0) + day);
}

function resolveEntry(value: SurfaceValue, day: number | null, tour: NameTour | null): Surface | null {
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) {
    if (day === null) return null;
    let best: Surface | null = null;
    let bestDistance = Infinity;
    let tie = false;
    for (const [surface, first, last] of value) {
      // An entry counts from 3 days before its first day to 10 days after its last.
      const distance = Math.min(
        ...[-365, 0, 365].map((shift) => Math.max(first - 3 - (day + shift), 0, day + shift - last - 10)),
      );
      if (distance < bestDistance) {
        best = surface;
        bestDistance = distance;
        tie = false;
      } else if (distance === bestDistance && surface !== best) {
        tie = true;
      }
    }
    return tie ? null : best;
  }
  if (tour) return value[tour];
  return value.men === value.women ? value.men : null;
}

function tableSurface(tournament: unknown, start: unknown): Surface | null {
  const { keys, itf, tour } = tennisTournamentKey(tournament);
  const tables = itf ? [LOWER_CIRCUIT_TABLE, MAIN_TOUR_TABLE] : [MAIN_TOUR_TABLE, LOWER_CIRCUIT_TABLE];
  for (const table of tables) {
    for (const key of keys) {
      const entry = findSurfaceEntry(table, key);
      if (entry !== undefined) return resolveEntry(entry, dayOfYear(start), tour);
    }
  }
  return null;
}

export function resolveTennisSurface(tournament: unknown, comp: unknown, startTime: unknown): Surface {
  const found = tableSurface(tournament, startTime);
  if (found) return found;
  const words = text(tournament).trim() !== '' ? text(tournament) : text(comp);
  if (/\b(?:clay|roland|french|terre|garros)/i.test(words)) return 'clay';
  if (/\b(?:grass|wimbledon|halle|queen|s-hertog|eastbourne)/i.test(words)) return 'grass';
  return 'hard';
}
