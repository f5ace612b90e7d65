// Builds the exchange-style display markets: a two-runner market from one
// binary gamma market, a three-runner match-odds market from a fixture's
// home/draw/away yes-no markets, and an n-runner winner market from the
// yes-no markets of a negative-risk event.

import { classifyMarket, marketSortPriority, satisfiesWinVerb } from './classify';
import {
  amountOf,
  conditionIdOf,
  fieldsOf,
  firstPresent,
  isPlainObject,
  isYesNo,
  marketsOf,
  numberOf,
  outcomesOf,
  parseList,
  present,
  textOf,
  tokenListOf,
  uniqueTexts,
  yesIndexOf,
  type Fields,
} from './read';
import {
  isNonMoneylineMarket,
  mentionsDraw,
  normaliseEventSports,
  normaliseFixtureTitle,
  normaliseText,
  splitParticipants,
} from './text';
import type {
  DisplayMarket,
  DisplayMarketRunner,
  QuestionSide,
  RouteType,
  RunnerRoute,
  SourceMarketSummary,
} from './types';

export function eventIdOf(event: unknown): string {
  const id = textOf(fieldsOf(event)?.id).trim();
  return id === '' ? 'event' : id;
}

/** `volumeNum` when present, else `volume`, as a number; NaN when neither is one. */
function rawVolume(fields: Fields): number {
  return numberOf(present(fields.volumeNum) ? fields.volumeNum : fields.volume);
}

function volumeOf(fields: Fields): number {
  return amountOf(present(fields.volumeNum) ? fields.volumeNum : fields.volume);
}

function sourceEventIdsOf(event: Fields): string[] {
  if (Array.isArray(event.sourceEventIds)) {
    return uniqueTexts(event.sourceEventIds.map((id) => textOf(id).trim()));
  }
  const id = textOf(event.id).trim();
  return id === '' ? [] : [id];
}

function nullable(value: unknown): unknown {
  return value === undefined ? null : value;
}

interface CommonOptions {
  readonly id?: string;
  readonly conditionIds?: string[];
  readonly tokens?: string[];
  readonly name?: string;
  readonly type?: string;
  readonly totalMatched?: number;
}

/** The fields every display market carries, built on one gamma market. */
export function commonFields(eventValue: unknown, market: Fields, options: CommonOptions = {}): DisplayMarket {
  const event = fieldsOf(eventValue) ?? {};
  const conditionId = options.id ?? conditionIdOf(market);
  const tokens = options.tokens ?? tokenListOf(market);
  const name =
    [options.name, market.groupItemTitle, market.question, market.title, conditionId]
      .map((value) => textOf(value).trim())
      .find((value) => value !== '') ?? '';
  const marketStartTime = nullable(firstPresent(market.endDate, market.startDate, event.endDate, event.startDate));
  let totalMatched = options.totalMatched ?? rawVolume(market);
  if (Number.isNaN(totalMatched)) totalMatched = volumeOf(event);
  const type = options.type ?? (textOf(market.marketType).trim() || undefined);
  // A text description is dropped: the record's description is always an object.
  const description: Record<string, unknown> = isPlainObject(market.description) ? { ...market.description } : {};
  if (type !== undefined) description.marketType = type;
  const sourceEventIds = sourceEventIdsOf(event);
  const eventName =
    [normaliseFixtureTitle(event.title), event.slug, event.id]
      .map((value) => textOf(value).trim())
      .find((value) => value !== '') ?? '';

  const record: DisplayMarket = {
    ...market,
    id: conditionId,
    marketId: conditionId,
    conditionId,
    sourceConditionIds: options.conditionIds ?? [conditionId],
    tokenIds: [...tokens],
    clobTokenIds: [...tokens],
    marketName: name,
    name,
    marketStartTime,
    totalMatched,
    status: event.closed === true || market.closed === true ? 'CLOSED' : 'OPEN',
    inPlay: false,
    active: !(market.active === false || market.closed === true),
    sourceEventIds,
    description,
    marketSortPriority: marketSortPriority(type),
    event: {
      id: textOf(event.id),
      name: eventName,
      slug: nullable(event.slug),
      countryCode: nullable(event.countryCode),
      openDate: nullable(firstPresent(event.startDate, marketStartTime)),
      timezone: nullable(event.timezone),
      sourceEventIds,
      sports: normaliseEventSports(event),
    },
    runners: [],
  };
  if (type !== undefined) record.marketType = type;
  return record;
}

function route(tokenId: string | undefined, routeType: RouteType): RunnerRoute | null {
  return tokenId ? { tokenId, routeType } : null;
}

interface RunnerSpec {
  readonly back: string | undefined;
  readonly lay: string | undefined;
  readonly name: string;
  readonly sortPriority?: number;
  readonly side: QuestionSide;
  readonly conditionId?: string;
  readonly tickSize?: unknown;
}

/** A runner, or null when its id, name or either route is missing. */
export function makeRunner(fields: RunnerSpec): DisplayMarketRunner | null {
  const backRoute = route(fields.back, 'yes_token');
  const layRoute = route(fields.lay, 'no_token');
  if (!backRoute || !layRoute || fields.name === '') return null;
  const runner: DisplayMarketRunner = {
    id: backRoute.tokenId,
    selectionId: backRoute.tokenId,
    runnerName: fields.name,
    sortPriority: fields.sortPriority ?? 1,
    status: 'ACTIVE',
    backRoute,
    layRoute,
    canonicalQuestionSide: fields.side,
    routeTokenIds: uniqueTexts([backRoute.tokenId, layRoute.tokenId]),
    ...(fields.conditionId ? { conditionId: fields.conditionId } : {}),
    ...(typeof fields.tickSize === 'number' && fields.tickSize > 0 && fields.tickSize < 1
      ? { tickSize: fields.tickSize }
      : {}),
  };
  return runner;
}

function summaryOf(market: Fields): SourceMarketSummary {
  return {
    conditionId: conditionIdOf(market),
    clobTokenIds: uniqueTexts(parseList(market.clobTokenIds)),
    question: textOf(market.question),
    groupItemTitle: textOf(market.groupItemTitle),
    outcomes: parseList(market.outcomes),
    outcomePrices: parseList(market.outcomePrices),
  };
}

export function buildBinaryMarket(event: unknown, marketValue: unknown): DisplayMarket | null {
  const market = fieldsOf(marketValue);
  if (!market) return null;
  const tokens = tokenListOf(market);
  const conditionId = conditionIdOf(market);
  if (tokens.length < 2 || conditionId === '') return null;
  const eventFields = fieldsOf(event) ?? {};
  const classification = classifyMarket(normaliseFixtureTitle(eventFields.title), market, eventFields);
  const outcomes = parseList(market.outcomes).map((outcome) => textOf(outcome).trim());
  const names = classification.runnerNames;
  const single = names.length === 1;
  const runnerNames = names.length === 1 || names.length === 2 ? names : outcomes;
  const [yesToken, noToken] = tokens;

  const runners = [
    makeRunner({
      back: yesToken,
      lay: noToken,
      name: runnerNames[0] || outcomes[0] || 'Yes',
      sortPriority: 1,
      side: 'yes',
      conditionId,
      tickSize: market.orderPriceMinTickSize,
    }),
    single
      ? null
      : makeRunner({
          back: noToken,
          lay: yesToken,
          name: runnerNames[1] || outcomes[1] || 'No',
          sortPriority: 2,
          side: 'no',
          conditionId,
          tickSize: market.orderPriceMinTickSize,
        }),
  ].filter((runner): runner is DisplayMarketRunner => runner !== null);

  return {
    ...commonFields(eventFields, market, {
      name: classification.marketName,
      type: classification.marketType,
    }),
    displayKind: 'binary_two_runner',
    negRisk: typeof market.negRisk === 'boolean' ? market.negRisk : eventFields.negRisk === true,
    negRiskVersion: present(market.version) ? textOf(market.version) : null,
    questionTokenIds: { yes: yesToken, no: noToken },
    runners,
  };
}

/** Back and lay tokens of a yes/no component: the "yes" index and the other one. */
export function componentTokens(market: Fields): { back: string | undefined; lay: string | undefined } {
  // Positions matter here (they follow the outcomes), so entries are not deduplicated.
  const clob = parseList(market.clobTokenIds).map(textOf);
  const list = clob.length >= 2 ? clob : parseList(market.tokenIds).map(textOf);
  const yes = yesIndexOf(market);
  return { back: list[yes] || undefined, lay: list[yes === 0 ? 1 : 0] || undefined };
}

const DERIVED_TYPES = new Set([
  'SPREAD',
  'OVER_UNDER',
  'BOTH_TEAMS_TO_SCORE',
  'CORRECT_SCORE',
  'PLAYER_PROP',
  'FIRST_HALF',
  'SECOND_HALF',
]);

// A market that speaks of a draw is never derived, whatever its signals say.
function isDerivedMarket(event: Fields, market: Fields): boolean {
  const draw = normaliseText(market.question).includes('draw') || normaliseText(market.groupItemTitle).includes('draw');
  if (draw) return false;
  return DERIVED_TYPES.has(textOf(classifyMarket(event.title, market, event).marketType));
}

function findSide(candidates: readonly Fields[], participant: string): Fields | undefined {
  const n = normaliseText(participant);
  return (
    candidates.find((market) => normaliseText(market.groupItemTitle) === n) ??
    candidates.find((market) => {
      const qn = normaliseText(market.question);
      return qn.includes(n) && (satisfiesWinVerb(qn) || qn === n);
    })
  );
}

function isDrawComponent(market: Fields): boolean {
  const gn = normaliseText(market.groupItemTitle);
  return (
    mentionsDraw(market.question) ||
    normaliseText(market.question).includes('in a tie') ||
    /^\s*(draw\b|tie\b|x\s*$)/i.test(gn) ||
    gn.includes('draw')
  );
}

function allTokens(markets: readonly Fields[]): string[] {
  return uniqueTexts(markets.flatMap(tokenListOf));
}

export function buildMatchOddsMarket(eventValue: unknown): DisplayMarket | null {
  const event = fieldsOf(eventValue);
  if (!event) return null;
  const participants = splitParticipants(event.title);
  if (participants.length !== 2) return null;
  const [homeName = '', awayName = ''] = participants;
  const candidates = marketsOf(event).filter(
    (market) =>
      Boolean(market.active) &&
      Boolean(market.enableOrderBook) &&
      !market.closed &&
      !isNonMoneylineMarket(market) &&
      !isDerivedMarket(event, market),
  );
  if (candidates.length < 3) return null;

  const home = findSide(candidates, homeName);
  const away = findSide(candidates, awayName);
  const draw = candidates.find(isDrawComponent);
  if (!home || !away || !draw || home === away || home === draw || away === draw) return null;
  const components = [home, draw, away];
  const conditionIds = components.map(conditionIdOf);
  if (conditionIds.includes('') || new Set(conditionIds).size !== 3) return null;
  const tokens = allTokens(components);
  if (tokens.length < 6) return null;

  const names = [homeName, 'Draw', awayName];
  const runners = components
    .map((market, i) =>
      makeRunner({
        ...componentTokens(market),
        name: names[i] ?? '',
        sortPriority: i + 1,
        side: 'same_runner',
        conditionId: conditionIds[i],
        tickSize: market.orderPriceMinTickSize,
      }),
    )
    .filter((runner): runner is DisplayMarketRunner => runner !== null);

  return {
    ...commonFields(event, home, {
      id: `${eventIdOf(event)}::match_odds`,
      conditionIds,
      tokens,
      name: 'Match Odds',
      type: 'MATCH_ODDS',
      totalMatched: components.reduce((sum, market) => sum + volumeOf(market), 0),
    }),
    displayKind: 'match_odds_3way',
    runners,
    sourceMarkets: components.map(summaryOf),
  };
}

export function hasMatchOddsMarket(event: unknown): boolean {
  return buildMatchOddsMarket(event) !== null;
}

function yesPrice(market: Fields): number {
  const price = numberOf(parseList(market.outcomePrices)[yesIndexOf(market)]);
  return Number.isNaN(price) ? -1 : price;
}

function outrightNames(candidates: readonly Fields[]): string[] {
  const titles = candidates.map((market) => textOf(market.groupItemTitle).trim());
  const named = titles.map((title, i) => {
    if (titles.filter((other) => other === title).length < 2) return title;
    const question = textOf(candidates[i]?.question).trim().replace(/\?+$/, '').trim();
    return question !== '' && question !== title ? question : title;
  });
  const seen = new Map<string, number>();
  return named.map((name) => {
    if (named.filter((other) => other === name).length < 2) return name;
    const n = (seen.get(name) ?? 0) + 1;
    seen.set(name, n);
    return `${name} (${n})`;
  });
}

export function buildOutrightMarket(eventValue: unknown): DisplayMarket | null {
  const event = fieldsOf(eventValue);
  if (!event || event.negRisk !== true || splitParticipants(event.title).length === 2) return null;
  const candidates = marketsOf(event)
    .filter(
      (market) =>
        market.active !== false &&
        market.closed !== true &&
        market.enableOrderBook !== false &&
        isYesNo(outcomesOf(market)) &&
        !['SPREAD', 'OVER_UNDER'].includes(textOf(classifyMarket(event.title, market).marketType)) &&
        tokenListOf(market).length >= 2 &&
        conditionIdOf(market) !== '' &&
        textOf(market.groupItemTitle).trim() !== '',
    )
    .map((market, order) => ({ market, order, price: yesPrice(market) }))
    .sort((a, b) => b.price - a.price || a.order - b.order)
    .map((row) => row.market);
  if (candidates.length < 3) return null;
  const conditionIds = uniqueTexts(candidates.map(conditionIdOf));
  const tokens = allTokens(candidates);
  if (conditionIds.length < 3 || tokens.length < 2 * conditionIds.length) return null;

  const names = outrightNames(candidates);
  const runners: DisplayMarketRunner[] = [];
  candidates.forEach((market, i) => {
    const { back, lay } = componentTokens(market);
    // A runner whose two routes would trade the same token cannot be laid.
    if (back === lay) return;
    const runner = makeRunner({
      back,
      lay,
      name: names[i] ?? '',
      sortPriority: i + 1,
      side: 'same_runner',
      conditionId: conditionIdOf(market),
      tickSize: market.orderPriceMinTickSize,
    });
    if (runner) runners.push(runner);
  });
  if (runners.length < 3) return null;
  const first = candidates[0] as Fields;

  return {
    ...commonFields(event, first, {
      id: `${eventIdOf(event)}::outright`,
      conditionIds,
      tokens,
      name: 'Winner',
      type: 'MATCH_ODDS',
      totalMatched: candidates.reduce((sum, market) => sum + volumeOf(market), 0),
    }),
    displayKind: 'outright_nway',
    runners,
    sourceMarkets: candidates.map(summaryOf),
  };
}

export function hasOutrightMarket(event: unknown): boolean {
  return buildOutrightMarket(event) !== null;
}

/** A binary market for two outcomes or two tokens, else a plain record without runners. */
export function buildSingleMarket(event: unknown, marketValue: unknown): DisplayMarket | null {
  const market = fieldsOf(marketValue);
  if (!market || conditionIdOf(market) === '') return null;
  const tokens = tokenListOf(market);
  if (tokens.length === 0) return null;
  if (parseList(market.outcomes).length === 2 || tokens.length === 2) {
    return buildBinaryMarket(event, market);
  }
  return commonFields(event, market);
}
