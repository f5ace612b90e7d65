// The reducer stack of the worker: its own ticks, runner and market reducers,
// with the taker fees the page sends. Pages that run no worker build the same
// stack on their own thread when the worker keeps failing.

import { makeTicks, roundTo } from '../../ladder/ticks';
import { makeMarketReducer } from '../market';
import { makeRunnerReducer } from '../runner';
import { createTakerFeeRegistry } from './protocol';

export function createWorkerReducer() {
  const fees = createTakerFeeRegistry();
  const reducer = makeMarketReducer({
    runners: makeRunnerReducer({ ticks: makeTicks(roundTo) }),
    marketFeeRate: (conditionId) => fees.rateOf(conditionId),
  });
  return { reducer, fees };
}
