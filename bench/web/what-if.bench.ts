// The cost of one hover recompute: the market P&L a hovered depth cell would
// lead to, over a 20-runner market, through the plain buy and through the
// stake-arithmetic fallback. Run: cd web && npx vitest bench --run --dir ../bench/web what-if
// A recompute runs at most once a frame; the goal is a mean well under 1 ms.

import { afterAll, bench, describe } from 'vitest';

import { pnl } from '../../web/bets/pnl';
import { whatIfForHover, type WhatIfForHoverInput } from '../../web/ladder/gestures/what-if';
import type { StoreRunner } from '../../web/ladder/ladder-store';

const RUNNERS = 20;
const runners = Array.from(
  { length: RUNNERS },
  (_, i) =>
    ({
      selectionId: `r${i}`,
      tickSize: 0.01,
      backRoute: { tokenId: `yes-${i}`, routeType: 'yes_token' },
      layRoute: { tokenId: `no-${i}`, routeType: 'no_token' },
      best: { back: 0.3, lay: 0.32 },
    }) as StoreRunner,
);
const marketPnL = Object.fromEntries(runners.map((r, i) => [r.selectionId as string, (i % 7) - 3]));
const prices = Array.from({ length: 90 }, (_, i) => 0.05 + i * 0.01);
const figures: Record<string, number[]> = {};

const input = (i: number, runner: StoreRunner | undefined): WhatIfForHoverInput => ({
  hover: { odd: prices[i % prices.length]!, side: i % 2 ? 'lay' : 'back' },
  selectionId: 'r0',
  marketId: 'm1',
  runner,
  marketRunners: runners,
  marketPnL,
  selected: { id: 1, value: 10 },
  plan: undefined,
  asTyped: false,
  hedgeCancelsResting: false,
  minContracts: 5,
  takerFeeRate: 0.05,
  smartRoutedClose: () => null,
  calculateWhatIf: (map, bet) => pnl.calculateWhatIf(map, bet),
});

function timed(name: string, runner: StoreRunner | undefined) {
  let i = 0;
  return () => {
    const start = performance.now();
    whatIfForHover(input(i++, runner));
    (figures[name] ??= []).push(performance.now() - start);
  };
}

describe(`hover what-if over ${RUNNERS} runners`, () => {
  bench('buy of the hovered side', timed('buy', runners[0]));
  bench('stake arithmetic', timed('fallback', { selectionId: 'r0' } as StoreRunner));
});

afterAll(() => {
  for (const [name, times] of Object.entries(figures)) {
    const sorted = [...times].sort((a, b) => a - b);
    const mean = times.reduce((a, b) => a + b, 0) / times.length;
    const p99 = sorted[Math.floor(sorted.length * 0.99)] ?? NaN;
    console.log(`${name}: mean ${(mean * 1000).toFixed(1)} µs, p99 ${(p99 * 1000).toFixed(1)} µs per recompute (goal mean < 1 ms)`);
  }
});
