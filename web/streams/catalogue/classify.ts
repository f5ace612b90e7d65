// Classifies one gamma market into an exchange market type and names the
// market and its runners ("Over 2.5", "Arsenal (-1.5)", "Not Arsenal" ...).

import { escapeRegExp, fieldsOf, isYesNo, outcomesOf, textOf } from './read';
import { isMultiOutcomeEvent, isNonMoneylineMarket, mentionsDraw, normaliseText, splitParticipants } from './text';
import type { MarketClassification, MarketType } from './types';

const SIGNAL = {
  overUnder: /(?:^|[\s:])o\/u\b|over\/under/i,
  spread: /(?:^|[\s:])spread\b|handicap/i,
  handicapInParens: /\([+-]\d+(?:\.\d+)?\)|\(\d+\.\d+\)/,
  btts: /both teams to score|btts/i,
  correctScore: /correct score|exact score/i,
  playerProp: /assists|rebounds|points|shots|touchdowns|passing|receiving|rushing|goalscorer/i,
  firstHalf: /\b1h\b|first half|halftime|1st half/i,
  secondHalf: /\b2h\b|second half|2nd half/i,
  toAdvance: /\bto advance\b|\bto progress\b/i,
  toQualify: /\bto qualify\b/i,
  winnerWords: /match winner|match odds|\bwinner\b/i,
  subPeriod:
    /\bset\s*\d|\bgame\s*\d|tiebreak|first half|second half|halftime|1h result|2h result|first set|second set|third set|fourth set|fifth set|first game|final set/i,
};

const WIN_VERB = /\bwin(?:s|ner|ning)?\b/i;

export function satisfiesWinVerb(text: string): boolean {
  return WIN_VERB.test(text);
}

export const marketSortPriorities: Readonly<Record<string, number>> = Object.freeze({
  MATCH_ODDS: 0,
  TO_ADVANCE: 5,
  TO_QUALIFY: 6,
  SPREAD: 10,
  OVER_UNDER: 20,
  BOTH_TEAMS_TO_SCORE: 30,
  CORRECT_SCORE: 35,
  PLAYER_PROP: 40,
  SPECIAL: 50,
  OTHER: 60,
});

export const DEFAULT_SORT_PRIORITY = 60;

export function marketSortPriority(type: unknown): number {
  const key = textOf(type);
  return Object.hasOwn(marketSortPriorities, key)
    ? (marketSortPriorities[key] ?? DEFAULT_SORT_PRIORITY)
    : DEFAULT_SORT_PRIORITY;
}

const NO_LABEL_MAX_SUBJECT = 24;

interface Context {
  readonly participants: readonly string[];
  readonly multiOutcome: boolean;
  readonly q: string;
  readonly qn: string;
  readonly g: string;
  readonly gn: string;
  readonly outcomes: readonly string[];
  readonly yesNo: boolean;
}

function unique(participants: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const participant of participants) {
    const n = normaliseText(participant);
    if (n === '' || seen.has(n)) continue;
    seen.add(n);
    out.push(participant);
  }
  return out;
}

function related(a: string, b: string): boolean {
  return a === b || a.includes(b) || b.includes(a);
}

const FIXTURE_CLAUSE = /[:\-–—]\s*[^:]*\bvs\.?\b[^:]*$/i;

function findSubjectParticipant(c: Context, fixtureOrderFallback: boolean): string | null {
  const candidates = unique(c.participants);
  const occursIn = (text: string): string[] =>
    candidates.filter((candidate) => text.includes(normaliseText(candidate)));
  const inGroup = occursIn(c.gn);
  if (inGroup.length === 1) return inGroup[0] ?? null;
  if (inGroup.length === 0 && c.g !== '') return c.g;
  const inQuestion = occursIn(c.qn.replace(FIXTURE_CLAUSE, ' '));
  if (inQuestion.length === 1) return inQuestion[0] ?? null;
  if (fixtureOrderFallback && inGroup.length === 0 && inQuestion.length === 0) {
    return candidates[0] ?? null;
  }
  return null;
}

function findOtherParticipant(c: Context, subject: string): string | null {
  const s = normaliseText(subject);
  if (s === '') return null;
  const candidates = unique(c.participants);
  if (candidates.length === 2) {
    const at = candidates.findIndex((candidate) => normaliseText(candidate) === s);
    if (at >= 0) return candidates[1 - at] ?? null;
  }
  const unrelated = candidates.filter((candidate) => !related(normaliseText(candidate), s));
  return unrelated.length === 1 ? (unrelated[0] ?? null) : null;
}

/** The "no" runner of a yes/no question about one side. */
export function noLabelFor(subject: string, other: string | null, multiOutcome: boolean): string {
  if (!multiOutcome && other) return other;
  const trimmed = subject.trim();
  if (trimmed === '' || trimmed.length > NO_LABEL_MAX_SUBJECT) return 'No';
  return `Not ${trimmed}`;
}

function orderByOutcome(c: Context, yes: string, no: string): string[] {
  if (!c.yesNo) return [yes, no];
  const at = c.outcomes.findIndex((outcome) => outcome.toLowerCase() === 'yes');
  return at === 1 ? [no, yes] : [yes, no];
}

function subjectNames(c: Context, fixtureOrderFallback: boolean): string[] {
  const subject = findSubjectParticipant(c, fixtureOrderFallback);
  if (subject === null) return [];
  const other = findOtherParticipant(c, subject);
  return orderByOutcome(c, subject, noLabelFor(subject, other, c.multiOutcome));
}

const OVER_UNDER_LINE = /\b(?:o\/u|over\/under|over|under)\s*(\d+(?:\.\d+)?)/i;
const HANDICAP_ALL = /\(([+-]\d+(?:\.\d+)?|\d+\.\d+)\)/g;
const SIDE_WITH_HANDICAP = /^\s*(.+?)\s*\(([+-]\d+(?:\.\d+)?|\d+\.\d+)\)\s*$/;

function signed(handicap: string): string {
  return /^[+-]/.test(handicap) ? handicap : `+${handicap}`;
}

export function flipHandicap(handicap: string): string {
  if (handicap.startsWith('-')) return `+${handicap.slice(1)}`;
  if (handicap.startsWith('+')) return `-${handicap.slice(1)}`;
  return `-${handicap}`;
}

function handicapsOf(text: string): string[] {
  return [...text.matchAll(HANDICAP_ALL)].map((match) => signed(match[1] ?? ''));
}

function sideWithHandicap(c: Context): { name: string; handicap: string } | null {
  for (const text of [c.g, c.q]) {
    const match = SIDE_WITH_HANDICAP.exec(text);
    if (match) return { name: match[1] ?? '', handicap: signed(match[2] ?? '') };
  }
  return null;
}

function spreadOutcomes(c: Context): string[] {
  const fromGroup = handicapsOf(c.g);
  const handicaps = fromGroup.length >= 2 ? fromGroup : handicapsOf(c.q);
  if (handicaps.length >= 2) {
    return c.outcomes.map((outcome, i) => (handicaps[i] === undefined ? outcome : `${outcome} (${handicaps[i]})`));
  }
  const side = sideWithHandicap(c);
  if (!side) return [...c.outcomes];
  const n = normaliseText(side.name);
  let at = c.outcomes.findIndex((outcome) => related(normaliseText(outcome), n));
  if (at < 0) at = 0;
  return c.outcomes.map((outcome, i) => `${outcome} (${i === at ? side.handicap : flipHandicap(side.handicap)})`);
}

function spreadYesNo(c: Context): string[] {
  const side = sideWithHandicap(c);
  if (!side || !c.outcomes.some((outcome) => outcome.toLowerCase() === 'yes')) {
    return [...c.outcomes];
  }
  const n = normaliseText(side.name);
  let other: string | undefined;
  if (c.participants.length === 2) {
    other =
      c.participants.find((p) => normaliseText(p) !== n) ?? c.participants.find((p) => !related(normaliseText(p), n));
  }
  return orderByOutcome(c, `${side.name} (${side.handicap})`, `${other ?? 'Other'} (${flipHandicap(side.handicap)})`);
}

function cleanGroupTitle(g: string): string {
  if (g === '') return '';
  return g
    .replace(/^([12]h)\s+o\/u\b/i, '$1 Over/Under')
    .replace(/\bo\/u\b/i, 'Over/Under')
    .replace(/^draw\s*\(.+\)$/i, 'Draw')
    .trim();
}

function questionRemainder(q: string, eventName: string): string {
  if (q === '') return '';
  const name = eventName.trim();
  if (name === '') return q.trim();
  return q.replace(new RegExp(`^${escapeRegExp(name)}\\s*:?\\s*`, 'i'), '').trim();
}

function halfLabel(c: Context): string | null {
  if (c.g === '') return null;
  if (c.gn === 'draw') return c.g;
  return c.participants.some((p) => {
    const n = normaliseText(p);
    return n !== '' && related(n, c.gn);
  })
    ? c.g
    : null;
}

export function classifyMarket(eventName: unknown, market: unknown, event?: unknown): MarketClassification {
  const fields = fieldsOf(market) ?? {};
  const name = textOf(eventName);
  const q = textOf(fields.question).trim();
  const g = textOf(fields.groupItemTitle).trim();
  const outcomes = outcomesOf(fields);
  const c: Context = {
    participants: splitParticipants(name),
    multiOutcome: isMultiOutcomeEvent(event),
    q,
    qn: normaliseText(q),
    g,
    gn: normaliseText(g),
    outcomes,
    yesNo: isYesNo(outcomes),
  };
  const text = `${c.qn} ${c.gn}`;
  const en = normaliseText(name);

  const overUnder = SIGNAL.overUnder.test(text);
  const spread = SIGNAL.spread.test(text) || SIGNAL.handicapInParens.test(g) || SIGNAL.handicapInParens.test(q);
  const btts = SIGNAL.btts.test(text);
  const correctScore = SIGNAL.correctScore.test(text);
  const playerProp = SIGNAL.playerProp.test(text);
  const matchOdds =
    c.participants.length === 2 &&
    !isNonMoneylineMarket(fields) &&
    !overUnder &&
    !spread &&
    !btts &&
    !playerProp &&
    !SIGNAL.subPeriod.test(text) &&
    !mentionsDraw(q) &&
    (c.qn === en ||
      SIGNAL.winnerWords.test(text) ||
      (outcomes.length === 2 && !c.yesNo) ||
      (c.participants.some((p) => c.qn.includes(normaliseText(p))) && satisfiesWinVerb(c.qn)));

  const ownType = textOf(fields.marketType).trim();
  let type: string = ownType !== '' ? ownType : 'OTHER';
  if (matchOdds) type = 'MATCH_ODDS';
  else if (spread) type = 'SPREAD';
  else if (overUnder) type = 'OVER_UNDER';
  else if (btts) type = 'BOTH_TEAMS_TO_SCORE';
  else if (correctScore) type = 'CORRECT_SCORE';
  else if (playerProp) type = 'PLAYER_PROP';
  if (SIGNAL.firstHalf.test(text)) type = 'FIRST_HALF';
  else if (SIGNAL.secondHalf.test(text)) type = 'SECOND_HALF';
  else if (SIGNAL.toAdvance.test(text)) type = 'TO_ADVANCE';
  else if (SIGNAL.toQualify.test(text)) type = 'TO_QUALIFY';

  const cleaned = cleanGroupTitle(g);
  const remainder = questionRemainder(q, name);
  const oneName = (): string[] => [cleaned || remainder || outcomes[0] || 'Yes'];

  let names: string[];
  if (matchOdds) {
    names = outcomes.length === 2 && !c.yesNo ? [...outcomes] : subjectNames(c, true);
  } else if (overUnder) {
    const line = OVER_UNDER_LINE.exec(g)?.[1] ?? OVER_UNDER_LINE.exec(q)?.[1];
    const over = line ? `Over ${line}` : 'Over';
    const under = line ? `Under ${line}` : 'Under';
    names = c.yesNo
      ? orderByOutcome(c, over, under)
      : outcomes.map((o) => (/^(?:over|under)$/i.test(o) && line ? `${o} ${line}` : o));
  } else if (btts && c.yesNo) {
    names = ['Yes', 'No'];
  } else if (correctScore) {
    names = oneName();
  } else if (playerProp && c.yesNo) {
    names = oneName();
  } else if (spread && outcomes.length === 2 && !c.yesNo) {
    names = spreadOutcomes(c);
  } else if (spread && c.yesNo) {
    names = spreadYesNo(c);
  } else if (outcomes.length === 2 && !c.yesNo) {
    names = [...outcomes];
  } else if (c.participants.length === 2 && satisfiesWinVerb(c.qn)) {
    names = subjectNames(c, false);
  } else {
    names = cleaned !== '' ? [cleaned] : [outcomes[0] || 'Yes', outcomes[1] || 'No'];
  }

  return {
    marketName: marketNameOf(type as MarketType, c, cleaned, remainder, fields),
    marketType: type,
    runnerNames: names.filter((n) => n !== ''),
  };
}

function marketNameOf(
  type: MarketType,
  c: Context,
  cleaned: string,
  remainder: string,
  fields: Record<string, unknown>,
): string {
  switch (type) {
    case 'MATCH_ODDS':
      return 'Match Odds';
    case 'FIRST_HALF': {
      const label = halfLabel(c);
      return label ? `1st Half: ${label}` : 'First Half';
    }
    case 'SECOND_HALF': {
      const label = halfLabel(c);
      return label ? `2nd Half: ${label}` : 'Second Half';
    }
    case 'TO_ADVANCE':
      return 'To Advance';
    case 'TO_QUALIFY':
      return 'To Qualify';
    default:
      if (cleaned !== '') return cleaned;
      if (remainder !== '') return remainder.replace(/\bo\/u\b/i, 'Over/Under');
      return (
        [fields.groupItemTitle, fields.question, fields.title]
          .map((value) => textOf(value).trim())
          .find((value) => value !== '') ?? ''
      );
  }
}
