// The one place the trading interface reads market data over REST: gamma
// events and markets, CLOB books and trading information, data-API trades,
// and (in userReads) the signed-in user's orders, trades and positions.
//
// Result rules: a `get…` read rejects with an Error carrying the caught
// failure's text and resolves undefined on any status but 200; a `fetch…`
// read never rejects and gives null or [] instead.

import {
  buildEventDisplayMarkets,
  displayMarketForRow,
  findDisplayMarketByCondition,
  mergeDisplayMarketsById,
} from '../catalogue/eventMarkets';
import { buildMatchOddsMarket, buildSingleMarket } from '../catalogue/builders';
import { mergeSplitEvents } from '../catalogue/mergeEvents';
import { fieldsOf, firstPresent, parseList, present, textOf, type Fields } from '../catalogue/read';
import { siblingSuffixes, slugBase } from '../catalogue/text';
import type { DisplayMarket } from '../catalogue/types';
import type { RestOptions, RestResult } from '../../session/frontdoor/rest-request';
import type { GetRequest } from '../../session/requests/query';
import { parseClobMarketInfo, type ClobMarketInfo, type ClobRequest } from './clobDescriptors';
import { asError, isSynthetic, uniqueIds, type MarketRequestDeps, type TradingAuth } from './shared';
import { createUserReads } from './userReads';

export const SIBLING_CACHE_MS = 60_000;
export const SIBLING_CACHE_SIZE = 64;
export const MARKET_TRADES_CACHE_MS = 5 * 60_000;

interface Stamped<T> {
  at: number;
  value: T;
}

const OK = 200;

function optionsOf(request: GetRequest | ClobRequest): RestOptions {
  const body = 'body' in request ? request.body : undefined;
  return { method: request.method, headers: request.headers, ...(body !== undefined ? { body } : {}) };
}

export function createMarketRequestsFactory(deps: MarketRequestDeps) {
  const send = (request: GetRequest | ClobRequest): Promise<RestResult> =>
    deps.sendRequest(request.url, optionsOf(request));

  return function makeMarketRequests(
    apiCreds: unknown,
    walletAddress: unknown,
    tradingAuth: TradingAuth | null | undefined,
    locale: string = 'en',
  ) {
    void locale;
    const creds = deps.normalizeApiCreds(apiCreds);
    const wallet = textOf(walletAddress).trim();
    const auth: TradingAuth = tradingAuth ?? {};
    const identity = ownIdentity(creds?.apiKey ?? '', wallet, auth);
    installWindowHooks(deps.hookTarget, identity);
    deps.recordIdentity?.(identity);

    const siblingCache = new Map<string, Stamped<Fields[]>>();
    const tradesCache = new Map<string, Stamped<Fields[]>>();

    function pruneSiblings(at: number): void {
      for (const [key, entry] of siblingCache) if (at - entry.at >= SIBLING_CACHE_MS) siblingCache.delete(key);
      for (const key of siblingCache.keys()) {
        if (siblingCache.size <= SIBLING_CACHE_SIZE) break;
        siblingCache.delete(key);
      }
    }

    async function probeSiblings(base: string): Promise<Fields[]> {
      if (base === '') return [];
      const suffixes = siblingSuffixes(base);
      const key = `${base}::${suffixes.length}`;
      const cached = siblingCache.get(key);
      if (cached && deps.now() - cached.at < SIBLING_CACHE_MS) return cached.value;
      const found = await Promise.all(
        suffixes.map(async (suffix) => {
          try {
            const answer = await send(deps.gamma.eventBySlugRequest.get({ slug: `${base}-${suffix}` }));
            if (answer.status !== OK) return null;
            return fieldsOf(deps.gamma.eventBySlugRequest.parse(answer.data)?.[0]);
          } catch {
            return null;
          }
        }),
      );
      const events = found.filter((event): event is Fields => event !== null);
      const at = deps.now();
      siblingCache.delete(key);
      siblingCache.set(key, { at, value: events });
      pruneSiblings(at);
      return events;
    }

    /** The whole probe, raced against the budget when there is one; a lost race gives no siblings. */
    function probeWithin(bases: string[], budgetMs: number): Promise<Fields[]> {
      const probe = Promise.all(bases.map(probeSiblings)).then((lists) => lists.flat());
      if (!(budgetMs > 0)) return probe;
      let timer: unknown;
      const late = new Promise<Fields[]>((resolve) => {
        timer = deps.setTimer(() => resolve([]), budgetMs);
      });
      return Promise.race([probe.catch((): Fields[] => []), late]).finally(() => deps.clearTimer(timer));
    }

    async function getNavigationMarketsInfo(): Promise<unknown> {
      try {
        const answer = await send(deps.gamma.sportsRequest.get(undefined));
        return answer.status === OK ? answer.data : undefined;
      } catch (error) {
        throw asError(error);
      }
    }

    async function getSportsEvents({
      tagId,
      seriesId,
      limit = 50,
      offset = 0,
    }: { tagId?: string | null; seriesId?: string | null; limit?: number; offset?: number } = {}): Promise<
      Fields[] | undefined
    > {
      try {
        const request = deps.gamma.tagOrSeriesEventsRequest;
        const answer = await send(request.get({ tagId, seriesId, limit, offset }));
        if (answer.status !== OK) return undefined;
        return request.parse(answer.data) ?? [];
      } catch (error) {
        throw asError(error);
      }
    }

    async function getSingleEventInfo({
      eventId,
      eventIds = [],
      probeBudgetMs = 0,
    }: { eventId?: unknown; eventIds?: readonly unknown[]; probeBudgetMs?: number } = {}): Promise<
      DisplayMarket[] | undefined
    > {
      const ids = uniqueIds([eventId, ...(Array.isArray(eventIds) ? eventIds : [])]);
      if (ids.length === 0) return [];
      let read: (Fields | null)[];
      try {
        read = await Promise.all(
          ids.map(async (id) => {
            const answer = await send(deps.gamma.eventRequest.get({ eventId: id }));
            return answer.status === OK ? deps.gamma.eventRequest.parse(answer.data) : null;
          }),
        );
      } catch (error) {
        throw asError(error);
      }
      const events = read.filter((event): event is Fields => event !== null);
      const readIds = new Set(events.map((event) => textOf(event.id).trim()).filter((id) => id !== ''));
      const bases = uniqueIds(events.map((event) => slugBase(textOf(event.slug).trim())));
      const siblings = (await probeWithin(bases, probeBudgetMs)).filter(
        (event) => !readIds.has(textOf(event.id).trim()),
      );
      const merged = mergeSplitEvents([...events, ...siblings]);
      return merged.length > 0 ? buildEventDisplayMarkets(merged[0]) : undefined;
    }

    /** Books by token text: one batch read, then single reads for the gaps when asked. */
    async function readBooks(tokens: readonly unknown[], gapFill: boolean): Promise<Map<string, Fields>> {
      const books = new Map<string, Fields>();
      const wanted = uniqueIds(tokens);
      if (wanted.length === 0) return books;
      try {
        const answer = await send(deps.clob.orderBooks.request(wanted.map((token_id) => ({ token_id }))));
        if (answer.status === OK && Array.isArray(answer.data)) {
          for (const entry of answer.data as unknown[]) {
            const book = fieldsOf(entry);
            const id = textOf(book?.asset_id).trim();
            if (book && id !== '') books.set(id, book);
          }
        }
      } catch {
        // the single reads fill what the batch did not bring
      }
      if (!gapFill) return books;
      await Promise.all(
        wanted
          .filter((token) => !books.has(token))
          .map(async (token) => {
            try {
              const answer = await send(deps.clob.orderBook.request({ token_id: token }));
              const book = fieldsOf(answer.data);
              if (answer.status === OK && book) books.set(token, book);
            } catch {
              // a token whose book cannot be read is left out
            }
          }),
      );
      return books;
    }

    async function getNewMarketInfo({ tokenIds = [] }: { tokenIds?: readonly unknown[] } = {}): Promise<
      Fields[] | null
    > {
      const tokens = Array.isArray(tokenIds) ? tokenIds : [];
      if (tokens.length === 0) return null;
      const books = await readBooks(tokens, true);
      return tokens.map((token) => books.get(textOf(token).trim())).filter((book): book is Fields => !!book);
    }

    async function fetchActiveMarketsInfo({
      tokenIds = [],
      gapFill = true,
    }: { tokenIds?: readonly unknown[]; gapFill?: boolean } = {}): Promise<Fields[]> {
      try {
        const tokens = Array.isArray(tokenIds) ? tokenIds : [];
        const books = await readBooks(tokens, gapFill);
        const found: Fields[] = [];
        for (const token of tokens) {
          const book = books.get(textOf(token).trim());
          if (book) found.push({ tokenId: token, ...book });
        }
        return found;
      } catch {
        return [];
      }
    }

    async function fetchClobMarketInfo({
      conditionId,
    }: { conditionId?: unknown } = {}): Promise<ClobMarketInfo | null> {
      const id = textOf(conditionId).trim();
      if (id === '' || isSynthetic(id)) return null;
      try {
        const answer = await send(deps.clob.marketTradingInfo.request({ conditionId: id }));
        return answer.status === OK ? parseClobMarketInfo(answer.data, deps.warn) : null;
      } catch {
        return null;
      }
    }

    async function fetchMarketCatalogueByIds({ marketIds = [] }: { marketIds?: readonly unknown[] } = {}): Promise<
      DisplayMarket[]
    > {
      const ids = uniqueIds(Array.isArray(marketIds) ? marketIds : []).filter((id) => !isSynthetic(id));
      if (ids.length === 0) return [];
      const eventMemo = new Map<string, Promise<{ event: Fields; markets: DisplayMarket[] } | null>>();

      const eventMarkets = (eventId: string) => {
        let pending = eventMemo.get(eventId);
        if (!pending) {
          pending = (async () => {
            const answer = await send(deps.gamma.eventRequest.get({ eventId }));
            if (answer.status !== OK) return null;
            const read = deps.gamma.eventRequest.parse(answer.data);
            if (!read) return null;
            const event = fieldsOf(mergeSplitEvents([read])[0]) ?? read;
            return { event, markets: buildEventDisplayMarkets(event) };
          })();
          eventMemo.set(eventId, pending);
        }
        return pending;
      };

      async function viaEvent(id: string, eventId: string): Promise<DisplayMarket | null> {
        try {
          const built = await eventMarkets(eventId);
          if (!built) return null;
          const byCondition = findDisplayMarketByCondition(built.markets, id);
          if (byCondition) return byCondition;
          const composite = built.markets.find((market) => (market.sourceConditionIds?.length ?? 0) > 1);
          if (composite) return composite;
          const threeWay = buildMatchOddsMarket(built.event);
          return threeWay?.sourceConditionIds?.includes(id) ? threeWay : null;
        } catch {
          // the single-market answer stands in
          return null;
        }
      }

      function singleMarket(id: string, eventId: string, market: Fields): DisplayMarket {
        const title = textOf(firstPresent(market.question, market.groupItemTitle, market.title));
        const event = {
          id: eventId || id,
          title,
          startDate: market.startDate,
          endDate: market.endDate,
          closed: market.closed === true,
        };
        const record = (buildSingleMarket(event, market) ?? {}) as Partial<DisplayMarket> & Fields;
        const named = textOf(firstPresent(market.groupItemTitle, market.question, market.title)) || id;
        const recordTokens = Array.isArray(record.tokenIds) ? record.tokenIds : undefined;
        const marketTokens = present(market.clobTokenIds) ? parseList(market.clobTokenIds) : parseList(market.tokenIds);
        return {
          ...market,
          ...record,
          id,
          marketId: id,
          conditionId: id,
          marketName: textOf(record.marketName) || named,
          name: textOf(record.name) || textOf(record.marketName) || named,
          marketStartTime: firstPresent(market.endDate, market.startDate) ?? null,
          tokenIds: recordTokens ?? marketTokens,
        } as unknown as DisplayMarket;
      }

      async function one(id: string): Promise<DisplayMarket | null> {
        const request = deps.gamma.marketsRequest;
        const answer = await send(request.get({ limit: 1, offset: 0, conditionId: id }));
        if (answer.status !== OK) return null;
        const market = fieldsOf(request.parse(answer.data)[0]);
        if (!market) return null;
        const conditionId = textOf(market.conditionId).trim() || id;
        const firstEvent = fieldsOf(parseList(market.events)[0]);
        const eventId = textOf(
          firstPresent(fieldsOf(market.event)?.id, market.eventId, market.event_id, firstEvent?.id),
        ).trim();
        const throughEvent = eventId !== '' ? await viaEvent(conditionId, eventId) : null;
        return throughEvent ?? singleMarket(conditionId, eventId, market);
      }

      try {
        const found = await Promise.all(ids.map(one));
        return mergeDisplayMarketsById(found.filter((market): market is DisplayMarket => market !== null));
      } catch {
        return [];
      }
    }

    async function fetchMarketTrades({
      conditionId,
      limit = 1000,
    }: { conditionId?: unknown; limit?: number } = {}): Promise<Fields[]> {
      const id = textOf(conditionId).trim();
      if (id === '' || isSynthetic(id)) return [];
      const at = deps.now();
      for (const [key, entry] of tradesCache) if (at - entry.at >= MARKET_TRADES_CACHE_MS) tradesCache.delete(key);
      const key = `${id}:${limit}`;
      const cached = tradesCache.get(key);
      if (cached) return cached.value;
      try {
        const answer = await send(deps.data.trades.get({ conditionId: id, limit, takerOnly: true }));
        if (answer.status !== OK) return [];
        const rows = deps.data.trades.parse(answer.data);
        if (!rows) return [];
        const kept = rows.filter((row) => textOf(firstPresent(row.conditionId, row.market)).trim() === id);
        tradesCache.set(key, { at: deps.now(), value: kept });
        return kept;
      } catch {
        return [];
      }
    }

    const userReads = createUserReads({ deps, creds, wallet, auth });

    return Object.freeze({
      displayMarketForRow,
      getNavigationMarketsInfo,
      getSportsEvents,
      getSingleEventInfo,
      getNewMarketInfo,
      fetchClobMarketInfo,
      fetchActiveMarketsInfo,
      fetchMarketCatalogueByIds,
      fetchMarketTrades,
      ...userReads,
    });
  };
}

export type MakeMarketRequests = ReturnType<typeof createMarketRequestsFactory>;
export type MarketRequests = ReturnType<MakeMarketRequests>;

/** Who the facade reads for: its wallet, and the predicates that tell the user's own owner key and addresses. */
export interface OwnIdentity {
  wallet: string;
  matchesOwner(owner: unknown): boolean;
  matchesUserAddress(address: unknown): boolean;
}

function ownIdentity(apiKey: string, wallet: string, auth: TradingAuth): OwnIdentity {
  const own = [wallet, textOf(auth.funderAddress), textOf(auth.signerAddress)]
    .map((address) => address.trim().toLowerCase())
    .filter((address) => address !== '');
  return {
    wallet,
    matchesOwner: (owner: unknown): boolean => apiKey !== '' && textOf(owner) === apiKey,
    matchesUserAddress: (address: unknown): boolean => {
      const lower = textOf(address).trim().toLowerCase();
      return lower !== '' && own.includes(lower);
    },
  };
}

/**
 * The three page globals the user-channel mapping, the market reducer and
 * the bets code read. A later facade replaces them; a worker has none.
 */
function installWindowHooks(target: Record<string, unknown> | null, identity: OwnIdentity): void {
  if (!target) return;
  target.__pmWalletAddress = identity.wallet;
  target.__pmMatchesOwner = identity.matchesOwner;
  target.__pmMatchesUserAddress = identity.matchesUserAddress;
}
