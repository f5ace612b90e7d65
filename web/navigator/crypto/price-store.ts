// The crypto boards' prices: per feed key the latest point and a short
// history in ascending time. Both feed clients write here in place; views get
// a copy of the latest prices from a publisher at most every 500 ms, and only
// when something changed, so a burst of points costs one render.

export interface PricePoint {
  value: number;
  ts: number;
}

export const HISTORY_LIMIT = 240;
export const PUBLISH_EVERY_MS = 500;
export const PRICE_AT_TOLERANCE_MS = 2_000;
/** How far the first and last points of an average may lie from its window's edges. */
export const AVERAGE_EDGE_MS = 2_000;

export type LatestPrices = Readonly<Record<string, PricePoint>>;

export interface PriceStore {
  /** Takes one point of a key; a snapshot's older points also fill the history. Invalid points are dropped. */
  add(key: string, value: unknown, ts: unknown, snapshot?: boolean): void;
  latest(): LatestPrices;
  history(key: string): readonly PricePoint[];
  priceAt(key: string, ts: number, tolerance?: number): number | null;
  averageBefore(key: string, end: number, length: number): number | null;
  clear(): void;
  /** The latest prices when they changed since the last call, else null. */
  takeChanges(): LatestPrices | null;
}

const validPoint = (value: unknown, ts: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 && typeof ts === 'number' && Number.isFinite(ts);

/** Index of the first point at or after `ts`. */
function firstAtOrAfter(points: readonly PricePoint[], ts: number): number {
  let lo = 0;
  let hi = points.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((points[mid] as PricePoint).ts < ts) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function createPriceStore(): PriceStore {
  const latest = new Map<string, PricePoint>();
  const histories = new Map<string, PricePoint[]>();
  let changed = false;

  const snapshotOf = (): LatestPrices => Object.fromEntries([...latest].map(([key, p]) => [key, { ...p }]));

  return {
    add(key, value, ts, snapshot = false) {
      if (key === '' || !validPoint(value, ts)) return;
      const at = ts as number;
      const current = latest.get(key);
      if (!current || at >= current.ts) {
        if (!current || current.ts !== at || current.value !== value) changed = true;
        latest.set(key, { value, ts: at });
      }
      let points = histories.get(key);
      if (!points) {
        points = [];
        histories.set(key, points);
      }
      const last = points.at(-1);
      if (!last || at > last.ts) {
        points.push({ value, ts: at });
        changed = true;
      } else if (snapshot) {
        const index = firstAtOrAfter(points, at);
        if (points[index]?.ts !== at) {
          points.splice(index, 0, { value, ts: at });
          changed = true;
        }
      }
      if (points.length > HISTORY_LIMIT) points.splice(0, points.length - HISTORY_LIMIT);
    },
    latest: snapshotOf,
    history: (key) => histories.get(key) ?? [],
    priceAt(key, ts, tolerance = PRICE_AT_TOLERANCE_MS) {
      const points = histories.get(key);
      if (!points) return null;
      const point = points[firstAtOrAfter(points, ts)];
      return point && point.ts - ts <= tolerance ? point.value : null;
    },
    averageBefore(key, end, length) {
      if (!(length > 0)) return null;
      const points = histories.get(key) ?? [];
      const start = end - length;
      const inside = points.slice(firstAtOrAfter(points, start), firstAtOrAfter(points, end));
      const first = inside[0];
      const last = inside.at(-1);
      if (!first || !last || inside.length < Math.floor((length / 1000) * 0.9)) return null;
      if (first.ts - start > AVERAGE_EDGE_MS || end - last.ts > AVERAGE_EDGE_MS) return null;
      return inside.reduce((sum, p) => sum + p.value, 0) / inside.length;
    },
    clear() {
      latest.clear();
      histories.clear();
      changed = true;
    },
    takeChanges() {
      if (!changed) return null;
      changed = false;
      return snapshotOf();
    },
  };
}

export interface RepeatTimers {
  setRepeat: (fn: () => void, ms: number) => unknown;
  clearRepeat: (handle: unknown) => void;
}

/** Hands the latest prices to `publish` every 500 ms when they changed; returns the stop. */
export function startPricePublisher(
  store: PriceStore,
  publish: (prices: LatestPrices) => void,
  timers: RepeatTimers,
): () => void {
  const handle = timers.setRepeat(() => {
    const changes = store.takeChanges();
    if (changes) publish(changes);
  }, PUBLISH_EVERY_MS);
  return () => timers.clearRepeat(handle);
}
