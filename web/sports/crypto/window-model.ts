// The rules of a crypto up/down window's panel, apart from any page: the
// bounds it shows, when it has ended, a past window's result and the page's
// cache of them, the settling re-reads, the live chart series and its
// geometry, the change against the price to beat, the countdown and the
// moment of the automatic move to the next window.

import {
  formatCountdown,
  groupedDollars,
  priceDecimals,
  upDownSlug,
  windowBounds,
  type Bounds,
  type CryptoCoin,
  type WindowId,
} from '../../navigator/crypto/catalogue';
import { eventSpan, firstMarketOf, upIndexOf } from '../../navigator/crypto/up-down/events';
import { BoundedMap } from '../../navigator/crypto/up-down/price';
import { fieldsOf, parseList } from '../../streams/catalogue/read';

export const AUTO_NEXT_DELAY_MS = 5_000;
export const FEED_AFTER_END_MS = 5_000;
export const NARROW_PANEL_PX = 420;
export const PANEL_VIEWS = Object.freeze(['mini', 'compact', 'full'] as const);
export type PanelView = (typeof PANEL_VIEWS)[number];

export const DOT_CLASS = Object.freeze({ up: 'zv-cw-dot-up', down: 'zv-cw-dot-down', none: 'zv-cw-dot-none' });
export const PAST_CLASS = Object.freeze({ up: 'zv-cw-past-up', down: 'zv-cw-past-down', open: 'zv-cw-past-open' });
export const TONE_CLASS = Object.freeze({
  up: 'zv-cw-tone-up',
  down: 'zv-cw-tone-down',
  none: 'zv-cw-tone-none',
  settling: 'zv-cw-tone-settling',
});

export const HISTORY_WINDOWS = 8;
export const RESULT_CACHE_SIZE = 64;
export const SETTLE_FIRST_MS = 10_000;
export const SETTLE_FAST_MS = 10_000;
export const SETTLE_FAST_FOR_MS = 120_000;
export const SETTLE_SLOW_MS = 30_000;
export const SETTLE_GIVE_UP_MS = 300_000;
export const CHART_MAX_SAMPLES = 600;

export type WindowResult = 'up' | 'down';
export type PanelState = 'upcoming' | 'live' | 'ended';

const isPrice = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

/** The panel's view as stored; anything else reads as "compact". */
export const panelViewOf = (value: unknown): PanelView =>
  PANEL_VIEWS.includes(value as PanelView) ? (value as PanelView) : 'compact';

/** The bounds shown: the event's own when they are valid, else the slug's. */
export const shownBounds = (event: unknown, slugBounds: Bounds): Bounds => eventSpan(event) ?? slugBounds;

/** Ended once the market is closed or the end has come. */
export const isEnded = (closed: boolean, now: number, bounds: Bounds): boolean => closed || now >= bounds.end;

export function panelState(now: number, bounds: Bounds, ended: boolean): PanelState {
  if (ended) return 'ended';
  return now >= bounds.start ? 'live' : 'upcoming';
}

/** The result of a closed event: "up" for prices Up 1 / Down 0, "down" for the reverse, else null. */
export function cryptoWindowResult(event: unknown): WindowResult | null {
  const market = firstMarketOf(event);
  if (fieldsOf(event)?.closed !== true && market?.closed !== true) return null;
  const up = upIndexOf(market);
  const prices = parseList(market?.outcomePrices).map((p) =>
    typeof p === 'number' ? p : typeof p === 'string' && p.trim() !== '' ? Number(p) : NaN,
  );
  const [upPrice, downPrice] = [prices[up], prices[1 - up]];
  if (upPrice === 1 && downPrice === 0) return 'up';
  if (upPrice === 0 && downPrice === 1) return 'down';
  return null;
}

/** The event's close price: its `finalPrice` when above 0. */
export function closePriceOf(event: unknown): number | null {
  const value = fieldsOf(fieldsOf(event)?.eventMetadata)?.finalPrice;
  const price = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return isPrice(price) ? price : null;
}

/** Results of past windows by slug; the least recently written goes first. */
export function createResultCache(limit = RESULT_CACHE_SIZE) {
  const results = new BoundedMap<WindowResult>(limit);
  return {
    get: (slug: string): WindowResult | undefined => results.get(slug),
    set: (slug: string, result: WindowResult): void => results.set(slug, result),
  };
}

export type ResultCache = ReturnType<typeof createResultCache>;

/** Shared by every panel of the page. */
export const pageResultCache: ResultCache = createResultCache();

export interface PastWindow {
  slug: string;
  bounds: Bounds;
}

/** The windows before the current one, oldest first, stopping at the first that has no slug. */
export function previousWindows(coin: CryptoCoin, windowId: WindowId, bounds: Bounds, count = HISTORY_WINDOWS) {
  const out: PastWindow[] = [];
  let at = bounds;
  for (let i = 0; i < count; i += 1) {
    at = windowBounds(windowId, at.start - 1);
    const slug = upDownSlug(coin, windowId, at);
    if (slug === null) break;
    out.unshift({ slug, bounds: at });
  }
  return out;
}

/**
 * When the next settling read falls, from the moment the window ended
 * (`endedAt`) and the last read (none yet: null): 10 s after the end, then
 * every 10 s for two minutes and every 30 s after, never before `now`; null
 * once that would be later than five minutes after the end.
 */
export function nextSettleRead(endedAt: number, lastAt: number | null, now = -Infinity): number | null {
  const due =
    lastAt === null
      ? endedAt + SETTLE_FIRST_MS
      : lastAt + (lastAt - endedAt < SETTLE_FAST_FOR_MS ? SETTLE_FAST_MS : SETTLE_SLOW_MS);
  const at = Math.max(due, now);
  return at > endedAt + SETTLE_GIVE_UP_MS ? null : at;
}

/** When the automatic move to the next window runs: 5 s after the end was first seen (at most the end). */
export const autoNextAt = (endSeenAt: number, end: number): number => Math.min(endSeenAt, end) + AUTO_NEXT_DELAY_MS;

export interface ChartSample {
  t: number;
  price: number;
}

/** The chart's time bucket: a 600th of the window, at least a second. */
export const chartBucketMs = (bounds: Bounds): number => Math.max(1_000, (bounds.end - bounds.start) / 600);

/**
 * The series with one more sample: one at or before the last is ignored, one
 * in the last one's bucket replaces it, and the oldest goes past 600.
 */
export function addChartSample(
  series: readonly ChartSample[],
  sample: ChartSample,
  bucketMs: number,
): readonly ChartSample[] {
  if (!isPrice(sample.price) || !Number.isFinite(sample.t)) return series;
  const last = series.at(-1);
  if (last && sample.t <= last.t) return series;
  if (last && Math.floor(last.t / bucketMs) === Math.floor(sample.t / bucketMs))
    return [...series.slice(0, -1), sample];
  const out = [...series, sample];
  return out.length > CHART_MAX_SAMPLES ? out.slice(out.length - CHART_MAX_SAMPLES) : out;
}

export interface PriceVsTarget {
  direction: WindowResult;
  text: string;
}

/** "+$12.34 · +0.02%": the live price against the price to beat, with the target's decimals. */
export function priceVsTarget(price: unknown, target: unknown): PriceVsTarget | null {
  if (!isPrice(price) || !isPrice(target)) return null;
  const up = price >= target;
  const sign = up ? '+' : '−';
  const pct = Math.abs(((price - target) / target) * 100);
  return {
    direction: up ? 'up' : 'down',
    text: `${sign}$${groupedDollars(Math.abs(price - target), priceDecimals(target))} · ${sign}${pct.toFixed(2)}%`,
  };
}

/** The countdown: to the start before it, else to the end. */
export function countdownOf(now: number, bounds: Bounds): { started: boolean; time: string } {
  const started = now >= bounds.start;
  return { started, time: formatCountdown((started ? bounds.end : bounds.start) - now) };
}

/** How far the window has run, 0..1 (0 before the start). */
export function progressOf(now: number, bounds: Bounds): number {
  if (now < bounds.start || bounds.end <= bounds.start) return 0;
  return Math.min(1, (now - bounds.start) / (bounds.end - bounds.start));
}

export const CHART_HEIGHT = 92;
export const CHART_WIDTH_UNMEASURED = 320;
export const CHART_PADS = Object.freeze({ left: 6, right: 52, top: 22, bottom: 8 });

export interface ChartGeometry {
  width: number;
  height: number;
  /** The line through the samples ("M x y L x y …"). */
  line: string;
  /** The line closed down to the bottom. */
  area: string;
  targetY: number | null;
  last: { x: number; y: number };
  /** Grid lines: top, middle and bottom. */
  grid: readonly [number, number, number];
  min: number;
  max: number;
}

const oneDecimal = (n: number): number => Math.round(n * 10) / 10;

/** The chart of the series against the target, or null without a sample. */
export function chartGeometry(
  samples: readonly ChartSample[],
  target: number | null,
  width: number = CHART_WIDTH_UNMEASURED,
): ChartGeometry | null {
  const first = samples[0];
  const last = samples.at(-1);
  if (!first || !last) return null;
  const w = width > 0 ? width : CHART_WIDTH_UNMEASURED;
  const prices = samples.map((s) => s.price);
  if (isPrice(target)) prices.push(target);
  let min = Math.min(...prices);
  let max = Math.max(...prices);
  if (max - min < max * 1e-7) {
    const widen = Math.max(max * 1e-4, 1e-9);
    min -= widen;
    max += widen;
  }
  const { left, right, top, bottom } = CHART_PADS;
  const innerW = w - left - right;
  const innerH = CHART_HEIGHT - top - bottom;
  const span = last.t - first.t;
  const x = (t: number) => oneDecimal(left + (span > 0 ? ((t - first.t) / span) * innerW : 0));
  const y = (p: number) => oneDecimal(top + ((max - p) / (max - min)) * innerH);
  const points = samples.map((s) => `${x(s.t)} ${y(s.price)}`);
  const line = `M ${points.join(' L ')}`;
  const bottomY = oneDecimal(top + innerH);
  const area = `${line} L ${x(last.t)} ${bottomY} L ${x(first.t)} ${bottomY} Z`;
  return {
    width: w,
    height: CHART_HEIGHT,
    line,
    area,
    targetY: isPrice(target) ? y(target) : null,
    last: { x: x(last.t), y: y(last.price) },
    grid: [top, oneDecimal(top + innerH / 2), bottomY],
    min,
    max,
  };
}
