// One runner panel holding 200 resting and 200 matched orders while its
// prices move every 10 ms for 10 s, with an order change once a second.
// Prints how often the panel regrouped its orders (only on order changes)
// and how many commits a second it made (none from prices alone).
// Run: cd web && npx vitest bench --run --dir ../bench/web runner-panel

import { afterAll, bench, describe, vi } from "vitest";

const counter = vi.hoisted(() => ({ regroups: 0 }));
vi.mock("../../web/ladder/panel/order-rows", async (original) => {
  const real =
    await original<typeof import("../../web/ladder/panel/order-rows")>();
  return {
    ...real,
    groupOrderRows: (...args: Parameters<typeof real.groupOrderRows>) => {
      counter.regroups += 1;
      return real.groupOrderRows(...args);
    },
  };
});

import {
  runPanelLoad,
  type PanelLoadResult,
} from "../../web/ladder/views/panel-load";

let last: PanelLoadResult | null = null;

describe("a runner panel under a busy book", () => {
  bench(
    "10 s of prices every 10 ms",
    async () => {
      last = await runPanelLoad({ regroups: () => counter.regroups });
    },
    { iterations: 1, warmupIterations: 0 },
  );
});

afterAll(() => {
  if (!last) return;
  console.log(
    `runner panel: ${last.priceChanges} price changes and ${last.orderChanges} order changes in ${last.seconds} s; ` +
      `${last.regroups} regroups, ${(last.commits / last.seconds).toFixed(1)} commits/s`,
  );
});
