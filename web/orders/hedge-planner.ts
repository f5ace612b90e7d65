// A click against one's own position on a runner means "bring it back to
// flat". A runner is two tokens (the back route's YES, the lay route's NO)
// and the equal part of both holdings is complete sets, so flat is equal
// holdings. These functions read the net position, plan the one order that
// flattens it at the clicked price, turn a typed stake into the hedge's
// display stake and judge from fresh exchange reads whether earlier hedges
// filled without the position showing it yet. The balance readers, the
// committed sells and the cancel marks come in as ports; nothing here keeps
// state.

import { floorToDecimals, sharesForStake, tokenPriceOfDisplay } from '../money/units';
import type { DisplayPrice, RouteType, Shares, TokenPrice, Usd } from '../money/units';
import { isOnOrderGrid, resolveOrderGridTick } from '../ladder/ticks';
import { snapDisplayPrice, type CloseRunner } from '../bets/close-legs';
import { placementTimeMs, runnersOnce, type CommittedSellsInput } from '../bets/committed-sells';
import { buildDisplayIntent, type DisplayIntent } from '../bets/display-intent';
import type { HeldReading } from '../bets/exchange-balance-cache';
import { orderVerdict, remainingOfOrder } from './status-codes';
import { DEFAULT_MIN_ORDER_SHARES } from './bet-service/texts';

export const HEDGE_REFUSALS = Object.freeze({
  NOT_TRADABLE: 'not-tradable',
  BAD_PRICE: 'bad-price',
  NO_POSITION: 'no-position',
  DUST: 'dust',
  PAIR_ONLY: 'pair-only',
  BUY_UNDER_MINIMUM: 'buy-under-minimum',
} as const);

export type HedgeRefusalCode = (typeof HEDGE_REFUSALS)[keyof typeof HEDGE_REFUSALS];
export interface HedgeRefusal {
  refused: HedgeRefusalCode;
  minimum: number;
}

/** Dust a close leaves behind: above this a side still counts as held. */
const HELD_DUST = 0.01;
const OVERLAY_MIN = 0.001;
/** Fills below this are rounding, not a trade. */
export const FILL_TOLERANCE = 0.011;

export interface HedgeRunner extends CloseRunner {
  [field: string]: unknown;
}

export interface HedgePosition {
  yes: number;
  no: number;
  net: number;
  signed: number;
  holdsYes: boolean;
  confirmed: boolean;
}

export interface OrderSummary {
  orderId: string;
  side: 'SELL' | 'BUY';
  tokenId: string;
  rawPrice: number;
  remaining: number;
  placedDate?: string | number;
  /** When this window placed the order (ms), where it knows: finer than the exchange's whole seconds. */
  placedAtMs?: number;
  listed: boolean;
  netAtPlacement?: number;
  signedAtPlacement?: number;
}

/** A hedge order the click remembers (see bet-service/hedge). */
export interface RecentHedgeOrder {
  orderId: string;
  pairKey?: string;
  side: 'SELL' | 'BUY';
  tokenId: string;
  rawPrice: number;
  remaining: number;
  netAtPlacement?: number;
  signedAtPlacement?: number | null;
  placedAt: number;
}

export interface HedgeInstructions {
  marketId?: string;
  selectionId?: string;
  runnerData: HedgeRunner;
  tokenId: string;
  side: 'SELL' | 'BUY';
  price: number;
  size: number;
  orderType: 'GTC';
  displayIntent: DisplayIntent | null;
  _isCloseOrder?: true;
  [field: string]: unknown;
}

export interface FlattenPlan {
  kind: 'sell' | 'buy';
  instructions: HedgeInstructions;
  net: number;
  signed: number;
  free: number;
  sellTokenId: string;
  buyTokenId: string;
  minimum: number;
  toConfirm: OrderSummary[];
}

export interface FlattenInput {
  marketId?: string;
  selectionId?: string;
  runnerData?: HedgeRunner | null;
  marketRunners?: readonly HedgeRunner[] | Readonly<Record<string, HedgeRunner>> | null;
  displayPrice?: unknown;
  minOrderSize?: unknown;
  recentOrders?: readonly RecentHedgeOrder[];
}

export interface HedgeStakeInput {
  runnerData?: HedgeRunner | null;
  displaySide?: unknown;
  displayPrice?: unknown;
  displayStakeValue?: number;
  rawStakeValue?: unknown;
}

export interface UnseenFill extends OrderSummary {
  shares: number;
  gone: boolean;
}

export interface HedgeVerdicts {
  unknown: boolean;
  cancelled: OrderSummary[];
  gone: OrderSummary[];
  unseenFills: UnseenFill[];
}

export interface HedgePlannerDeps {
  readHeldBalance(token: string, options: { ledgerShares?: Shares | null; trustRememberedFlat?: boolean }): HeldReading;
  requestHeldRefresh(token: string, reason: string): unknown;
  /** The overlay shares a close may use of one side. */
  overlayShares(runner: HedgeRunner, key: 'yesShares' | 'noShares'): number;
  committedSells(input: CommittedSellsInput): { committed: number; orders: Record<string, unknown>[] };
  /** Cancelled, or asked to cancel (the window's cancel marks). */
  isCancelled(orderId: string): boolean;
}

type Bag = Record<string, unknown>;

const text = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : NaN;
};
const n0 = (v: unknown): number => {
  const n = num(v);
  return n > 0 ? n : 0;
};
const floor4 = (v: number) => floorToDecimals(v, 4);
const r6 = (v: number) => Math.round(v * 1e6) / 1e6;
const routeTypeOf = (route: { routeType?: string } | null | undefined): RouteType =>
  route?.routeType === 'no_token' ? 'no_token' : 'yes_token';
const sideOf = (v: unknown): 'SELL' | 'BUY' | null => {
  const s = text(v).toUpperCase();
  return s === 'SELL' || s === 'BUY' ? s : null;
};

const ID_FIELDS = ['orderId', 'betId', 'id', '_orderId'] as const;
const TOKEN_FIELDS = ['_rawTokenId', 'tokenId', 'asset_id'] as const;
const REMAINING_FIELDS = ['rawSizeRemaining', 'sizeRemaining', 'rawSize', 'size'] as const;
const first = (o: Bag, fields: readonly string[]) => fields.map((f) => text(o[f])).find(Boolean) ?? '';
function remainingOf(o: Bag): number {
  for (const f of REMAINING_FIELDS) {
    const v = o[f];
    if (v !== undefined && v !== null && v !== '') return n0(v);
  }
  return 0;
}

/** The runner's back and lay token ids as one key, the smaller first; null without both. */
export function hedgePairKey(
  runner: { backRoute?: { tokenId?: unknown } | null; layRoute?: { tokenId?: unknown } | null } | null | undefined,
): string | null {
  const back = text(runner?.backRoute?.tokenId);
  const lay = text(runner?.layRoute?.tokenId);
  if (!back || !lay) return null;
  return back < lay ? `${back}|${lay}` : `${lay}|${back}`;
}

/** Whether several hedges may rest at once: the switch must be exactly true. */
export function plantSeveralHedges(settings: unknown): boolean {
  const global = (settings as { global?: { plantSeveralHedges?: unknown } } | null | undefined)?.global;
  return global?.plantSeveralHedges === true;
}

/** The instructions marked as a typed stake when several hedges may rest at once. */
export function markAsTyped<T extends object>(instructions: T, settings: unknown): T | (T & { asTyped: true }) {
  return plantSeveralHedges(settings) ? { ...instructions, asTyped: true as const } : instructions;
}

/** The clicked price on the runner's order grid; null when it is not a row of the grid. */
function priceOnGrid(runner: HedgeRunner, price: unknown): number | null {
  const snapped = snapDisplayPrice(runner, price);
  if (snapped === null) return null;
  // A price between rows would place the hedge at a row the user did not click.
  return isOnOrderGrid(num(price), resolveOrderGridTick(runner.tickSize)) ? snapped : null;
}

/** Orders to confirm, newest first (`placementTimeMs`), those not listed yet before the listed ones. */
export function newestFirst(orders: readonly OrderSummary[]): OrderSummary[] {
  return [...orders].sort((a, b) => Number(!b.listed) - Number(!a.listed) || placementTimeMs(b) - placementTimeMs(a));
}

/**
 * Which earlier hedge orders the exchange's answers show cancelled, gone or
 * filled without the position showing it yet. A missing answer is unknown.
 */
export function reconcileHedgeOrders({
  orders,
  answers,
  currentNet = 0,
  currentSigned = null,
  firstTokenId = '',
}: {
  orders: readonly OrderSummary[];
  answers: readonly unknown[];
  currentNet?: number;
  currentSigned?: number | null;
  firstTokenId?: string;
}): HedgeVerdicts {
  const out: HedgeVerdicts = { unknown: false, cancelled: [], gone: [], unseenFills: [] };
  orders.forEach((order, index) => {
    const answer = answers[index];
    const verdict = answer === undefined || answer === null ? 'unknown' : orderVerdict(answer);
    if (verdict === 'unknown') {
      out.unknown = true;
      return;
    }
    if (verdict === 'cancelled') out.cancelled.push(order);
    else if (verdict === 'filled' || verdict === 'gone') out.gone.push(order);
    const bag = answer as Bag;
    const matchedRaw = num(bag.size_matched ?? bag.sizeMatched);
    const originalRaw = num(bag.original_size ?? bag.size ?? bag.originalSize);
    const matched = Number.isFinite(matchedRaw) ? Math.max(0, matchedRaw) : undefined;
    const original = Number.isFinite(originalRaw) ? originalRaw : undefined;
    let remainingNow: number;
    if (verdict === 'live') remainingNow = remainingOfOrder(answer) ?? order.remaining;
    else if (verdict === 'cancelled')
      remainingNow =
        matched !== undefined && original !== undefined ? Math.max(0, original - matched) : order.remaining;
    else remainingNow = 0;
    const newlyFilled = order.listed
      ? order.remaining - remainingNow
      : (matched ?? (verdict === 'live' ? 0 : order.remaining));
    if (!(newlyFilled > FILL_TOLERANCE)) return;
    const filledAmount = matched ?? newlyFilled;
    const tolerance = Math.max(FILL_TOLERANCE, filledAmount * 0.05);
    let seen = false;
    if (typeof order.netAtPlacement === 'number' && Number.isFinite(order.netAtPlacement))
      seen = order.netAtPlacement - currentNet + tolerance >= filledAmount;
    if (
      !seen &&
      typeof order.signedAtPlacement === 'number' &&
      Number.isFinite(order.signedAtPlacement) &&
      typeof currentSigned === 'number' &&
      Number.isFinite(currentSigned) &&
      firstTokenId
    ) {
      const direction = (order.tokenId === firstTokenId ? 1 : -1) * (order.side === 'BUY' ? 1 : -1);
      seen = direction * (currentSigned - order.signedAtPlacement) + tolerance >= filledAmount;
    }
    if (!seen)
      out.unseenFills.push({
        ...order,
        shares: newlyFilled,
        gone: verdict === 'filled' || verdict === 'gone',
      });
  });
  return out;
}

export function createHedgePlanner(deps: HedgePlannerDeps) {
  /** Held shares of one side: the larger of overlay and inventory, clamped to what the exchange confirms. */
  function heldOf(runner: HedgeRunner, side: 'back' | 'lay'): { held: number; overlay: number } {
    const key = side === 'back' ? 'yesShares' : 'noShares';
    const route = side === 'back' ? runner.backRoute : runner.layRoute;
    const overlay = n0(deps.overlayShares(runner, key));
    const inventory = n0(runner.runnerInventory?.[key]);
    let held = Math.max(overlay, inventory);
    const token = text(route?.tokenId);
    if (!token || !(held > 0)) return { held, overlay };
    const reading = deps.readHeldBalance(token, { ledgerShares: inventory as Shares, trustRememberedFlat: false });
    const shares = reading?.shares;
    const remembered = reading?.rememberedFlat === true && typeof shares === 'number' && shares <= HELD_DUST;
    if (reading?.state === 'confirmed' && typeof shares === 'number' && Number.isFinite(shares) && !remembered) {
      const clamped = Math.max(0, Math.min(held, shares));
      if (clamped < held && clamped <= HELD_DUST) deps.requestHeldRefresh(token, 'contradiction');
      held = clamped;
    }
    return { held, overlay };
  }

  function readHedgePosition(runner: HedgeRunner | null | undefined): HedgePosition {
    if (!runner) return { yes: 0, no: 0, net: 0, signed: 0, holdsYes: false, confirmed: false };
    const back = heldOf(runner, 'back');
    const lay = heldOf(runner, 'lay');
    const yes = back.held;
    const no = lay.held;
    const backToken = text(runner.backRoute?.tokenId);
    const layToken = text(runner.layRoute?.tokenId);
    return {
      yes,
      no,
      net: floor4(Math.abs(yes - no)),
      signed: backToken < layToken ? yes - no : no - yes,
      holdsYes: yes > no,
      confirmed: runner.runnerInventory?.canCashout === true || back.overlay > OVERLAY_MIN || lay.overlay > OVERLAY_MIN,
    };
  }

  /** Unmatched BUYs of a token across the runner and its market, each order once. */
  function restingBuys(input: FlattenInput, token: string): OrderSummary[] {
    const seen = new Set<string>();
    const out: OrderSummary[] = [];
    for (const runner of runnersOnce(input.runnerData, input.marketRunners)) {
      for (const order of runner.activeOrders?.unmatched ?? []) {
        const o = order as unknown as Bag;
        if (first(o, TOKEN_FIELDS) !== token || (text(o.rawSide) || text(o.side)).toUpperCase() !== 'BUY') continue;
        const id = first(o, ID_FIELDS);
        if (id && seen.has(id)) continue;
        if (id) seen.add(id);
        if (id && deps.isCancelled(id)) continue;
        const remaining = remainingOf(o);
        if (!(remaining > 0)) continue;
        out.push({
          orderId: id,
          side: 'BUY',
          tokenId: token,
          rawPrice: n0(o.rawPrice) || n0(o.price),
          remaining,
          ...(o.placedDate !== undefined ? { placedDate: o.placedDate as string | number } : {}),
          listed: true,
        });
      }
    }
    return out;
  }

  function sellSummary(o: Bag, token: string): OrderSummary {
    return {
      orderId: text(o._id) || first(o, ID_FIELDS),
      side: 'SELL',
      tokenId: token,
      rawPrice: n0(o.rawPrice) || n0(o.price),
      remaining: n0(o._remaining) || remainingOf(o),
      ...(o.placedDate !== undefined ? { placedDate: o.placedDate as string | number } : {}),
      ...(typeof o._placedAtMs === 'number' ? { placedAtMs: o._placedAtMs } : {}),
      // A sell just posted is counted before the exchange lists it.
      listed: o._pendingListing !== true,
    };
  }

  function planFlatten(input: FlattenInput): FlattenPlan | HedgeRefusal {
    const minimum = n0(input.minOrderSize) || DEFAULT_MIN_ORDER_SHARES;
    const refuse = (refused: HedgeRefusalCode): HedgeRefusal => ({ refused, minimum });
    const runner = input.runnerData;
    const backToken = text(runner?.backRoute?.tokenId);
    const layToken = text(runner?.layRoute?.tokenId);
    if (!runner || !backToken || !layToken) return refuse(HEDGE_REFUSALS.NOT_TRADABLE);
    const price = priceOnGrid(runner, input.displayPrice);
    if (price === null) return refuse(HEDGE_REFUSALS.BAD_PRICE);

    const position = readHedgePosition(runner);
    const { net, signed, holdsYes } = position;
    if (!(net >= minimum)) {
      if (position.yes > HELD_DUST && position.no > HELD_DUST) return refuse(HEDGE_REFUSALS.PAIR_ONLY);
      return refuse(net > OVERLAY_MIN ? HEDGE_REFUSALS.DUST : HEDGE_REFUSALS.NO_POSITION);
    }
    if (!position.confirmed) return refuse(HEDGE_REFUSALS.NO_POSITION);

    const sellRoute = holdsYes ? runner.backRoute : runner.layRoute;
    const buyRoute = holdsYes ? runner.layRoute : runner.backRoute;
    const sellTokenId = holdsYes ? backToken : layToken;
    const buyTokenId = holdsYes ? layToken : backToken;
    const sellPrice = tokenPriceOfDisplay(price as DisplayPrice, routeTypeOf(sellRoute));
    const buyPrice = tokenPriceOfDisplay(price as DisplayPrice, routeTypeOf(buyRoute));
    if (!(sellPrice > 0 && sellPrice < 1) || !(buyPrice > 0 && buyPrice < 1)) return refuse(HEDGE_REFUSALS.BAD_PRICE);

    const committed = deps.committedSells({
      runnerData: runner,
      marketRunners: input.marketRunners,
      sellTokenId,
    });
    const sells = committed.orders.map((o) => sellSummary(o, sellTokenId));
    const buys = restingBuys(input, buyTokenId);
    const free = floor4(Math.max(0, net - committed.committed));
    const canSell = free >= minimum;
    // Equal holdings are flat: the buy adds `net` of the other token, so
    // either outcome then pays the same.
    const buySize = floor4(net);
    if (!canSell && !(buySize >= minimum)) return refuse(HEDGE_REFUSALS.BUY_UNDER_MINIMUM);

    const toConfirm: OrderSummary[] = [...sells, ...buys];
    for (const recent of input.recentOrders ?? []) {
      const listed = toConfirm.find((o) => o.orderId && o.orderId === recent.orderId);
      const atPlacement = {
        ...(typeof recent.netAtPlacement === 'number' ? { netAtPlacement: recent.netAtPlacement } : {}),
        ...(typeof recent.signedAtPlacement === 'number' ? { signedAtPlacement: recent.signedAtPlacement } : {}),
      };
      if (listed) Object.assign(listed, atPlacement);
      else
        toConfirm.push({
          orderId: recent.orderId,
          side: recent.side,
          tokenId: recent.tokenId,
          rawPrice: recent.rawPrice,
          remaining: recent.remaining,
          placedDate: recent.placedAt,
          listed: false,
          ...atPlacement,
        });
    }

    const base = {
      marketId: input.marketId,
      selectionId: input.selectionId ?? (text(runner.selectionId) || text(runner.id)),
      runnerData: runner,
      orderType: 'GTC' as const,
    };
    const instructions: HedgeInstructions = canSell
      ? {
          ...base,
          tokenId: sellTokenId,
          side: 'SELL',
          price: sellPrice,
          size: free,
          displayIntent: buildDisplayIntent(input.marketId, runner, holdsYes ? 'back' : 'lay', price),
          _isCloseOrder: true,
        }
      : {
          ...base,
          tokenId: buyTokenId,
          side: 'BUY',
          price: buyPrice,
          size: buySize,
          displayIntent: buildDisplayIntent(
            input.marketId,
            runner,
            holdsYes ? 'lay' : 'back',
            price,
            r6(buySize * buyPrice),
          ),
        };
    return {
      kind: canSell ? 'sell' : 'buy',
      instructions,
      net,
      signed,
      free,
      sellTokenId,
      buyTokenId,
      minimum,
      toConfirm,
    };
  }

  /** The display stake of a typed stake that hedges: the held shares it buys, valued at the other token's price. */
  function hedgeStakeValue(input: HedgeStakeInput): number | undefined {
    const stake = input.displayStakeValue;
    const side = text(input.displaySide).toLowerCase();
    const raw = n0(input.rawStakeValue);
    const runner = input.runnerData;
    if ((side !== 'back' && side !== 'lay') || !raw || !runner) return stake;
    if (!text(runner.backRoute?.tokenId) || !text(runner.layRoute?.tokenId)) return stake;
    const position = readHedgePosition(runner);
    if (!(position.net > 0)) return stake;
    const against = position.holdsYes ? side === 'lay' : side === 'back';
    if (!against) return stake;
    const price = snapDisplayPrice(runner, input.displayPrice);
    if (price === null) return stake;
    const heldRoute = position.holdsYes ? runner.backRoute : runner.layRoute;
    const otherRoute = position.holdsYes ? runner.layRoute : runner.backRoute;
    const heldPrice = tokenPriceOfDisplay(price as DisplayPrice, routeTypeOf(heldRoute));
    const shares = sharesForStake(raw as Usd, heldPrice as TokenPrice) ?? 0;
    const value = shares * tokenPriceOfDisplay(price as DisplayPrice, routeTypeOf(otherRoute));
    if (!(shares > 0) || !(value > 0)) return stake;
    return typeof stake === 'number' && stake > 0 && value - stake > 0.01 ? stake : value;
  }

  return { readHedgePosition, planFlatten, hedgeStakeValue };
}

export type HedgePlanner = ReturnType<typeof createHedgePlanner>;

export const isHedgeRefusal = (plan: FlattenPlan | HedgeRefusal): plan is HedgeRefusal => 'refused' in plan;
