// REST reads of the user's open orders, trades and positions, turned into
// the shape of user-channel data: one `order_snapshot` line per market with,
// per runner, its open orders, matched bets and REST position. REST and the
// stream then feed one model. An order REST does not list yet is kept while
// it may simply not have reached the read; a position the exchange itself
// confirms flat is vetoed.

import { clampTokenPrice, type Shares, type TokenPrice, type Usd } from '../money/units';
import { isTerminalOrder, type BetRecord } from './bet-record';
import { num } from './conversions';
import type { DisplayIntent } from './display-intent';
import { DEFAULT_TAKER_FEE_RATE, notionalFee, takerFee } from './fees';
import type { HeldReading } from './exchange-balance-cache';
import { tokenProjectedInventory, type TokenPosition } from './inventory';
import type { TokenKeyedCheck } from './inventory-checks';
import type { TradeInput } from './ledger-writers';
import { projectOntoMarket, type ProjectionMarket, type ProjectionRunner } from './projection';

export const FRESH_ORDER_MS = 45_000;
export const ABSENT_FROM_REST_MS = 5 * 60_000;
const DUST = 0.01;
const MIN_ORDER_SHARES = 5;

type Bag = Record<string, unknown>;

export interface SnapshotRunner extends ProjectionRunner {
  activeOrders?: { matched?: readonly BetRecord[]; unmatched?: readonly BetRecord[] };
}

export interface SnapshotMarket extends ProjectionMarket {
  id?: string;
  sourceConditionIds?: readonly string[];
  runners?: readonly SnapshotRunner[];
}

export interface RestSnapshotDeps {
  now?: () => number;
  /** Show a fill without intent on every runner routing its token (on by default). */
  promote?: () => boolean;
  findDisplayIntent?: (orderId: string) => DisplayIntent | null;
  wasCancelledRecently?: (orderId: string) => boolean;
  appendRestTrade?: (input: TradeInput) => unknown;
  storeMarketFeeRate?: (marketKey: string, rate: number) => void;
  takerCostRate?: (ids: readonly (string | null | undefined)[]) => number | undefined;
  held?: {
    readHeldBalance(token: string, options?: { trustRememberedFlat?: boolean }): HeldReading;
    requestHeldRefresh(token: string, reason?: string): boolean;
  };
  wallet?: () => string | null | undefined;
  /** The token-keyed self-check of the REST path, sampled by its own flags. */
  tokenKeyed?: Pick<TokenKeyedCheck, 'checkRest'>;
}

const text = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
const firstText = (bag: Bag, ...keys: string[]): string => {
  for (const key of keys) {
    const value = text(bag[key]);
    if (value) return value;
  }
  return '';
};
const firstNumber = (bag: Bag, ...keys: string[]): number | undefined => {
  for (const key of keys) {
    const value = bag[key];
    const n =
      typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
    if (Number.isFinite(n)) return n;
  }
  return undefined;
};
const round = (value: number, decimals: number): number => {
  const f = 10 ** decimals;
  const r = Math.round(value * f) / f;
  return r === 0 ? 0 : r;
};
const asIntent = (value: unknown): DisplayIntent | null =>
  typeof value === 'object' && value !== null ? (value as DisplayIntent) : null;
const upper = (value: unknown): string => text(value).toUpperCase();
const tokenOf = (entry: Bag): string => firstText(entry, 'tokenId', 'asset_id', 'asset', '_rawTokenId');
const runnerIdOf = (runner: ProjectionRunner): string => text(runner.selectionId) || text(runner.id);
const runnersOf = (market: SnapshotMarket): SnapshotRunner[] =>
  Array.isArray(market.runners) ? [...market.runners] : [];
const routesToken = (runner: ProjectionRunner, token: string): boolean =>
  runner.backRoute?.tokenId === token || runner.layRoute?.tokenId === token;

/** An order's placing time as ISO text, from its own field or the wire's `created_at` seconds. */
function placedDateOf(order: Bag): string | undefined {
  const own = order.placedDate ?? order._placedDate;
  if (typeof own === 'string' && own) return own;
  const seconds =
    typeof order.created_at === 'string' || typeof order.created_at === 'number' ? Number(order.created_at) : NaN;
  if (!Number.isFinite(seconds) || seconds <= 0) return undefined;
  return new Date(seconds > 1e12 ? seconds : seconds * 1000).toISOString();
}

/** Seconds of a trade's time (numbers below 10^12 are seconds already). */
function secondsOf(entry: Bag): number | undefined {
  const raw = firstNumber(entry, 'timestamp', 'match_time', 'matchTime');
  if (raw === undefined) return undefined;
  return Math.floor(raw > 1e12 ? raw / 1000 : raw);
}

export function createRestSnapshot(deps: RestSnapshotDeps = {}) {
  const now = deps.now ?? Date.now;
  const promote = deps.promote ?? (() => true);

  // --- open orders ----------------------------------------------------------

  /** Shares kept as raw sizes; the display sizes in money for exchange orders. */
  function displayAmounts(order: Bag, intent: DisplayIntent | null): Bag {
    const rawSize = firstNumber(order, 'rawSize', 'original_size', 'size') ?? 0;
    const rawMatched = firstNumber(order, 'rawSizeMatched', 'size_matched', 'sizeMatched') ?? 0;
    const rawRemaining = firstNumber(order, 'rawSizeRemaining') ?? Math.max(0, rawSize - rawMatched);
    const rawPrice = firstNumber(order, 'rawPrice', 'price');
    const exchangeOrder = tokenOf(order) !== '' && rawPrice !== undefined;
    const stake =
      firstNumber(order, 'displayStakeValue') ?? intent?.displayStakeValue ?? firstNumber(order, 'orderValue');
    const money = (part: number): number => {
      if (!exchangeOrder) return part;
      if (stake !== undefined && stake > 0 && rawSize > 0) return round((stake * part) / rawSize, 6);
      return round((rawPrice as number) * part, 6);
    };
    return {
      rawSize,
      rawSizeMatched: rawMatched,
      rawSizeRemaining: rawRemaining,
      size: money(rawSize),
      sizeMatched: money(rawMatched),
      sizeRemaining: money(rawRemaining),
      displaySize: money(rawSize),
      displaySizeMatched: money(rawMatched),
      displaySizeRemaining: money(rawRemaining),
    };
  }

  /** An open order on its display runner; several when it has no intent and fills show on every route. */
  function projectOpenOrder(order: Bag, market: SnapshotMarket): BetRecord[] {
    const id = firstText(order, 'id', 'orderId', 'orderID', 'betId');
    const intent = asIntent(order._displayIntent) ?? (id ? (deps.findDisplayIntent?.(id) ?? null) : null);
    const token = tokenOf(order);
    const side = upper(order.rawSide ?? order.side);
    const rawSide = side === 'BUY' || side === 'SELL' ? side : undefined;
    const rawPrice = firstNumber(order, 'rawPrice', 'price');
    const base: Bag = {
      ...order,
      ...displayAmounts(order, intent),
      betId: id,
      tokenId: token,
      _rawTokenId: token,
      rawPrice,
      rawSide,
      placedDate: placedDateOf(order),
      _source: text(order._source) || 'rest-openbets',
      _displayIntent: intent ?? undefined,
    };
    const targets =
      !intent && promote() && token
        ? runnersOf(market).filter((runner) => routesToken(runner, token))
        : [undefined as SnapshotRunner | undefined];
    const out: BetRecord[] = [];
    for (const runner of targets) {
      const onto = runner ? { ...market, runners: [runner] } : market;
      const projection = projectOntoMarket({ ...base, _displayIntent: intent ?? undefined }, onto);
      if (!projection) {
        if (!runner) out.push(base as BetRecord);
        continue;
      }
      const price = runner ? round(Math.min(1, Math.max(0, projection.displayPrice)), 6) : projection.displayPrice;
      const projectedIntent: DisplayIntent = { ...projection.displayIntent };
      const stake = intent?.displayStakeValue ?? firstNumber(order, 'displayStakeValue');
      if (stake !== undefined) projectedIntent.displayStakeValue = stake;
      const typed = intent?.displayTypedValue ?? firstNumber(order, 'displayTypedValue');
      if (typed !== undefined) projectedIntent.displayTypedValue = typed;
      const record: BetRecord = {
        ...(base as BetRecord),
        marketId: projection.displayMarketId,
        selectionId: projection.displayRunnerId,
        side: projection.displaySide,
        price,
        _displayPrice: price,
        _displayIntent: projectedIntent,
      };
      if (runner && rawSide === 'SELL') record._isCloseOrder = true;
      out.push(record);
    }
    return out;
  }

  // --- trades ---------------------------------------------------------------

  function tradeIds(trade: Bag, token: string, price: number, size: number, marketKey: string) {
    const p = price.toFixed(3);
    const s = size.toFixed(4);
    const o = firstText(trade, '_userMakerOrderId') || firstText(trade, 'takerOrderId', 'taker_order_id');
    const h = firstText(trade, 'transactionHash', 'transaction_hash', 'id', 'trade_id');
    let tradeId: string;
    if (o && h) tradeId = [marketKey, token, p, s, o, h].join(':');
    else if (o) tradeId = [marketKey, token, p, s, o].join(':');
    else tradeId = h || [marketKey, token, String(secondsOf(trade) ?? ''), p, s, ''].join(':');
    const shadowId = o ? [marketKey, token, p, s, o].join(':') : tradeId;
    return { tradeId, shadowId, hash: h, makerOrTaker: o };
  }

  function intentOfTrade(trade: Bag): DisplayIntent | null {
    const own = asIntent(trade._displayIntent);
    if (own) return own;
    const find = deps.findDisplayIntent;
    if (!find) return null;
    const ids = [
      firstText(trade, 'takerOrderId', 'taker_order_id'),
      firstText(trade, '_userMakerOrderId'),
      ...(Array.isArray(trade.maker_orders ?? trade.makerOrders)
        ? ((trade.maker_orders ?? trade.makerOrders) as Bag[]).map((m) => firstText(m ?? {}, 'order_id', 'orderId'))
        : []),
    ];
    for (const id of ids) {
      const intent = id ? find(id) : null;
      if (intent) return intent;
    }
    return null;
  }

  /** A REST trade as matched bets: on its display runner, and while promoting, on every runner of its token. */
  function projectRestTrade(
    trade: Bag,
    market: SnapshotMarket,
    { restHolding = null }: { restHolding?: TradeInput['restHolding'] } = {},
  ): BetRecord[] {
    const intent = intentOfTrade(trade);
    const token = tokenOf(trade);
    const size = firstNumber(trade, 'sizeMatched', 'size', 'amount');
    const given = firstNumber(trade, 'rawPrice', 'price');
    if (!token || size === undefined || !(size > 0) || given === undefined) return [];
    const price = clampTokenPrice(given);
    const side = upper(trade.rawSide ?? trade.side);
    const entry: Bag = {
      ...trade,
      tokenId: token,
      rawSide: side,
      rawPrice: price,
      size,
      _displayIntent: intent ?? undefined,
    };
    const projection = projectOntoMarket(entry, market);
    if (!projection) return [];

    const marketKey =
      firstText(trade, 'conditionId', 'market') || firstText(trade, 'marketId') || text(projection.displayMarketId);
    const { tradeId, shadowId, hash } = tradeIds(trade, token, price, size, marketKey);
    const seconds = secondsOf(trade);
    const placed =
      seconds !== undefined
        ? new Date(seconds * 1000).toISOString()
        : firstText(trade, 'placedDate', '_placedDate') || new Date(now()).toISOString();
    const bps = firstNumber(trade, 'fee_rate_bps', 'feeRateBps');
    if (bps !== undefined && marketKey) deps.storeMarketFeeRate?.(marketKey, bps / 10_000);
    const clobTradeId = firstText(trade, 'id', 'trade_id');
    const traderSide = firstText(trade, 'trader_side', 'traderSide') || undefined;
    const fillValue = firstNumber(trade, 'fillValue');
    const status = firstText(trade, 'status') || 'matched';
    deps.appendRestTrade?.({
      wallet: deps.wallet?.() ?? null,
      conditionId: marketKey,
      tradeId,
      shadowTradeId: shadowId,
      clobTradeId,
      userMakerOrderId: firstText(trade, '_userMakerOrderId') || undefined,
      takerOrderId: firstText(trade, 'takerOrderId', 'taker_order_id') || null,
      owner: firstText(trade, 'owner') || undefined,
      transactionHash: firstText(trade, 'transactionHash', 'transaction_hash') || undefined,
      tokenId: token,
      rawSide: side,
      rawPrice: price,
      size,
      timestamp: seconds,
      traderSide: traderSide ?? null,
      feeRate: DEFAULT_TAKER_FEE_RATE,
      feesPaid: firstNumber(trade, 'fees_paid', 'feesPaid') ?? null,
      fillValue,
      lifecycleStatus: status.toLowerCase(),
      displayIntent: intent,
      restHolding,
    });

    const notional = (fillValue ?? price * size) as Usd;
    const rate = deps.takerCostRate?.([marketKey]) ?? DEFAULT_TAKER_FEE_RATE;
    const fee = takerFee(size as Shares, (notional / size) as TokenPrice, rate, traderSide);
    const money = {
      displayStakeValue: round(side === 'SELL' ? notional - fee : notional + fee, 6),
      displayStakeFee: round(fee + notionalFee(notional, traderSide), 6),
      displayStakeBase: round(notional, 6),
    };
    const record = (p: typeof projection): BetRecord => ({
      ...(trade as BetRecord),
      orderId: tradeId,
      betId: tradeId,
      _shadowTradeId: shadowId,
      _rawTradeId: hash || undefined,
      _clobTradeId: clobTradeId || undefined,
      _fillTxHash: firstText(trade, 'transactionHash', 'transaction_hash') || undefined,
      takerOrderId: firstText(trade, 'takerOrderId', 'taker_order_id') || undefined,
      marketId: p.displayMarketId,
      conditionId: marketKey,
      selectionId: p.displayRunnerId,
      side: p.displaySide,
      price: p.displayPrice,
      avgPriceMatched: p.executedDisplayPrice ?? p.displayPrice,
      tokenId: token,
      _rawTokenId: token,
      rawSide: side,
      rawPrice: price,
      size,
      rawSize: size,
      sizeMatched: size,
      rawSizeMatched: size,
      sizeRemaining: 0,
      rawSizeRemaining: 0,
      ...money,
      fillValue: notional,
      usdcValue: firstNumber(trade, 'usdcValue') ?? notional,
      placedDate: placed,
      _placedDate: placed,
      status: 'EXECUTION_COMPLETE',
      _fullMatched: true,
      ...(upper(status) === 'FAILED' ? { _lifecycleStatus: 'failed' } : {}),
      _displayIntent: p.displayIntent,
    });
    const out = [record(projection)];
    const runners = runnersOf(market);
    if (!intent && promote() && runners.length >= 2) {
      for (const runner of runners) {
        if (runnerIdOf(runner) === projection.displayRunnerId || !routesToken(runner, token)) continue;
        const other = projectOntoMarket(entry, { ...market, runners: [runner] });
        if (other) out.push(record(other));
      }
    }
    return out;
  }

  /** The last of each fill wins: by order id and runner, else by what describes the fill. */
  function dedupeTrades(trades: readonly BetRecord[]): BetRecord[] {
    const kept = new Map<string, BetRecord>();
    for (const trade of trades) {
      const orderId = text(trade.orderId);
      const key = orderId
        ? `order:${orderId}|${text(trade.selectionId)}`
        : `composite:${[
            text(trade.side),
            num(trade.price).toFixed(3),
            String(secondsOf(trade as Bag) ?? ''),
            num(trade.size).toFixed(4),
          ].join(':')}`;
      kept.delete(key);
      kept.set(key, trade);
    }
    return [...kept.values()];
  }

  // --- positions --------------------------------------------------------------

  function positionsByToken(positions: readonly Bag[]): Map<string, TokenPosition & Bag> {
    const map = new Map<string, TokenPosition & Bag>();
    for (const p of positions) {
      const token = firstText(p, 'asset', 'tokenId');
      if (!token) continue;
      map.set(token, {
        size: firstNumber(p, 'size') ?? 0,
        avgPrice: firstNumber(p, 'avgPrice') ?? 0,
        realizedPnl: firstNumber(p, 'realizedPnl') ?? 0,
        curPrice: firstNumber(p, 'curPrice'),
        cashPnl: firstNumber(p, 'cashPnl'),
        initialValue: firstNumber(p, 'initialValue'),
        currentValue: firstNumber(p, 'currentValue'),
      } as TokenPosition & Bag);
    }
    return map;
  }

  /** Sides the exchange's own count contradicts become 0; unknown ones are flagged and re-read. */
  function exchangeVeto(position: Bag, runner: ProjectionRunner): Bag {
    const held = deps.held;
    if (!held) return position;
    const sides = [
      { key: 'yesShares', flag: 'Yes', token: runner.backRoute?.tokenId },
      { key: 'noShares', flag: 'No', token: runner.layRoute?.tokenId },
    ];
    let vetoed = false;
    let unconfirmed = false;
    const out: Bag = { ...position };
    for (const side of sides) {
      if (!side.token || !(num(out[side.key]) > DUST)) continue;
      const reading = held.readHeldBalance(side.token, { trustRememberedFlat: false });
      if (reading.state === 'confirmed' && reading.shares !== null && reading.shares <= DUST) {
        out[side.key] = 0;
        vetoed = true;
        held.requestHeldRefresh(side.token, 'veto-keepwarm');
      } else if (reading.state === 'unknown') {
        out[`_exchangeUnconfirmed${side.flag}`] = true;
        unconfirmed = true;
        held.requestHeldRefresh(side.token);
      }
    }
    if (vetoed || unconfirmed) {
      out._source = `${text(out._source)}${vetoed ? ':exchange-vetoed' : ':exchange-unconfirmed'}`;
      out._exchangeVetoActive = vetoed;
      return out;
    }
    if (!(num(out.yesShares) > DUST) && !(num(out.noShares) > DUST)) {
      for (const side of sides) {
        if (!side.token) continue;
        const reading = held.readHeldBalance(side.token, { trustRememberedFlat: false });
        if (reading.state === 'confirmed' && reading.shares !== null && reading.shares <= DUST)
          out[`_exchangeConfirmedFlat${side.flag}`] = true;
      }
    }
    return out;
  }

  /** A runner's REST position; null while a held token has no average price yet. */
  function restPosition(runner: ProjectionRunner, byToken: ReadonlyMap<string, TokenPosition & Bag>): Bag | null {
    const yes = runner.backRoute?.tokenId ? byToken.get(runner.backRoute.tokenId) : undefined;
    const no = runner.layRoute?.tokenId ? byToken.get(runner.layRoute.tokenId) : undefined;
    for (const held of [yes, no]) if (held && num(held.size) > 0 && !(num(held.avgPrice) > 0)) return null;
    if (yes || no) {
      const key = `${text(runner.backRoute?.tokenId)}:${runnerIdOf(runner)}`;
      try {
        deps.tokenKeyed?.checkRest(key, runner, byToken);
      } catch {
        // a self-check never stands in the way of the snapshot
      }
    }
    let position: Bag;
    if (promote()) {
      const projected = tokenProjectedInventory(runner, byToken, { source: 'rest_positions' });
      position = {
        yesShares: round(projected.yesShares, 8),
        avgYesEntry: round(projected.avgYesEntry, 6),
        noShares: round(projected.noShares, 8),
        avgNoEntry: round(projected.avgNoEntry, 6),
        realizedPnl: round(projected.realizedPnL, 6),
        _source: 'rest_positions:promoted',
      };
    } else {
      position = {
        yesShares: round(num(yes?.size ?? 0), 8),
        avgYesEntry: round(num(yes?.avgPrice ?? 0), 6),
        noShares: round(num(no?.size ?? 0), 8),
        avgNoEntry: round(num(no?.avgPrice ?? 0), 6),
        realizedPnl: round(num(yes?.realizedPnl ?? 0) + num(no?.realizedPnl ?? 0), 6),
        _source: 'rest_positions',
      };
    }
    return exchangeVeto(position, runner);
  }

  // --- the snapshot -------------------------------------------------------------

  const sizeOf = (bet: BetRecord): number => num(bet.rawSizeMatched ?? bet.sizeMatched ?? bet.rawSize ?? bet.size);

  function compactOrder(order: BetRecord): Bag {
    const compact: Bag = {
      id: order.betId,
      p: order.price,
      s: order.rawSize ?? order.size,
      side: text(order.side).toUpperCase() === 'LAY' ? 'L' : 'B',
      rawSide: order.rawSide,
      status: 'E',
      pd: order.placedDate ?? new Date(now()).toISOString(),
      sm: order.rawSizeMatched ?? order.sizeMatched ?? 0,
      sr: order.rawSizeRemaining ?? order.sizeRemaining,
      sc: 0,
      sl: 0,
      sv: 0,
      rfo: order.betId,
      _source: order._source ?? 'rest-openbets',
      tokenId: order.tokenId,
      _rawTokenId: order._rawTokenId ?? order.tokenId,
      rawPrice: order.rawPrice,
      _displayIntent: order._displayIntent,
      _displayPrice: order._displayPrice ?? order.price,
      _lastSeenInRestAt: order._lastSeenInRestAt,
    };
    for (const key of Object.keys(compact)) if (compact[key] === undefined) delete compact[key];
    return compact;
  }

  const MATCHED_KEYS = [
    '_source',
    'tokenId',
    '_rawTokenId',
    'rawPrice',
    'avgPriceMatched',
    '_displayIntent',
    'rawSide',
    'orderId',
    '_shadowTradeId',
    '_rawTradeId',
    '_fillTxHash',
    '_clobTradeId',
    'timestamp',
    'takerOrderId',
    '_lifecycleStatus',
    '_userMakerOrderId',
    'displayStakeValue',
    'displayStakeFee',
    'displayStakeBase',
    'fillValue',
    'usdcValue',
  ] as const;

  function compactMatched(bet: BetRecord): Bag {
    const compact: Bag = { price: bet.price, size: sizeOf(bet) };
    for (const key of MATCHED_KEYS) if (bet[key] !== undefined) compact[key] = bet[key];
    const placed = bet.placedDate ?? bet._placedDate ?? bet.timestamp ?? bet.match_time ?? bet.created_at;
    if (placed !== undefined) compact.pd = placed;
    return compact;
  }

  const placedMs = (order: BetRecord): number => {
    const raw = order.placedDate ?? order._placedDate;
    const ms = typeof raw === 'number' ? (raw < 1e12 ? raw * 1000 : raw) : Date.parse(String(raw ?? ''));
    return Number.isFinite(ms) ? ms : now();
  };

  function buildOrderSnapshot({
    market,
    openBets = [],
    matchedTrades = [],
    positions = null,
    fullImage = false,
    authoritativeReset = false,
    positionsOnly = false,
  }: {
    market: SnapshotMarket | null | undefined;
    openBets?: readonly Bag[];
    matchedTrades?: readonly Bag[];
    positions?: readonly Bag[] | null;
    fullImage?: boolean;
    authoritativeReset?: boolean;
    positionsOnly?: boolean;
  }): Bag | null {
    const marketId = text(market?.marketId) || text(market?.id);
    const runners = market ? runnersOf(market) : [];
    if (!market || !(marketId || text(market.conditionId)) || runners.length === 0) return null;
    const keys = new Set(
      [marketId, text(market.conditionId), ...(market.sourceConditionIds ?? []).map(text)].filter(Boolean),
    );
    const inMarket = (item: Bag): boolean =>
      keys.has(firstText(item, 'conditionId', 'condition_id')) ||
      keys.has(firstText(item, 'marketId')) ||
      keys.has(firstText(item, 'market'));
    const at = now();
    const byToken = positions ? positionsByToken(positions.filter(inMarket)) : null;

    const changes: Bag[] = [];
    if (positionsOnly) {
      for (const runner of runners) {
        const position = byToken ? restPosition(runner, byToken) : null;
        if (position) changes.push({ id: runnerIdOf(runner), _displayOrderSnapshot: true, _userPosition: position });
      }
    } else {
      const orders = openBets
        .filter(inMarket)
        .filter((o) => !deps.wasCancelledRecently?.(firstText(o, 'id', 'orderId', 'orderID')))
        .filter((o) => firstText(o, 'id', 'orderId', 'orderID') && firstNumber(o, 'price') !== undefined)
        .flatMap((o) => projectOpenOrder(o, market))
        .filter((o) => num(o.rawSizeRemaining) >= 0.001);
      const timeOf = (t: Bag): number => {
        const nano = firstNumber(t, 'matchTimeNano', 'match_time_nano');
        return nano ?? (firstNumber(t, 'timestamp', 'match_time') ?? 0) * 1e9;
      };
      const ordered = matchedTrades
        .filter(inMarket)
        .map((trade, index) => ({ trade, index }))
        .sort((a, b) => timeOf(a.trade) - timeOf(b.trade) || b.index - a.index)
        .map(({ trade }) => trade);
      const fills = dedupeTrades(ordered.flatMap((t) => projectRestTrade(t, market)));

      for (const runner of runners) {
        const id = runnerIdOf(runner);
        const restFills = fills.filter((f) => f.selectionId === id);
        const current = runner.activeOrders ?? {};
        const ownMatched = (current.matched ?? []).filter((b) => b._lifecycleStatus !== 'failed' && sizeOf(b) > 0);
        const all = [...restFills, ...ownMatched];
        const takerTally = new Map<string, number>();
        const makerTally = new Map<string, number>();
        const counted = new Set<string>();
        for (const fill of all) {
          const fillId = text(fill.orderId) || text(fill.betId);
          if (fillId && counted.has(fillId)) continue;
          if (fillId) counted.add(fillId);
          const size = sizeOf(fill);
          const taker = text(fill.takerOrderId);
          if (taker) takerTally.set(taker, (takerTally.get(taker) ?? 0) + size);
          const maker = text(fill._userMakerOrderId);
          if (maker && fill._lifecycleStatus !== 'failed') makerTally.set(maker, (makerTally.get(maker) ?? 0) + size);
        }
        const filledBy = (orderId: string): number =>
          Math.max(takerTally.get(orderId) ?? 0, makerTally.get(orderId) ?? 0);
        const isFilled = (order: BetRecord): boolean => {
          const size = num(order.rawSize ?? order.size);
          const got = filledBy(text(order.betId));
          const left = size - got;
          return (
            (got > 0 && got >= size - DUST) ||
            (got > 0 && left < MIN_ORDER_SHARES && left <= size * 0.01) ||
            num(order.rawSizeRemaining ?? order.sizeRemaining) < 0.001
          );
        };

        const listed = orders.filter((o) => o.selectionId === id);
        const listedIds = new Set(listed.map((o) => text(o.betId)));
        const own = new Map((current.unmatched ?? []).map((o) => [text(o.betId), o] as const));
        const kept: BetRecord[] = [];
        for (const order of listed) {
          if (isFilled(order)) continue;
          const record: BetRecord = { ...order, _lastSeenInRestAt: at };
          const mine = own.get(text(order.betId));
          const mineMatched = mine ? num(mine.rawSizeMatched ?? mine.sizeMatched) : 0;
          const restMatched = num(order.rawSizeMatched);
          if (
            mine &&
            mineMatched > restMatched + 0.001 &&
            Math.abs(filledBy(text(order.betId)) - mineMatched) <= DUST
          ) {
            record.rawSizeMatched = mineMatched;
            record.rawSizeRemaining = Math.max(0, num(order.rawSize) - mineMatched);
          }
          kept.push(record);
        }
        for (const order of current.unmatched ?? []) {
          const orderId = text(order.betId);
          if (!orderId || listedIds.has(orderId) || deps.wasCancelledRecently?.(orderId) || isFilled(order)) continue;
          const placed = placedMs(order);
          const lastSeen = typeof order._lastSeenInRestAt === 'number' ? order._lastSeenInRestAt : placed;
          const young = at - placed < FRESH_ORDER_MS;
          const drop =
            authoritativeReset ||
            text(order._source).startsWith('synthetic') ||
            isTerminalOrder(order) ||
            at - lastSeen >= ABSENT_FROM_REST_MS;
          if (young || !drop) kept.push(order);
        }

        const change: Bag = { id, _displayOrderSnapshot: true, uo: kept.map(compactOrder) };
        if (fullImage) change.fullImage = true;
        const mb = restFills.filter((f) => upper(f.side) !== 'LAY').map(compactMatched);
        const ml = restFills.filter((f) => upper(f.side) === 'LAY').map(compactMatched);
        if (mb.length) change.mb = mb;
        if (ml.length) change.ml = ml;
        if (byToken) change._userPosition = restPosition(runner, byToken);
        changes.push(change);
      }
    }

    const snapshot: Bag = { marketId, conditionId: market.conditionId, orc: changes };
    if (fullImage) snapshot.fullImage = true;
    return {
      _stream: 'ridivedaza',
      _channel: 'user',
      event_type: 'order_snapshot',
      market: text(market.conditionId) || marketId,
      snapshot,
    };
  }

  return { projectOpenOrder, projectRestTrade, dedupeTrades, restPosition, exchangeVeto, buildOrderSnapshot };
}

export type RestSnapshot = ReturnType<typeof createRestSnapshot>;
