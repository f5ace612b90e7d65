// The market info bar's decisions that do not need React: its form at a
// width, its status colour, the start countdown, the stream-health reading
// and when a new event-market list is really new.

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export interface BarForm {
  wide: boolean;
  nameMaxPx: number;
  showSideNames: boolean;
  showInlineScore: boolean;
  showFootballScore: boolean;
  shortTrade: boolean;
}

export function barForm(width: number): BarForm {
  const wide = width >= 850;
  return {
    wide,
    nameMaxPx: wide ? 220 : 170,
    showSideNames: width >= 700,
    showInlineScore: width >= 520,
    showFootballScore: width >= 380,
    shortTrade: width < 260,
  };
}

export const STATUS_BACKGROUND = Object.freeze({
  inPlay: '#15803d',
  open: '#14532d',
  suspended: '#f87171',
  closed: '#b91c1c',
  neutral: '#292524',
});

export function statusBackground(market: unknown): string {
  const m = fieldsOf(market) ?? {};
  const status = text(m.status).toUpperCase();
  if (status === 'OPEN')
    return m.inPlay === true || m.inplay === true ? STATUS_BACKGROUND.inPlay : STATUS_BACKGROUND.open;
  if (status === 'SUSPENDED') return STATUS_BACKGROUND.suspended;
  if (status === 'CLOSED') return STATUS_BACKGROUND.closed;
  return STATUS_BACKGROUND.neutral;
}

/** The two racing event types, whose markets get no cash-out here. */
const RACING_EVENT_TYPES: ReadonlySet<string> = new Set(['7', '4339']);

export function eventTypeIdOf(market: unknown): string {
  const m = fieldsOf(market) ?? {};
  return text(m.eventTypeId ?? fieldsOf(m.eventType)?.id ?? fieldsOf(m.event)?.eventTypeId).trim();
}

export const isRacingMarket = (market: unknown): boolean => RACING_EVENT_TYPES.has(eventTypeIdOf(market));

export type CountdownTone = 'normal' | 'soon' | 'urgent';

const two = (n: number) => String(n).padStart(2, '0');

/** The time left as "1d 01:01:01", "01:01:01" or "25:00"; null once it has run out. */
export function countdown(msLeft: number): { text: string; tone: CountdownTone } | null {
  if (!Number.isFinite(msLeft)) return null;
  const total = Math.floor(msLeft / 1000);
  if (total <= 0) return null;
  const days = Math.floor(total / 86_400);
  const hours = Math.floor((total % 86_400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const clock = `${two(minutes)}:${two(seconds)}`;
  const shown =
    days > 0 ? `${days}d ${two(hours)}:${clock}` : Math.floor(total / 3600) > 0 ? `${two(hours)}:${clock}` : clock;
  const tone: CountdownTone = total < 300 ? 'urgent' : total < 1800 ? 'soon' : 'normal';
  return { text: shown, tone };
}

export function startMillis(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const numeric = typeof value === 'number' || /^\d+$/.test(text(value));
  if (!numeric) {
    const parsed = Date.parse(text(value));
    return Number.isFinite(parsed) ? parsed : null;
  }
  const n = Number(value);
  if (!Number.isFinite(n)) return null;
  // Epoch numbers below 10^12 are seconds.
  return n < 1e12 ? n * 1000 : n;
}

// ---- stream health ---------------------------------------------------

export const PING_SAMPLES = 3;
export const ORDER_LATENCY_HIDE_MS = 3000;
export const QUIET_ORDER_MS = 250;
export const SLOW_ORDER_MS = 5000;
export const SLOW_PING_MS = 300;

/** The samples with a new ping appended (the last 3 kept), or the same list for a payload that is no ping. */
export function addPingSample(samples: readonly number[], payload: unknown): readonly number[] {
  const n =
    typeof payload === 'number'
      ? payload
      : typeof payload === 'string' && payload.trim() !== ''
        ? Number(payload)
        : NaN;
  if (!Number.isFinite(n) || n < 0) return samples;
  return [...samples, Math.round(n)].slice(-PING_SAMPLES);
}

/** With three samples the middle one, with fewer the smallest; none without samples. */
export function recentPingEstimate(samples: readonly number[]): number | null {
  if (samples.length === 0) return null;
  const sorted = [...samples].sort((a, b) => a - b);
  return (sorted.length >= PING_SAMPLES ? sorted[1] : sorted[0]) ?? null;
}

export interface OrderLatency {
  ms: number;
  timedOut: boolean;
}

/**
 * What an order-latency event does: "ignore" a reading that is no number,
 * "clear" a quick one, else "show" it.
 */
export function orderLatencyAction(
  detail: unknown,
): { kind: 'ignore' } | { kind: 'clear' } | ({ kind: 'show' } & OrderLatency) {
  const d = fieldsOf(detail) ?? {};
  const ms = typeof d.ms === 'number' ? d.ms : NaN;
  if (!Number.isFinite(ms) || ms < 0) return { kind: 'ignore' };
  const timedOut = d.timedOut === true;
  if (!timedOut && ms < QUIET_ORDER_MS) return { kind: 'clear' };
  return { kind: 'show', ms, timedOut };
}

export type HealthTone = 'negative' | 'warning' | 'info';

export interface HealthReading {
  mode: 'order' | 'rest';
  text: string;
  tone: HealthTone;
}

export function healthReading(orderLatency: OrderLatency | null, restPing: number | null): HealthReading | null {
  if (orderLatency) {
    const { ms, timedOut } = orderLatency;
    const shown = ms >= 1000 ? `${(ms / 1000).toFixed(1)}s` : `${Math.round(ms)}ms`;
    return { mode: 'order', text: `⇄ ${shown}`, tone: timedOut || ms >= SLOW_ORDER_MS ? 'negative' : 'warning' };
  }
  if (restPing === null) return null;
  return { mode: 'rest', text: `${restPing}ms`, tone: restPing < SLOW_PING_MS ? 'info' : 'negative' };
}

// ---- the event's markets ----------------------------------------------

/** The ids of a list in order: a list with the same key needs no new array. */
export const marketListKey = (markets: readonly unknown[]): string =>
  markets
    .map((m) => {
      const f = fieldsOf(m) ?? {};
      return text(f.id) || text(f.marketId) || text(f.conditionId);
    })
    .join('|');

/** A group starts open when it is the match-odds group or holds the current market; a click flips that. */
export function isGroupExpanded(group: string, holdsCurrent: boolean, flipped: ReadonlySet<string>): boolean {
  const byDefault = group === 'Moneyline / Match Odds' || holdsCurrent;
  return flipped.has(group) ? !byDefault : byDefault;
}

/** The market's rounded profit, 0 when it has none. */
export function roundedProfit(balance: unknown): number {
  const p = Number(fieldsOf(balance)?.profit);
  if (!Number.isFinite(p)) return 0;
  const r = Math.round(p * 100) / 100;
  return Object.is(r, -0) ? 0 : r;
}
