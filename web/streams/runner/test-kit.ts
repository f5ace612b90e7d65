// Tiny runners and markets for the runner reducer's tests, frozen so that a
// write into an input fails at once.

import { makeTicks, ticks as pageTicks } from '../../ladder/ticks';
import { roundTo } from '../../ladder/tick-basics';
import { deepFreeze } from '../marketChannel/fixtures';
import { makeRunnerReducer, type RunnerReducerOptions } from './makeRunnerReducer';

export { deepFreeze };

export const binaryRunner = deepFreeze({
  selectionId: 'yes',
  runnerName: 'Sinner',
  backRoute: { tokenId: 'yes', routeType: 'yes_token' },
  layRoute: { tokenId: 'no', routeType: 'no_token' },
});

export const market = (fields: Record<string, unknown> = {}) => deepFreeze({ id: 'm1', tickSize: 0.01, ...fields });

export function reducer(options: Partial<RunnerReducerOptions> = {}) {
  return makeRunnerReducer({ ticks: options.ticks ?? makeTicks(roundTo), ...options });
}

export { pageTicks };

/** The non-empty cells of a state, for short expectations. */
export function cells(state: Record<string, { lay: number; back: number; traded: number; ownTraded?: number }>) {
  return Object.fromEntries(
    Object.entries(state)
      .filter(([, cell]) => cell.lay !== 0 || cell.back !== 0 || cell.traded !== 0 || (cell.ownTraded ?? 0) !== 0)
      .map(([price, cell]) => [
        price,
        cell.ownTraded === undefined
          ? [cell.lay, cell.back, cell.traded]
          : [cell.lay, cell.back, cell.traded, cell.ownTraded],
      ]),
  );
}
