// One exchange-style market record per event of the home sports catalogue:
// runners with decimal prices, the market's kind, its start and its league.
import { displayOddsWithType } from '../../../ladder/price-format';
import { eventIdOf } from '../../../streams/catalogue/builders';
import {
  conditionIdOf,
  marketsOf,
  numberOf,
  outcomesOf,
  parseList,
  textOf,
  tokenListOf,
  type Fields,
} from '../../../streams/catalogue/read';
import {
  isMultiOutcomeEvent,
  mentionsDraw,
  normaliseFixtureTitle,
  normaliseText,
  splitParticipants,
  splitTitlePrefix,
} from '../../../streams/catalogue/text';
import { classifySport } from '../../vocabulary/sports';

/** A probability a price can be shown for: none at or below 0, at most 0.99, at least 0.001. */
export function usableProbability(value: unknown): number | null {
  const p = numberOf(value);
  if (!Number.isFinite(p) || p <= 0) return null;
  if (p >= 1) return 0.99;
  return Math.max(p, 0.001);
}

export function decimalOddsOf(value: unknown): number | null {
  const p = usableProbability(value);
  if (p === null) return null;
  const odds = Number(displayOddsWithType(p, 'decimal'));
  return Number.isFinite(odds) ? odds : null;
}

const QUESTION_START = /^(?:will|does|did|is|are|has|have|can)\s+/i;
const BEFORE_VERB = [/^(.*?)\s+\bwin\b/i, /^(.*?)\s+\bbeat\b/i, /^(.*?)\s+\bdefeat\b/i];

/** Who a yes/no question is about ("Will X win …?" → "X"), or null. */
export function questionSubject(question: unknown): string | null {
  const text = textOf(question).trim().replace(/\?+$/, '').trim();
  if (!QUESTION_START.test(text)) return null;
  const rest = text.replace(QUESTION_START, '');
  for (const pattern of BEFORE_VERB) {
    const match = pattern.exec(rest);
    if (match) return match[1]!.trim() || null;
  }
  const bare = rest
    .replace(/\s+on\s+\d{4}-\d{2}-\d{2}$/i, '')
    .replace(/\s+today$/i, '')
    .trim();
  return bare || null;
}

const PROP =
  /spread|o\/u|over\/under|\b1h\b|\b2h\b|first half|second half|corners|cards|shots|touchdown|passing|rebounds|assists|points/;

export function isPropMarket(market: Fields): boolean {
  return PROP.test(`${normaliseText(market.question)} ${normaliseText(market.groupItemTitle)}`);
}

function isUsable(market: Fields): boolean {
  return market.active === true && market.closed !== true && market.enableOrderBook === true;
}

export interface CatalogueRunner {
  id: string;
  selectionId: string;
  runnerName: string;
  status: 'ACTIVE';
  lastPriceTraded?: number;
  ltp?: number;
}

function runner(selectionId: string, runnerName: string, probability: unknown): CatalogueRunner {
  const odds = decimalOddsOf(probability);
  const row: CatalogueRunner = { id: selectionId, selectionId, runnerName, status: 'ACTIVE' };
  if (odds !== null) {
    row.lastPriceTraded = odds;
    row.ltp = odds;
  }
  return row;
}

const firstPrice = (market: Fields): unknown => parseList(market.outcomePrices)[0] ?? market.lastTradePrice;

const WIN_WORD = /\b(?:win|wins|winner|winning)\b/;
const DRAW_LABEL = /^(?:draw|tie|x)$/;

function threeWay(event: Fields, markets: Fields[], competitionFamily: string | null): CatalogueRunner[] {
  if (competitionFamily !== 'football') return [];
  const teams = splitParticipants(event.title);
  if (teams.length !== 2) return [];
  const [home, away] = teams as [string, string];
  const usable = markets.filter(isUsable);
  const winner = (name: string) =>
    usable.find((m) => {
      const q = normaliseText(m.question);
      return q.includes(name.toLowerCase()) && WIN_WORD.test(q);
    });
  const homeMarket = winner(home);
  const awayMarket = winner(away);
  const drawMarket = usable.find((m) => mentionsDraw(m.question) || DRAW_LABEL.test(normaliseText(m.groupItemTitle)));
  if (!homeMarket || !awayMarket || !drawMarket) return [];
  const id = eventIdOf(event);
  const pick = (m: Fields, tail: string) => conditionIdOf(m) || `${id}-${tail}`;
  return [
    runner(pick(homeMarket, 'home'), home, firstPrice(homeMarket)),
    runner(pick(drawMarket, 'draw'), 'Draw', firstPrice(drawMarket)),
    runner(pick(awayMarket, 'away'), away, firstPrice(awayMarket)),
  ];
}

const WINNER_QUESTION = /match winner|match odds|\bwinner\b/;
const fixtureText = (value: unknown) => normaliseText(normaliseFixtureTitle(value));
const MAX_NAME = 24;
const notName = (name: string) => (name.length > MAX_NAME ? 'No' : `Not ${name}`);

function twoOutcome(event: Fields, markets: Fields[]): CatalogueRunner[] {
  const usable = markets.filter((m) => isUsable(m) && outcomesOf(m).length === 2);
  if (usable.length === 0) return [];
  const plain = usable.filter((m) => !isPropMarket(m));
  const pool = plain.length > 0 ? plain : usable;
  // The grouping has already written the title's "vs" as "v": the question
  // is read the same way before the two are compared.
  const title = fixtureText(event.title);
  const market =
    pool.find((m) => fixtureText(m.question) === title) ??
    pool.find((m) => WINNER_QUESTION.test(normaliseText(m.question))) ??
    pool.find((m) => title !== '' && fixtureText(m.question).includes(title)) ??
    pool[0]!;

  const prices = parseList(market.outcomePrices).map(numberOf);
  let probabilities: [unknown, unknown];
  if (prices.length >= 2 && Number.isFinite(prices[0]) && Number.isFinite(prices[1])) {
    probabilities = [prices[0], prices[1]];
  } else {
    const candidates = [market.lastTradePrice, market.bestBid, market.bestAsk, prices[0]];
    const p = candidates.map(usableProbability).find((v) => v !== null) ?? null;
    probabilities = p === null ? [null, null] : [p, Math.max(1 - p, 0.001)];
  }

  const outcomes = outcomesOf(market);
  const yesNo = outcomes.every((o) => ['yes', 'no'].includes(o.toLowerCase()));
  const question = normaliseText(market.question);
  const teams = splitParticipants(event.title);
  const subject = questionSubject(market.question);
  let names: string[] = outcomes;
  const aboutTheMatch =
    fixtureText(market.question) === title || WINNER_QUESTION.test(question) || (yesNo && /\bwin/.test(question));
  if (teams.length === 2 && aboutTheMatch) {
    if (yesNo && isMultiOutcomeEvent(event)) {
      const name = subject ?? teams[0]!;
      names = [name, notName(name)];
    } else names = teams;
  } else if (yesNo && /o\/u|over\/under/.test(`${question} ${normaliseText(market.groupItemTitle)}`)) {
    names = ['Over', 'Under'];
  } else if (yesNo && subject !== null) {
    names = [subject, notName(subject)];
  }

  const tokens = tokenListOf(market);
  return [0, 1].map((i) => runner(tokens[i] || `${conditionIdOf(market)}-${i}`, names[i]!, probabilities[i]));
}

function multiOutcome(event: Fields, markets: Fields[]): CatalogueRunner[] {
  const usable = markets.filter((m) => isUsable(m) && outcomesOf(m).length > 2);
  const market = usable.find((m) => !isPropMarket(m)) ?? usable[0];
  if (!market) return [];
  const tokens = tokenListOf(market);
  const prices = parseList(market.outcomePrices);
  const base = conditionIdOf(market) || eventIdOf(event);
  return outcomesOf(market).map((name, i) => runner(tokens[i] || `${base}-${i}`, name, prices[i]));
}

type Extractor = (event: Fields, markets: Fields[], competitionFamily: string | null) => CatalogueRunner[];

const EXTRACTORS: Readonly<Record<string, readonly Extractor[]>> = {
  football: [threeWay, multiOutcome, twoOutcome],
  tennis: [twoOutcome, multiOutcome],
  basketball: [twoOutcome, multiOutcome],
};
const OTHER_EXTRACTORS: readonly Extractor[] = [multiOutcome, twoOutcome, threeWay];

export function catalogueRunners(event: Fields, family: string | null, competitionFamily: string | null) {
  const markets = marketsOf(event);
  for (const extract of EXTRACTORS[family ?? ''] ?? OTHER_EXTRACTORS) {
    const runners = extract(event, markets, competitionFamily);
    if (runners.length > 0) return runners;
  }
  return [];
}

export type CatalogueMarketType =
  | 'Match Odds'
  | 'Correct Score'
  | 'Over/Under'
  | 'Asian Handicap'
  | 'Both teams to score'
  | 'Halftime'
  | 'Outright'
  | 'Market';

export function catalogueMarketType(markets: readonly Fields[], runnerCount: number): CatalogueMarketType {
  const first = markets.find((m) => m.active === true && m.closed !== true && !isPropMarket(m)) ?? markets[0];
  const text = first ? `${normaliseText(first.question)} ${normaliseText(first.groupItemTitle)}` : '';
  if ((runnerCount >= 3 && /match winner|match odds|\bwinner\b/.test(text)) || runnerCount === 3) return 'Match Odds';
  if (/exact score|correct score/.test(text)) return 'Correct Score';
  if (/over\/under|o\/u|\btotals?\b/.test(text)) return 'Over/Under';
  if (/spread|handicap|asian\s+line/.test(text)) return 'Asian Handicap';
  if (/both teams to score|\bbtts\b/.test(text)) return 'Both teams to score';
  if (/first half|halftime|1h result/.test(text)) return 'Halftime';
  if (runnerCount > 3) return 'Outright';
  return runnerCount === 2 ? 'Match Odds' : 'Market';
}

/** The earliest market start, else the event's own start fields, as text. */
export function eventStartText(event: Fields): string {
  let earliest: { text: string; at: number } | null = null;
  for (const market of marketsOf(event)) {
    const text = textOf(market.gameStartTime).trim();
    const at = Date.parse(text);
    if (text !== '' && Number.isFinite(at) && (earliest === null || at < earliest.at)) earliest = { text, at };
  }
  if (earliest) return earliest.text;
  for (const field of ['gameStartTime', 'startDate', 'start_date', 'endDate']) {
    const text = textOf(event[field]).trim();
    if (text !== '') return text;
  }
  return '';
}

export interface CatalogueEntry {
  id?: unknown;
  series?: unknown;
  sport?: unknown;
  name?: unknown;
  slug?: unknown;
  tags?: unknown;
  [field: string]: unknown;
}

export interface CatalogueWindow {
  from: number;
  to: number;
  now: number;
}

export function catalogueMarket(eventValue: unknown, entry: CatalogueEntry, window: CatalogueWindow) {
  if (typeof eventValue !== 'object' || eventValue === null) return null;
  const event = eventValue as Fields;
  const id = eventIdOf(event);
  if (id === '') return null;
  const start = eventStartText(event);
  const at = Date.parse(start);
  if (!Number.isFinite(at) || at < window.from || at > window.to) return null;

  const group = classifySport(entry);
  const family = group ? String(group.id) : null;
  const runners = catalogueRunners(event, family, family);
  if (runners.length === 0) return null;

  const name = normaliseFixtureTitle(event.title);
  const prefix = splitTitlePrefix(event.title)?.prefix ?? null;
  const closed = event.closed === true;
  const live = at <= window.now && !closed;
  const league = textOf(entry.slug ?? entry.sport).trim();
  const competition: Record<string, unknown> = {
    id: league || 'other',
    name: textOf(entry.name).trim() || league || 'Other',
    slug: league || 'other',
  };
  if (prefix !== null) competition.tournament = prefix;
  const sourceIds = parseList(event.sourceEventIds);
  const sourceEventIds = sourceIds.length > 0 ? sourceIds : [id];
  return {
    id,
    marketId: id,
    eventId: id,
    marketName: name,
    name,
    marketType: catalogueMarketType(marketsOf(event), runners.length),
    marketStartTime: start,
    totalMatched: numberOf(event.volume) || numberOf(event.volume24hr) || 0,
    status: closed ? 'CLOSED' : 'OPEN',
    inPlay: live,
    isLive: live,
    active: event.active === true,
    closed,
    competition,
    tournament: prefix,
    eventType: { id: family ?? 'other', slug: family ?? 'other', name: group?.name ?? family ?? 'Other' },
    event: { id, name, openDate: start, countryCode: null, timezone: 'UTC', sourceEventIds },
    sourceEventIds,
    runners,
  };
}

export type CatalogueMarket = NonNullable<ReturnType<typeof catalogueMarket>>;
