// Where an order was placed from: the market, runner, display side and price
// of the ladder click, which the token of the order alone cannot tell.

import { resolveDisplayTickSize, snapToOrderGrid } from '../ladder/ticks';

export interface DisplayIntent {
  displayMarketId?: string;
  displayRunnerId?: string;
  displaySide?: string;
  displayPrice?: number;
  displayStakeValue?: number;
  displayTypedValue?: number;
  displayTick?: number;
  _isCloseOrder?: boolean;
  _smartRouted?: boolean;
}

export interface IntentRunner {
  selectionId?: string | number;
  id?: string | number;
  tickSize?: number | string;
}

const DEFAULT_DISPLAY_TICK = 0.01;

export function normaliseDisplaySide(side: unknown): 'back' | 'lay' | null {
  const s = typeof side === 'string' ? side.trim().toLowerCase() : '';
  return s === 'back' || s === 'b' ? 'back' : s === 'lay' || s === 'l' ? 'lay' : null;
}

const idText = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
const finite = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};

export function buildDisplayIntent(
  marketId: unknown,
  runner: string | number | IntentRunner | null | undefined,
  side: unknown,
  price?: unknown,
  stake?: unknown,
  typed?: unknown,
): DisplayIntent | null {
  const displaySide = normaliseDisplaySide(side);
  const market = idText(marketId);
  const runnerObj = typeof runner === 'object' && runner !== null ? runner : null;
  const runnerId = runnerObj ? idText(runnerObj.selectionId) || idText(runnerObj.id) : idText(runner);
  if (!displaySide || !market || !runnerId) return null;
  const tick = resolveDisplayTickSize(runnerObj?.tickSize);
  const intent: DisplayIntent = { displayMarketId: market, displayRunnerId: runnerId, displaySide };
  const p = finite(price);
  if (p !== undefined) intent.displayPrice = snapToOrderGrid(p, tick);
  const s = finite(stake);
  if (s !== undefined) intent.displayStakeValue = s;
  const t = finite(typed);
  if (t !== undefined && t > 0) intent.displayTypedValue = t;
  if (tick !== DEFAULT_DISPLAY_TICK) intent.displayTick = tick;
  return intent;
}
