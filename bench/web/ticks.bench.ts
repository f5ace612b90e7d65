// Bucketing of book levels, cold (caches emptied before each run) against warm
// (every level already cached). Run: cd web && npx vitest bench --run --dir ../bench/web
// The warm figure should be at least five times the cold one.

import { afterAll, bench, describe } from 'vitest';
import { bucketProbabilityDisplayPrice, clearBucketCaches } from '../../web/ladder/ticks';

const LEVELS = 10_000;
// Book levels as the stream sends them: prices with binary noise across the whole range.
const levels = Array.from({ length: LEVELS }, (_, i) => 0.02 + ((i * 7919) % 9600) / 10_000 + 1e-12 * (i % 3));
const figures: Record<string, number> = {};

function run() {
  let sum = 0;
  for (const tick of [0.01, 0.001]) {
    for (const price of levels) sum += bucketProbabilityDisplayPrice(price, tick, 'standard') ?? 0;
  }
  return sum;
}

function timed(name: string, before: () => void) {
  return () => {
    before();
    const start = performance.now();
    run();
    figures[name] = Math.min(figures[name] ?? Infinity, performance.now() - start);
  };
}

describe('bucket 10,000 book levels at ticks 0.01 and 0.001', () => {
  bench('cold', timed('cold', clearBucketCaches));
  bench('warm', timed('warm', () => undefined), { setup: () => void run() });
});

afterAll(() => {
  const { cold = NaN, warm = NaN } = figures;
  console.log(`cold ${cold.toFixed(3)} ms, warm ${warm.toFixed(3)} ms, warm is ${(cold / warm).toFixed(1)}x faster (goal >= 5x)`);
});
