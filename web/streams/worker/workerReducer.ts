// The reducer stack of the worker: its own ticks, runner and market reducers,
// with the taker fees the page sends. Pages that run no worker build the same
// stack on their own thread when the worker keeps failing. The worker has no
// web storage, ledger or wallet: the user's bets are merged and own fills move
// the position, but nothing is stored or recalled (the page's watchdog
// repairs inventories from the ledger).

import { makeTicks, roundTo } from '../../ladder/ticks';
import { makeMarketReducer } from '../market';
import { makeBetMerge, makePositionStep, makeRunnerReducer } from '../runner';
import { createTakerFeeRegistry } from './protocol';

export function createWorkerReducer() {
  const fees = createTakerFeeRegistry();
  const reducer = makeMarketReducer({
    runners: makeRunnerReducer({
      ticks: makeTicks(roundTo),
      bets: makeBetMerge({ now: Date.now }),
      position: makePositionStep({ now: Date.now, walletAddress: () => null }),
    }),
    marketFeeRate: (conditionId) => fees.rateOf(conditionId),
  });
  return { reducer, fees };
}
