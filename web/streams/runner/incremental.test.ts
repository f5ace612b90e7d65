// The reducer carries folds, summaries and best prices from one state to the
// next through the few cells a delta touched. Seeded runs of mixed deltas
// check every step against the same update made from copies of the states,
// which share no remembered results and so are worked out in full.

import { describe, expect, it } from 'vitest';
import { binaryRunner, deepFreeze, market, reducer } from './test-kit';
import type { RunnerRecord } from './makeRunnerReducer';

/** A small seeded generator, so a failing run repeats. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)] as T;
  return { next, pick };
}

const forget = (record: RunnerRecord): RunnerRecord => ({
  ...record,
  rawState: { ...record.rawState },
  rawFullState: { ...record.rawFullState },
  state: { ...record.state },
  fullState: { ...record.fullState },
});

// On and off the display grids, in both tails and the middle, with one key written differently.
const PRICES = [0.001, 0.0015, 0.002, 0.039, 0.04, 0.041, 0.4995, 0.5, 0.501, 0.5012, 0.509, 0.51, 0.52, 0.985, 0.999];

function deltaOf(random: ReturnType<typeof generator>, step: number): Record<string, unknown> {
  const level = () => [random.pick(PRICES), random.pick([0, 0, 1, 2.5, 3.3333, 7, 12.1])];
  const levels = () => Array.from({ length: 1 + Math.floor(random.next() * 3) }, level);
  const delta: Record<string, unknown> = { id: 'yes' };
  const kind = random.next();
  if (kind < 0.35) delta.atb = levels();
  else if (kind < 0.7) delta.atl = levels();
  else if (kind < 0.8) delta.trd = levels();
  else if (kind < 0.86) delta._ownTrd = [[random.pick(PRICES), 1.25, `t${step % 5}`]];
  else if (kind < 0.92) {
    const side = random.next() < 0.5 ? 'lay' : 'back';
    delta[side === 'lay' ? 'atb' : 'atl'] = levels();
    delta.__pmClearStateKeys = [side];
  } else delta[random.next() < 0.5 ? 'bdatb' : 'bdatl'] = [[Math.floor(random.next() * 2), random.pick(PRICES), 4]];
  return deepFreeze(delta);
}

describe('incremental updates against a full recompute', () => {
  it.each([
    ['a 0.001-grid runner with both tokens', binaryRunner, market({ tickSize: 0.001 }), 1],
    ['a 0.01-grid runner with both tokens', binaryRunner, market({ tickSize: 0.01 }), 2],
    ['a runner with one token on the 0.001 grid', { selectionId: 'yes' }, market({ tickSize: 0.001 }), 3],
  ])('matches for %s over a seeded run', (_what, runnerFields, marketData, seed) => {
    const r = reducer();
    const random = generator(seed);
    const made = r.create(deepFreeze({ ...runnerFields, atb: [[0.5, 1]], atl: [[0.985, 2]] }), marketData);
    if (!made) throw new Error('runner not created');
    let runner = made.updated;
    for (let step = 0; step < 300; step++) {
      const delta = deltaOf(random, step);
      const next = r.update(runner, delta, marketData).updated;
      const full = r.update(forget(runner), delta, marketData).updated;
      expect({ step, ...next }).toEqual({ step, ...full });
      // Copies are made from a remembered key list: the keys must keep the order a full copy gives.
      expect(Object.keys(next.rawState)).toEqual(Object.keys(full.rawState));
      expect(Object.keys(next.rawFullState)).toEqual(Object.keys(full.rawFullState));
      runner = next;
    }
  });
});
