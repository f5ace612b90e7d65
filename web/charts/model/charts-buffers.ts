// What a charts window keeps of its feed: one sample buffer per runner, fed
// by one feeding window at a time. Two feeders count traded volume from
// their own starts, so mixing their totals in one buffer would count every
// switch from the lower to the higher as volume: the window follows the
// first feeder that ticks and moves to another only after a second of
// silence, carrying each runner's total on across the switch.

import type { ChartRoster, ChartTicks } from './chart-events';
import { CHARTS_BUFFER_MS, dropBefore, oddsOf, thinSamples, type ChartSample } from './samples';

export const FEEDER_SILENCE_MS = 1_000;

interface RunnerFeed {
  feeder: string;
  /** Added to the feeder's totals so they continue the buffer's. */
  offset: number;
}

export function createChartBuffers() {
  const buffers = new Map<string, ChartSample[]>();
  const feeds = new Map<string, RunnerFeed>();
  let feeder: string | null = null;
  let lastHeard = Number.NEGATIVE_INFINITY;

  function bufferOf(selectionId: string): ChartSample[] {
    let list = buffers.get(selectionId);
    if (!list) {
      list = [];
      buffers.set(selectionId, list);
    }
    return list;
  }

  /** Takes a batch of ticks; the selection ids that got a sample (none when the sender is not followed). */
  function takeTicks(batch: ChartTicks, now: number): string[] {
    if (feeder !== null && batch.feeder !== feeder && now - lastHeard < FEEDER_SILENCE_MS) return [];
    feeder = batch.feeder;
    lastHeard = now;
    const touched: string[] = [];
    for (const tick of batch.ticks) {
      const odds = oddsOf(tick.price);
      if (odds === undefined) continue;
      const list = bufferOf(tick.selectionId);
      let feed = feeds.get(tick.selectionId);
      if (Number.isFinite(tick.total) && (!feed || feed.feeder !== batch.feeder)) {
        const carried = [...list].reverse().find((s) => s.total !== undefined)?.total;
        feed = { feeder: batch.feeder, offset: carried === undefined ? 0 : carried - tick.total };
        feeds.set(tick.selectionId, feed);
      }
      const sample: ChartSample = { t: Number.isFinite(tick.t) ? tick.t : now, odds };
      if (Number.isFinite(tick.total) && feed) sample.total = tick.total + feed.offset;
      if (tick.ab !== undefined) sample.ab = tick.ab;
      if (tick.al !== undefined) sample.al = tick.al;
      const bb = oddsOf(tick.bb);
      const bl = oddsOf(tick.bl);
      if (bb !== undefined) sample.bb = bb;
      if (bl !== undefined) sample.bl = bl;
      if (tick.womBack !== undefined) sample.womBack = tick.womBack;
      list.push(sample);
      dropBefore(list, sample.t - CHARTS_BUFFER_MS);
      thinSamples(list);
      touched.push(tick.selectionId);
    }
    return touched;
  }

  /** Drops the buffers of runners the roster no longer lists, unless kept. */
  function takeRoster(roster: ChartRoster, keep: readonly (string | null | undefined)[]): void {
    const wanted = new Set<string>(roster.runners.map((r) => r.selectionId));
    for (const id of keep) if (id) wanted.add(id);
    for (const id of [...buffers.keys()]) {
      if (!wanted.has(id)) {
        buffers.delete(id);
        feeds.delete(id);
      }
    }
  }

  return { bufferOf, takeTicks, takeRoster, feederFollowed: () => feeder };
}

export type ChartBuffers = ReturnType<typeof createChartBuffers>;
