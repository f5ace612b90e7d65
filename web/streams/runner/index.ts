// The runner reducer and its parts.
export { makeRunnerReducer, NO_ORDERS, TRANSIENT_KEYS } from './makeRunnerReducer';
export type {
  ActiveOrders,
  BetStep,
  PositionStep,
  RunnerAction,
  RunnerRecord,
  RunnerReducer,
  RunnerReducerOptions,
} from './makeRunnerReducer';
export type { LadderCell, LadderState, VirtualBets } from './ladderState';
export type { LadderSummary } from './summary';
export type { RunnerTicks } from './runnerTicks';
export { betsOfChange, applyStatusPatches } from './runnerBets';
export { queueAhead, withQueueEstimates } from './queueEstimate';
