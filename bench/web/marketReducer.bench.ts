// One market update carrying 50 price changes on a three-runner market (the
// three-way match of the catalogue), as a market window's reducer applies a
// flushed batch. Run: cd web && npx vitest bench --run --dir ../bench/web marketReducer

import { afterAll, bench, describe } from "vitest";
import { threeWay } from "../../web/streams/marketChannel/fixtures";
import { makeMarketReducer } from "../../web/streams/market";
import { reducer as runnerReducer } from "../../web/streams/runner/test-kit";

const CHANGES = 50;

const reducer = makeMarketReducer({ runners: runnerReducer() });
const start = reducer.create(threeWay).updated;
if (!start || start.runners.length !== 3)
  throw new Error("the bench market was not built");

const tokens = ["home-y", "draw-y", "away-y", "home-n", "draw-n", "away-n"];
const change = {
  marketId: threeWay.marketId,
  conditionId: "draw",
  rc: Array.from({ length: CHANGES }, (_, i) => ({
    id: tokens[i % tokens.length],
    [i % 2 === 0 ? "atb" : "atl"]: [
      [Number((0.2 + (i % 30) * 0.01).toFixed(2)), 10 + i],
    ],
  })),
};

const times: number[] = [];

describe(`one update with ${CHANGES} price changes on a 3-runner market`, () => {
  bench(
    "update",
    () => {
      const began = performance.now();
      reducer.update(start, change);
      times.push(performance.now() - began);
    },
    { warmupIterations: 20, iterations: 200 },
  );
});

afterAll(() => {
  const mean = times.reduce((sum, t) => sum + t, 0) / Math.max(1, times.length);
  console.log(
    `market reducer: ${(mean * 1000).toFixed(0)} µs mean per update of ${CHANGES} changes`,
  );
});
