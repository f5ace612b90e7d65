// One trade message to updates. On the market channel: traded volume and
// the last price. On the user channel: the user's own fills, each on the
// display runner and side it belongs to, with its keys, money values and
// position delta, appended to the trade ledger on the way; a later status
// of a matched trade only patches the lifecycle of its fills.

import { pendingIntentKey } from '../../bets/display-intents';
import { DEFAULT_TAKER_FEE_RATE, notionalFee, takerFee } from '../../bets/fees';
import { makerFillValue } from '../../bets/maker-fill-value';
import type { ProjectionMarket } from '../../bets/projection';
import type { Shares, TokenPrice, Usd } from '../../money/units';
import type { TokenUpdate } from '../marketChannel/types';
import { fieldsOf, firstPresent, listOf, num, present, textOf, type Fields, type UserChannelDeps } from './deps';
import type { IntentFinder } from './findDisplayIntent';
import { tradeKeys } from './tradeKeys';
import type { TradeStatusMemory } from './tradeStatusMemory';
import { makerOrderId, makerOrdersOf, makerSide, rawSideOf, resolveUserSide, sideCode, type RawSide } from './userSide';

type Call = <T>(what: string, run: () => T, fallback: T) => T;

const upper = (value: unknown): string => textOf(value).trim().toUpperCase();

function marketTrade(trade: Fields, first: Fields | undefined): TokenUpdate[] {
  const token = textOf(firstPresent(trade.asset_id, first?.asset_id)).trim();
  if (token === '') return [];
  const price = num(trade.price) ?? num(first?.price);
  const size = num(trade.size) ?? num(first?.matched_amount) ?? num(first?.size);
  if (price === undefined) return [];
  const update: TokenUpdate = { id: token };
  if (size !== undefined && size > 0) update.trd = [[price, size]];
  update.ltp = price;
  return [update];
}

function runnersOf(market: Fields | null): Fields[] {
  const runners = market?.runners;
  const list = Array.isArray(runners) ? runners : fieldsOf(runners) ? Object.values(runners as Fields) : [];
  return list.map(fieldsOf).filter((runner): runner is Fields => runner !== null);
}

interface Fill {
  price: unknown;
  size: unknown;
  token: string;
  intent: Fields | null;
  /** The user's maker order id for a maker fill, the trade id for a taker fill. */
  orderId: string;
  userMakerOrderId: string;
  owner: unknown;
  side: RawSide | undefined;
}

export function createTradeMapper(deps: UserChannelDeps, intents: IntentFinder, memory: TradeStatusMemory, call: Call) {
  return function mapTradeEvent(rawMessage: unknown, marketValue: unknown): TokenUpdate[] {
    const message = fieldsOf(rawMessage);
    if (!message) return [];
    const trade = fieldsOf(message.trade) ?? message;
    const makers = makerOrdersOf(trade);
    if (textOf(firstPresent(message._channel, trade._channel)) !== 'user') return marketTrade(trade, makers[0]);

    const market = fieldsOf(marketValue);
    const tradeToken = textOf(firstPresent(trade.asset_id, makers[0]?.asset_id)).trim();
    if (tradeToken === '') return [];
    const rawTradeId = textOf(firstPresent(trade.id, trade.trade_id, trade.transactionHash)).trim();
    const tradeId = textOf(firstPresent(trade.id, trade.trade_id)).trim();
    const status = upper(trade.status) || 'MATCHED';
    const takerOrderId = textOf(trade.taker_order_id).trim();
    const conditionId = textOf(
      firstPresent(trade.conditionId, trade.market, message.market, market?.conditionId, market?.marketId),
    ).trim();
    call('trace hook', () => deps.trace({ tag: 'ws-user-trade', message }), undefined);

    if (!memory.isFirst(rawTradeId, status)) return [];

    const userSide = resolveUserSide(deps, trade, call);
    const traderSideText = upper(firstPresent(trade.trader_side, trade.maker_taker));
    if (userSide.label === 'trade-side-fallback') {
      call(
        'trace hook',
        () =>
          deps.trace({
            tag: 'ws:user-trade:side-fallback',
            makerOrderIds: makers.map(makerOrderId),
            tradeSide: upper(trade.side),
            traderSide: traderSideText,
            userSide: userSide.side,
          }),
        undefined,
      );
    }

    if (status !== 'MATCHED' && takerOrderId !== '') {
      const ref = { conditionId, rawTradeId: rawTradeId || null, takerOrderId };
      if (status === 'FAILED') {
        call('failed-taker note', () => deps.noteFailedTaker(takerOrderId), undefined);
        call('trade ledger', () => deps.markLedgerTradeFailed(ref), undefined);
      } else if (status === 'MINED' || status === 'CONFIRMED') {
        // Maker and taker fills alike: the ledger holds each under the trade's id.
        call('trade ledger', () => deps.markLedgerTradeMined(ref), undefined);
      }
      return [{ id: tradeToken, _matchedStatusPatch: { takerOrderId, lifecycleStatus: status.toLowerCase() } }];
    }

    // The trade intent: the taker order's, the pending order's, else a maker order's.
    let tradeIntent: Fields | null = null;
    let intentLabel = 'none';
    if (takerOrderId !== '') {
      tradeIntent = intents.cachedIntent(takerOrderId) as Fields | null;
      if (tradeIntent) intentLabel = 'taker-order-id';
    }
    if (!tradeIntent && userSide.side) {
      tradeIntent = intents.cachedIntent(pendingIntentKey(tradeToken, userSide.side)) as Fields | null;
      if (tradeIntent) intentLabel = 'pending-key';
    }
    if (!tradeIntent) {
      for (const maker of makers) {
        tradeIntent = intents.cachedIntent(makerOrderId(maker)) as Fields | null;
        if (tradeIntent) {
          intentLabel = 'maker-orders';
          break;
        }
      }
    }
    call(
      'trace hook',
      () =>
        deps.trace({
          tag: 'ws:user-trade:intent-recover',
          label: intentLabel,
          found: tradeIntent !== null,
          isClose: tradeIntent?._isCloseOrder === true,
          displayRunnerId: tradeIntent?.displayRunnerId,
        }),
      undefined,
    );

    const traderSide = present(firstPresent(trade.trader_side, trade.maker_taker)) ? traderSideText : undefined;
    const transactionHash = textOf(firstPresent(trade.transactionHash, trade.transaction_hash)).trim();
    const time = num(firstPresent(trade.timestamp, trade.match_time, trade.ts));
    const lifecycleStatus = status.toLowerCase();
    const clobTradeId = tradeId;
    const runners = runnersOf(market);

    function emit(fill: Fill): TokenUpdate[] {
      const rawSide = fill.side ?? userSide.side;
      const code = sideCode(rawSide);
      const price = num(fill.price);
      const size = num(fill.size);
      if (!code || !rawSide || price === undefined || size === undefined || !(size > 0)) return [];
      const token = fill.token;
      call('chain-fill note', () => deps.noteChainFill(token, deps.now(), { side: code, size }), undefined);

      const { tradeKey, shadowKey } = tradeKeys({
        conditionId,
        token,
        price,
        size,
        userMakerOrderId: fill.userMakerOrderId,
        takerOrderId,
        transactionHash,
        tradeId,
        trade,
        time,
      });
      let intent: Fields | null =
        fill.intent || tradeIntent ? { ...(fill.intent ?? {}), ...(tradeIntent ?? {}) } : null;
      const fillValue = makerFillValue({ maker_orders: listOf(trade.maker_orders), asset_id: token, size });

      let target = token;
      let displaySide = code;
      let displayPrice = price;
      let executed: number | undefined;
      if (market) {
        const entry: Fields = { _rawTokenId: token, tokenId: token, rawSide, rawPrice: price, fillValue, size };
        if (intent) entry._displayIntent = intent;
        const projection = call(
          'projection',
          () => deps.projectToDisplay(entry, market as unknown as ProjectionMarket),
          null,
        );
        if (projection) {
          target = textOf(projection.displayRunnerId) || token;
          displaySide = projection.displaySide === 'LAY' ? 'L' : 'B';
          displayPrice = num(projection.displayPrice) ?? price;
          executed = num(projection.executedDisplayPrice);
          intent = { ...(intent ?? {}), ...(fieldsOf(projection.displayIntent) ?? {}) };
        }
        call(
          'trace hook',
          () =>
            deps.trace({
              tag: 'ws:user-trade:projection',
              targetRunner: target,
              side: displaySide,
              price: displayPrice,
              phase: !projection ? 'no-projection' : intent?.displayRunnerId ? 'phase-0-intent' : 'phase-1-token',
              moved: target !== token,
            }),
          undefined,
        );
      }

      const ledgered = call(
        'trade ledger',
        () =>
          deps
            .ledgerEntriesForToken({ conditionId, tokenId: token })
            .some((entry) => entry.tradeId === tradeKey && entry._source === 'ws-user-trade'),
        false,
      );
      call(
        'trade ledger',
        () =>
          deps.appendLedgerTrade({
            conditionId,
            tokenId: token,
            tradeId: tradeKey,
            shadowTradeId: shadowKey,
            rawTradeId: rawTradeId || null,
            takerOrderId: takerOrderId || null,
            userMakerOrderId: fill.userMakerOrderId || undefined,
            owner: textOf(fill.owner) || undefined,
            transactionHash: transactionHash || undefined,
            rawSide,
            rawPrice: price,
            size,
            timestamp: time,
            traderSide: traderSide ?? null,
            feeRate: DEFAULT_TAKER_FEE_RATE,
            fillValue: fillValue ?? undefined,
            lifecycleStatus,
            displayIntent: intent as never,
          }),
        undefined,
      );

      const rate =
        call('fee rates', () => deps.feeRateFor(conditionId, market?.conditionId), null) ?? DEFAULT_TAKER_FEE_RATE;
      const notional = fillValue ?? price * size;
      const fee = takerFee(size as Shares, (notional / size) as TokenPrice, rate, traderSide);
      const sign = rawSide === 'BUY' ? 1 : -1;

      const own: Fields = { price: displayPrice, size, rawSide, rawPrice: price };
      if (executed !== undefined) own.avgPriceMatched = executed;
      Object.assign(own, {
        displayStakeValue: notional + sign * fee,
        displayStakeFee: fee + notionalFee(notional as Usd, traderSide),
        displayStakeBase: notional,
      });
      if (fillValue !== null) own.fillValue = fillValue;
      Object.assign(own, {
        orderId: tradeKey,
        _shadowTradeId: shadowKey,
        _source: 'ws-trade',
        _lifecycleStatus: lifecycleStatus,
        _rawTradeId: fill.orderId,
      });
      if (clobTradeId !== '') own._clobTradeId = clobTradeId;
      if (transactionHash !== '') own._fillTxHash = transactionHash;
      if (traderSide !== undefined) own.traderSide = traderSide;
      own.tokenId = token;
      own._rawTokenId = token;
      if (time !== undefined) own.timestamp = time;
      if (takerOrderId !== '') own.takerOrderId = takerOrderId;
      if (fill.userMakerOrderId !== '') own._userMakerOrderId = fill.userMakerOrderId;
      if (intent) own._displayIntent = intent;

      const delta: Fields = { tokenId: token, shares: size, price, rawSide, tradeId: tradeKey };
      if (takerOrderId !== '') delta.takerOrderId = takerOrderId;
      if (traderSide !== undefined) delta.traderSide = traderSide;
      delta.fillFee = takerFee(size as Shares, price as TokenPrice, rate, traderSide);
      const withDelta = !ledgered && runners.length > 0;

      // Everything on the first update is at display prices, so routing only puts it on the grid.
      const shown: TokenUpdate = {
        id: target,
        [displaySide === 'L' ? 'ml' : 'mb']: [own],
        _ownTrd: [[displayPrice, size, tradeKey]],
      };
      if (target !== token) shown.ltp = displayPrice;
      if (withDelta) shown._userPositionDelta = delta;
      if (intent) shown._displayIntent = intent;
      shown._displayPriced = true;
      const tokenLtp: TokenUpdate = { id: token, ltp: price };
      if (target !== token && withDelta) tokenLtp._userPositionDelta = delta;
      const updates: TokenUpdate[] = [shown, tokenLtp];

      if (withDelta) {
        for (const runner of runners) {
          const id = textOf(firstPresent(runner.selectionId, runner.id)).trim();
          if (id === '' || id === target) continue;
          const routes = [fieldsOf(runner.backRoute)?.tokenId, fieldsOf(runner.layRoute)?.tokenId].map(textOf);
          if (routes.includes(token)) updates.push({ id, _userPositionDelta: delta, _mirrorDeltaOnly: true });
        }
      }
      return updates;
    }

    const updates: TokenUpdate[] = [];
    for (const maker of makers) {
      const intent = intents.findDisplayIntent(message, maker, trade) as Fields | null;
      const orderId = textOf(firstPresent(maker.id, maker.order_id)).trim();
      const registered = orderId === '' ? null : call('order registry', () => deps.lookupOrderRegistry(orderId), null);
      const own =
        intent !== null ||
        registered !== null ||
        call('identity', () => deps.matchesOwner(maker.owner), false) ||
        call('identity', () => deps.matchesUserAddress(maker.maker_address), false);
      if (!own) continue;
      updates.push(
        ...emit({
          price: maker.price,
          size: firstPresent(maker.matched_amount, maker.size, maker.size_matched),
          token: textOf(maker.asset_id).trim() || tradeToken,
          intent,
          orderId,
          userMakerOrderId: orderId,
          owner: maker.owner,
          side: rawSideOf(registered?.side) ?? makerSide(trade, maker),
        }),
      );
    }
    if (updates.length === 0) {
      updates.push(
        ...emit({
          price: trade.price,
          size: trade.size,
          token: tradeToken,
          intent: intents.findDisplayIntent(message, trade) as Fields | null,
          orderId: tradeId,
          userMakerOrderId: '',
          owner: trade.owner,
          side: userSide.side,
        }),
      );
    }
    if (updates.length === 0) {
      const price = num(trade.price);
      return price === undefined ? [] : [{ id: tradeToken, ltp: price }];
    }
    return updates;
  };
}
