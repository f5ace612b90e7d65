// 10,000 single-level deltas on a runner of a 0.001-grid market whose raw
// ladder holds 1,000 prices, one update at a time as the market reducer
// applies them. Run: cd web && npx vitest bench --run --dir ../bench/web runnerReducer
// Goal: a mean under 50 µs per delta on the CI machine.

import { afterAll, bench, describe } from "vitest";
import { makeTicks } from "../../web/ladder/ticks";
import { roundTo } from "../../web/ladder/tick-basics";
import { makeRunnerReducer } from "../../web/streams/runner";

const DELTAS = 10_000;
const PRICES = 1_000;

const reducer = makeRunnerReducer({ ticks: makeTicks(roundTo) });
const market = { id: "bench", tickSize: 0.001 };
const runner = {
  selectionId: "yes",
  backRoute: { tokenId: "yes", routeType: "yes_token" },
  layRoute: { tokenId: "no", routeType: "no_token" },
  // Every price of the 0.001 grid from 0.0005 on, so the raw ladder holds 1,000 prices off and on the display grid.
  atb: Array.from({ length: PRICES / 2 }, (_, i) => [
    Number((0.001 + i * 0.001).toFixed(4)),
    10 + (i % 7),
  ]),
  atl: Array.from({ length: PRICES / 2 }, (_, i) => [
    Number((0.5005 + i * 0.001).toFixed(4)),
    10 + (i % 5),
  ]),
};
const start = reducer.create(runner, market)?.updated;
if (!start || Object.keys(start.rawState).length < PRICES)
  throw new Error("the bench runner was not built");

const deltas = Array.from({ length: DELTAS }, (_, i) => {
  const side = i % 2 === 0 ? "atb" : "atl";
  const level = runner[side][(i * 37) % (PRICES / 2)] as number[];
  return { id: "yes", [side]: [[level[0], (i % 50) + 1]] };
});

let best = Infinity;

describe(`${DELTAS} single-level deltas on a ${PRICES}-price runner`, () => {
  bench(
    "deltas",
    () => {
      let current = start;
      const began = performance.now();
      for (const delta of deltas)
        current = reducer.update(current, delta, market).updated;
      best = Math.min(best, performance.now() - began);
    },
    { warmupIterations: 2, iterations: 10 },
  );
});

afterAll(() => {
  console.log(
    `runner reducer: ${((best * 1000) / DELTAS).toFixed(1)} µs per delta at best (goal < 50 µs mean)`,
  );
});
