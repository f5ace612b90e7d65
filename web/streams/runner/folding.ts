// Raw prices folded onto the display tick: a state already on the display
// grid passes through; otherwise every raw cell is summed into its display
// cell and prices off the grid are dropped. Results are remembered per state
// object for the grid they were made for.

import { displayPriceOf, type RunnerTicks } from './runnerTicks';
import {
  derivationOf,
  EMPTY_CELL,
  emptyState,
  type LadderCell,
  type LadderState,
  type VirtualBets,
} from './ladderState';
import { round4, type RunnerTicksModel } from './shared';

interface Folded {
  grid: readonly number[];
  probability: boolean;
  result: LadderState;
}

const cache = new WeakMap<LadderState, Folded>();

export const foldCache = { has: (state: LadderState) => cache.has(state) };

export function displayGridOf(ticks: RunnerTicksModel, rt: RunnerTicks): readonly number[] {
  return ticks.createDisplayProbabilityTicks({ tickSize: rt.displayTick }) as readonly number[];
}

const rounded = (cell: LadderCell) =>
  round4(cell.lay) === cell.lay && round4(cell.back) === cell.back && round4(cell.traded) === cell.traded;

function alreadyOnGrid(state: LadderState, grid: readonly number[]): boolean {
  const onGrid = new Set(grid.map(String));
  let last = -Infinity;
  for (const [key, cell] of Object.entries(state)) {
    const price = Number(key);
    if (!onGrid.has(key) || !(price > last) || !rounded(cell)) return false;
    last = price;
  }
  return true;
}

export function foldState(ticks: RunnerTicksModel, rt: RunnerTicks, state: LadderState): LadderState {
  if (!rt.probability) return state;
  const grid = displayGridOf(ticks, rt);
  const hit = cache.get(state);
  if (hit && hit.grid === grid && hit.probability === rt.probability) return hit.result;

  let result: LadderState;
  const derived = derivationOf(state);
  const before = derived && cache.get(derived.from);
  if (
    derived &&
    before &&
    before.grid === grid &&
    before.probability === rt.probability &&
    before.result !== derived.from
  ) {
    result = refold(ticks, rt, derived.from, state, before.result, derived.touched);
  } else if (rt.displayTick === rt.gridTick && alreadyOnGrid(state, grid)) result = state;
  else {
    const folded: Record<string, LadderCell> = { ...emptyState(grid) };
    for (const [key, cell] of Object.entries(state)) {
      const price = displayPriceOf(ticks, rt, Number(key));
      if (price === undefined) continue;
      const target = String(price);
      const into = folded[target];
      if (into === undefined) continue;
      const sum: { lay: number; back: number; traded: number; ownTraded?: number } = {
        lay: round4(into.lay + cell.lay),
        back: round4(into.back + cell.back),
        traded: round4(into.traded + cell.traded),
      };
      const own = (into.ownTraded ?? 0) + (cell.ownTraded ?? 0);
      if (into.ownTraded !== undefined || cell.ownTraded !== undefined) sum.ownTraded = round4(own);
      folded[target] = into === EMPTY_CELL && cell === EMPTY_CELL ? EMPTY_CELL : sum;
    }
    result = folded;
  }
  cache.set(state, { grid, probability: rt.probability, result });
  return result;
}

const minus = (into: LadderCell, cell: LadderCell | undefined, sign: 1 | -1): LadderCell => {
  if (!cell) return into;
  const sum: { lay: number; back: number; traded: number; ownTraded?: number } = {
    lay: round4(into.lay + sign * cell.lay),
    back: round4(into.back + sign * cell.back),
    traded: round4(into.traded + sign * cell.traded),
  };
  if (into.ownTraded !== undefined || cell.ownTraded !== undefined)
    sum.ownTraded = round4((into.ownTraded ?? 0) + sign * (cell.ownTraded ?? 0));
  return sum;
};

/** The fold of a state made from another by a few writes: only the display cells of the touched prices move. */
function refold(
  ticks: RunnerTicksModel,
  rt: RunnerTicks,
  from: LadderState,
  state: LadderState,
  folded: LadderState,
  touched: readonly string[],
): LadderState {
  let next: Record<string, LadderCell> | null = null;
  for (const key of touched) {
    const price = displayPriceOf(ticks, rt, Number(key));
    if (price === undefined) continue;
    const target = String(price);
    const into = (next ?? folded)[target];
    if (into === undefined) continue;
    next ??= { ...folded };
    next[target] = minus(minus(into, from[key], -1), state[key], 1);
  }
  return next ?? folded;
}

/** Virtual levels of equal display price summed. */
export function foldVirtualBets(ticks: RunnerTicksModel, rt: RunnerTicks, virtual: VirtualBets): VirtualBets {
  if (!rt.probability || (virtual.lay.length === 0 && virtual.back.length === 0)) return virtual;
  const fold = (list: VirtualBets['lay']) => {
    const byPrice = new Map<number, number>();
    for (const level of list) {
      if (!level) continue;
      const price = displayPriceOf(ticks, rt, level[0]);
      if (price !== undefined) byPrice.set(price, round4((byPrice.get(price) ?? 0) + level[1]));
    }
    return [...byPrice.entries()] as (readonly [number, number])[];
  };
  return { lay: fold(virtual.lay), back: fold(virtual.back) };
}
