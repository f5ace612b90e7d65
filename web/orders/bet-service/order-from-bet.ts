// A click in the exchange's terms (back or lay a runner at a display price
// for a stake) or a direct token order, made into the one order the
// request layer places: a token, BUY or SELL, a token price and shares.
// A lay is the purchase of the other outcome, never a sale.

import { buyOrderFromDisplay, type CloseRunner } from '../../bets/close-legs';
import type { DisplayIntent } from '../../bets/display-intent';
import { resolveDisplayTickSize, snapToOrderGrid } from '../../ladder/ticks';

export interface BetInstructions {
  marketId?: string;
  selectionId?: string | number;
  runnerData?: (CloseRunner & Record<string, unknown>) | null;
  side?: string;
  tokenId?: string;
  price?: number;
  displayPrice?: number;
  size?: number;
  displayStakeValue?: number;
  displayTypedValue?: number;
  rawStakeValue?: number;
  orderType?: string;
  displayIntent?: DisplayIntent | null;
  conditionIds?: readonly string[];
  disableSmartRoute?: boolean;
  _cashout?: boolean;
  asTyped?: boolean;
  openOverHeld?: boolean;
  autoCancelReservers?: boolean;
  holdFullSellSize?: boolean;
  [field: string]: unknown;
}

export interface MarketDefinitions {
  marketId?: string;
  id?: string;
  conditionId?: string;
  runners?: readonly CloseRunner[] | Readonly<Record<string, CloseRunner>>;
  orderType?: string;
  negRisk?: unknown;
  feeRate?: unknown;
  minOrderSize?: unknown;
  sourceConditionIds?: readonly string[];
  sourceMarkets?: readonly unknown[];
  [field: string]: unknown;
}

export interface ReadyOrder {
  tokenId: string;
  side: 'BUY' | 'SELL';
  price: number;
  size: number;
  orderValue: number;
  displayIntent: DisplayIntent | null;
}

const idText = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function runnersOf(market: MarketDefinitions | null | undefined): CloseRunner[] {
  const runners = market?.runners;
  if (Array.isArray(runners)) return runners as CloseRunner[];
  return runners && typeof runners === 'object' ? Object.values(runners) : [];
}

/** The runner of the click: its own record when it has an id, else the market's by id. */
export function runnerOf(instructions: BetInstructions, market: MarketDefinitions | null | undefined) {
  const own = instructions.runnerData;
  if (own && (idText(own.selectionId) || idText(own.id))) return own;
  const wanted = idText(instructions.selectionId);
  if (!wanted) return null;
  return runnersOf(market).find((r) => idText(r.selectionId) === wanted || idText(r.id) === wanted) ?? null;
}

/** The exchange side of a click, or null for a direct token order. */
export function exchangeSide(side: unknown): 'back' | 'lay' | null {
  const s = typeof side === 'string' ? side.trim().toLowerCase() : '';
  return s === 'back' || s === 'b' ? 'back' : s === 'lay' || s === 'l' ? 'lay' : null;
}

function tokenSide(side: unknown): 'BUY' | 'SELL' | null {
  const s = typeof side === 'string' ? side.trim().toUpperCase() : '';
  if (s === 'BUY' || s === 'B' || s === 'BACK') return 'BUY';
  if (s === 'SELL' || s === 'L' || s === 'LAY') return 'SELL';
  return null;
}

const clampPrice = (p: number) => (p <= 0 ? 0.001 : p >= 1 ? 0.999 : p);

function snappedIntent(intent: DisplayIntent | null | undefined): DisplayIntent | null {
  if (!intent || typeof intent !== 'object') return null;
  const copy = { ...intent };
  if (finite(copy.displayPrice))
    copy.displayPrice = snapToOrderGrid(copy.displayPrice, resolveDisplayTickSize(copy.displayTick));
  return copy;
}

/** The order of the click, or null when its token, side, price or size is missing. */
export function orderFromInstructions(
  instructions: BetInstructions | null | undefined,
  market: MarketDefinitions | null | undefined,
): ReadyOrder | null {
  if (!instructions || typeof instructions !== 'object') return null;
  const displaySide = exchangeSide(instructions.side);
  const runner = runnerOf(instructions, market);
  if (displaySide && runner?.backRoute?.tokenId && runner.layRoute?.tokenId) {
    const built = buyOrderFromDisplay({
      marketId: idText(instructions.marketId) || idText(market?.marketId) || idText(market?.id),
      runnerData: runner,
      displaySide,
      displayPrice: finite(instructions.displayPrice) ? instructions.displayPrice : instructions.price,
      displayStakeValue: finite(instructions.displayStakeValue) ? instructions.displayStakeValue : instructions.size,
      displayTypedValue: instructions.displayTypedValue,
    });
    return built ? { ...built, displayIntent: built.displayIntent } : null;
  }
  const tokenId = idText(instructions.tokenId) || idText(instructions.selectionId);
  const side = tokenSide(instructions.side);
  const { price, size } = instructions;
  if (!tokenId || !side || !finite(price) || !finite(size) || !(size > 0)) return null;
  const clamped = clampPrice(price);
  return {
    tokenId,
    side,
    price: clamped,
    size,
    orderValue: side === 'BUY' ? clamped * size : size,
    displayIntent: snappedIntent(instructions.displayIntent),
  };
}
