// The bet service's close paths: a click on the side opposite a holding
// sells the held shares, a cash-out sells the whole position, resting closes
// in the way are moved or planted on, and shares reserved by the user's own
// resting closes can be freed, sold and the rest put back. The planners say
// what to sell; these paths guard against double clicks, place the legs and
// tell the user what happened. Guards are the window's: a rebuilt service
// (new settings, new signer) must still see the close it placed a moment ago.

import { closeOrderRequest, type CloseRunner } from '../../bets/close-legs';
import { pickNewestCovering, type SellOrderView } from '../../bets/committed-sells';
import { buildDisplayIntent } from '../../bets/display-intent';
import type { SmartCloseArgs, SmartRoutedClose } from '../../bets/smart-close';
import { displayPriceOfToken, floorToDecimals, type TokenPrice } from '../../money/units';
import type { CancelResult } from '../cancel-requests';
import type { PlacedAnswer } from '../post-loop';
import { idText as text, numberOf } from '../record-fields';
import { isOrderLive } from '../status-codes';
import { exchangeSide, runnerOf, runnersOf, type BetInstructions, type MarketDefinitions } from './order-from-bet';
import { minimumOrderShares, shareText } from './texts';

export const CLOSE_SETTLE_MS = 1_200;
export const CASH_OUT_SETTLE_MS = 8_000;

export const CASH_OUT_IN_PROGRESS_TEXT = 'Cash-out already in progress';
export const CASH_OUT_PLACED_TEXT = 'Cash-out already placed — give it a moment';
export const CLOSE_SETTLING_TEXT = 'Close still settling — wait a moment';
export const PARTLY_CLOSED_TEXT = 'Partly closed — cash out again shortly';
export const NOTHING_TO_CLOSE_TEXT = 'Nothing to close right now';
export const CANCEL_NOT_THROUGH_TEXT = "Cancel didn't go through — cash out again";
export const ALREADY_CLOSING_TEXT = 'Already closing — try again in a moment';
export const CLOSE_REJECTED_TEXT = 'Close rejected — cash out again';
export const CLOSE_FAILED_TEXT = 'Close failed — check position, cash out again';
export const UNPROTECTED_TEXT = 'Position unprotected — place your close again';
export const HEDGE_FAILED_TEXT = 'Hedge failed, close removed — place it again';
export const notPutBackText = (shares: number) => `Close of ${shareText(shares)} not put back — place it again`;
export const hedgedPlaceAgainText = (shares: number) => `Hedged — place your ${shareText(shares)}-share close again`;

const DUST = 0.01;
const MIN_TOLERANCE = 0.00000001;
const FILL_TOLERANCE = 0.001;
// A stake no click reaches: the planner then sells everything free.
const UNLIMITED_STAKE = 1e9;

/** Which closes are being placed and when each key last placed one: the window's, not a service's. */
export function createCloseGuards() {
  const inProgress = new Set<string>();
  const lastClose = new Map<string, number>();
  return {
    isInProgress: (key: string) => inProgress.has(key),
    /** A close of the key placed less than `windowMs` ago is still settling. */
    isSettling(key: string, at: number, windowMs: number): boolean {
      const last = lastClose.get(key);
      return last !== undefined && at - last < windowMs;
    },
    mark: (key: string) => void inProgress.add(key),
    clear: (key: string) => void inProgress.delete(key),
    stamp: (key: string, at: number) => void lastClose.set(key, at),
    forget: (key: string) => void lastClose.delete(key),
  };
}

export type CloseGuards = ReturnType<typeof createCloseGuards>;

/** The close key of a market and the token a close sells (else the runner). */
export const closeKey = (marketId: string, sellTokenId: string | undefined, selectionId: string) =>
  `${marketId}:${sellTokenId || selectionId}`;

/** What the close paths need of the close planner. */
export interface ClosePlanner {
  planSmartRoutedClose(args: SmartCloseArgs): SmartRoutedClose | null;
  blockingSellsInfo(
    args: SmartCloseArgs,
  ): { sellTokenId: string; freeShares: number; blockingOrders: SellOrderView[] } | null;
  openOverHeldInfo(args: SmartCloseArgs): { sellTokenId: string; reason: string } | null;
  reservingSellOrders(input: {
    runnerData?: CloseRunner | null;
    marketRunners?: readonly CloseRunner[] | null;
    sellTokenId: string;
  }): SellOrderView[];
}

/** The bet service's placement result: the answer, a lost one, or nothing. */
type Answer = PlacedAnswer | { error: string; unconfirmed: true } | null;
type Bag = Record<string, unknown>;
const bagOf = (answer: Answer): Bag | null => answer as Bag | null;

export interface ClosePathDeps {
  /** The bet service's own placement: a leg is a direct token SELL that ends in the plain placement. */
  placeBet(instructions: BetInstructions, market: MarketDefinitions | null | undefined): Promise<Answer>;
  /** The bet service's cancel: per-order results, or nothing when no outcome is known. */
  cancelBet(input: { bets: readonly unknown[]; marketId: string }): Promise<CancelResult[] | undefined>;
  /** The exchange's record of one order; a throw counts as no answer. */
  getOrder(orderId: string): Promise<unknown>;
  planner: ClosePlanner;
  guards: CloseGuards;
  markCancelPending(orderId: string): void;
  isOwnCancelled(orderId: string): boolean;
  forgetPendingSell(orderId: string): void;
  requestHeldRefresh(tokenId: string, reason: 'contradiction'): void;
  /** The setting that lets a click cancel the user's own resting closes to sell what they reserve. */
  cancelUnmatchedOnTrade(): boolean;
  showInfo(text: string): void;
  showError(text: string): void;
  now: () => number;
}

interface Click {
  args: SmartCloseArgs & { marketId: string; selectionId: string; runnerData: CloseRunner };
  marketId: string;
  /** The market id the stream lines and cancels carry. */
  lineMarketId: string;
  minimum: number;
}

const positive = (v: unknown): number | undefined => {
  const n = numberOf(v);
  return n !== undefined && n > 0 ? n : undefined;
};
const floor4 = (v: number) => floorToDecimals(v, 4);
const routeTypeOf = (route: { routeType?: string } | null | undefined) =>
  route?.routeType === 'no_token' ? 'no_token' : 'yes_token';

/** The click as the planner reads it, or null when it is no back or lay on a runner. */
function clickOf(instructions: BetInstructions, market: MarketDefinitions | null | undefined): Click | null {
  const displaySide = exchangeSide(instructions.side);
  const runner = runnerOf(instructions, market);
  if (!displaySide || !runner) return null;
  const marketId = text(instructions.marketId) || text(market?.marketId) || text(market?.id);
  const selectionId = text(runner.selectionId) || text(runner.id) || text(instructions.selectionId);
  const minimum = minimumOrderShares(market);
  return {
    args: {
      marketId,
      selectionId,
      runnerData: runner,
      marketRunners: runnersOf(market),
      displaySide,
      displayPrice: numberOf(instructions.displayPrice) ?? numberOf(instructions.price),
      displayStakeValue: numberOf(instructions.displayStakeValue) ?? numberOf(instructions.size),
      ...(numberOf(instructions.rawStakeValue) !== undefined
        ? { rawStakeValue: numberOf(instructions.rawStakeValue) }
        : {}),
      ...(numberOf(instructions.displayTypedValue) !== undefined
        ? { displayTypedValue: numberOf(instructions.displayTypedValue) }
        : {}),
      minSellableShares: minimum,
    },
    marketId,
    lineMarketId: text(market?.conditionId) || marketId,
    minimum,
  };
}

/** A placement that gave nothing, or was refused; a lost answer is not known to have failed. */
const failed = (answer: Answer) => !answer || (bagOf(answer)?.success === false && !('unconfirmed' in answer));

export function createClosePaths(deps: ClosePathDeps) {
  const { guards, planner, now } = deps;

  /** Places a close leg as a direct token SELL; marks the answer when the whole leg filled. */
  async function placeLeg(
    leg: SmartRoutedClose['sellLeg'],
    click: Click,
    market: MarketDefinitions | null | undefined,
    flags: Record<string, unknown> = {},
  ): Promise<Answer> {
    const request = closeOrderRequest(
      leg as Parameters<typeof closeOrderRequest>[0],
      click.marketId,
      click.args.selectionId,
      click.args.runnerData,
    );
    if (!request) return null;
    const runnerData = click.args.runnerData as BetInstructions['runnerData'];
    const answer = await deps.placeBet({ ...request, runnerData, ...flags }, market);
    if (!answer || 'error' in answer) return answer;
    const signed = positive(answer._signedSize) ?? floorToDecimals(leg.size, 2);
    const made = positive(answer.makingAmount) ?? 0;
    if (!answer._settledOnly && made >= signed - FILL_TOLERANCE) answer._closeFullyFilled = true;
    return answer;
  }

  const fullyFilled = (answer: Answer) => bagOf(answer)?._closeFullyFilled === true;

  /** Refuses a click whose key is busy, with the notice when there is one; true when it may go on. */
  function passesGuards(key: string, cashOut: boolean, tell: boolean): boolean {
    if (guards.isInProgress(key)) {
      if (tell) deps.showInfo(CASH_OUT_IN_PROGRESS_TEXT);
      return false;
    }
    if (guards.isSettling(key, now(), cashOut ? CASH_OUT_SETTLE_MS : CLOSE_SETTLE_MS)) {
      if (tell) deps.showInfo(cashOut ? CASH_OUT_PLACED_TEXT : CLOSE_SETTLING_TEXT);
      return false;
    }
    return true;
  }

  const cancelOrders = (orders: readonly SellOrderView[], click: Click) =>
    deps.cancelBet({ bets: orders, marketId: click.lineMarketId });
  const cancelledBy = (results: CancelResult[] | undefined, orderId: string) =>
    results?.some((r) => r.orderId === orderId && r.success === true) === true;

  /** Puts each order back as a resting close of the given shares; answers the shares that did not go back. */
  async function putBack(
    entries: ReadonlyArray<{ order: SellOrderView; shares: number }>,
    click: Click,
    sellTokenId: string,
    market: MarketDefinitions | null | undefined,
  ): Promise<number> {
    const runner = click.args.runnerData;
    const route = runner.backRoute?.tokenId === sellTokenId ? runner.backRoute : runner.layRoute;
    const shownSide = click.args.displaySide === 'lay' ? 'back' : 'lay';
    let missing = 0;
    for (const { order, shares } of entries) {
      const size = floor4(shares);
      if (size < click.minimum - MIN_TOLERANCE) continue;
      const price = order.rawPrice ?? order.price;
      const displayPrice = displayPriceOfToken(price as TokenPrice, routeTypeOf(route));
      const intent = buildDisplayIntent(click.marketId, runner, shownSide, displayPrice, size * price);
      const leg = {
        tokenId: sellTokenId,
        side: 'SELL' as const,
        price,
        size,
        orderValue: size * price,
        displayIntent: intent ? { ...intent, _isCloseOrder: true } : null,
      };
      const answer = await placeLeg(leg, click, market, { holdFullSellSize: true });
      if (failed(answer)) missing += size;
    }
    return missing;
  }

  const wholeRest = (orders: readonly SellOrderView[]) => orders.map((order) => ({ order, shares: order.remaining }));

  /**
   * Cancels the newest resting closes that cover the click's capped part,
   * sells the larger close and puts back what the sale left of them. Null
   * when no hedge applies (the capped legs are then placed as they are).
   */
  async function hedgeThroughReserved(
    click: Click,
    plan: SmartRoutedClose,
    market: MarketDefinitions | null | undefined,
  ): Promise<{ answer: Answer } | null> {
    const capped = plan.capped!;
    const token = plan.sellLeg.tokenId;
    const reserving = planner.reservingSellOrders({
      runnerData: click.args.runnerData,
      marketRunners: click.args.marketRunners,
      sellTokenId: token,
    });
    const chosen = pickNewestCovering(reserving, capped.remainderShares);
    if (chosen.length === 0) return null;
    const excess = chosen.reduce((sum, o) => sum + o.remaining, 0) - capped.remainderShares;
    // Too small to rest on its own, so it is sold with the click.
    const folded = excess > 0 && excess < click.minimum ? floor4(excess) : 0;

    const results = await cancelOrders(chosen, click);
    if (results === undefined) return null;
    const cancelled = chosen.filter((o) => cancelledBy(results, o.orderId));
    const ghosts = chosen.filter((o) => !cancelledBy(results, o.orderId) && deps.isOwnCancelled(o.orderId));
    if (ghosts.length > 0) {
      deps.requestHeldRefresh(token, 'contradiction');
      const missing = await putBack(wholeRest(cancelled), click, token, market);
      if (missing > 0) deps.showError(notPutBackText(missing));
      return { answer: null };
    }
    if (cancelled.length === 0) return null;

    const requested = capped.requestedShares;
    const scale = requested > 0 ? (requested + folded) / requested : 1;
    const scaled = (v: number | undefined) => (v === undefined ? undefined : v * scale);
    const again = planner.planSmartRoutedClose({
      ...click.args,
      displayStakeValue: scaled(click.args.displayStakeValue),
      rawStakeValue: scaled(click.args.rawStakeValue),
      ignoreSellOrderIds: [...(click.args.ignoreSellOrderIds ?? []), ...cancelled.map((o) => o.orderId)],
    });
    if (!again) {
      const missing = await putBack(wholeRest(cancelled), click, token, market);
      if (missing > 0) deps.showError(notPutBackText(missing));
      return { answer: null };
    }

    const answer = await placeLeg(again.sellLeg, click, market, { holdFullSellSize: true });
    if (failed(answer)) {
      const missing = await putBack(wholeRest(cancelled), click, token, market);
      if (missing > 0) deps.showError(HEDGE_FAILED_TEXT);
      return { answer };
    }

    const posted = Math.min(again.sellLeg.size, positive(bagOf(answer)?._postedSize) ?? again.sellLeg.size);
    let consumed = Math.max(0, posted - plan.sellLeg.size);
    // `chosen` is newest first, orders still waiting to be listed before all.
    const rests = cancelled.map((order) => {
      const used = Math.min(order.remaining, consumed);
      consumed -= used;
      return { order, shares: order.remaining - used };
    });
    const missing = await putBack(rests, click, token, market);
    if (missing > 0) deps.showError(hedgedPlaceAgainText(missing));
    return { answer };
  }

  async function smartRoutedClose(
    instructions: BetInstructions,
    market: MarketDefinitions | null | undefined,
    click: Click,
    plan: SmartRoutedClose,
  ): Promise<Answer> {
    const cashOut = instructions._cashout === true;
    const key = closeKey(click.marketId, plan.sellLeg.tokenId, click.args.selectionId);
    if (!passesGuards(key, cashOut, true)) return null;
    guards.mark(key);
    guards.stamp(key, now());
    try {
      const hedged =
        plan.capped?.reason === 'reserved' && !cashOut && deps.cancelUnmatchedOnTrade()
          ? await hedgeThroughReserved(click, plan, market)
          : null;
      const answer = hedged ? hedged.answer : await placeLeg(plan.sellLeg, click, market);
      if (!fullyFilled(answer)) {
        // Only a filled close blocks the next click: a resting one reserves its shares, and the
        // next click plans around them.
        guards.forget(key);
        if (cashOut && !failed(answer) && !bagOf(answer)?._settledOnly) deps.showInfo(PARTLY_CLOSED_TEXT);
      }
      return answer;
    } catch (error) {
      guards.forget(key);
      throw error;
    } finally {
      guards.clear(key);
    }
  }

  async function cashOut(click: Click | null, market: MarketDefinitions | null | undefined): Promise<Answer> {
    const blocking = click ? planner.blockingSellsInfo(click.args) : null;
    if (!click || !blocking) {
      deps.showInfo(NOTHING_TO_CLOSE_TEXT);
      return null;
    }
    const key = closeKey(click.marketId, blocking.sellTokenId, click.args.selectionId);
    if (!passesGuards(key, true, true)) return null;
    guards.mark(key);
    let stamped = false;
    try {
      const results = await cancelOrders(blocking.blockingOrders, click);
      const plan = planner.planSmartRoutedClose(click.args);
      if (!plan) {
        deps.showInfo(results === undefined ? CANCEL_NOT_THROUGH_TEXT : ALREADY_CLOSING_TEXT);
        return null;
      }
      guards.stamp(key, now());
      stamped = true;
      const answer = await placeLeg(plan.sellLeg, click, market);
      if (!fullyFilled(answer)) guards.forget(key);
      if (!answer) deps.showError(CLOSE_REJECTED_TEXT);
      return answer;
    } catch (error) {
      if (stamped) guards.forget(key);
      deps.showError(CLOSE_FAILED_TEXT);
      throw error;
    } finally {
      guards.clear(key);
    }
  }

  /** Asks the exchange whether an order still rests: undefined when it cannot tell. */
  async function isLive(orderId: string): Promise<boolean | undefined> {
    try {
      return isOrderLive(await deps.getOrder(orderId));
    } catch {
      return undefined;
    }
  }

  /** A held balance the exchange contradicts is read again before the next click plans on it. */
  function checkOpenOverHeld(click: Click): void {
    const info = planner.openOverHeldInfo(click.args);
    if (info?.reason === 'exchange') deps.requestHeldRefresh(info.sellTokenId, 'contradiction');
  }

  async function restingCloses(
    instructions: BetInstructions,
    market: MarketDefinitions | null | undefined,
    click: Click,
    blocking: NonNullable<ReturnType<ClosePlanner['blockingSellsInfo']>>,
    plain: (i: BetInstructions, m: MarketDefinitions | null | undefined) => Promise<Answer>,
  ): Promise<Answer> {
    const key = closeKey(click.marketId, blocking.sellTokenId, click.args.selectionId);
    if (!passesGuards(key, false, false)) return null;
    const newest = pickNewestCovering(blocking.blockingOrders, Number.POSITIVE_INFINITY)[0];
    const remaining = Math.max(0, newest?.remaining ?? 0);
    const free = Math.max(0, blocking.freeShares);

    if (free <= DUST || !newest || remaining + free < click.minimum - MIN_TOLERANCE) {
      const live = newest ? await isLive(newest.orderId) : undefined;
      if (live === true) return plain(instructions, market);
      if (live === undefined) {
        checkOpenOverHeld(click);
        return plain(instructions, market);
      }
      // The close the planner counted is gone: plan without it.
      deps.markCancelPending(newest!.orderId);
      deps.forgetPendingSell(newest!.orderId);
      const plan = planner.planSmartRoutedClose(click.args);
      if (!plan) {
        deps.requestHeldRefresh(blocking.sellTokenId, 'contradiction');
        return null;
      }
      const planKey = closeKey(click.marketId, plan.sellLeg.tokenId, click.args.selectionId);
      if (guards.isInProgress(planKey)) return null;
      guards.mark(planKey);
      try {
        const answer = await placeLeg(plan.sellLeg, click, market);
        if (fullyFilled(answer)) guards.stamp(planKey, now());
        return answer;
      } finally {
        guards.clear(planKey);
      }
    }

    // Enough rests or is free for a full close: move the newest close to the click's price.
    guards.mark(key);
    try {
      const results = await cancelOrders([newest], click);
      const plan = planner.planSmartRoutedClose({
        ...click.args,
        displayStakeValue: UNLIMITED_STAKE,
        rawStakeValue: UNLIMITED_STAKE,
        displayTypedValue: undefined,
      });
      if (!plan) {
        if (results === undefined) return null;
        if (deps.isOwnCancelled(newest.orderId)) {
          deps.requestHeldRefresh(blocking.sellTokenId, 'contradiction');
          if (cancelledBy(results, newest.orderId)) deps.showError(UNPROTECTED_TEXT);
        }
        // Otherwise it is being matched: its fill will show.
        return null;
      }
      const answer = await placeLeg(plan.sellLeg, click, market);
      if (fullyFilled(answer)) guards.stamp(key, now());
      if (failed(answer)) deps.showError(UNPROTECTED_TEXT);
      return answer;
    } finally {
      guards.clear(key);
    }
  }

  type Plain = (i: BetInstructions, m: MarketDefinitions | null | undefined) => Promise<Answer>;

  return {
    smartClose(instructions: BetInstructions, market: MarketDefinitions | null | undefined) {
      const click = clickOf(instructions, market);
      const plan = click ? planner.planSmartRoutedClose(click.args) : null;
      return click && plan ? smartRoutedClose(instructions, market, click, plan) : undefined;
    },
    cashOut(instructions: BetInstructions, market: MarketDefinitions | null | undefined) {
      return cashOut(clickOf(instructions, market), market);
    },
    restingCloses(instructions: BetInstructions, market: MarketDefinitions | null | undefined, plain: Plain) {
      const click = clickOf(instructions, market);
      if (!click) return undefined;
      const stake = click.args.rawStakeValue ?? click.args.displayStakeValue;
      const blocking = planner.blockingSellsInfo({ ...click.args, displayStakeValue: stake });
      if (blocking) return restingCloses(instructions, market, click, blocking, plain);
      checkOpenOverHeld(click);
      return undefined;
    },
  };
}

export type ClosePaths = ReturnType<typeof createClosePaths>;
