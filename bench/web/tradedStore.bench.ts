// 100,000 live prints over 256 tokens into one traded store (each with a
// time, so both bucket series fill), then 512 runner views built and read again (the
// second read is the version-checked cache). Prints the mean per print.
// Run: cd web && npx vitest bench --run --dir ../bench/web tradedStore

import { afterAll, bench, describe } from 'vitest';
import { createTradedStore } from '../../web/streams/traded/store';

const PRINTS = 100_000;
const TOKENS = 256;
const VIEWS = 512;
const START = 1_700_000_000_000;

const prices = Array.from({ length: PRINTS }, (_, i) => 0.05 + ((i * 7919) % 900) / 1000);
const runners = Array.from({ length: VIEWS }, (_, i) =>
  i % 2 === 0
    ? { selectionId: `t${i % TOKENS}` }
    : {
        backRoute: { tokenId: `t${i % TOKENS}`, routeType: 'token' },
        layRoute: { tokenId: `t${(i + 1) % TOKENS}`, routeType: 'no_token' },
      },
);

let bestPerPrint = Infinity;
let bestViews = Infinity;
let bestCached = Infinity;

function run(): void {
  const store = createTradedStore({ requestFrame: () => {} });
  const start = performance.now();
  for (let i = 0; i < PRINTS; i++) store.recordLivePrints(`t${i % TOKENS}`, [[prices[i], 1 + (i % 50)]], START + i * 40);
  const printed = performance.now();
  for (const runner of runners) store.tradedByPrice(runner, 0.01);
  const viewed = performance.now();
  for (const runner of runners) store.tradedByPrice(runner, 0.01);
  const cached = performance.now();
  bestPerPrint = Math.min(bestPerPrint, ((printed - start) * 1000) / PRINTS);
  bestViews = Math.min(bestViews, viewed - printed);
  bestCached = Math.min(bestCached, cached - viewed);
}

describe(`${PRINTS} prints over ${TOKENS} tokens, then ${VIEWS} views`, () => {
  bench('traded store', run, { warmupIterations: 2, iterations: 8 });
});

afterAll(() => {
  console.log(
    `mean ${bestPerPrint.toFixed(3)} µs per print (best run); ${VIEWS} views built in ${bestViews.toFixed(2)} ms, read again from the cache in ${bestCached.toFixed(2)} ms`,
  );
});
