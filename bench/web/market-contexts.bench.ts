// A market window's contexts over 10 s of a busy 20-runner market: a price
// changes every 10 ms and an order every 100 ms. Prints what the two
// fingerprints cost per change and how often the balances are recomputed
// (only when a fingerprint changes).
// Run: cd web && npx vitest bench --run --dir ../bench/web market-contexts

import { afterAll, bench, describe } from "vitest";
import {
  ordersFingerprint,
  pricesFingerprint,
} from "../../web/market-windows/market-fingerprints";

const RUNNERS = 20;
const SECONDS = 10;
const PRICE_EVERY_MS = 10;
const ORDER_EVERY_MS = 100;

type Runner = Record<string, unknown>;

function startMarket() {
  const runners: Runner[] = Array.from({ length: RUNNERS }, (_, i) => ({
    selectionId: `r${i}`,
    bestBackBid: 0.4,
    bestLayBid: 0.42,
    ltp: 0.41,
    best: { back: 0.42, lay: 0.4 },
    highest: { lay: 0.4 },
    lowest: { back: 0.42 },
    runnerInventory: { yesShares: 10, noShares: 0, avgYesEntry: 0.4, avgNoEntry: 0, realizedPnL: 0 },
    activeOrders: { unmatched: [], matched: [] },
  }));
  return { marketId: "m", runners };
}

const costs: number[] = [];
let recomputes = 0;
let changes = 0;

function run() {
  let market = startMarket();
  let prices = pricesFingerprint(market);
  let orders = ordersFingerprint(market);
  for (let t = PRICE_EVERY_MS; t <= SECONDS * 1000; t += PRICE_EVERY_MS) {
    const step = t / PRICE_EVERY_MS;
    const at = step % RUNNERS;
    const runners = [...market.runners];
    const r = { ...runners[at] } as Runner;
    // Half the price changes land outside the best prices and leave the fingerprint alone.
    if (step % 2 === 0) r.ltp = Number((0.3 + (step % 40) * 0.005).toFixed(3));
    else r.volume = step;
    if (t % ORDER_EVERY_MS === 0) {
      const orders = r.activeOrders as { unmatched: unknown[]; matched: unknown[] };
      r.activeOrders = {
        ...orders,
        unmatched: [...orders.unmatched.slice(-4), { id: `o${t}`, price: 0.4, size: 5 }],
      };
    }
    runners[at] = r;
    market = { ...market, runners };
    const began = performance.now();
    const nextPrices = pricesFingerprint(market);
    const nextOrders = ordersFingerprint(market);
    costs.push(performance.now() - began);
    changes += 1;
    if (nextPrices !== prices || nextOrders !== orders) recomputes += 1;
    prices = nextPrices;
    orders = nextOrders;
  }
}

describe(`${SECONDS} s of a ${RUNNERS}-runner market`, () => {
  bench("fingerprints per change", run, { iterations: 3, warmupIterations: 1 });
});

afterAll(() => {
  const sorted = [...costs].sort((a, b) => a - b);
  const mean = costs.reduce((s, c) => s + c, 0) / Math.max(1, costs.length);
  const p95 = sorted[Math.floor(sorted.length * 0.95)] ?? 0;
  console.log(
    `market contexts: fingerprints ${(mean * 1000).toFixed(1)} µs mean, ${(p95 * 1000).toFixed(1)} µs p95 per change; ` +
      `${recomputes} recomputes of ${changes} market changes`,
  );
});
