// Market data of every shape the reducer is handed (catalogue markets, gamma
// markets, REST markets with their books, single books, change messages)
// brought to one form: ids, token ids, runners with routes, status, ticks,
// delays, fee rates and the winner of a closed market. Nothing here throws;
// what cannot be read is left out.

import { fieldsOf, parseList, textOf, uniqueTexts, type Fields } from '../catalogue/read';
import { finite, idText, readLevels } from '../marketChannel/values';

export interface NormaliseOptions {
  /** The status given when the data names none; none when undefined. */
  fallbackStatus?: string;
  /** Tells the session that a token's book is on the V2 protocol. */
  registerV2?: (tokenIds: readonly string[], version: string) => void;
}

const GAMMA_KEYS = [
  'conditionId',
  'clobTokenIds',
  'outcomes',
  'outcomePrices',
  'orderPriceMinTickSize',
  'acceptingOrders',
  'liquidityClob',
  'negRisk',
];

const SPORTS_KEYS = ['sports_market_type', 'sportsMarketType', 'game_start_time', 'gameStartTime'];

const own = (fields: Fields, key: string) => Object.prototype.hasOwnProperty.call(fields, key);
const given = (value: unknown) => value !== undefined && value !== null;
const isGammaLike = (fields: Fields) => GAMMA_KEYS.some((key) => given(fields[key]));
const isBook = (fields: Fields) => own(fields, 'asset_id') && own(fields, 'market');

/** A tick size or minimum size when it is a positive number. */
function positive(value: unknown): number | undefined {
  const n = finite(value);
  return n !== undefined && n > 0 ? n : undefined;
}

const isV2 = (value: unknown) => textOf(value).trim().toLowerCase() === 'v2';

/** One book as a market-data change: its token's levels merged into the ladder, not replacing it. */
function normaliseBook(book: Fields, options: NormaliseOptions): Fields {
  const conditionId = idText(book.market);
  const tokenId = idText(book.asset_id);
  const tick = positive(book.tick_size);
  const update: Fields = { id: tokenId };
  const bids = readLevels(book.bids);
  const asks = readLevels(book.asks);
  if (bids.length > 0) update.atb = bids;
  if (asks.length > 0) update.atl = asks;
  if (tick !== undefined) update.tickSize = tick;
  const out: Fields = { id: conditionId, marketId: conditionId, conditionId, rc: tokenId === '' ? [] : [update] };
  if (tick !== undefined) out.tickSize = tick;
  const min = positive(book.min_order_size);
  if (min !== undefined) out.minOrderSize = min;
  if (isV2(book.version)) {
    out.marketVersion = 'v2';
    if (tokenId !== '') options.registerV2?.([tokenId], 'v2');
  }
  return out;
}

function routeOf(value: unknown): { tokenId: string; routeType: string } | undefined {
  const route = fieldsOf(value);
  if (!route) return undefined;
  const tokenId = idText(route.tokenId) || idText(route.id) || idText(route.selectionId);
  if (tokenId === '') return undefined;
  const routeType = textOf(route.routeType).trim().toLowerCase() === 'no_token' ? 'no_token' : 'yes_token';
  return { tokenId, routeType };
}

function givenRunners(list: readonly unknown[], tokens: readonly string[]): Fields[] {
  const out: Fields[] = [];
  list.forEach((value, index) => {
    const runner = fieldsOf(value);
    if (!runner) return;
    const id = idText(runner.selectionId) || idText(runner.id) || (tokens[index] ?? '');
    if (id === '') return;
    const next: Fields = { ...runner, id, selectionId: id };
    const routeTokens: string[] = [];
    for (const key of ['backRoute', 'layRoute'] as const) {
      if (!given(runner[key])) continue;
      const route = routeOf(runner[key]);
      if (route) {
        next[key] = route;
        routeTokens.push(route.tokenId);
      } else delete next[key];
    }
    if (routeTokens.length > 0) next.routeTokenIds = uniqueTexts([...parseList(runner.routeTokenIds), ...routeTokens]);
    out.push(next);
  });
  return out;
}

function tokenRunners(fields: Fields, tokens: readonly string[]): Fields[] {
  const outcomes = parseList(fields.outcomes).map((outcome) => textOf(outcome).trim());
  if (tokens.length === 2) {
    const [first = '', second = ''] = tokens;
    const names = [outcomes[0] || 'Yes', outcomes[1] || 'No'];
    return [
      { back: first, lay: second, side: 'yes' },
      { back: second, lay: first, side: 'no' },
    ].map((pair, index) => ({
      id: pair.back,
      selectionId: pair.back,
      runnerName: names[index],
      sortPriority: index + 1,
      status: 'ACTIVE',
      backRoute: { tokenId: pair.back, routeType: 'yes_token' },
      layRoute: { tokenId: pair.lay, routeType: 'no_token' },
      routeTokenIds: [pair.back, pair.lay],
      canonicalQuestionSide: pair.side,
    }));
  }
  const prices = parseList(fields.outcomePrices);
  return tokens.map((token, index) => {
    const runner: Fields = {
      id: token,
      selectionId: token,
      runnerName: outcomes[index] || `Outcome ${index + 1}`,
      sortPriority: index + 1,
      status: 'ACTIVE',
    };
    const price = finite(prices[index]);
    if (price !== undefined) {
      runner.ltp = price;
      runner.lastPriceTraded = price;
    }
    return runner;
  });
}

function runnerTokens(runners: readonly Fields[]): string[] {
  const out: unknown[] = [];
  for (const runner of runners) {
    out.push(runner.selectionId);
    for (const key of ['backRoute', 'layRoute']) out.push(fieldsOf(runner[key])?.tokenId);
    out.push(...parseList(runner.routeTokenIds));
  }
  return out.map(idText).filter((id) => id !== '');
}

export function statusOf(fields: Fields, fallback: string | undefined): string | undefined {
  if (typeof fields.status === 'string' && fields.status.trim() !== '') return fields.status.trim().toUpperCase();
  if (fields.closed === true) return 'CLOSED';
  if (fields.active === false || fields.acceptingOrders === false) return 'SUSPENDED';
  if (['closed', 'active', 'acceptingOrders'].some((key) => given(fields[key]))) return 'OPEN';
  return fallback;
}

const isOne = (value: unknown) => finite(value) === 1;

/** The winning runner of a closed market; none when zero or several runners qualify. */
function winnerOf(fields: Fields, runners: readonly Fields[], tokens: readonly string[]): string | undefined {
  const one = (candidates: string[]) => (candidates.length === 1 ? candidates[0] : undefined);
  const sources = Array.isArray(fields.sourceMarkets) ? fields.sourceMarkets.map(fieldsOf) : [];
  if (sources.length >= 2) {
    const candidates = runners
      .filter((runner) => {
        const source = sources.find(
          (market) => market !== null && idText(market.conditionId) === idText(runner.conditionId),
        );
        if (!source) return false;
        const outcomes = parseList(source.outcomes);
        const prices = parseList(source.outcomePrices);
        if (outcomes.length === 0 || outcomes.length !== prices.length) return false;
        const yes = outcomes.findIndex((outcome) => textOf(outcome).trim().toLowerCase() === 'yes');
        return isOne(prices[yes < 0 ? 0 : yes]);
      })
      .map((runner) => idText(runner.selectionId));
    return one(candidates);
  }
  const prices = parseList(fields.outcomePrices);
  if (prices.length === 0 || prices.length !== tokens.length) return undefined;
  const ids = new Set(runners.map((runner) => idText(runner.selectionId)));
  const candidates = prices.flatMap((price, index) => {
    const token = tokens[index] ?? '';
    return isOne(price) && ids.has(token) ? [token] : [];
  });
  return one(candidates);
}

export function feeOf(fields: Fields): { feeRate: number; feeRateBps: number } | undefined {
  const bps = finite(fields.fee_rate_bps) ?? finite(fields.feeRateBps);
  if (bps !== undefined) return { feeRate: bps / 10_000, feeRateBps: bps };
  const rate = finite(fields.feeRate) ?? finite(fields.fee_rate);
  if (rate !== undefined) return { feeRate: rate, feeRateBps: Math.round(rate * 10_000) };
  return undefined;
}

/** Gamma-like data: ids, runners, token ids, status, ticks, delay, fee and winner. */
function normaliseGamma(fields: Fields, options: NormaliseOptions): Fields {
  const out: Fields = { ...fields };
  const conditionId =
    idText(fields.conditionId) || idText(fields.market) || idText(fields.id) || idText(fields.marketId);
  if (conditionId !== '') {
    out.id = conditionId;
    out.marketId = conditionId;
    out.conditionId = conditionId;
  }
  const listed = uniqueTexts([...parseList(fields.clobTokenIds), ...parseList(fields.tokenIds)]).map((id) => id.trim());
  const runners = Array.isArray(fields.runners)
    ? givenRunners(fields.runners, listed)
    : listed.length > 0
      ? tokenRunners(fields, listed)
      : [];
  if (Array.isArray(fields.runners) || runners.length > 0) out.runners = runners;
  const tokens = uniqueTexts([...listed, ...runnerTokens(runners)]);
  if (tokens.length > 0) {
    out.tokenIds = tokens;
    out.clobTokenIds = [...tokens];
  }
  // A synthetic key ("::") names no condition of the exchange.
  const own = conditionId.includes('::') ? [] : [conditionId];
  const sources = uniqueTexts([...parseList(fields.sourceConditionIds).map(idText), ...own]);
  if (sources.length > 0) out.sourceConditionIds = sources;
  if (!given(fields.displayKind) && tokens.length === 2) out.displayKind = 'binary_two_runner';
  if (!given(fields.questionTokenIds) && tokens.length === 2) out.questionTokenIds = { yes: tokens[0], no: tokens[1] };
  const tick = positive(fields.orderPriceMinTickSize) ?? positive(fields.tickSize);
  if (tick !== undefined) out.tickSize = tick;
  const min = positive(fields.orderMinSize) ?? positive(fields.minOrderSize);
  if (min !== undefined) out.minOrderSize = min;
  const delay = finite(fields.seconds_delay) ?? finite(fields.secondsDelay);
  if (delay !== undefined && delay > 0) out.betDelay = delay;
  else if (delay === undefined && SPORTS_KEYS.some((key) => given(fields[key]))) out.betDelay = 3;
  const fee = feeOf(fields);
  if (fee) Object.assign(out, fee);
  if (fields.closed === true || fields.closed === 'true') {
    const winner = winnerOf(out, runners, tokens);
    if (winner !== undefined) out.winningSelectionId = winner;
  }
  return out;
}

function withStatus(fields: Fields, options: NormaliseOptions): Fields {
  const status = statusOf(fields, options.fallbackStatus);
  if (status === undefined) return fields;
  return fields.status === status ? fields : { ...fields, status };
}

function normaliseObject(fields: Fields, options: NormaliseOptions): Fields {
  const nested = fieldsOf(fields.market);
  if (own(fields, 'orderbook') || (own(fields, 'market') && nested)) {
    const part = nested ?? fields;
    const base = isGammaLike(part) ? normaliseGamma(part, options) : { ...part };
    if (nested === null) delete base.orderbook;
    const books = (Array.isArray(fields.orderbook) ? fields.orderbook : [fields.orderbook])
      .map(fieldsOf)
      .filter((book): book is Fields => book !== null && isBook(book))
      .map((book) => normaliseBook(book, options));
    if (books.length === 0) return withStatus(base, options);
    const first = books[0] as Fields;
    const out: Fields = { ...base, rc: books.flatMap((book) => book.rc as unknown[]) };
    for (const key of ['id', 'marketId', 'conditionId', 'tickSize', 'minOrderSize']) {
      if (!given(out[key]) && given(first[key])) out[key] = first[key];
    }
    if (books.some((book) => book.marketVersion === 'v2')) out.marketVersion = 'v2';
    return withStatus(out, options);
  }
  if (isBook(fields)) return withStatus(normaliseBook(fields, options), options);
  if (isGammaLike(fields)) return withStatus(normaliseGamma(fields, options), options);
  return withStatus(fields, options);
}

/** The data as a list of normalised objects: a list is flattened, anything but an object is dropped. */
export function normaliseMarketData(data: unknown, options: NormaliseOptions = {}): Fields[] {
  if (Array.isArray(data)) return data.flatMap((entry) => normaliseMarketData(entry, options));
  const fields = fieldsOf(data);
  return fields ? [normaliseObject(fields, options)] : [];
}
