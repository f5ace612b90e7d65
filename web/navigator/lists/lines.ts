// The priced lines a navigator card shows for an event: the two sides of a
// match (and the draw), or the leading outcomes of a future; and the matching
// of line labels to the event's teams for logos, set scores and goals.

import {
  fieldsOf,
  marketsOf,
  numberOf,
  outcomesOf,
  parseList,
  textOf,
  yesIndexOf,
  type Fields,
} from '../../streams/catalogue/read';
import { cleanTeams, isNonMoneylineMarket, normaliseText, splitParticipants } from '../../streams/catalogue/text';
import type { SportsTeam } from '../../streams/catalogue/types';
import type { LiveScore } from '../vocabulary/live-score';

export interface OutcomeLine {
  label: string;
  /** The outcome's probability, strictly between 0 and 1. */
  price: number;
}

export interface SetScore {
  games: number;
  won: boolean;
  inPlay: boolean;
  leads: boolean;
}

export interface MatchSide {
  name: string;
  logo: string | null;
  sets: SetScore[] | null;
  score: number | null;
}

export interface MatchSides {
  sides: [MatchSide, MatchSide];
  /** "1", "X" (three-way only) and "2". */
  prices: Record<string, number>;
}

const MAX_FUTURE_LINES = 5;

const PLACEHOLDER_LABEL = /^\s*(?:none|other|another|tba|tbd|unknown|field)\s*$/i;
const PROP_WORDS =
  /\b(?:spread|totals?|over|under|btts|both teams|1h|2h|halftime|first half|second half|handicap|asian|player|goalscorer|prop|to score|to qualify|to advance|to progress|cards|corners|booking|clean sheet|double chance|draw no bet|dnb|first goal|last goal|odd\/even|exact score)\b|o\/u|\bset\s+\d|\bset\s+winner\b|\bgames\s+(?:o|to)\b|\brace\s+to\b/i;
const DRAW_LABEL = /^\s*(?:(?:draw|tie)\b|x\s*$)/i;
const CLUB_WORDS = /\s*\b(?:fc|cf|sc|afc|cfc|club|f\.c)\b\.?/g;
const STOP_WORDS: ReadonlySet<string> = new Set([
  'fc',
  'cf',
  'sc',
  'afc',
  'cfc',
  'club',
  'the',
  'of',
  'and',
  'oklahoma',
  'city',
  'okc',
  'phoenix',
  'los',
  'angeles',
  'la',
  'san',
  'francisco',
  'sf',
  'new',
  'york',
  'ny',
  'jersey',
  'golden',
  'state',
  'gs',
  'st',
  'saint',
  'kansas',
  'st.',
  'tampa',
  'bay',
  'green',
]);

export const isPlaceholderLabel = (label: unknown): boolean => PLACEHOLDER_LABEL.test(textOf(label));
export const hasPropWords = (text: unknown): boolean => PROP_WORDS.test(textOf(text));
/** A label that starts with the word draw or tie, or is "x" alone. */
export const isDrawLabel = (label: unknown): boolean => DRAW_LABEL.test(textOf(label));

const isPriced = (price: number) => price > 0 && price < 1;

function priceAt(market: Fields, index: number): number {
  const price = numberOf(parseList(market.outcomePrices)[index]);
  return Number.isNaN(price) ? 0 : price;
}

/** The price of the "yes" outcome, else the first; 0 when it is not a number. */
export function marketPrice(market: unknown): number {
  const fields = fieldsOf(market);
  return fields ? priceAt(fields, yesIndexOf(fields)) : 0;
}

function withoutTail(lower: string): string {
  return lower.replace(/\s*\([^)]*\)/g, '').replace(/ - .*$/, '');
}

/** A name reduced to its letters and digits, without parenthesised parts, a " - " tail or club words. */
export function compactName(name: unknown): string {
  return withoutTail(textOf(name).toLowerCase())
    .replace(CLUB_WORDS, '')
    .replace(/[^a-z0-9]/g, '');
}

function nameTokens(name: unknown): string[] {
  return withoutTail(textOf(name).toLowerCase())
    .replace(/[^a-z0-9 ]/g, ' ')
    .split(' ')
    .filter((token) => token !== '' && !STOP_WORDS.has(token));
}

/** Both names have tokens other than stop words, and they share one. */
export function namesMatch(a: unknown, b: unknown): boolean {
  const left = nameTokens(a);
  const right = new Set(nameTokens(b));
  return left.length > 0 && right.size > 0 && left.some((token) => right.has(token));
}

function compactRelated(a: unknown, b: unknown): boolean {
  const x = compactName(a);
  const y = compactName(b);
  return x !== '' && y !== '' && (x === y || x.includes(y) || y.includes(x));
}

/** The two outcomes of a market with exactly two outcomes and two prices, kept when priced. */
function twoOutcomeLines(market: Fields): OutcomeLine[] {
  const outcomes = outcomesOf(market);
  if (outcomes.length !== 2 || parseList(market.outcomePrices).length !== 2) return [];
  return outcomes.map((label, i) => ({ label, price: priceAt(market, i) })).filter((line) => isPriced(line.price));
}

/** A market's label: its group title, else its question, first outcome or slug. */
export function marketLabel(market: Fields): string {
  const outcomes = outcomesOf(market);
  for (const value of [market.groupItemTitle, market.question, outcomes[0], market.slug]) {
    const text = textOf(value).trim();
    if (text !== '') return text;
  }
  return '';
}

/** One line per open market, by price, highest first, at most five. */
function marketLines(markets: readonly Fields[]): OutcomeLine[] {
  return markets
    .filter((market) => market.active !== false)
    .map((market) => ({ label: marketLabel(market), price: marketPrice(market) }))
    .filter((line) => line.label !== '' && isPriced(line.price) && !isPlaceholderLabel(line.label))
    .sort((a, b) => b.price - a.price)
    .slice(0, MAX_FUTURE_LINES);
}

function outcomeLinesOf(markets: readonly Fields[]): OutcomeLine[] {
  if (markets.length === 0) return [];
  const only = markets.length === 1 ? markets[0] : undefined;
  if (only) {
    const lines = twoOutcomeLines(only);
    if (lines.length > 0) return lines;
  }
  return marketLines(markets);
}

/** The outcome lines of any event: a single market's two outcomes, else the leading markets. */
export function futureLines(event: unknown): OutcomeLine[] {
  return outcomeLinesOf(marketsOf(event));
}

const isMoneyline = (market: Fields) => normaliseText(market.sportsMarketType) === 'moneyline';

function sideMarket(candidates: readonly Fields[], side: string, taken: readonly Fields[]): Fields | undefined {
  const open = candidates.filter((market) => !taken.includes(market) && !isDrawLabel(titleOf(market)));
  const wanted = compactName(side);
  return (
    open.find((market) => wanted !== '' && compactName(titleOf(market)) === wanted) ??
    open.find((market) => namesMatch(titleOf(market), side))
  );
}

/** The group title, else the question. */
function titleOf(market: Fields): string {
  const group = textOf(market.groupItemTitle).trim();
  return group !== '' ? group : textOf(market.question).trim();
}

/** The lines of a sports event: the match market's two sides, the side and draw markets, or the leading markets. */
export function sportLines(event: unknown): OutcomeLine[] {
  const fields = fieldsOf(event);
  let markets = marketsOf(fields);
  if (markets.length === 0) return [];
  if (markets.some(isMoneyline)) markets = markets.filter((market) => !isNonMoneylineMarket(market));
  const sides = splitParticipants(fields?.title);

  if (sides.length === 2) {
    const first = sides[0] ?? '';
    const covers = (outcome: string, side: string) => compactRelated(outcome, side) || namesMatch(outcome, side);
    const match = markets.find((market) => {
      const outcomes = outcomesOf(market);
      if (outcomes.length !== 2 || outcomes.some((o) => ['yes', 'no'].includes(o.toLowerCase()))) return false;
      if (hasPropWords(market.groupItemTitle) || hasPropWords(market.question)) return false;
      return sides.every((side) => outcomes.some((outcome) => covers(outcome, side)));
    });
    if (match) {
      const lines = twoOutcomeLines(match);
      const [a, b] = lines;
      if (a && b && !covers(a.label, first) && covers(b.label, first)) return [b, a];
      return lines;
    }
  }

  const title = normaliseText(fields?.title);
  const candidates = markets.filter((market) => {
    const heading = titleOf(market);
    if (heading === '' || hasPropWords(heading)) return false;
    const group = normaliseText(market.groupItemTitle);
    return title === '' || group === '' || !group.startsWith(title);
  });
  if (candidates.length === 0) return [];
  const only = candidates.length === 1 ? candidates[0] : undefined;
  if (only) return twoOutcomeLines(only);

  if (sides.length === 2) {
    const [first = '', second = ''] = sides;
    const one = sideMarket(candidates, first, []);
    const two = one ? sideMarket(candidates, second, [one]) : undefined;
    const draw = candidates.find(
      (market) =>
        market !== one && market !== two && (isDrawLabel(market.groupItemTitle) || isDrawLabel(market.question)),
    );
    if (one && two) {
      const lines = [
        { label: first, price: marketPrice(one) },
        ...(draw ? [{ label: 'Draw', price: marketPrice(draw) }] : []),
        { label: second, price: marketPrice(two) },
      ].filter((line) => isPriced(line.price));
      if (lines.length >= 2) return lines;
    }
  }
  return marketLines(candidates);
}

/**
 * A rule over an event and a flag, remembered per event object and flag:
 * lists hand the same event objects over again and again, which must not
 * change once seen. Anything but an object gives the fallback.
 */
export function memoPerEvent<R>(rule: (event: Fields, flag: boolean) => R, fallback: R) {
  const memo = new WeakMap<object, Map<boolean, R>>();
  return (event: unknown, flagValue: boolean): R => {
    const fields = fieldsOf(event);
    if (!fields) return fallback;
    const flag = flagValue === true;
    let byFlag = memo.get(fields);
    if (!byFlag) {
      byFlag = new Map();
      memo.set(fields, byFlag);
    }
    if (byFlag.has(flag)) return byFlag.get(flag) as R;
    const answer = rule(fields, flag);
    byFlag.set(flag, answer);
    return answer;
  };
}

function linesOf(fields: Fields, isSports: boolean): OutcomeLine[] {
  if (!isSports) return futureLines(fields);
  const sport = sportLines(fields);
  if (sport.length > 0) return sport;
  const markets = marketsOf(fields);
  // A match whose winner markets give nothing shows nothing, not its props.
  if (markets.some(isMoneyline)) return outcomeLinesOf(markets.filter((m) => !isNonMoneylineMarket(m)));
  return futureLines(fields);
}

/** The lines an event shows; remembered per event object and flag, so the event must not change. */
export const eventLines: (event: unknown, isSports: boolean) => OutcomeLine[] = memoPerEvent(linesOf, []);

export function eventLineCount(event: unknown, isSports: boolean): number {
  return eventLines(event, isSports).length;
}

function lastToken(name: unknown): string {
  const tokens = nameTokens(name);
  return tokens[tokens.length - 1] ?? '';
}

function teamFor(teams: readonly SportsTeam[], label: string): SportsTeam | undefined {
  const compact = compactName(label);
  const last = lastToken(label);
  return (
    teams.find((team) => compact !== '' && compactName(team.name) === compact) ??
    teams.find((team) => last !== '' && lastToken(team.name) === last)
  );
}

/** The two sides of two lines: team alias and logo, and this side's sets or score. */
export function teamSides(
  event: unknown,
  lines: readonly OutcomeLine[],
  score: LiveScore | null | undefined,
): [MatchSide, MatchSide] {
  const teams = cleanTeams(fieldsOf(event)?.teams);
  const side = (line: OutcomeLine | undefined, second: boolean): MatchSide => {
    const label = line?.label ?? '';
    const team = teamFor(teams, label);
    const away = team?.ordering === 'away' || (team?.ordering !== 'home' && second);
    const own = (pair: { home: number; away: number }) => (away ? pair.away : pair.home);
    const other = (pair: { home: number; away: number }) => (away ? pair.home : pair.away);
    let sets: SetScore[] | null = null;
    let goals: number | null = null;
    if (score?.kind === 'tennis' && score.sets.length > 0) {
      const lastAt = score.sets.length - 1;
      sets = score.sets.map((pair, i) => ({
        games: own(pair),
        won: i !== lastAt && own(pair) > other(pair),
        inPlay: i === lastAt,
        leads: i === lastAt && own(pair) > other(pair),
      }));
    } else if ((score?.kind === 'goals' || score?.kind === 'esports') && score.score) {
      goals = own(score.score);
    }
    return { name: team?.alias ?? label, logo: team?.logo ?? null, sets, score: goals };
  };
  return [side(lines[0], false), side(lines[1], true)];
}

/** Sides and prices of two lines, or three with a draw in the middle; null for anything else. */
export function matchSides(
  event: unknown,
  lines: readonly OutcomeLine[],
  score: LiveScore | null | undefined,
): MatchSides | null {
  const threeWay = lines.length === 3 && isDrawLabel(lines[1]?.label);
  if (!threeWay && lines.length !== 2) return null;
  const first = lines[0];
  const last = lines[lines.length - 1];
  if (!first || !last) return null;
  const prices: Record<string, number> = { '1': first.price };
  if (threeWay && lines[1]) prices.X = lines[1].price;
  prices['2'] = last.price;
  return { sides: teamSides(event, [first, last], score), prices };
}
