// Which time spans of the statement the archive holds completely, and from
// when on the service itself has nothing older. Pure.

export interface CoverageSegment {
  from: number;
  to: number;
}

export interface ActivityCoverage {
  segments: CoverageSegment[];
  providerFloorMs: number | null;
}

export const emptyCoverage = (): ActivityCoverage => ({ segments: [], providerFloorMs: null });

/** A bound as stored: a finite number or numeric text; empty text and null are none. */
function boundOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** A stored coverage value, keeping only readable spans; anything unreadable is the empty coverage. */
export function readCoverage(value: unknown): ActivityCoverage {
  if (typeof value !== 'object' || value === null) return emptyCoverage();
  const bag = value as { segments?: unknown; providerFloorMs?: unknown };
  const segments: CoverageSegment[] = [];
  if (Array.isArray(bag.segments)) {
    for (const s of bag.segments) {
      if (typeof s !== 'object' || s === null) continue;
      const from = boundOf((s as CoverageSegment).from);
      const to = boundOf((s as CoverageSegment).to);
      if (from !== null && to !== null && to >= from) segments.push({ from, to });
    }
  }
  return { segments, providerFloorMs: boundOf(bag.providerFloorMs) };
}

export function mergeSegments(segments: readonly CoverageSegment[]): CoverageSegment[] {
  const sorted = [...segments].sort((a, b) => a.from - b.from || a.to - b.to);
  const merged: CoverageSegment[] = [];
  for (const s of sorted) {
    const last = merged[merged.length - 1];
    if (last && s.from <= last.to) last.to = Math.max(last.to, s.to);
    else merged.push({ from: s.from, to: s.to });
  }
  return merged;
}

export interface CoverageSpan {
  from: number | null;
  to: number | null;
  reachedProviderLimit: boolean;
}

const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function extendCoverage(coverage: ActivityCoverage, span: CoverageSpan): ActivityCoverage {
  const { from, to, reachedProviderLimit } = span;
  const added = isTime(from) && isTime(to) && to > from ? [{ from, to }] : [];
  let floor = coverage.providerFloorMs;
  if (reachedProviderLimit && isTime(from)) floor = floor === null ? from : Math.min(floor, from);
  return { segments: mergeSegments([...coverage.segments, ...added]), providerFloorMs: floor };
}

/** Where the complete history that holds `timeMs` begins, or null when the archive cannot say. */
export function coverageStartAt(coverage: ActivityCoverage | null | undefined, timeMs: unknown): number | null {
  if (!isTime(timeMs)) return null;
  const read = readCoverage(coverage);
  const segments = mergeSegments(read.segments);
  const holding = segments.find((s) => s.from <= timeMs && timeMs <= s.to);
  if (holding) return holding.from;
  const last = segments[segments.length - 1];
  if (last && timeMs >= last.to) return last.from;
  if (read.providerFloorMs !== null && timeMs < read.providerFloorMs) return read.providerFloorMs;
  return null;
}
