// Token updates onto runners, in each runner's display terms. Market-channel
// updates ("rc") fill the ladders; user-channel updates ("orc") carry the
// user's own orders and fills to the runner and side they show on.

import {
  clampPrice,
  displayTickOf,
  fieldsOf,
  finite,
  idText,
  listOf,
  orderGridPrice,
  readLevel,
  readLevelInto,
  routeNumber,
  round4,
  routePrice,
  type Fields,
  type LevelParts,
} from './values';
import type { ClearStateKey, PriceLevel, RunnerChange, TokenUpdate } from './types';

interface Route {
  tokenId: string;
  routeType: unknown;
}

interface RunnerView {
  id: string;
  /** The runner's `selectionId` and `id` ('' when blank), either of which may name it. */
  selectionId: string;
  plainId: string;
  fields: Fields;
  back: Route | null;
  lay: Route | null;
}

type Side = 'back' | 'lay';

function routeOf(value: unknown): Route | null {
  const route = fieldsOf(value);
  const tokenId = idText(route?.tokenId);
  return route && tokenId !== '' ? { tokenId, routeType: route.routeType } : null;
}

function runnersOf(market: Fields | null): RunnerView[] {
  const views: RunnerView[] = [];
  for (const value of listOf(market?.runners)) {
    const fields = fieldsOf(value);
    if (!fields) continue;
    const selectionId = idText(fields.selectionId);
    const plainId = idText(fields.id);
    views.push({
      id: selectionId !== '' ? selectionId : plainId,
      selectionId,
      plainId,
      fields,
      back: routeOf(fields.backRoute),
      lay: routeOf(fields.layRoute),
    });
  }
  return views;
}

const routeOfSide = (runner: RunnerView, side: Side) => (side === 'back' ? runner.back : runner.lay);

// ---- market channel ----------------------------------------------------

// Most ladders are short: up to this many levels a scan is cheaper than keeping a map.
const LEVEL_SCAN_LIMIT = 16;

/** Levels summed by price, in order of first appearance. */
class LevelSum {
  readonly levels: PriceLevel[] = [];
  private byPrice: Map<number, PriceLevel> | null = null;

  add(price: number, amount: number): void {
    const held = this.find(price);
    if (held) {
      held[1] = round4(held[1] + amount);
      return;
    }
    const added: PriceLevel = [price, amount];
    this.levels.push(added);
    if (this.byPrice) this.byPrice.set(price, added);
    else if (this.levels.length > LEVEL_SCAN_LIMIT)
      this.byPrice = new Map(this.levels.map((entry) => [entry[0], entry]));
  }

  private find(price: number): PriceLevel | undefined {
    if (this.byPrice) return this.byPrice.get(price);
    for (const held of this.levels) if (held[0] === price) return held;
    return undefined;
  }
}

interface RunnerAccumulator {
  id: string;
  atb?: LevelSum;
  atl?: LevelSum;
  trd?: LevelSum;
  bestBackBid?: number;
  bestLayBid?: number;
  ltp?: number;
  ltpPriority: number;
  tickSize?: number;
  clear?: ClearStateKey[];
}

// One level at a time is read into this, so reading a book allocates nothing.
const level: LevelParts = { price: 0, size: 0 };

/** Adds a token's levels to a ladder side in display terms: route price and money at it. */
function addLevels(acc: RunnerAccumulator, side: 'atb' | 'atl' | 'trd', list: unknown, routeType: unknown): boolean {
  if (!Array.isArray(list)) return false;
  let added = false;
  for (const entry of list as unknown[]) {
    if (!readLevelInto(entry, level)) continue;
    const shown = routeNumber(level.price, routeType);
    (acc[side] ??= new LevelSum()).add(shown, round4(shown * level.size));
    added = true;
  }
  return added;
}

/** Highest bid with size, replaced by the message's best bid, as a route price. */
function bestBidOf(update: TokenUpdate, routeType: unknown): number | undefined {
  const given = finite(update.bestBid);
  if (given !== undefined) return routeNumber(given, routeType);
  const bids = update.atb;
  if (!Array.isArray(bids)) return undefined;
  let best: number | undefined;
  for (const entry of bids as unknown[]) {
    if (readLevelInto(entry, level) && level.size > 0 && (best === undefined || level.price > best)) best = level.price;
  }
  return best === undefined ? undefined : routeNumber(best, routeType);
}

function offerToken(acc: RunnerAccumulator, update: TokenUpdate, route: Route, side: Side): boolean {
  const { routeType } = route;
  let took = false;
  if (update.__pmFullBook === true) {
    // A full book of this token replaces the ladder side its asks do not feed.
    const cleared: ClearStateKey = side === 'back' ? 'lay' : 'back';
    acc.clear ??= [];
    if (!acc.clear.includes(cleared)) acc.clear.push(cleared);
    took = true;
  }
  const asks = addLevels(acc, side === 'back' ? 'atb' : 'atl', update.atl, routeType);
  const bestBid = bestBidOf(update, routeType);
  if (bestBid !== undefined) {
    if (side === 'back') acc.bestBackBid = bestBid;
    else acc.bestLayBid = bestBid;
  }
  // A trade in the back token speaks for the runner more directly than one in its complement.
  const ltp = routePrice(update.ltp, routeType);
  const priority = side === 'back' ? 2 : 1;
  if (ltp !== undefined && (acc.ltp === undefined || priority >= acc.ltpPriority)) {
    acc.ltp = ltp;
    acc.ltpPriority = priority;
  }
  const trades = addLevels(acc, 'trd', update.trd, routeType);
  return took || asks || bestBid !== undefined || ltp !== undefined || trades;
}

function routeMarketUpdates(runners: readonly RunnerView[], updates: readonly TokenUpdate[]): RunnerChange[] {
  const byRunner = new Map<string, RunnerAccumulator>();
  for (const update of updates) {
    const token = idText(update.id);
    if (token === '') continue;
    for (const runner of runners) {
      if (runner.id === '') continue;
      const side: Side | null = runner.back?.tokenId === token ? 'back' : runner.lay?.tokenId === token ? 'lay' : null;
      if (side === null) continue;
      const held = byRunner.get(runner.id);
      const acc: RunnerAccumulator = held ?? { id: runner.id, ltpPriority: 0 };
      let took = offerToken(acc, update, routeOfSide(runner, side) as Route, side);
      const tick = update.tickSize;
      if (typeof tick === 'number' && tick > 0 && tick < 1) {
        acc.tickSize = tick;
        took = true;
      }
      if (took && !held) byRunner.set(runner.id, acc);
    }
  }
  const changes: RunnerChange[] = [];
  for (const acc of byRunner.values()) {
    const change: RunnerChange = { id: acc.id };
    if (acc.atb) change.atb = acc.atb.levels;
    if (acc.atl) change.atl = acc.atl.levels;
    if (acc.trd) change.trd = acc.trd.levels;
    if (acc.bestBackBid !== undefined) change.bestBackBid = acc.bestBackBid;
    if (acc.bestLayBid !== undefined) change.bestLayBid = acc.bestLayBid;
    if (acc.ltp !== undefined) change.ltp = acc.ltp;
    if (acc.tickSize !== undefined) change.tickSize = acc.tickSize;
    if (acc.clear) change.__pmClearStateKeys = acc.clear;
    changes.push(change);
  }
  return changes;
}

// ---- user channel ------------------------------------------------------

const ORDER_CONTENT = ['uo', 'mb', 'ml', 'ltp', 'trd', '_userPositionDelta', '_userPositionDeltas', '_ownTrd'] as const;

const has = (record: Fields, field: string) => record[field] !== undefined && record[field] !== null;

function isStatusOnlyPatch(update: TokenUpdate): boolean {
  const patch = fieldsOf(update._matchedStatusPatch);
  return !!patch && has(patch, 'takerOrderId') && !ORDER_CONTENT.some((field) => has(update, field));
}

function isMirrorDeltaOnly(update: TokenUpdate): boolean {
  return (
    update._mirrorDeltaOnly === true &&
    has(update, '_userPositionDelta') &&
    !['mb', 'ml', 'uo', 'trd', 'ltp'].some((field) => has(update, field))
  );
}

function runnerNamed(runners: readonly RunnerView[], id: unknown): RunnerView | undefined {
  const name = idText(id);
  return name === '' ? undefined : runners.find((runner) => runner.selectionId === name || runner.plainId === name);
}

interface Target {
  runner: RunnerView;
  side: Side;
}

function intentOf(update: TokenUpdate): Fields | null {
  return fieldsOf(update._displayIntent) ?? fieldsOf(fieldsOf(listOf(update.uo)[0])?._displayIntent);
}

function targetOfIntent(intent: Fields | null, runners: readonly RunnerView[]): Target | null {
  if (!intent) return null;
  const runner = runnerNamed(runners, intent.displayRunnerId ?? intent.runnerId);
  const side = intent.displaySide;
  return runner && (side === 'back' || side === 'lay') ? { runner, side } : null;
}

function targetOfToken(market: Fields, runners: readonly RunnerView[], token: string): Target | null {
  const kind = market.displayKind;
  if (kind === 'match_odds_3way' || kind === 'outright_nway') {
    const backed = runners.find((runner) => runner.back?.tokenId === token);
    if (backed) return { runner: backed, side: 'back' };
    const laid = runners.find((runner) => runner.lay?.tokenId === token);
    return laid ? { runner: laid, side: 'lay' } : null;
  }
  if (kind === 'binary_two_runner') {
    // Both tokens of a binary show on its "yes" runner: the yes token as backs, the no token as lays.
    const question = fieldsOf(market.questionTokenIds);
    const yesRunner = runners.find((runner) => runner.fields.canonicalQuestionSide === 'yes') ?? runners[0];
    if (yesRunner && token === idText(question?.yes)) return { runner: yesRunner, side: 'back' };
    if (yesRunner && token === idText(question?.no)) return { runner: yesRunner, side: 'lay' };
  }
  const own = runnerNamed(runners, token);
  return own ? { runner: own, side: 'back' } : null;
}

function levelPrice(entry: unknown): unknown {
  return Array.isArray(entry) ? (entry as unknown[])[0] : fieldsOf(entry)?.price;
}

function firstNumber(...values: unknown[]): number | undefined {
  for (const value of values) {
    const n = finite(value);
    if (n !== undefined) return n;
  }
  return undefined;
}

interface OrderTerms {
  token: string;
  side: Side;
  routeType: unknown;
  tick: number;
  intent: Fields;
  synthesised: boolean;
  /** A token price (or, for display-priced fills, a display price) to its order-grid display price. */
  shown: (price: unknown) => number | undefined;
}

function unmatchedOrders(update: TokenUpdate, terms: OrderTerms): Fields[] {
  const orders: Fields[] = [];
  for (const value of listOf(update.uo)) {
    const entry = fieldsOf(value);
    if (!entry) continue;
    const order: Fields = {
      ...entry,
      side: terms.side === 'back' ? 'B' : 'L',
      tokenId: terms.token,
      _displaySide: terms.side,
    };
    const raw = clampPrice(entry.p) ?? clampPrice(entry.price);
    const grid = orderGridPrice(routePrice(raw, terms.routeType), terms.tick);
    if (raw !== undefined) order.rawPrice = raw;
    if (grid !== undefined) {
      order.p = grid;
      order.price = grid;
      order._displayPrice = grid;
    }
    if (typeof entry.rawSide === 'string') order.rawSide = entry.rawSide.toUpperCase();
    order._displayIntent =
      terms.synthesised && order.rawSide === 'SELL' ? { ...terms.intent, _isCloseOrder: true } : terms.intent;
    orders.push(order);
  }
  return orders;
}

function matchedOrders(update: TokenUpdate, terms: OrderTerms): unknown[] {
  const matched: unknown[] = [];
  for (const entry of [...listOf(update.mb), ...listOf(update.ml)]) {
    const level = readLevel(entry);
    const price = level && terms.shown(level[0]);
    if (!level || price === undefined) continue;
    if (Array.isArray(entry)) {
      matched.push([price, level[1], ...(entry as unknown[]).slice(2)]);
      continue;
    }
    const fields = fieldsOf(entry) as Fields;
    const fill: Fields = { ...fields, price, size: level[1] };
    if (update._displayPriced !== true) fill.rawPrice = level[0];
    fill.tokenId = idText(fields.tokenId) !== '' ? fields.tokenId : terms.token;
    fill._displayIntent = fieldsOf(fields._displayIntent) ?? terms.intent;
    matched.push(fill);
  }
  return matched;
}

function ownTrades(update: TokenUpdate): unknown[] {
  const trades: unknown[] = [];
  for (const entry of listOf(update._ownTrd)) {
    if (!Array.isArray(entry)) continue;
    const [price, shares, tradeId] = entry as unknown[];
    const clamped = clampPrice(price);
    const size = finite(shares);
    if (clamped === undefined || size === undefined) continue;
    trades.push([finite(price), round4(clamped * size), tradeId]);
  }
  return trades;
}

function orderChange(
  market: Fields,
  update: TokenUpdate,
  target: Target,
  givenIntent: Fields | null,
): RunnerChange | null {
  const { runner, side } = target;
  const routeType = routeOfSide(runner, side)?.routeType;
  const tick = displayTickOf(market, runner.fields);
  const displayPriced = update._displayPriced === true;
  // Fills already at display prices are only put on the grid: converting them again would flip a lay side.
  const shown = (price: unknown) =>
    orderGridPrice(displayPriced ? clampPrice(price) : routePrice(price, routeType), tick);
  const firstOrder = fieldsOf(listOf(update.uo)[0]);
  const displayPrice = shown(
    firstNumber(
      update.ltp,
      firstOrder?.p,
      firstOrder?.price,
      levelPrice(listOf(update.mb)[0]),
      levelPrice(listOf(update.ml)[0]),
    ),
  );
  const synthesised = givenIntent === null;
  const intent: Fields = givenIntent ?? {
    displayMarketId: idText(market.marketId) || idText(market.id),
    displayRunnerId: runner.id,
    displaySide: side,
    ...(displayPrice === undefined ? {} : { displayPrice }),
  };
  const terms: OrderTerms = { token: idText(update.id), side, routeType, tick, intent, synthesised, shown };

  const change: RunnerChange = { id: runner.id };
  let took = false;
  if (Array.isArray(update.uo)) {
    change.uo = unmatchedOrders(update, terms);
    change._displayIntent = intent;
    took = true;
  }
  if (has(update, 'mb') || has(update, 'ml')) {
    const matched = matchedOrders(update, terms);
    if (matched.length > 0) {
      change[side === 'back' ? 'mb' : 'ml'] = matched;
      took = true;
    }
  }
  const ltp = displayPriced ? shown(update.ltp) : routePrice(update.ltp, routeType);
  if (ltp !== undefined) {
    change.ltp = ltp;
    took = true;
  }
  for (const field of ['_userPositionDelta', '_userPositionDeltas'] as const) {
    if (has(update, field)) {
      change[field] = update[field];
      took = true;
    }
  }
  if (has(update, '_ownTrd')) {
    const trades = ownTrades(update);
    if (trades.length > 0) {
      change._ownTrd = trades;
      took = true;
    }
  }
  return took ? change : null;
}

function routeOrderUpdates(
  market: Fields,
  runners: readonly RunnerView[],
  updates: readonly TokenUpdate[],
): RunnerChange[] {
  const changes: RunnerChange[] = [];
  const statusPatches: unknown[] = [];
  for (const update of updates) {
    if (isStatusOnlyPatch(update)) {
      statusPatches.push(update._matchedStatusPatch);
      continue;
    }
    if (update._displayOrderSnapshot === true) {
      const runner = runnerNamed(runners, update.id);
      if (runner) {
        const { _displayOrderSnapshot: _flag, ...rest } = update;
        changes.push({ ...rest, id: runner.id });
        continue;
      }
    }
    if (isMirrorDeltaOnly(update)) {
      const runner = runnerNamed(runners, update.id);
      if (runner) {
        const change: RunnerChange = { id: runner.id, _userPositionDelta: update._userPositionDelta };
        if (Array.isArray(update._userPositionDeltas)) change._userPositionDeltas = update._userPositionDeltas;
        changes.push(change);
        continue;
      }
    }
    const intent = intentOf(update);
    const token = idText(update.id);
    const target = targetOfIntent(intent, runners) ?? (token === '' ? null : targetOfToken(market, runners, token));
    if (!target) continue;
    const change = orderChange(market, update, target, intent);
    if (change) changes.push(change);
  }
  if (statusPatches.length > 0) {
    for (const runner of runners) {
      if (runner.id !== '') changes.push({ id: runner.id, _matchedStatusPatches: [...statusPatches] });
    }
  }
  return changes;
}

export interface RouteInput {
  market: unknown;
  updates: readonly TokenUpdate[] | null | undefined;
  kind: 'rc' | 'orc';
}

/** The runner changes of a change message's token updates, for the market as it was before them. */
export function routeRunnerChanges({ market, updates, kind }: RouteInput): RunnerChange[] {
  const list = updates ?? [];
  const fields = fieldsOf(market);
  const runners = runnersOf(fields);
  // Without routes the token ids already are the runner ids.
  if (list.length === 0 || !runners.some((runner) => runner.back || runner.lay)) return list as RunnerChange[];
  return kind === 'orc' ? routeOrderUpdates(fields ?? {}, runners, list) : routeMarketUpdates(runners, list);
}
