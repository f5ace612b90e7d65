// The summary the ladder reads from a display state: per side the extremes,
// sums, tallest and shortest amounts, best prices, weight of money and the
// level lists, in exchange (decimal-odds) orientation, and the turn to
// probability orientation for a runner with both tokens.

import type { LadderCell, LadderState } from './ladderState';
import { readKey } from './shared';

type Side = 'lay' | 'back' | 'traded';
const SIDES: readonly Side[] = ['lay', 'back', 'traded'];

export type PerSide = Record<Side, number>;

export interface Level {
  price: number;
  size: number;
}

export interface LadderSummary {
  highest: PerSide;
  secondHighest: PerSide;
  lowest: PerSide;
  secondLowest: PerSide;
  best: PerSide;
  secondBest: PerSide;
  sum: PerSide;
  tallest: PerSide;
  shortest: PerSide;
  wom: { lay: number; back: number };
  womTotal: { lay: number; back: number };
  grid: { highest: { lay: Level[]; back: Level[] }; lowest: { lay: Level[]; back: Level[] } };
}

const perSide = (value: number): PerSide => ({ lay: value, back: value, traded: value });

const share = (a: number, b: number) => (a + b === 0 ? { lay: 0, back: 0 } : { lay: a / (a + b), back: b / (a + b) });

const total = (levels: readonly Level[]) => levels.slice(0, 3).reduce((sum, level) => sum + level.size, 0);

export function calculateHelpers(state: LadderState, fallbackPrices: readonly number[] = []): LadderSummary {
  const keys = Object.keys(state);
  let prices: number[] = [];
  // The cell a price reads is the one under its own text, as a key that names the price otherwise may not be.
  let cells: (LadderCell | undefined)[] = [];
  let rising = true;
  for (const key of keys) {
    const { price, canonical } = readKey(key);
    if (!Number.isFinite(price)) continue;
    if (prices.length > 0 && price < (prices[prices.length - 1] as number)) rising = false;
    prices.push(price);
    cells.push(state[canonical]);
  }
  // Display states are built in rising order already; only others need sorting.
  if (!rising) {
    prices.sort((a, b) => a - b);
    cells = prices.map((price) => state[String(price)]);
  }
  if (prices.length === 0) {
    prices = [...fallbackPrices];
    cells = [];
  }
  const first = prices[0] ?? 0;
  const last = prices[prices.length - 1] ?? 0;

  // Each side in its own locals: this walk runs on every changed display state, and reads by a side's name are slow.
  const seen: Record<Side, number[]> = { lay: [], back: [], traded: [] };
  const lowest = { lay: [] as Level[], back: [] as Level[] };
  let sumLay = 0;
  let sumBack = 0;
  let sumTraded = 0;
  let tallLay = -Infinity;
  let tallBack = -Infinity;
  let tallTraded = -Infinity;
  let shortLay = 0;
  let shortBack = 0;
  let shortTraded = 0;

  for (let i = 0; i < cells.length; i++) {
    const cell = cells[i];
    if (!cell) continue;
    const price = prices[i] as number;
    const { lay, back, traded } = cell;
    if (lay !== 0 && Number.isFinite(lay)) {
      sumLay += lay;
      tallLay = Math.max(tallLay, lay);
      shortLay = Math.min(shortLay, lay);
      seen.lay.push(price);
      lowest.lay.push({ price, size: lay });
    }
    if (back !== 0 && Number.isFinite(back)) {
      sumBack += back;
      tallBack = Math.max(tallBack, back);
      shortBack = Math.min(shortBack, back);
      seen.back.push(price);
      lowest.back.push({ price, size: back });
    }
    if (traded !== 0 && Number.isFinite(traded)) {
      sumTraded += traded;
      tallTraded = Math.max(tallTraded, traded);
      shortTraded = Math.min(shortTraded, traded);
      seen.traded.push(price);
    }
  }
  const sum: PerSide = { lay: sumLay, back: sumBack, traded: sumTraded };
  const tallest: PerSide = { lay: tallLay, back: tallBack, traded: tallTraded };
  const shortest: PerSide = { lay: shortLay, back: shortBack, traded: shortTraded };

  const highest = perSide(first - 1);
  const secondHighest = perSide(first - 1);
  const lowestPrice = perSide(last + 1);
  const secondLowest = perSide(last + 1);
  for (const side of SIDES) {
    const list = seen[side];
    const n = list.length;
    if (n > 0) {
      highest[side] = list[n - 1] as number;
      lowestPrice[side] = list[0] as number;
    }
    if (n > 1) {
      secondHighest[side] = list[n - 2] as number;
      secondLowest[side] = list[1] as number;
    }
  }
  const highestLevels = { lay: [...lowest.lay].reverse(), back: [...lowest.back].reverse() };

  return {
    highest,
    secondHighest,
    lowest: lowestPrice,
    secondLowest,
    best: { lay: highest.lay, back: lowestPrice.back, traded: highest.traded },
    secondBest: { lay: secondHighest.lay, back: secondLowest.back, traded: secondHighest.traded },
    sum,
    tallest,
    shortest,
    wom: share(total(highestLevels.lay), total(lowest.back)),
    womTotal: share(sum.lay, sum.back),
    grid: { highest: highestLevels, lowest },
  };
}

/** Probability prices rise with the chance: the cheapest backable price and the dearest layable price are best. */
export function probabilityOrientation(summary: LadderSummary): LadderSummary {
  return {
    ...summary,
    best: { ...summary.best, lay: summary.lowest.lay, back: summary.highest.back },
    secondBest: { ...summary.secondBest, lay: summary.secondLowest.lay, back: summary.secondHighest.back },
    wom: share(total(summary.grid.lowest.lay), total(summary.grid.highest.back)),
  };
}
