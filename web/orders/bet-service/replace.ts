// Moving a resting order to another price: the old order is cancelled and a
// new one placed at the new price. A sell keeps its shares; a buy keeps the
// stake of its unmatched part and is re-sized at the new price. The move is
// not atomic, so a placement that fails after the cancel tells the user the
// order is gone and was not moved.

import type { DisplayIntent } from '../../bets/display-intent';
import { syntheticOrderCancellation, syntheticOrderPlacement } from '../../bets/synthetic-orders';
import { resolveDisplayTickSize, snapToOrderGrid } from '../../ladder/ticks';
import { sharesForStake, tokenPriceOfDisplay, type DisplayPrice, type Usd, type TokenPrice } from '../../money/units';
import type { CancelMarks } from '../sell-refusals';
import type { CancelRequests, MoveFailure } from '../cancel-requests';
import type { PlacedAnswer } from '../post-loop';
import { runnerOf, type MarketDefinitions } from './order-from-bet';
import { bagOf, firstNumber as first, idText as text, numberOf, type Bag } from '../record-fields';

export const INVALID_REPLACEMENT_TEXT = 'Invalid replacement instructions';
export const MOVED_TEXT = 'Order moved to new price';
export const NOT_MOVED_PLACE_AGAIN_TEXT = 'Order cancelled, not moved — place it again';

export interface ReplaceInstructions {
  orderId: string;
  tokenId: string;
  side: 'BUY' | 'SELL';
  newPrice: number;
  size: number;
  previousPrice: number | undefined;
  previousDisplayIntent: DisplayIntent | null;
  displayIntent: DisplayIntent | null;
}

export interface ReplaceParams {
  bets?: readonly unknown[];
  newPrice?: unknown;
  [field: string]: unknown;
}

const positive = (n: number | undefined) => (n !== undefined && n > 0 ? n : undefined);
const clampPrice = (p: number) => (p <= 0 ? 0.001 : p >= 1 ? 0.999 : p);

function tokenSide(side: unknown): 'BUY' | 'SELL' | null {
  const s = text(side).toUpperCase();
  if (s === 'BUY' || s === 'B' || s === 'BACK') return 'BUY';
  if (s === 'SELL' || s === 'L' || s === 'LAY') return 'SELL';
  return null;
}

/** Shares of an order still open; orders from the REST lists hold shares in their `raw…` fields. */
function remainingShares(bet: Bag): number | undefined {
  const remaining = first(bet, ['rawSizeRemaining', 'sizeRemaining']);
  if (remaining !== undefined) return remaining;
  const size = first(bet, ['rawSize', 'size']);
  return size === undefined ? undefined : Math.max(0, size - (first(bet, ['rawSizeMatched', 'sizeMatched']) ?? 0));
}

/**
 * The dollars a moved buy re-places: the stake of its unmatched part. A buy
 * of $10 for 20 shares with 8 matched re-places $6, not the whole $10.
 */
function stakeToMove(bet: Bag, intent: DisplayIntent | null, remaining: number, oldPrice: number | undefined) {
  const stake = positive(numberOf(bet.orderValue)) ?? positive(intent?.displayStakeValue);
  const size = positive(first(bet, ['rawSize', 'size']));
  if (stake !== undefined) return size !== undefined && remaining < size ? (stake * remaining) / size : stake;
  return oldPrice !== undefined ? remaining * oldPrice : undefined;
}

export function replacementInstructions(
  params: ReplaceParams | null | undefined,
  market: MarketDefinitions | null | undefined,
): ReplaceInstructions | null {
  if (!params || typeof params !== 'object') return null;
  const { bets, ...overlay } = params;
  const bet: Bag = { ...(bagOf(Array.isArray(bets) ? bets[0] : undefined) ?? {}), ...overlay };
  const orderId = text(bet.orderId) || text(bet.betId) || text(bet.id);
  const rawIntent = (bagOf(bet._displayIntent) ?? bagOf(bet.displayIntent)) as DisplayIntent | undefined;
  const tick = resolveDisplayTickSize(rawIntent?.displayTick);
  const asked = numberOf(bet.newPrice);
  if (!orderId || asked === undefined) return null;
  const displayPrice = snapToOrderGrid(asked, tick);

  const oldDisplay = numberOf(bet._displayPrice) ?? numberOf(bet.price);
  const previousDisplayIntent = rawIntent
    ? { ...rawIntent, ...(oldDisplay !== undefined ? { displayPrice: oldDisplay } : {}) }
    : null;
  const displayIntent = rawIntent ? { ...rawIntent, displayPrice } : null;
  const side = tokenSide(text(bet.rawSide) || bet.side);
  if (!side) return null;
  const oldPrice = first(bet, ['rawPrice', 'price']);
  const previousPrice = oldPrice !== undefined ? clampPrice(oldPrice) : undefined;
  const remaining = remainingShares(bet);

  const runner = runnerOf(
    {
      runnerData: bagOf(bet.runnerData) as never,
      selectionId: text(displayIntent?.displayRunnerId) || text(bet.selectionId),
    },
    market,
  );
  const displaySide = text(displayIntent?.displaySide).toLowerCase();
  if (runner?.backRoute?.tokenId && runner.layRoute?.tokenId && displaySide) {
    const route = displaySide === 'lay' ? runner.layRoute : runner.backRoute;
    const tokenId = text(route.tokenId);
    const routeType = route.routeType === 'no_token' ? 'no_token' : 'yes_token';
    const newPrice = tokenPriceOfDisplay(displayPrice as DisplayPrice, routeType);
    let size: number | undefined;
    if (side === 'SELL') size = positive(remaining);
    else {
      const stake = remaining !== undefined ? stakeToMove(bet, rawIntent ?? null, remaining, oldPrice) : undefined;
      size = stake !== undefined ? (sharesForStake(stake as Usd, newPrice as TokenPrice) ?? undefined) : undefined;
    }
    if (!tokenId || !(newPrice > 0) || size === undefined) return null;
    return { orderId, tokenId, side, newPrice, size, previousPrice, previousDisplayIntent, displayIntent };
  }

  const tokenId = text(bet.tokenId) || text(bet._rawTokenId) || text(bet.selectionId);
  const size = positive(remaining);
  if (!tokenId || size === undefined) return null;
  return {
    orderId,
    tokenId,
    side,
    newPrice: clampPrice(asked),
    size,
    previousPrice,
    previousDisplayIntent,
    displayIntent,
  };
}

export interface ReplaceFlowDeps {
  requests: Pick<CancelRequests, 'replaceBet'> | undefined;
  marks: Pick<CancelMarks, 'markCancelled'>;
  intents: { setDisplayIntent(entry: { orderId?: unknown; displayIntent?: unknown }): void };
  registry: {
    registerOrder(input: Record<string, unknown>): unknown;
    lookupOrder?(orderId: unknown): Record<string, unknown> | null;
  };
  emitLine(line: Record<string, unknown> | null): void;
  /** The V2 refusal: false when the move must stop (the user was told). */
  passesV2(bet: Bag, market: MarketDefinitions | null | undefined): boolean;
  noteRoundTrip(): void;
  playPlaced(): void;
  showError(text: string): void;
  showSuccess(text: string): void;
  reportError(message: string, failure: unknown, context: { side?: string; tokenId?: string; marketId?: string }): void;
  failureMessage(failure: unknown): string;
  now: () => number;
}

export function createReplaceFlow(deps: ReplaceFlowDeps) {
  const { now } = deps;

  async function replaceBet(
    params: ReplaceParams | null | undefined,
    market?: MarketDefinitions | null,
  ): Promise<PlacedAnswer | null> {
    const bet: Bag = { ...(bagOf(params?.bets?.[0]) ?? {}), ...(params ?? {}) };
    if (!deps.passesV2({ ...bet, tokenId: text(bet.tokenId) || text(bet._rawTokenId) }, market)) return null;
    const instructions = replacementInstructions(params, market);
    if (!instructions || !deps.requests) {
      deps.showError(INVALID_REPLACEMENT_TEXT);
      return null;
    }
    const marketId = text(bet.marketId) || text(market?.conditionId) || text(market?.marketId) || text(market?.id);
    const { orderId, tokenId, side } = instructions;
    const oldLine = {
      orderId,
      marketId,
      tokenId,
      side,
      ...(instructions.previousPrice !== undefined ? { price: instructions.previousPrice } : {}),
      displayIntent: instructions.previousDisplayIntent,
    };

    let answer: PlacedAnswer;
    try {
      answer = await deps.requests.replaceBet({
        orderId,
        tokenId,
        side,
        newPrice: instructions.newPrice,
        size: instructions.size,
        ...(typeof market?.negRisk === 'boolean' ? { knownNegRisk: market.negRisk } : {}),
      });
    } catch (failure) {
      const moved = failure as MoveFailure;
      if (moved?.oldOrderCancelled === true) {
        deps.marks.markCancelled(orderId);
        deps.emitLine(syntheticOrderCancellation(oldLine, now));
        deps.showError(NOT_MOVED_PLACE_AGAIN_TEXT);
      } else deps.reportError(deps.failureMessage(failure), failure, { side, tokenId, marketId });
      return null;
    }

    deps.noteRoundTrip();
    deps.playPlaced();
    deps.showSuccess(MOVED_TEXT);
    deps.marks.markCancelled(orderId);
    const newId = text(answer?.orderId);
    if (newId) {
      if (instructions.displayIntent)
        deps.intents.setDisplayIntent({ orderId: newId, displayIntent: instructions.displayIntent });
      const old = deps.registry.lookupOrder?.(orderId) ?? { side, tokenId, marketId };
      deps.registry.registerOrder({
        ...old,
        orderId: newId,
        price: instructions.newPrice,
        size: instructions.size,
        displayIntent: instructions.displayIntent,
      });
    }
    deps.emitLine(syntheticOrderCancellation(oldLine, now));
    if (newId)
      deps.emitLine(
        syntheticOrderPlacement(
          {
            orderId: newId,
            marketId,
            tokenId,
            side,
            price: instructions.newPrice,
            size: instructions.size,
            lifecycleState: 'live',
            status: 'live',
            displayIntent: instructions.displayIntent,
          },
          now,
        ),
      );
    return answer;
  }

  return { replaceBet };
}
