// Page events of the front door: browser CustomEvents on the page's window,
// counted by the egress counters. Sending one never throws.

export const PAGE_EVENTS = Object.freeze({
  orderLatency: 'pm-order-latency',
  orderPrep: 'pm-order-prep',
  signLatency: 'pm-sign-latency',
  clobPing: 'pm-clob-ping',
  clobPingFail: 'pm-clob-ping-fail',
  clobRateLimited: 'pm-clob-rate-limited',
  gatewayWarmOk: 'pm-gateway-warm-ok',
  gatewayWarmFail: 'pm-gateway-warm-fail',
  gatewayWarmLatched: 'pm-gateway-warm-latched',
  readBackoff: 'pm-read-backoff',
  standdownArmed: 'pm-standdown-armed',
  standdownSkip: 'pm-standdown-skip',
  // The venue status banner's signals of one window.
  statusOrderReject: 'pm-status-order-reject',
  statusBook: 'pm-status-book',
} as const);

export type PageEventName = (typeof PAGE_EVENTS)[keyof typeof PAGE_EVENTS];

export type PageEventTarget = Pick<EventTarget, 'dispatchEvent' | 'addEventListener' | 'removeEventListener'>;

export const defaultPageTarget = (): PageEventTarget | undefined =>
  typeof globalThis.dispatchEvent === 'function' ? (globalThis as unknown as PageEventTarget) : undefined;

export function emitPageEvent(
  name: PageEventName,
  detail?: Record<string, unknown>,
  target = defaultPageTarget(),
): void {
  if (!target) return;
  try {
    target.dispatchEvent(new CustomEvent(name, { detail: detail ?? {} }));
  } catch {
    // telemetry must never disturb the request that produced it
  }
}

/** Timings kept to a tenth of a millisecond; the others to whole milliseconds. */
const FINE_TIMINGS: ReadonlySet<string> = new Set([PAGE_EVENTS.orderPrep, PAGE_EVENTS.signLatency]);

export function emitTiming(
  name: PageEventName,
  ms: unknown,
  extra: Record<string, unknown> = {},
  target = defaultPageTarget(),
): void {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return;
  const rounded = FINE_TIMINGS.has(name) ? Math.round(ms * 10) / 10 : Math.round(ms);
  emitPageEvent(name, { ...extra, ms: rounded }, target);
}
