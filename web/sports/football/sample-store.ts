// Live samples of each runner the football panels chart, one store per page:
// the odds once a second (a flat stretch keeps a first and a moving last
// point) and the traded volume that arrived since the previous sample, as a
// fill. After a gap (a hidden page) the volume that accrued meanwhile is not
// a fill of any one moment, so it is left out.

import type { OddsPoint, VolumeFill } from './odds-chart';

export const MAX_SAMPLES_PER_TOKEN = 4_000;
export const FILL_GAP_MS = 5_000;

interface TokenSamples {
  points: OddsPoint[];
  fills: VolumeFill[];
  levels: Map<string, number> | null;
  sampledAt: number | null;
}

export interface RunnerSample {
  odds: number | null;
  levels: Map<string, number>;
}

const capped = <T>(list: T[], max: number) => {
  if (list.length > max) list.splice(0, list.length - max);
};

export function createSampleStore({ max = MAX_SAMPLES_PER_TOKEN }: { max?: number } = {}) {
  const tokens = new Map<string, TokenSamples>();

  const entry = (token: string): TokenSamples => {
    let found = tokens.get(token);
    if (!found) {
      found = { points: [], fills: [], levels: null, sampledAt: null };
      tokens.set(token, found);
    }
    return found;
  };

  function sample(token: string, { odds, levels }: RunnerSample, now: number): void {
    const s = entry(token);
    if (odds !== null && odds > 0) {
      const last = s.points[s.points.length - 1];
      if (!last || last.odds !== odds) s.points.push({ t: now, odds });
      else if (s.points.length === 1) s.points.push({ t: now, odds });
      else s.points[s.points.length - 1] = { t: now, odds };
      capped(s.points, max);
    }
    if (s.levels && s.sampledAt !== null && now - s.sampledAt <= FILL_GAP_MS) {
      let added = 0;
      for (const [price, volume] of levels) {
        const grew = volume - (s.levels.get(price) ?? 0);
        if (grew > 0) added += grew;
      }
      if (added > 0) {
        s.fills.push({ t: now, notional: added });
        capped(s.fills, max);
      }
    }
    s.levels = levels;
    s.sampledAt = now;
  }

  /** The token's live points and fills (copies). */
  function samplesOf(token: string): { points: OddsPoint[]; fills: VolumeFill[] } {
    const s = tokens.get(token);
    return { points: s ? [...s.points] : [], fills: s ? [...s.fills] : [] };
  }

  return { sample, samplesOf };
}

export type SampleStore = ReturnType<typeof createSampleStore>;

/** The page's store, shared by every football panel of the page. */
export const pageSampleStore: SampleStore = createSampleStore();
