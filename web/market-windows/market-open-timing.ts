// The page's side of the market-open timing: the phases go to the back end's
// `record_market_open`, whose errors (also "not found" from an older back
// end) are ignored.

import { recordMarketOpenPhases, type MarketOpenPhases } from '../bets/pending-market-handoff';
import { invoke } from '../shell/native';

export function reportMarketOpenPhases(options: Omit<Parameters<typeof recordMarketOpenPhases>[0], 'send'>): void {
  recordMarketOpenPhases({
    ...options,
    send: (phases: MarketOpenPhases) => invoke('record_market_open', { phases: { ...phases } }).catch(() => undefined),
  });
}
