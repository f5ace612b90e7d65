// The texts and colours of one unmatched-order line, and when two orders look
// the same on screen (so the line need not be drawn again).

import type { BetRecord } from '../bets/bet-record';
import { isBackSide, isLaySide } from '../bets/bet-record';
import { isCloseOrder } from '../bets/bet-list';
import { orderPillPalette, type ColourMode } from '../ladder/looks';
import { displayOddsWithType } from '../ladder/price-format';
import { resolveSubCentTick } from '../ladder/ticks';

const decimalsOf = (p: number): number => {
  const s = String(p);
  if (s.includes('e-')) return Number(s.split('e-')[1]) || 0;
  const dot = s.indexOf('.');
  return dot < 0 ? 0 : s.length - dot - 1;
};

/** The order's price in the window's display type; a fine-tick price at its display tick, 4 figures at most. */
export function unmatchedPriceText(bet: BetRecord, displayType: string): string {
  const price = Number(bet.price);
  if (!Number.isFinite(price) || price <= 0) return '';
  const fine = decimalsOf(price) > 2;
  const shown = fine
    ? displayOddsWithType(price, displayType, resolveSubCentTick(bet, price) ?? 0.001, { maxSigFigs: true })
    : displayOddsWithType(price, displayType);
  return shown ?? (1 / price).toFixed(2);
}

export type RowTone = 'close' | 'back' | 'lay' | 'other';

export function unmatchedRowTone(bet: BetRecord): RowTone {
  if (isCloseOrder(bet)) return 'close';
  const side = bet.side ?? bet.rawSide;
  if (isLaySide(side)) return 'lay';
  if (isBackSide(side)) return 'back';
  return 'other';
}

const YELLOW = { background: '#facc15', color: '#1c1917' };

/** A close order reads as a sell in yellow; back and lay take the scheme's resting colours. */
export function unmatchedRowColours(tone: RowTone, mode: ColourMode): { background: string; color: string } {
  if (tone === 'close' || tone === 'other') return YELLOW;
  const palette = orderPillPalette(mode, { side: tone, matched: false });
  return { background: palette.bar, color: palette.oddsText };
}

const DISPLAY_FIELDS = [
  'betId',
  'orderId',
  'id',
  'sizeRemaining',
  'rawSizeRemaining',
  'size',
  'rawSize',
  'price',
  'rawPrice',
  '_displayPrice',
  'side',
  'rawSide',
  'selectionId',
  'runnerName',
  'placedDate',
  '_placedDate',
  '_source',
  '_lifecycleStatus',
  '_lifecycleState',
] as const;

/** Two orders are drawn alike when their ids, sizes, prices, sides, names, times and display intent agree. */
export function ordersEqualForDisplay(a: BetRecord, b: BetRecord): boolean {
  if (a === b) return true;
  const x = a as unknown as Record<string, unknown>;
  const y = b as unknown as Record<string, unknown>;
  if (!DISPLAY_FIELDS.every((k) => x[k] === y[k])) return false;
  const i = a._displayIntent;
  const j = b._displayIntent;
  return (
    isCloseOrder(a) === isCloseOrder(b) &&
    i?.displayPrice === j?.displayPrice &&
    i?.displayTick === j?.displayTick &&
    i?.displaySide === j?.displaySide &&
    i?.displayStakeValue === j?.displayStakeValue
  );
}

/** The row's data attributes: id, source and lifecycle, empty when absent. */
export function betRowAttributes(bet: BetRecord): { id: string; src: string; life: string } {
  const r = bet as unknown as Record<string, unknown>;
  const t = (v: unknown) => (v === undefined || v === null ? '' : String(v));
  return {
    id: t(r.betId ?? r.orderId ?? r.id),
    src: t(r._source),
    life: t(r._lifecycleStatus ?? r._lifecycleState),
  };
}
