// A window's market service: opens a market (catalogue, books and trading
// information read in parallel, under a time budget when asked), refreshes a
// market's catalogue and trading information, applies change messages to a
// map of markets, re-derives every market's display and seeds the traded
// store from the market's REST trades. Every read of the REST facade is
// offered on the same object.

import { displayMarketForRow } from './catalogue/eventMarkets';
import { fieldsOf, textOf, type Fields } from './catalogue/read';
import { finite, idText } from './marketChannel/values';
import { allMarketIdsOf, readConditionIdsOf, subConditionIdsOf } from './marketIds';
import type { MarketRecord, MarketReducer, MarketSettings } from './market';
import type { MakeMarketRequests, MarketRequests, TradingAuth } from './rest';

export const CANNOT_RESTORE = 'Cannot restore market without source condition ids or cached market context';

export type OpenRead = 'catalogue' | 'books' | 'clobInfo';

/** The traded store's seeding, as the service uses it. */
export interface TradedSeedPort {
  seedTradedVolume(tokenId: string, levels: readonly [number, number][]): void;
  seedTradedHistory(tokenId: string, series: readonly [number, number][]): void;
}

export interface MarketServiceArgs {
  apiCreds?: unknown;
  walletAddress?: string | null;
  tradingAuth?: TradingAuth | null;
  currencyCode?: string;
  /** The REST facade factory, called once: (apiCreds, walletAddress, tradingAuth, locale). */
  makeMarketRequests: MakeMarketRequests | ((...args: unknown[]) => Partial<MarketRequests>);
  locale?: string;
  /** The window's market reducer. */
  reducer: MarketReducer;
  traded?: TradedSeedPort | null;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  logError?: (message: string, error: unknown) => void;
}

type MarketsMap = Readonly<Record<string, unknown>>;

const isSynthetic = (id: string) => id.includes('::');
const unique = (values: readonly unknown[]) => [...new Set(values.map(idText).filter((id) => id !== ''))];
const idOf = (market: Fields | null | undefined) =>
  idText(market?.marketId) || idText(market?.id) || idText(market?.conditionId) || idText(market?.market);
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));

/** The event id of a market: from a synthetic id, its event, or its events list. */
export function eventIdOf(...markets: readonly (Fields | null | undefined)[]): string | null {
  for (const market of markets) {
    if (!market) continue;
    const event = fieldsOf(market.event);
    const fromEvent = idText(event?.id) || idText(market.eventId) || idText(market.event_id);
    if (fromEvent !== '') return fromEvent;
    const first = fieldsOf(listOf(market.events)[0]);
    if (idText(first?.id) !== '') return idText(first?.id);
    const key = idOf(market);
    if (isSynthetic(key)) return key.slice(0, key.indexOf('::'));
  }
  return null;
}

/** The candidate of a catalogue answer that best matches the market. */
export function chooseCandidate(list: unknown, data: Fields, record: Fields | null): Fields | null {
  const candidates = listOf(list)
    .map(fieldsOf)
    .filter((c): c is Fields => c !== null);
  if (candidates.length === 0) return null;
  if (candidates.length === 1) return candidates[0] as Fields;
  const wanted =
    idText(data.marketId) || idText(record?.marketId) || idText(data.id) || idText(record?.id) || undefined;
  const known = new Set([...allMarketIdsOf(data), ...allMarketIdsOf(record)]);
  let best: Fields | null = null;
  let bestScore = -Infinity;
  for (const candidate of candidates) {
    let score = allMarketIdsOf(candidate).filter((id) => known.has(id)).length;
    if (wanted !== undefined && (idText(candidate.marketId) || idText(candidate.id)) === wanted) score += 100;
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return known.size > 0 && bestScore <= 0 ? null : best;
}

export function makeMarketService({
  apiCreds,
  walletAddress,
  tradingAuth,
  currencyCode = 'USDC',
  makeMarketRequests,
  locale = 'en',
  reducer,
  traded = null,
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  logError = (message, error) => console.error(message, error),
}: MarketServiceArgs) {
  const facade = (makeMarketRequests as (...args: unknown[]) => Partial<MarketRequests>)(
    apiCreds,
    walletAddress,
    tradingAuth,
    locale,
  ) as Partial<MarketRequests> & Fields;
  const settingsOf = (settings: MarketSettings = {}) => ({ ...settings, currencyCode });

  const created = (data: unknown): MarketRecord | null => reducer.create(data, settingsOf()).updated ?? null;
  const updated = (market: MarketRecord, change: unknown): MarketRecord =>
    reducer.update(market, change, settingsOf()).updated as MarketRecord;

  /** Step 1: a catalogue answer replaces the record or is applied to it. */
  function mergeCatalogue(record: MarketRecord, catalogue: Fields, data: Fields): MarketRecord {
    const catalogueId = idOf(catalogue);
    const recordId = idOf(record);
    const composite =
      catalogueId !== '' &&
      recordId !== '' &&
      catalogueId !== recordId &&
      (Array.isArray(catalogue.sourceConditionIds) || Array.isArray(catalogue.runners));
    const fewer = Array.isArray(catalogue.runners) && catalogue.runners.length < record.runners.length;
    if (composite || fewer) return created({ ...data, ...catalogue }) ?? record;
    return updated(record, catalogue);
  }

  /** Races a read against the budget; a lost race counts as no answer and owes the read. */
  function budgeted<T>(name: OpenRead, read: () => Promise<T> | undefined, budgetMs: number, owed: OpenRead[]) {
    let promise: Promise<T | null>;
    try {
      promise = Promise.resolve(read()).then(
        (value) => value ?? null,
        () => null,
      );
    } catch {
      promise = Promise.resolve(null);
    }
    if (!(budgetMs > 0)) return promise;
    let handle: unknown;
    const late = new Promise<'late'>((resolve) => {
      handle = setTimer(() => resolve('late'), budgetMs);
    });
    return Promise.race([promise, late]).then((value) => {
      clearTimer(handle);
      if (value === 'late') {
        if (!owed.includes(name)) owed.push(name);
        return null;
      }
      return value;
    });
  }

  function clobInfoChange(market: Fields, info: Fields): Fields {
    const change: Fields = {
      marketId: idText(market.marketId) || idText(market.id),
      id: idText(market.id) || idText(market.marketId),
    };
    for (const key of ['seconds_delay', 'game_start_time', 'sports_market_type', 'feeRate'])
      if (info[key] !== undefined) change[key] = info[key];
    const tick = finite(info.mts) ?? finite(info.minimum_tick_size) ?? finite(info.tick_size);
    if (market.tickSize === undefined && tick !== undefined && tick > 0 && tick < 1)
      change.orderPriceMinTickSize = tick;
    if (textOf(info.v).trim().toLowerCase() === 'v2') change.marketVersion = 'v2';
    return change;
  }

  async function openMarketById(
    dataValue: unknown = {},
    {
      tradedStore = true,
      booksFor = null,
      readBudgetMs = 0,
    }: { tradedStore?: boolean; booksFor?: readonly unknown[] | null; readBudgetMs?: number } = {},
  ): Promise<MarketRecord> {
    try {
      const data = fieldsOf(dataValue) ?? {};
      let record = created(data);
      if (!record) {
        // Data without a readable key still opens through its condition ids.
        const key = readConditionIdsOf(data)[0] ?? eventIdOf(data);
        record = key ? created({ ...data, id: key, marketId: key }) : null;
      }
      const readIds = unique([...readConditionIdsOf(record), ...readConditionIdsOf(data)]);
      const mainCondition = readIds[0];
      const eventId = facade.getSingleEventInfo ? eventIdOf(data, record) : null;
      const sources =
        listOf(data.sourceConditionIds).length > 0
          ? listOf(data.sourceConditionIds)
          : listOf(record?.sourceConditionIds);
      const throughEvent = eventId !== null && sources.length <= 1;
      const unnamed = !record || record.runners.length === 0 || !fieldsOf(record.runners[0])?.runnerName;
      if (!record || (unnamed && readIds.length === 0 && !throughEvent)) throw new Error(CANNOT_RESTORE);
      const tokensOf = (market: Fields | null) =>
        listOf(market?.tokenIds).length > 0 ? listOf(market?.tokenIds) : listOf(data.tokenIds);
      let tokens = tokensOf(record);
      const owed: OpenRead[] = [];
      const wantedBooks = listOf(booksFor)
        .map(textOf)
        .filter((t) => t !== '');

      const catalogueRead = async (): Promise<Fields | null> => {
        if (throughEvent && facade.getSingleEventInfo) {
          const eventIds = unique([
            ...listOf(fieldsOf(data.event)?.sourceEventIds),
            ...listOf(fieldsOf(record?.event)?.sourceEventIds),
          ]);
          const answer = await facade.getSingleEventInfo({
            eventId,
            ...(eventIds.length > 0 ? { eventIds } : {}),
            ...(readBudgetMs > 0 ? { probeBudgetMs: readBudgetMs } : {}),
          });
          const candidate = chooseCandidate(answer, data, record);
          if (candidate && (readIds.length === 0 || allMarketIdsOf(candidate).some((id) => readIds.includes(id))))
            return candidate;
          if (readIds.length > 0 && facade.fetchMarketCatalogueByIds)
            return chooseCandidate(await facade.fetchMarketCatalogueByIds({ marketIds: readIds }), data, record);
          return null;
        }
        if (unnamed && readIds.length > 0 && facade.fetchMarketCatalogueByIds)
          return chooseCandidate(await facade.fetchMarketCatalogueByIds({ marketIds: readIds }), data, record);
        return null;
      };
      const booksRead = () => {
        if (!throughEvent && tokens.length > 0)
          return budgeted('books', () => facade.getNewMarketInfo?.({ tokenIds: tokens }), readBudgetMs, owed);
        if (wantedBooks.length > 0)
          return budgeted('books', () => facade.getNewMarketInfo?.({ tokenIds: wantedBooks }), 0, owed);
        return Promise.resolve(null);
      };
      const clobRead = () =>
        mainCondition
          ? budgeted('clobInfo', () => facade.fetchClobMarketInfo?.({ conditionId: mainCondition }), readBudgetMs, owed)
          : Promise.resolve(null);

      const [catalogue, firstBooks, info] = await Promise.all([
        budgeted('catalogue', catalogueRead, 0, owed),
        booksRead(),
        clobRead(),
      ]);

      if (catalogue) {
        record = mergeCatalogue(record, catalogue, data);
        tokens = tokensOf(record);
      }
      let books: unknown = firstBooks;
      const coversTokens = wantedBooks.length > 0 && tokens.every((t) => wantedBooks.includes(textOf(t)));
      if (!books || (throughEvent && !coversTokens)) {
        if (tokens.length > 0)
          books = await budgeted('books', () => facade.getNewMarketInfo?.({ tokenIds: tokens }), readBudgetMs, owed);
      }
      if (Array.isArray(books) && books.length > 0) record = updated(record, books);

      let clob: unknown = info;
      const firstSub = subConditionIdsOf(record).find((id) => !isSynthetic(id));
      if (!clob && !owed.includes('clobInfo') && firstSub)
        clob = await budgeted(
          'clobInfo',
          () => facade.fetchClobMarketInfo?.({ conditionId: firstSub }),
          readBudgetMs,
          owed,
        );
      const clobFields = fieldsOf(clob);
      if (clobFields) record = updated(record, clobInfoChange(record, clobFields));

      if (tradedStore) {
        const ids = [
          listOf(record.sourceConditionIds),
          listOf(catalogue?.sourceConditionIds),
          listOf(data.sourceConditionIds),
          readIds,
        ].find((list) => list.length > 0);
        void seedTraded(record, ids ?? []).catch(() => 0);
      }
      if (owed.length > 0) record = { ...record, _pendingOpenReads: [...owed] };
      return record;
    } catch (error) {
      throw asError(error);
    }
  }

  function marketFromMenu(target: unknown = {}, event?: unknown): MarketRecord | null {
    const row = fieldsOf(target) ?? {};
    const conditionId = textOf(row.conditionId);
    const eventFields = fieldsOf(event);
    if (conditionId === '' || !eventFields || !Array.isArray(eventFields.markets)) return null;
    const sourceEventIds = listOf(fieldsOf(row.event)?.sourceEventIds);
    const copy: Fields = {
      ...eventFields,
      markets: eventFields.markets.map((market) => {
        const fields = fieldsOf(market);
        return fields && fields.version === undefined ? { ...fields, version: 'v1' } : market;
      }),
      ...(sourceEventIds.length > 0 ? { sourceEventIds } : {}),
    };
    const catalogue = displayMarketForRow(copy, conditionId) as Fields | null;
    if (!catalogue || !Array.isArray(catalogue.runners) || catalogue.runners.length === 0) return null;
    const record = created(row);
    if (!record) return null;
    const merged = mergeCatalogue(record, catalogue, row);
    if (!merged.marketId || merged.runners.length === 0) return null;
    return { ...merged, _pendingOpenReads: ['catalogue', 'books', 'clobInfo'] };
  }

  async function readClobInfoUpdate(marketValue: unknown): Promise<Fields | null> {
    const market = fieldsOf(marketValue) ?? {};
    const id = subConditionIdsOf(market).find((cid) => !isSynthetic(cid));
    if (!id || !facade.fetchClobMarketInfo) return null;
    const info = fieldsOf(await facade.fetchClobMarketInfo({ conditionId: id }));
    return info ? clobInfoChange(market, info) : null;
  }

  async function readCatalogueUpdate(marketValue: unknown): Promise<Fields | null> {
    const market = fieldsOf(marketValue) ?? {};
    const eventId = eventIdOf(market);
    if (!eventId || !facade.getSingleEventInfo) return null;
    const eventIds = listOf(fieldsOf(market.event)?.sourceEventIds);
    const answer = await facade.getSingleEventInfo({ eventId, ...(eventIds.length > 0 ? { eventIds } : {}) });
    const candidate = chooseCandidate(answer, market, market);
    if (!candidate || textOf(candidate.marketId) !== textOf(market.marketId)) return null;
    const { runners, tokenIds, clobTokenIds, outcomes, outcomePrices, ...rest } = candidate;
    void [runners, tokenIds, clobTokenIds, outcomes, outcomePrices];
    return { ...rest, marketId: textOf(market.marketId), id: textOf(market.id ?? market.marketId) };
  }

  function updateMarkets(
    markets: MarketsMap = {},
    changes: unknown = [],
    settings: MarketSettings = {},
    runnerCheckers: readonly unknown[] = [],
  ): { updated: Record<string, unknown>; actions: unknown[] } {
    const byKey = new Map<string, unknown>();
    for (const change of Array.isArray(changes) ? changes : changes ? [changes] : []) {
      const fields = fieldsOf(change);
      if (!fields) continue;
      for (const key of [fields.marketId, fields.id, fields.conditionId]) {
        const text = idText(key);
        if (text !== '') byKey.set(text, change);
      }
    }
    const out: Record<string, unknown> = {};
    const actions: unknown[] = [];
    for (const key of Object.keys(markets)) {
      const change = byKey.get(key);
      if (change === undefined) {
        out[key] = markets[key];
        continue;
      }
      const result = reducer.update({ ...(markets[key] as Fields) }, change, settingsOf(settings), runnerCheckers);
      out[key] = result.updated;
      actions.push(...result.actions);
    }
    return { updated: out, actions };
  }

  function reprojectMarketsDisplay(markets: MarketsMap = {}): { updated: Record<string, unknown>; changed: boolean } {
    let changed = false;
    const out: Record<string, unknown> = {};
    for (const [key, market] of Object.entries(markets)) {
      const next = reducer.reprojectDisplay(market);
      if (next !== market) changed = true;
      out[key] = next;
    }
    return { updated: out, changed };
  }

  async function seedTraded(marketValue: unknown, ids: readonly unknown[]): Promise<number> {
    const market = fieldsOf(marketValue) ?? {};
    const conditionIds = unique(ids);
    if (!facade.fetchMarketTrades || conditionIds.length === 0 || !traded) return 0;
    const answers = await Promise.all(
      conditionIds.map((conditionId) => facade.fetchMarketTrades?.({ conditionId }) ?? Promise.resolve([])),
    );
    const tokens = new Set(
      unique([
        ...listOf(market.tokenIds),
        ...listOf(market.clobTokenIds),
        ...listOf(market.runners).flatMap((value) => {
          const runner = fieldsOf(value);
          return [
            runner?.selectionId,
            runner?.id,
            fieldsOf(runner?.backRoute)?.tokenId,
            fieldsOf(runner?.layRoute)?.tokenId,
          ];
        }),
      ]),
    );
    const volume = new Map<string, Map<string, number>>();
    const series = new Map<string, [number, number][]>();
    for (const row of answers.flat().map(fieldsOf)) {
      if (!row) continue;
      const token =
        idText(row.asset_id) ||
        idText(row.asset) ||
        idText(row.assetId) ||
        idText(row.token_id) ||
        idText(row.tokenId) ||
        idText(fieldsOf(listOf(row.maker_orders)[0])?.asset_id);
      const price = finite(row.price);
      const size = [row.size, row.amount, row.matched_amount, row.size_matched]
        .map(finite)
        .find((v) => v !== undefined);
      if (token === '' || price === undefined || size === undefined || !(size > 0)) continue;
      if (tokens.size > 0 && !tokens.has(token)) continue;
      const levels = volume.get(token) ?? new Map<string, number>();
      levels.set(String(price), (levels.get(String(price)) ?? 0) + size);
      volume.set(token, levels);
      const stamp = [row.timestamp, row.match_time, row.time].map(finite).find((v) => v !== undefined && v > 0);
      if (stamp !== undefined) {
        const list = series.get(token) ?? [];
        list.push([stamp < 1e12 ? stamp * 1000 : stamp, price * size]);
        series.set(token, list);
      }
    }
    if (volume.size === 0) return 0;
    for (const [token, levels] of volume) {
      const sorted = [...levels.entries()]
        .map(([price, size]) => [Number(price), Math.round(size * 10_000) / 10_000] as [number, number])
        .sort((a, b) => a[0] - b[0]);
      traded.seedTradedVolume(token, sorted);
      traded.seedTradedHistory(token, series.get(token) ?? []);
    }
    return volume.size;
  }

  async function hydrateTradedStore(marketValue: unknown = {}): Promise<number> {
    const market = fieldsOf(marketValue) ?? {};
    const ids =
      listOf(market.sourceConditionIds).length > 0 ? listOf(market.sourceConditionIds) : readConditionIdsOf(market);
    try {
      return await seedTraded(market, ids);
    } catch (error) {
      logError('hydrateTradedStore failed:', error);
      return 0;
    }
  }

  return Object.freeze({
    marketFromMenu,
    openMarketById,
    readClobInfoUpdate,
    readCatalogueUpdate,
    updateMarkets,
    reprojectMarketsDisplay,
    hydrateTradedStore,
    ...facade,
  });
}

export type MarketService = ReturnType<typeof makeMarketService>;

/** The part of the service the intake and the worker hand-off use. */
export type MarketServicePort = Pick<MarketService, 'updateMarkets' | 'reprojectMarketsDisplay'>;
