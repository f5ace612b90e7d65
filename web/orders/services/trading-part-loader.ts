// One load of the trading part per window, shared by the services context
// and the market-view start-up that waits for it. A failed load stays
// failed: the window keeps its read-only services rather than retrying.

import type { TradingPart } from '../trading-part';

let load: Promise<TradingPart> | null = null;

export function loadTradingPart(): Promise<TradingPart> {
  load ??= import('../trading-part').then((module) => module.tradingPart);
  return load;
}

/** Windows whose label names them charts or insight windows never trade. */
export function loadsTradingPart(label: string): boolean {
  return !label.includes('marketChartsView') && !label.includes('marketInsightView');
}
