// The ticks of one runner: the market's tick where it applies, the runner's
// own, the grid its prices lie on (inferred from the prices when no tick is
// known), whether it is a probability ladder, and the display and order grids.

import {
  decimalsOf,
  fieldsOf,
  finite,
  hasBothTokens,
  levelOf,
  listOf,
  type Fields,
  type RunnerTicksModel,
} from './shared';

export interface RunnerTicks {
  /** The runner's tick after the market's had its say; undefined when neither is known. */
  runnerTick: number | undefined;
  gridTick: number | undefined;
  /** What the record's `tickSize` becomes. */
  tickSize: unknown;
  probability: boolean;
  displayTick: number;
  orderGrid: number;
}

const firstNumber = (...values: unknown[]): number | undefined => {
  for (const value of values) {
    const n = finite(value);
    if (n !== undefined) return n;
  }
  return undefined;
};

function marketTickOf(market: Fields | null, runner: Fields | null): number | undefined {
  if (!market) return undefined;
  const conditions = listOf(market.sourceConditionIds).length;
  if (conditions > 1 && runner?.conditionId !== undefined && runner.conditionId !== null && runner.conditionId !== '')
    return undefined;
  return firstNumber(market.tickSize, market.orderPriceMinTickSize, market.tick_size, market.minimum_tick_size);
}

/** The last price and levels a runner shows; a change's own ones stand in for the record's. */
export interface ShownLevels {
  ltp?: unknown;
  atb?: unknown;
  atl?: unknown;
  trd?: unknown;
}

/** Probability prices the runner shows: last prices, level prices and state keys. */
function probabilityPrices(
  ticks: RunnerTicksModel,
  runner: Fields | null,
  shown: ShownLevels | null,
  state: object | null | undefined,
): number[] {
  const prices: number[] = [];
  const add = (value: unknown) => {
    const n = finite(value);
    if (n !== undefined && ticks.isProbabilityPrice(n)) prices.push(n);
  };
  add(runner?.lastPriceTraded);
  const levels: ShownLevels | null = shown ?? runner;
  add(levels?.ltp);
  for (const side of ['atb', 'atl', 'trd'] as const)
    for (const level of listOf(levels?.[side])) add(levelOf(level)?.[0]);
  for (const key of Object.keys(state ?? {})) add(key);
  return prices;
}

export function runnerTicksOf(
  ticks: RunnerTicksModel,
  marketValue: unknown,
  runnerValue: unknown,
  state?: object | null,
  shown: ShownLevels | null = null,
): RunnerTicks {
  const market = fieldsOf(marketValue);
  const runner = fieldsOf(runnerValue);
  const marketTick = marketTickOf(market, runner);
  const own = finite(runner?.tickSize);
  let runnerTick = own ?? marketTick;
  if (own !== undefined && marketTick !== undefined && marketTick < own && ticks.isProbabilityTickSize(marketTick)) {
    const normalised = ticks.normalizeProbabilityTickSize(marketTick);
    if (Math.abs(normalised - marketTick) <= 0.001) runnerTick = normalised;
  }
  const probabilityTick = runnerTick !== undefined && ticks.isProbabilityTickSize(runnerTick);

  let gridTick: number | undefined;
  // A known probability tick settles the grid: the prices need no scan.
  const prices = probabilityTick ? [] : probabilityPrices(ticks, runner, shown, state);
  if (probabilityTick) gridTick = ticks.normalizeProbabilityTickSize(runnerTick);
  else if (prices.length > 0) {
    const decimals = Math.max(...prices.map(decimalsOf));
    gridTick = decimals <= 1 ? 0.1 : decimals === 2 ? 0.01 : decimals === 3 ? 0.001 : 0.0001;
  }
  const probability =
    hasBothTokens(runner) || (gridTick !== undefined && ticks.isProbabilityTickSize(gridTick)) || prices.length > 0;
  return {
    runnerTick,
    gridTick,
    tickSize: probabilityTick ? ticks.normalizeProbabilityTickSize(runnerTick) : runner?.tickSize,
    probability,
    displayTick: ticks.resolveDisplayTickSize(gridTick),
    orderGrid: ticks.resolveOrderGridTick(gridTick),
  };
}

export function displayPriceOf(ticks: RunnerTicksModel, rt: RunnerTicks, price: number): number | undefined {
  if (!rt.probability) return price;
  return ticks.bucketProbabilityDisplayPrice(price, rt.displayTick) ?? undefined;
}

export function orderGridPriceOf(ticks: RunnerTicksModel, rt: RunnerTicks, price: number): number | undefined {
  if (!rt.probability) return price;
  return ticks.bucketOrderGridPrice(price, rt.orderGrid) ?? undefined;
}
