// The page events through which shortcuts reach the runner ladders.
import { CYCLE_STAKE_EVENT } from '../../ladder/stakes';

export { CYCLE_STAKE_EVENT };
export const BET_PANELS_EVENT = 'pm:set-bet-panels';
export const RUNNER_CHARTS_EVENT = 'pm:set-runner-charts';

export const cycleStakeDetail = (direction: 'next' | 'prev', selectionId: string | null) => ({
  direction,
  selectionId,
});
