// The reads about the signed-in user: open orders through the CLOB client,
// own fills from the CLOB trade history and the data API's activity feed,
// and positions from the data API. They respect the window's read back-off:
// a read told to stand down does not go out, and only a clean read clears it.

import { makerFillValue } from '../../bets/maker-fill-value';
import { fieldsOf, firstPresent, numberOf, present, textOf, type Fields } from '../catalogue/read';
import { attachPart, erroredList, flagList, type FlaggedList } from './flaggedList';
import {
  asError,
  isSynthetic,
  listOf,
  messageOf,
  noteReadTrouble,
  statusOfThrown,
  uniqueIds,
  type MarketRequestDeps,
  type NormalisedCreds,
  type TradingAuth,
} from './shared';

export const STAND_DOWN_TEXT = 'a0s29';
export const NO_LISTING_METHOD_TEXT = 'Ridivedaza SDK client does not expose an order-listing method.';
export const TRADE_PAGE_CEILING = 40;
export const TRADE_POOL_SIZE = 3;
export const CEILING_COOLDOWN_MS = 5 * 60_000;
export const POSITION_PAGE_CEILING = 40;
export const POSITION_PAGE_SIZE = 500;
const END_CURSOR = 'LTE=';
const LISTING_METHODS = ['getOrders', 'getOpenOrders', 'get_orders', 'listOrders', 'list_orders'] as const;
const ARGUMENT_ERROR =
  /unknown\s+(argument|param)|unexpected\s+(argument|param)|invalid\s+(argument|param)|not a function|too many arguments/i;
const CASHOUT_TYPES: ReadonlySet<string> = new Set(['MERGE', 'REDEEM', 'SPLIT', 'CONVERSION']);

export interface UserReadContext {
  deps: MarketRequestDeps;
  creds: NormalisedCreds | null;
  wallet: string;
  auth: TradingAuth;
}

type Method = (this: unknown, ...args: unknown[]) => unknown;

const upper = (value: unknown): string => textOf(value).trim().toUpperCase();
const finiteOr = (value: unknown): number | undefined => {
  const n = numberOf(value);
  return Number.isNaN(n) ? undefined : n;
};

/** An answer that is not a list and carries an error or a failing status. */
function failureOf(answer: unknown): { status: number | undefined; error: unknown } | null {
  if (Array.isArray(answer)) return null;
  const bag = fieldsOf(answer);
  if (!bag) return null;
  const status = typeof bag.status === 'number' ? bag.status : undefined;
  const hasError = bag.error !== null && bag.error !== undefined;
  return hasError || (status !== undefined && status >= 400) ? { status, error: bag.error } : null;
}

/** A time from text (a date) or a number (above 10^12 milliseconds, else seconds). */
export function timeOf(value: unknown): number | undefined {
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return undefined;
    return value > 1e12 ? value : value * 1000;
  }
  if (typeof value === 'string' && value.trim() !== '') {
    const at = Date.parse(value);
    return Number.isNaN(at) ? undefined : at;
  }
  return undefined;
}

function isoOf(ms: number): string | undefined {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? undefined : date.toISOString();
}

export function createUserReads({ deps, creds, wallet, auth }: UserReadContext) {
  const signer = textOf(auth.signerAddress).trim();
  const funder = textOf(auth.funderAddress).trim();
  const apiKey = creds?.apiKey ?? '';
  const cooldowns = new Map<string, number>();

  const clientRequest = () => ({
    apiCreds: creds,
    signatureType: auth.signatureType,
    funderAddress: funder || wallet,
    requireBuilderAuth: false,
  });

  function intentOf(order: Fields): Fields | null {
    const own = fieldsOf(order._displayIntent);
    if (own) return own;
    try {
      return fieldsOf(deps.lookupDisplayIntent(textOf(firstPresent(order.id, order.orderId, order.order_id))));
    } catch {
      return null;
    }
  }

  function snapped(price: unknown, tick: number): number | null {
    const n = numberOf(price);
    if (Number.isNaN(n)) return null;
    return deps.bucketOrderGridPrice(n, tick) ?? null;
  }

  function betRow(order: Fields): Fields {
    const intent = intentOf(order);
    const tickValue = numberOf(intent?.displayTick);
    const tick = tickValue > 0 ? tickValue : 0.01;
    const displaySide = textOf(intent?.displaySide).trim().toLowerCase();
    const rawSide = upper(order.side);
    const side =
      displaySide === 'lay'
        ? 'LAY'
        : displaySide === 'back'
          ? 'BACK'
          : rawSide === 'BUY'
            ? 'BACK'
            : rawSide === 'SELL'
              ? 'LAY'
              : rawSide;
    const orderId = textOf(firstPresent(order.id, order.orderId, order.order_id));
    const marketId = textOf(firstPresent(order.market, order.conditionId)) || null;
    const tokenId = textOf(firstPresent(order.asset_id, order.assetId, order.tokenId)) || null;
    const size = [order.original_size, order.size, order.remaining_size].map(finiteOr).find((n) => n !== undefined);
    const sizeMatched = [order.size_matched, order.sizeMatched].map(finiteOr).find((n) => n !== undefined) ?? 0;
    const remaining = [order.size_remaining, order.sizeRemaining].map(finiteOr).find((n) => n !== undefined);
    const placedMs = [order.created_at, order.createdAt, order.timestamp].map(timeOf).find((t) => t !== undefined);
    const placedDate = (placedMs !== undefined ? isoOf(placedMs) : undefined) ?? new Date(deps.now()).toISOString();
    const rawPrice = finiteOr(order.price);

    const row: Fields = {
      ...order,
      orderId,
      betId: orderId,
      marketId,
      conditionId: marketId,
      selectionId: tokenId,
      tokenId,
      _rawTokenId: tokenId,
      side,
      rawSide: rawSide || null,
      price: snapped(present(intent?.displayPrice) ? intent?.displayPrice : order.price, tick),
      size: size ?? 0,
      sizeMatched,
      sizeRemaining: remaining ?? (size !== undefined ? Math.max(0, size - sizeMatched) : 0),
      placedDate,
      _placedDate: placedDate,
      status: textOf(order.status).trim().toLowerCase() || 'live',
    };
    if (rawPrice !== undefined) row.rawPrice = rawPrice;
    else delete row.rawPrice;
    if (intent) {
      const displayPrice = present(intent.displayPrice) ? snapped(intent.displayPrice, tick) : null;
      row._displayIntent = { ...intent, displayPrice };
      row._displayPrice = displayPrice;
    }
    return row;
  }

  async function getOpenBets({
    conditionId,
    conditionIds = [],
  }: { conditionId?: unknown; conditionIds?: readonly unknown[] } = {}): Promise<Fields[]> {
    if (signer === '') return [];
    if (deps.isReadStandDown()) {
      deps.signalStandDownSkip();
      throw new Error(STAND_DOWN_TEXT);
    }
    const ids = uniqueIds([...(Array.isArray(conditionIds) ? conditionIds : []), conditionId]);
    let answer: unknown;
    try {
      const { client } = await deps.createAuthenticatedClobClient(clientRequest());
      const bag = fieldsOf(client) ?? {};
      const name = LISTING_METHODS.find((method) => typeof bag[method] === 'function');
      if (name === undefined) throw new Error(NO_LISTING_METHOD_TEXT);
      const method = bag[name] as Method;
      const filter: Fields = ids.length === 1 ? { market: ids[0] } : {};
      try {
        answer = await method.call(client, filter);
      } catch (error) {
        if (statusOfThrown(error) !== undefined || !ARGUMENT_ERROR.test(messageOf(error))) throw error;
        answer = await (Object.keys(filter).length > 0 ? method.call(client, {}) : method.call(client));
      }
    } catch (error) {
      const bag = fieldsOf(error);
      noteReadTrouble(deps, firstPresent(bag?.status, bag?.statusCode), error);
      throw error instanceof Error ? error : asError(error);
    }

    const failure = failureOf(answer);
    if (failure) {
      noteReadTrouble(deps, failure.status, answer);
      const text = present(failure.error)
        ? messageOf(failure.error)
        : `open-orders read failed (status ${failure.status})`;
      throw new Error(text);
    }
    deps.clearReadBackoff();
    const bag = fieldsOf(answer);
    const orders = Array.isArray(answer) ? answer : Array.isArray(bag?.data) ? bag.data : listOf(bag?.orders);
    const rows = (orders as unknown[])
      .map(fieldsOf)
      .filter((order): order is Fields => order !== null)
      .map(betRow)
      .filter((row) => row.marketId !== null && row.selectionId !== null);
    if (ids.length === 0) return rows;
    return rows.filter((row) => ids.includes(textOf(firstPresent(row.marketId, row.conditionId))));
  }

  // --- trades --------------------------------------------------------------

  function isOwnOrder(orderId: string): boolean {
    if (orderId === '') return false;
    try {
      return !!deps.lookupDisplayIntent(orderId) || !!deps.lookupOrderRegistry(orderId);
    } catch {
      return false;
    }
  }

  function userMakerEntries(trade: Fields): Fields[] {
    const makers = listOf(trade.maker_orders)
      .map(fieldsOf)
      .filter((maker): maker is Fields => maker !== null);
    const addresses = [wallet, funder].map((a) => a.toLowerCase()).filter((a) => a !== '');
    if (addresses.length > 0 || apiKey !== '') {
      const own = makers.filter((maker) => {
        const address = textOf(maker.maker_address).trim().toLowerCase();
        return (address !== '' && addresses.includes(address)) || (apiKey !== '' && textOf(maker.owner) === apiKey);
      });
      if (own.length > 0) return own;
    }
    return makers.filter((maker) => isOwnOrder(textOf(firstPresent(maker.order_id, maker.id)).trim()));
  }

  function commonFields(trade: Fields): Fields {
    const row: Fields = {
      type: 'TRADE',
      id: textOf(trade.id),
      transactionHash: trade.transaction_hash,
      conditionId: trade.market,
      marketId: trade.market,
    };
    const nano = finiteOr(trade.match_time_nano);
    const seconds = nano !== undefined ? Math.floor(nano / 1e9) : finiteOr(trade.match_time);
    if (seconds !== undefined) row.timestamp = seconds;
    if (nano !== undefined) row.matchTimeNano = nano;
    if (present(trade.match_time)) row.match_time = trade.match_time;
    if (present(trade.taker_order_id)) {
      row.taker_order_id = textOf(trade.taker_order_id);
      row.takerOrderId = row.taker_order_id;
    }
    if (trade.maker_orders !== undefined) {
      row.maker_orders = trade.maker_orders;
      row.makerOrders = trade.maker_orders;
    }
    for (const key of ['trader_side', 'bucket_index', 'outcome', 'owner'] as const)
      if (trade[key] !== undefined) row[key] = trade[key];
    if (trade.status !== undefined) {
      row.status = trade.status;
      row.tradeStatus = trade.status;
    }
    const bps = finiteOr(trade.fee_rate_bps);
    if (bps !== undefined) {
      row.fee_rate_bps = bps;
      row.feeRateBps = bps;
    }
    row._source = 'clob-trades';
    return row;
  }

  function tradeRows(trade: Fields): Fields[] {
    const common = commonFields(trade);
    const makers = userMakerEntries(trade);
    const tradeToken = trade.asset_id;
    const tradeSide = upper(trade.side);
    if (makers.length === 0) {
      const row: Fields = {
        ...common,
        asset: tradeToken,
        asset_id: tradeToken,
        tokenId: tradeToken,
        side: tradeSide,
        size: trade.size,
        price: trade.price,
      };
      const value = makerFillValue(trade);
      if (value !== null) row.fillValue = value;
      if (present(trade.maker_address)) row.maker_address = trade.maker_address;
      return [row];
    }
    const takerOrderId = present(trade.taker_order_id) ? textOf(trade.taker_order_id) : null;
    return makers.map((maker, k) => {
      const entryToken = maker.asset_id;
      const complementary = present(entryToken) && textOf(entryToken) !== textOf(tradeToken);
      const opposite = tradeSide === 'BUY' ? 'SELL' : tradeSide === 'SELL' ? 'BUY' : tradeSide;
      const token = complementary ? entryToken : tradeToken;
      const row: Fields = {
        ...common,
        id: k === 0 ? common.id : `${textOf(common.id)}#${k}`,
        asset: token,
        asset_id: token,
        tokenId: token,
        side: complementary ? tradeSide : opposite,
        size: firstPresent(maker.matched_amount, maker.size),
        price: numberOf(maker.price),
        maker_address: firstPresent(maker.maker_address, trade.maker_address),
        _negRiskComplement: complementary,
        _userMakerEntryIndex: k,
        _userMakerOrderId: present(maker.order_id) ? textOf(maker.order_id) : null,
        _originalTakerOrderId: takerOrderId,
        _tradePrimaryAssetId: tradeToken,
        _tradePrimaryPrice: numberOf(trade.price),
      };
      if (takerOrderId !== null) {
        row.taker_order_id = takerOrderId;
        row.takerOrderId = takerOrderId;
      }
      return row;
    });
  }

  type MarketTrades = { failed: boolean; trades: Fields[] };

  async function readMarketTrades(client: Fields, id: string): Promise<MarketTrades> {
    const cooldownKey = `${signer.toLowerCase()}|${id}`;
    const failed = (status?: unknown, value?: unknown): MarketTrades => {
      noteReadTrouble(deps, status, value);
      return { failed: true, trades: [] };
    };
    if ((cooldowns.get(cooldownKey) ?? 0) > deps.now()) return { failed: true, trades: [] };
    try {
      const trades: unknown[] = [];
      if (typeof client.getTradesPaginated === 'function') {
        const paged = client.getTradesPaginated as Method;
        let cursor: string | undefined;
        let ended = false;
        for (let page = 1; page <= TRADE_PAGE_CEILING && !ended; page += 1) {
          const answer = (await paged.call(client, { market: id }, cursor)) as unknown;
          const bag = fieldsOf(answer);
          const status = typeof bag?.status === 'number' ? bag.status : undefined;
          if (!bag || (bag.error !== null && bag.error !== undefined) || (status !== undefined && status >= 400))
            return failed(status, answer);
          trades.push(...listOf(bag.trades));
          const next = textOf(bag.next_cursor);
          if (next === END_CURSOR) ended = true;
          else if (next === '') {
            if (page > 1) return failed();
            ended = true;
          } else cursor = next;
        }
        if (!ended) {
          cooldowns.set(cooldownKey, deps.now() + CEILING_COOLDOWN_MS);
          return failed();
        }
      } else {
        const answer = (await (client.getTrades as Method).call(client, { market: id })) as unknown;
        const failure = failureOf(answer);
        if (failure) return failed(failure.status, answer);
        if (Array.isArray(answer)) trades.push(...answer);
      }
      cooldowns.delete(cooldownKey);
      return {
        failed: false,
        trades: trades.map(fieldsOf).filter((trade): trade is Fields => trade !== null),
      };
    } catch (error) {
      const bag = fieldsOf(error);
      return failed(firstPresent(bag?.status, bag?.statusCode), error);
    }
  }

  async function clobTradeHistory(ids: string[]): Promise<FlaggedList<Fields>> {
    if (signer === '' || ids.length === 0) return [];
    const real = ids.filter((id) => !isSynthetic(id));
    if (real.length === 0) return erroredList();
    if (deps.isReadStandDown()) {
      deps.signalStandDownSkip();
      return erroredList();
    }
    let client: Fields | null;
    try {
      client = fieldsOf((await deps.createAuthenticatedClobClient(clientRequest())).client);
    } catch {
      return erroredList();
    }
    if (!client || typeof client.getTrades !== 'function') return erroredList();

    const results: MarketTrades[] = new Array<MarketTrades>(real.length);
    let next = 0;
    const worker = async (): Promise<void> => {
      while (next < real.length) {
        const at = next++;
        results[at] = await readMarketTrades(client, real[at] as string);
      }
    };
    await Promise.all(Array.from({ length: Math.min(TRADE_POOL_SIZE, real.length) }, worker));
    const rows = results.flatMap((result) => result.trades.flatMap(tradeRows));
    if (results.some((result) => result.failed)) return flagList(rows, 'errored');
    deps.clearReadBackoff();
    return rows;
  }

  async function activityRead(ids: string[], limit: number): Promise<FlaggedList<Fields>> {
    try {
      const answer = await deps.sendRequest(...requestArgs(deps.data.activity.get({ userAddress: wallet, limit })));
      if (answer.status !== 200) {
        noteReadTrouble(deps, answer.status, answer);
        return erroredList();
      }
      const rows = deps.data.activity.parse(answer.data);
      if (!rows) return erroredList();
      const trades = rows.filter((row) => upper(row.type) === 'TRADE');
      if (trades.length > 0) {
        try {
          deps.applyActivityUsdcValues(trades, { wallet });
        } catch {
          // the cash-out rows do not depend on the ledger's values
        }
      }
      return rows.filter(
        (row) =>
          CASHOUT_TYPES.has(upper(row.type)) &&
          (ids.length === 0 || ids.includes(textOf(firstPresent(row.conditionId, row.marketId)).trim())),
      );
    } catch {
      return erroredList();
    }
  }

  async function fetchUserMatchedTrades({
    conditionIds = [],
    limit = 500,
  }: { conditionIds?: readonly unknown[]; limit?: number } = {}): Promise<Fields[]> {
    if (wallet === '') return [];
    const ids = uniqueIds(Array.isArray(conditionIds) ? conditionIds : []);
    const [clob, activity] = await Promise.all([
      clobTradeHistory(ids).catch(() => erroredList<Fields>()),
      activityRead(ids, limit).catch(() => erroredList<Fields>()),
    ]);
    const merged = [...clob, ...activity];
    attachPart(merged, 'clobTrades', clob);
    attachPart(merged, 'activityCashouts', activity);
    return merged;
  }

  // --- positions -----------------------------------------------------------

  async function pagedPositions(
    scope: string | undefined,
  ): Promise<{ rows: Fields[]; failed: boolean; partial: boolean }> {
    const rows: Fields[] = [];
    let cursor: string | undefined;
    for (let page = 1; page <= POSITION_PAGE_CEILING; page += 1) {
      const request = deps.data.positions.get({
        userAddress: wallet,
        conditionId: scope,
        filterType: 'TOKENS',
        filterAmount: 1,
        limit: POSITION_PAGE_SIZE,
        cursor,
      });
      const answer = await deps.sendRequest(...requestArgs(request));
      const list = answer.status === 200 ? deps.data.positions.parse(answer.data) : null;
      if (!list) {
        noteReadTrouble(deps, answer.status, answer);
        return page === 1 ? { rows, failed: true, partial: false } : { rows, failed: false, partial: true };
      }
      rows.push(...list);
      if (!list.nextCursor) return { rows, failed: false, partial: false };
      cursor = list.nextCursor;
    }
    // Still more pages past the ceiling: what was read is incomplete.
    return { rows, failed: false, partial: true };
  }

  async function fetchUserPositions({ conditionIds = [] }: { conditionIds?: readonly unknown[] } = {}): Promise<
    Fields[]
  > {
    if (wallet === '') return [];
    try {
      const ids = uniqueIds(Array.isArray(conditionIds) ? conditionIds : []);
      const scope = ids.length === 1 ? ids[0] : undefined;
      let read = await pagedPositions(scope);
      if (scope !== undefined && !read.failed && !read.partial && read.rows.length === 0)
        read = await pagedPositions(undefined);
      if (read.failed) return erroredList();
      const rows =
        ids.length === 0
          ? read.rows
          : read.rows.filter((row) => ids.includes(textOf(firstPresent(row.conditionId, row.marketId)).trim()));
      return read.partial ? flagList(rows, 'partial') : rows;
    } catch {
      return erroredList();
    }
  }

  return { getOpenBets, fetchUserMatchedTrades, fetchUserPositions };
}

function requestArgs(request: { url: string; method: string; headers: Record<string, string> }) {
  return [request.url, { method: request.method, headers: request.headers }] as const;
}
