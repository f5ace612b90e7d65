// An event's markets grouped by market type in a fixed order, with short row
// labels, one "Match Odds" row when the winner markets form one book, and
// totals sorted by family and line; plus the cached reads of an event's
// markets and of its sub-events' markets.

import { hasMatchOddsMarket, hasOutrightMarket } from '../../streams/catalogue/builders';
import {
  amountOf,
  fieldsOf,
  isYesNo,
  marketsOf,
  numberOf,
  outcomesOf,
  textOf,
  type Fields,
} from '../../streams/catalogue/read';
import { siblingSuffixes, slugBase } from '../../streams/catalogue/text';
import type { GammaEventRecord, SlugQuery } from '../gamma';
import { isDrawLabel } from './lines';

export const MONEYLINE = 'Moneyline / Match Odds';
export const GAME_MAP_WINNERS = 'Game / Map Winners';
export const DOUBLE_CHANCE = 'Double Chance';
export const DRAW_NO_BET = 'Draw No Bet';
export const TO_ADVANCE = 'To Advance';
export const TO_QUALIFY = 'To Qualify';
export const SPREADS = 'Spreads / Asian Handicap';
export const TOTALS = 'Totals / Over-Under';
export const BTTS = 'Both Teams to Score';
export const CORRECT_SCORE = 'Correct Score';
export const FIRST_HALF_CORRECT_SCORE = '1st Half Correct Score';
export const SECOND_HALF_CORRECT_SCORE = '2nd Half Correct Score';
export const FIRST_HALF_RESULT = '1st Half Result';
export const SECOND_HALF_RESULT = '2nd Half Result';
export const SET_MARKETS = 'Set Markets';
export const WINNING_MARGIN = 'Winning Margin';
export const ODD_EVEN = 'Odd / Even';
export const SPECIALS = 'Specials';
export const PLAYER_PROPS = 'Player Props';
/** Recognised so that it is never shown. */
export const MATCH_COMPLETION = 'Match Completion';

const GROUP_ORDER: readonly string[] = Object.freeze([
  MONEYLINE,
  GAME_MAP_WINNERS,
  DOUBLE_CHANCE,
  DRAW_NO_BET,
  TO_ADVANCE,
  TO_QUALIFY,
  SPREADS,
  TOTALS,
  BTTS,
  CORRECT_SCORE,
  FIRST_HALF_CORRECT_SCORE,
  SECOND_HALF_CORRECT_SCORE,
  FIRST_HALF_RESULT,
  SECOND_HALF_RESULT,
  SET_MARKETS,
  WINNING_MARGIN,
  ODD_EVEN,
  SPECIALS,
  PLAYER_PROPS,
]);

export function marketTypeOrder(): string[] {
  return [...GROUP_ORDER];
}

export interface GroupRow {
  market: Fields;
  label: string;
  group: string;
  volume: number;
}

export interface MarketGroup {
  group: string;
  rows: GroupRow[];
}

export interface BookFlags {
  /** The winner markets form one three-way book. */
  threeWayGrouped?: boolean;
  /** The winner markets form one outright n-way book. */
  outrightGrouped?: boolean;
}

const FIRST_OBJECTIVE = /\bfirst\s+(?:blood|tower|baron|dragon|inhibitor|pistol|knife|to\s+(?:slay|destroy|kill))\b/;
const FIRST_OBJECTIVE_WORD = /\bfirst\s+(?:blood|tower|baron|dragon|inhibitor|pistol|knife)\b/;
const MOST_OBJECTIVE = /\bmost\s+(?:kills?|drakes?|nashors?|towers?|inhibitors?|barons?|dragons?|aces?|maps?)\b/;
const FIRST_HALF = /1h\b|first half|1st half/;
const SECOND_HALF = /2h\b|second half|2nd half/;

const isSeriesQuestion = (groupTitle: string) => groupTitle.startsWith('series:') && groupTitle.endsWith('?');

export function classifyMarketType(market: unknown): string {
  const fields = fieldsOf(market) ?? {};
  const group = textOf(fields.groupItemTitle).trim().toLowerCase();
  const text = `${textOf(fields.groupItemTitle)} ${textOf(fields.question)}`.toLowerCase();
  if (text.includes('double chance')) return DOUBLE_CHANCE;
  if (/draw no bet|\bdnb\b/.test(text)) return DRAW_NO_BET;
  if (/\bto (?:advance|progress)\b/.test(text)) return TO_ADVANCE;
  if (/\bto qualify\b/.test(text)) return TO_QUALIFY;
  if (/\b(?:spread|handicap|asian)\b/.test(text)) return SPREADS;
  if (/\btotals?\b|o\/u|over\/under|\b(?:over|under)\b|\bgames\s+(?:o|to)\b/.test(text)) return TOTALS;
  if (/\bbtts\b|both teams to score/.test(text)) return BTTS;
  if (/correct score|exact score/.test(text)) {
    if (FIRST_HALF.test(text)) return FIRST_HALF_CORRECT_SCORE;
    if (SECOND_HALF.test(text)) return SECOND_HALF_CORRECT_SCORE;
    return CORRECT_SCORE;
  }
  if (FIRST_HALF.test(text) || text.includes('halftime')) return FIRST_HALF_RESULT;
  if (SECOND_HALF.test(text)) return SECOND_HALF_RESULT;
  if (/\bset\s+(?:\d|winner)/.test(text)) return SET_MARKETS;
  if (text.includes('winning margin')) return WINNING_MARGIN;
  if (/\bodd\/even\b|\beven\/odd\b/.test(text)) return ODD_EVEN;
  if (FIRST_OBJECTIVE.test(text) || MOST_OBJECTIVE.test(text) || isSeriesQuestion(group)) return SPECIALS;
  if (/player|goalscorer|assist|rebound|prop|to score|cards|corners|booking|clean sheet/.test(text)) {
    return PLAYER_PROPS;
  }
  if (/\b(?:game|map)\b\s*\d+.*\bwinner\b/.test(text)) return GAME_MAP_WINNERS;
  if (/completed match|match completion|\bwill\b.*\bbe completed/.test(text)) return MATCH_COMPLETION;
  const type = textOf(fields.sportsMarketType).trim().toLowerCase();
  return type !== '' && type !== 'moneyline' ? SPECIALS : MONEYLINE;
}

/** The group title, else the question, else the slug, trimmed. */
function titleOf(market: Fields): string {
  for (const value of [market.groupItemTitle, market.question, market.slug]) {
    const text = textOf(value).trim();
    if (text !== '') return text;
  }
  return '';
}

const HALF_TERMS: Readonly<Record<string, string>> = {
  [FIRST_HALF_RESULT]: '1h|1st half|first half|halftime',
  [SECOND_HALF_RESULT]: '2h|2nd half|second half',
};

export function cleanMarketLabel(title: unknown, group: string): string {
  const original = textOf(title).trim();
  let text = original;
  if (group === SPREADS) text = text.replace(/^spread\s*[:-]?\s*/i, '');
  const terms = HALF_TERMS[group];
  if (terms) {
    const after = text.replace(new RegExp(`^.*?(?:${terms})\\s*[:-]?\\s*`, 'i'), '');
    text = after.trim() !== '' ? after : text.replace(new RegExp(`\\s*[:-]?\\s*(?:${terms})\\s*$`, 'i'), '');
  }
  if (group === GAME_MAP_WINNERS) text = text.replace(/\s*winner\s*$/i, '');
  text = text.replace(/\s+/g, ' ').trim();
  return text === '' ? original : text;
}

export function firstNumber(title: unknown): string | null {
  return /-?\d+(?:\.\d+)?/.exec(textOf(title))?.[0] ?? null;
}

export function hasNonTotalWords(title: unknown): boolean {
  const rest = textOf(title)
    .toLowerCase()
    .replace(/over\/under|o\/u/g, ' ')
    .replace(/\b(?:totals?|over|under|goals?|points?|runs?|score)\b/g, ' ')
    .replace(/-?\d+(?:\.\d+)?/g, ' ');
  return /[a-z]/.test(rest);
}

const volumeOf = (market: Fields) => amountOf(market.volume);
const isYesNoMarket = (market: Fields) => isYesNo(outcomesOf(market));
const row = (market: Fields, label: string, group: string, volume = volumeOf(market)): GroupRow => ({
  market,
  label,
  group,
  volume,
});

function moneylineRows(markets: readonly Fields[], flags: BookFlags): GroupRow[] {
  const winners = markets.filter((market) => {
    const title = textOf(market.groupItemTitle).trim().toLowerCase();
    return !(
      title.endsWith('?') ||
      title.startsWith('series:') ||
      /\bin\s+(?:game|map)\s*\d/.test(title) ||
      FIRST_OBJECTIVE_WORD.test(title) ||
      MOST_OBJECTIVE.test(title)
    );
  });
  const first = winners[0];
  if (!first) return [];
  const total = winners.reduce((sum, market) => sum + volumeOf(market), 0);
  if (winners.length >= 2 && winners.every(isYesNoMarket)) {
    if (flags.threeWayGrouped || flags.outrightGrouped) {
      const top = winners.reduce((best, market) => (volumeOf(market) > volumeOf(best) ? market : best), first);
      return [row(top, 'Match Odds', MONEYLINE, total)];
    }
    return winners.map((market) => {
      const label = titleOf(market);
      return row(market, isDrawLabel(label) ? label.replace(/\s*\([^)]*\)\s*$/, '') : label, MONEYLINE);
    });
  }
  return [row(winners.find((market) => !isYesNoMarket(market)) ?? first, 'Match Odds', MONEYLINE, total)];
}

const SINGLE_ROW_GROUPS: ReadonlySet<string> = new Set([BTTS, DOUBLE_CHANCE, DRAW_NO_BET, TO_ADVANCE, TO_QUALIFY]);
const HALF_PREFIX: Readonly<Record<string, string>> = {
  [FIRST_HALF_CORRECT_SCORE]: '1st Half: ',
  [FIRST_HALF_RESULT]: '1st Half: ',
  [SECOND_HALF_CORRECT_SCORE]: '2nd Half: ',
  [SECOND_HALF_RESULT]: '2nd Half: ',
};

function rowsOf(group: string, markets: readonly Fields[], flags: BookFlags): GroupRow[] {
  if (group === MONEYLINE) return moneylineRows(markets, flags);
  const cleaned = (market: Fields) => cleanMarketLabel(titleOf(market), group);
  const only = markets.length === 1 ? markets[0] : undefined;
  if (SINGLE_ROW_GROUPS.has(group)) {
    return only ? [row(only, group, group)] : markets.map((m) => row(m, cleaned(m), group));
  }
  const prefix = HALF_PREFIX[group];
  if (prefix !== undefined) {
    return only ? [row(only, group, group)] : markets.map((m) => row(m, prefix + cleaned(m), group));
  }
  if (group === TOTALS) {
    return markets.map((market) => {
      const title = titleOf(market);
      const line = firstNumber(title);
      return row(market, line !== null && !hasNonTotalWords(title) ? `Over/Under ${line}` : title, group);
    });
  }
  return markets.map((market) => row(market, cleaned(market), group));
}

function countLabels(rows: readonly GroupRow[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const r of rows) counts.set(r.label, (counts.get(r.label) ?? 0) + 1);
  return counts;
}

/** Repeated labels become their questions, and labels still repeated get " (1)", " (2)" … */
export function repairDuplicateLabels(rows: readonly GroupRow[]): GroupRow[] {
  const counts = countLabels(rows);
  if (![...counts.values()].some((n) => n > 1)) return [...rows];
  const asked = rows.map((r) => {
    if ((counts.get(r.label) ?? 0) < 2) return r;
    const question = textOf(r.market.question)
      .trim()
      .replace(/\?+$/, '')
      .replace(/ vs\.? .*$/i, '')
      .trim();
    const label = question === '' ? '' : (HALF_PREFIX[r.group] ?? '') + question;
    return label !== '' && label !== r.label ? { ...r, label } : r;
  });
  const still = countLabels(asked);
  const seen = new Map<string, number>();
  return asked.map((r) => {
    if ((still.get(r.label) ?? 0) < 2) return r;
    const n = (seen.get(r.label) ?? 0) + 1;
    seen.set(r.label, n);
    return { ...r, label: `${r.label} (${n})` };
  });
}

const TOTALS_RANKS: Readonly<Record<string, number>> = {
  totals: 0,
  tennis_match_totals: 0,
  table_tennis_match_totals: 0,
  first_half_totals: 1,
  tennis_first_set_totals: 1,
  second_half_totals: 2,
  q1_totals: 3,
  q2_totals: 4,
  q3_totals: 5,
  q4_totals: 6,
  tennis_set_games_totals: 7,
  tennis_set_totals: 8,
  team_totals: 9,
  soccer_team_totals: 9,
  first_half_team_totals: 10,
  soccer_first_half_team_totals: 10,
  second_half_team_totals: 11,
  soccer_second_half_team_totals: 11,
};
const OTHER_TOTALS_RANK = 12;
const FAMILY_BY_RANK_UP_TO = 8;

/** Totals rows by type rank, family, passed lines last, line ascending (none last), then position. */
export function sortTotals(rows: readonly GroupRow[], scoreOf?: (row: GroupRow) => unknown): GroupRow[] {
  const families = new Map<string, number>();
  const keyed = rows.map((r, position) => {
    const type = textOf(r.market.sportsMarketType).trim().toLowerCase();
    const rank = Object.hasOwn(TOTALS_RANKS, type) ? (TOTALS_RANKS[type] ?? OTHER_TOTALS_RANK) : OTHER_TOTALS_RANK;
    const line = numberOf(r.market.line);
    let family = rank;
    if (rank > FAMILY_BY_RANK_UP_TO) {
      const lineText = textOf(r.market.line);
      const name = (lineText === '' ? r.label : r.label.replace(lineText, '')).trim();
      if (!families.has(name)) families.set(name, families.size);
      family = families.get(name) ?? 0;
    }
    const score = scoreOf?.(r);
    const passed = typeof score === 'number' && !Number.isNaN(line) && score > line ? 1 : 0;
    return { r, rank, family, passed, line, position };
  });
  keyed.sort(
    (a, b) =>
      a.rank - b.rank ||
      a.family - b.family ||
      a.passed - b.passed ||
      (Number.isNaN(a.line) ? 1 : 0) - (Number.isNaN(b.line) ? 1 : 0) ||
      (Number.isNaN(a.line) || Number.isNaN(b.line) ? 0 : a.line - b.line) ||
      a.position - b.position,
  );
  return keyed.map((k) => k.r);
}

const isOpen = (market: Fields) => market.active !== false && market.closed !== true;

/** The event's open markets in groups of the display order, each with its rows. */
export function groupEventMarkets(event: unknown, flags: BookFlags = {}): MarketGroup[] {
  const byGroup = new Map<string, Fields[]>();
  for (const market of marketsOf(event).filter(isOpen)) {
    const group = classifyMarketType(market);
    if (group === MATCH_COMPLETION) continue;
    const list = byGroup.get(group) ?? [];
    list.push(market);
    byGroup.set(group, list);
  }
  const groups: MarketGroup[] = [];
  for (const group of GROUP_ORDER) {
    const markets = byGroup.get(group);
    if (!markets) continue;
    let rows = repairDuplicateLabels(rowsOf(group, markets, flags));
    if (group === TOTALS) rows = sortTotals(rows);
    if (rows.length > 0) groups.push({ group, rows });
  }
  return groups;
}

export function hasMatchOdds(event: unknown): boolean {
  return marketsOf(event).some((market) => isOpen(market) && classifyMarketType(market) === MONEYLINE);
}

/** The row the cards' match-odds button opens, or null. */
export function matchOddsMarket(event: unknown): GroupRow | null {
  if (!hasMatchOdds(event)) return null;
  const flags = { threeWayGrouped: hasMatchOddsMarket(event), outrightGrouped: hasOutrightMarket(event) };
  return groupEventMarkets(event, flags).find((g) => g.group === MONEYLINE)?.rows[0] ?? null;
}

/** id, else condition id, else slug; empty when none. */
function identityOf(market: Fields): string {
  const id = textOf(market.id).trim();
  if (id !== '') return `id:${id}`;
  const condition = textOf(market.conditionId).trim();
  if (condition !== '') return `c:${condition}`;
  const slug = textOf(market.slug).trim();
  return slug !== '' ? `s:${slug}` : '';
}

/** The event with the extra markets it does not hold yet; the event itself when none is added. */
export function mergeMarkets<T>(event: T, extra: readonly unknown[]): T {
  const fields = fieldsOf(event);
  if (!fields || !Array.isArray(extra)) return event;
  const own = marketsOf(fields);
  const seen = new Set(own.map(identityOf).filter((key) => key !== ''));
  const added: Fields[] = [];
  for (const value of extra) {
    const market = fieldsOf(value);
    if (!market) continue;
    const key = identityOf(market);
    if (key !== '' && seen.has(key)) continue;
    if (key !== '') seen.add(key);
    added.push(market);
  }
  if (added.length === 0) return event;
  const markets = Array.isArray(fields.markets) ? fields.markets : [];
  return { ...fields, markets: [...markets, ...added] } as T;
}

// ---- cached reads ----

export const MARKET_CACHE_TTL_MS = 60_000;
export const MARKET_CACHE_ENTRIES = 64;

export interface SubEventMarkets {
  markets: Fields[];
  eventIds: string[];
}

export interface MarketReadDeps {
  readEventsBySlug: (query: SlugQuery) => Promise<GammaEventRecord[]>;
  now: () => number;
}

function timedCache<V>(now: () => number) {
  const entries = new Map<string, { at: number; value: V }>();
  return {
    get(key: string): V | undefined {
      const entry = entries.get(key);
      return entry && now() - entry.at < MARKET_CACHE_TTL_MS ? entry.value : undefined;
    },
    set(key: string, value: V): void {
      for (const [held, entry] of entries) if (now() - entry.at >= MARKET_CACHE_TTL_MS) entries.delete(held);
      entries.delete(key);
      entries.set(key, { at: now(), value });
      while (entries.size > MARKET_CACHE_ENTRIES) {
        const oldest = entries.keys().next().value;
        if (oldest === undefined) break;
        entries.delete(oldest);
      }
    },
  };
}

export function createMarketReads(deps: MarketReadDeps) {
  const subEvents = timedCache<SubEventMarkets>(deps.now);
  const eventMarkets = timedCache<Fields[]>(deps.now);

  async function read(slug: string, signal: AbortSignal | undefined, onFailure: () => void) {
    try {
      return await deps.readEventsBySlug({ slug, ...(signal ? { signal } : {}), onTransportError: onFailure });
    } catch {
      onFailure();
      return [];
    }
  }

  async function readSubEventMarkets(
    parentSlug: string,
    signal?: AbortSignal,
    suffixes: readonly string[] = siblingSuffixes(parentSlug),
  ): Promise<SubEventMarkets> {
    const key = `${parentSlug}\u0000${suffixes.length}`;
    const cached = subEvents.get(key);
    if (cached) return cached;
    let failed = false;
    const answers = await Promise.all(
      suffixes.map((suffix) =>
        read(`${parentSlug}-${suffix}`, signal, () => {
          failed = true;
        }),
      ),
    );
    if (signal?.aborted) return { markets: [], eventIds: [] };
    const result: SubEventMarkets = { markets: [], eventIds: [] };
    const seen = new Set<string>();
    for (const answer of answers) {
      const first = fieldsOf(answer[0]);
      if (!first) continue;
      const id = textOf(first.id).trim();
      if (id !== '' && !result.eventIds.includes(id)) result.eventIds.push(id);
      for (const market of marketsOf(first)) {
        const identity = identityOf(market);
        if (identity !== '' && seen.has(identity)) continue;
        if (identity !== '') seen.add(identity);
        result.markets.push(market);
      }
    }
    if (!failed) subEvents.set(key, result);
    return result;
  }

  async function readEventMarkets(slug: string, signal?: AbortSignal): Promise<{ markets: Fields[] }> {
    const cached = eventMarkets.get(slug);
    if (cached) return { markets: cached };
    let failed = false;
    const events = await read(slug, signal, () => {
      failed = true;
    });
    if (signal?.aborted) return { markets: [] };
    const chosen = events.find((event) => textOf(fieldsOf(event)?.slug) === slug) ?? events[0];
    const markets = marketsOf(chosen);
    if (!failed) eventMarkets.set(slug, markets);
    return { markets };
  }

  async function subEventIds(event: unknown): Promise<string[]> {
    try {
      const parent = slugBase(fieldsOf(event)?.slug);
      if (parent === '') return [];
      return (await readSubEventMarkets(parent)).eventIds;
    } catch {
      return [];
    }
  }

  return { readEventMarkets, readSubEventMarkets, subEventIds };
}
