// Whether a market's feed has gone stale: silent for too long, or no longer
// subscribed. A market turning stale makes the intake forget its tokens'
// last book hashes, so the next book for them is applied, not skipped as a
// repeat. The flags live on the market records; the ladders read them.

import { STALE_AFTER_MS } from '../../ladder/stale-overlay';

export { STALE_AFTER_MS };

/** The intake's memory of the last book hash per token; only keys are deleted here. */
export type BookHashMemory = Pick<Map<string, unknown>, 'delete'> | null | undefined;

type Fields = Record<string, unknown>;

const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

const finite = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

const runnersOf = (market: Fields): Fields[] | null =>
  Array.isArray(market.runners) ? market.runners.map((runner) => fieldsOf(runner) ?? {}) : null;

const tokenText = (value: unknown): string | undefined => {
  const text = typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';
  return text === '' ? undefined : text;
};

/** The back-route and lay-route tokens of the runners, in runner order. */
function routeTokens(runners: readonly Fields[]): string[] {
  const tokens: string[] = [];
  for (const runner of runners) {
    for (const route of [runner.backRoute, runner.layRoute]) {
      const token = tokenText(fieldsOf(route)?.tokenId);
      if (token !== undefined) tokens.push(token);
    }
  }
  return tokens;
}

function forgetTokens(runners: readonly Fields[], memory: BookHashMemory): void {
  if (!memory) return;
  for (const token of routeTokens(runners)) memory.delete(token);
}

/** Flags the market and its runners; answers whether any flag changed. */
function transition(market: Fields, runners: Fields[], stale: boolean, memory: BookHashMemory): boolean {
  let changed = false;
  const flagged = market._stale === true;
  if (stale && !flagged) {
    market._stale = true;
    changed = true;
    forgetTokens(runners, memory);
  } else if (!stale && flagged) {
    market._stale = false;
    changed = true;
  }
  const flag = market._stale === true;
  for (const runner of runners) {
    if ((runner._stale === true) !== flag) {
      runner._stale = flag;
      changed = true;
    }
  }
  return changed;
}

export function markStaleByLastUpdate(
  market: unknown,
  now: number,
  threshold: number = STALE_AFTER_MS,
  memory?: BookHashMemory,
): boolean {
  const fields = fieldsOf(market);
  const runners = fields && runnersOf(fields);
  if (!fields || !runners) return false;
  const last = finite(fields._lastUpdateMs);
  if (last === undefined) {
    fields._lastUpdateMs = now;
    return false;
  }
  return transition(fields, runners, now - last > threshold, memory);
}

export interface FeedState {
  /** The feed-alive stamp. */
  aliveAt?: number | null;
  /** When the watch of this market began. */
  watchedSince?: number | null;
  /** The tokens the window's stream asks for; none when unknown. */
  subscribed?: ReadonlySet<string> | null;
}

export function markStaleByFeed(
  market: unknown,
  now: number,
  threshold: number,
  { aliveAt, watchedSince, subscribed }: FeedState,
  memory?: BookHashMemory,
): boolean {
  const fields = fieldsOf(market);
  const runners = fields && runnersOf(fields);
  if (!fields || !runners) return false;
  const marks = [finite(aliveAt), finite(watchedSince)].filter((t): t is number => t !== undefined);
  const silent = marks.length > 0 && now - Math.max(...marks) > threshold;
  const unsubscribed = subscribed instanceof Set && routeTokens(runners).some((token) => !subscribed.has(token));
  return transition(fields, runners, silent || unsubscribed, memory);
}

/** The latest update time when every market is stale and silent past the threshold, else null. */
export function allMarketsSilentSince(
  markets: readonly unknown[],
  now: number,
  threshold: number = STALE_AFTER_MS,
): number | null {
  let latest: number | null = null;
  for (const market of markets) {
    const fields = fieldsOf(market);
    if (!fields || !runnersOf(fields)) continue;
    const last = finite(fields._lastUpdateMs);
    if (fields._stale !== true || last === undefined || now - last <= threshold) return null;
    latest = latest === null ? last : Math.max(latest, last);
  }
  return latest;
}

/** Flags every market and runner stale (after a long absence); answers how many markets. */
export function markAllStale(
  markets: Readonly<Record<string, unknown>> | null | undefined,
  memory?: BookHashMemory,
  now: number = Date.now(),
): number {
  let count = 0;
  for (const market of Object.values(markets ?? {})) {
    const fields = fieldsOf(market);
    const runners = fields && runnersOf(fields);
    if (!fields || !runners) continue;
    const last = finite(fields._lastUpdateMs);
    if (last === undefined || last <= 0) fields._lastUpdateMs = now - STALE_AFTER_MS - 1;
    fields._stale = true;
    for (const runner of runners) runner._stale = true;
    forgetTokens(runners, memory);
    count += 1;
  }
  return count;
}
