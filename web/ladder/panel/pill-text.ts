// The texts of an order pill: its price in the trader's display type, the fee
// shown on hover of a matched fill, and the cancel button's label.

import type { BetRecord } from '../../bets/bet-record';
import { displayOddsWithType } from '../price-format';
import { resolveSubCentTick } from '../ticks';

const CENT_TYPES: ReadonlySet<string> = new Set(['cents', 'percentage']);

const onCent = (p: number) => Math.abs(100 * p - Math.round(100 * p)) <= 1e-9;

/**
 * A pill's price text. In cents and percentages an on-cent price is shown in
 * whole cents kept inside the tradable range; an off-cent one (judged by the
 * first order's display price) keeps its sub-cent digits instead of rounding
 * to a neighbouring cent.
 */
export function pillPriceText(price: number, displayType: string, firstBet?: BetRecord): string {
  if (!Number.isFinite(price)) return '';
  if (!CENT_TYPES.has(displayType)) return displayOddsWithType(price, displayType) ?? String(price);
  const shown = firstBet?._displayPrice ?? firstBet?._displayIntent?.displayPrice ?? price;
  const judged = typeof shown === 'number' && Number.isFinite(shown) ? shown : price;
  if (onCent(judged)) {
    const cents = Math.min(0.99, Math.max(0.01, Math.round(price * 100) / 100));
    return displayOddsWithType(cents, displayType) ?? String(cents);
  }
  const tick = resolveSubCentTick(firstBet, judged);
  return displayOddsWithType(price, displayType, tick, { maxSigFigs: true }) ?? String(price);
}

/** The price box's width in characters. */
export const pillPriceChars = (displayType: string): number => (CENT_TYPES.has(displayType) ? 6 : 5);

export const MIN_SHOWN_FEE = 0.0005;

/** Hovering a matched fill with a real fee shows its base amount and the fee with 3 decimals. */
export function feeHover(fee: number | undefined, base: number | undefined): { base: number; fee: string } | null {
  if (typeof fee !== 'number' || !(fee >= MIN_SHOWN_FEE)) return null;
  return { base: typeof base === 'number' && Number.isFinite(base) ? base : 0, fee: fee.toFixed(3) };
}

export interface CancelLabel {
  key: 'runner.cancelOrder' | 'runner.cancelOrdersCount';
  count: number;
}

export const cancelLabel = (count: number): CancelLabel =>
  count > 1 ? { key: 'runner.cancelOrdersCount', count } : { key: 'runner.cancelOrder', count: 1 };

export const SETTLING_MARK_MS = 90_000;

/** A fill still settling on chain shows its mark for at most 90 s after it was first seen. */
export const showsSettlingMark = (awaiting: boolean, firstSeenMs: number, now: number): boolean =>
  awaiting && now - firstSeenMs <= SETTLING_MARK_MS;
