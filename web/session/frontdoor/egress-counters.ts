// Per-window counts of how the window's traffic fares (pings, warm-ups,
// orders, back-offs, rejects), sent to the crash journal for health
// telemetry every five minutes, when the page goes away and at once for the
// rejects that point at a blocked or stale path.

import { invoke as bridgeInvoke } from '../../shell/native';
import { readStoredSetting } from '../stored-settings';
import { defaultPageTarget, PAGE_EVENTS, type PageEventTarget } from './page-events';
import { proxyEgressFlag, type ProxyEgressFlag } from './proxy-egress';

const COUNTER_KEYS = [
  'warmOk',
  'warmFail',
  'pingLt100',
  'pingLt300',
  'pingLt1000',
  'pingGe1000',
  'orderOk',
  'orderTimeout',
  'blockShaped',
  'degraded',
  'otherReject',
  'rateLimited',
  'gatewayWarmOk',
  'gatewayWarmFail',
  'gatewayWarmLatched',
  'readBackoff',
  'standdownArmed',
  'standdownSkips',
  'staleHeld',
] as const;

export type CounterKey = (typeof COUNTER_KEYS)[number];
export type EgressRecord = { stream: string; seq: number; modeProxy: boolean } & Record<CounterKey, number>;

/** The fields whose change is worth a record; healthy traffic alone is not. */
const SIGNATURE_KEYS: readonly CounterKey[] = [
  'warmFail',
  'orderTimeout',
  'blockShaped',
  'degraded',
  'pingGe1000',
  'rateLimited',
  'gatewayWarmFail',
  'gatewayWarmLatched',
  'readBackoff',
  'standdownArmed',
  'standdownSkips',
  'staleHeld',
];

const STALE_CODES: ReadonlySet<string> = new Set(['BALANCE_INSUFFICIENT_STALE']);
const BLOCK_CODES: ReadonlySet<string> = new Set([
  'CONNECTION_OR_BLOCKED',
  'NETWORK',
  'GEO_BLOCKED',
  'EDGE_BLOCKED',
  'GATEWAY_CHALLENGED',
  'GATEWAY_REGION_BLOCKED',
  'RIDIVEDAZA_REGION_CLOSE_ONLY',
]);
const DEGRADED_CODES: ReadonlySet<string> = new Set([
  'SERVICE_UNAVAILABLE',
  'RATE_LIMITED',
  'ENGINE_RESTARTING',
  'CANCEL_ONLY',
  'POST_ONLY_WINDOW',
  'CLOB_INTERMITTENT',
]);

const FLUSH_EVERY_MS = 5 * 60_000;

/** The events counted one for one. */
const SIMPLE_EVENTS: readonly [string, CounterKey][] = [
  [PAGE_EVENTS.clobPingFail, 'warmFail'],
  [PAGE_EVENTS.clobRateLimited, 'rateLimited'],
  [PAGE_EVENTS.gatewayWarmOk, 'gatewayWarmOk'],
  [PAGE_EVENTS.gatewayWarmFail, 'gatewayWarmFail'],
  [PAGE_EVENTS.gatewayWarmLatched, 'gatewayWarmLatched'],
  [PAGE_EVENTS.readBackoff, 'readBackoff'],
  [PAGE_EVENTS.standdownArmed, 'standdownArmed'],
  [PAGE_EVENTS.standdownSkip, 'standdownSkips'],
];

export interface EgressCountersOptions {
  /** The page's window: page events and `pagehide`. */
  target?: PageEventTarget;
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  /** The stored `global.clobConnectionMode` setting. */
  readConnectionMode: () => unknown;
  flag?: ProxyEgressFlag;
  getRandomValues?: (bytes: Uint8Array) => Uint8Array;
  setInterval?: (fn: () => void, ms: number) => unknown;
}

const zeroCounters = (): Record<CounterKey, number> =>
  Object.fromEntries(COUNTER_KEYS.map((key) => [key, 0])) as Record<CounterKey, number>;

function pingBand(ms: unknown): CounterKey | undefined {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return undefined;
  if (ms < 100) return 'pingLt100';
  if (ms < 300) return 'pingLt300';
  if (ms < 1000) return 'pingLt1000';
  return 'pingGe1000';
}

const detailOf = (event: Event): Record<string, unknown> => {
  const detail = (event as CustomEvent<unknown>).detail;
  return typeof detail === 'object' && detail !== null ? (detail as Record<string, unknown>) : {};
};

export function createEgressCounters({
  target,
  invoke,
  readConnectionMode,
  flag = proxyEgressFlag,
  getRandomValues = (bytes) => crypto.getRandomValues(bytes),
  setInterval: every = (fn, ms) => globalThis.setInterval(fn, ms),
}: EgressCountersOptions) {
  const stream = [...getRandomValues(new Uint8Array(4))].map((b) => b.toString(16).padStart(2, '0')).join('');
  let counters = zeroCounters();
  let seq = 0;
  let lastSignature: string | undefined;
  // Bumped by a mode change so that an answer to an older record cannot set the new mode's signature.
  let generation = 0;
  let tail: Promise<void> = Promise.resolve();
  let queued: Promise<void> | undefined;
  let installed = false;

  const modeProxyFor = (value: boolean | null): boolean => (value !== null ? value : readConnectionMode() === 'proxy');

  const snapshot = (modeProxy: boolean) => {
    const counts = { ...counters };
    return {
      counts,
      modeProxy,
      generation,
      signature: [String(modeProxy), ...SIGNATURE_KEYS.map((key) => String(counts[key]))].join('|'),
    };
  };

  /** A record of an earlier mode (older generation) is sent as it is and remembers nothing. */
  const send = async (snap: ReturnType<typeof snapshot>): Promise<void> => {
    if (COUNTER_KEYS.every((key) => snap.counts[key] === 0)) return;
    if (snap.generation === generation && snap.signature === lastSignature) return;
    seq += 1;
    const record: EgressRecord = { stream, seq, modeProxy: snap.modeProxy, ...snap.counts };
    try {
      await invoke('record_egress_counters', { counts: record });
      if (snap.generation === generation) lastSignature = snap.signature;
    } catch {
      // telemetry: the counters stay and the next flush tries again
    }
  };

  /** One call in flight at most; calls made meanwhile share one queued flush. */
  const flush = (): Promise<void> => {
    if (queued) return queued;
    const job = tail.then(() => {
      queued = undefined;
      return send(snapshot(modeProxyFor(flag.get())));
    });
    queued = job;
    tail = job;
    return job;
  };

  const count = (key: CounterKey): void => {
    counters[key] += 1;
  };

  const countRejectCode = (code: unknown): void => {
    const text = typeof code === 'string' ? code : '';
    if (STALE_CODES.has(text)) {
      count('staleHeld');
      void flush();
    } else if (BLOCK_CODES.has(text)) {
      count('blockShaped');
      void flush();
    } else if (DEGRADED_CODES.has(text)) {
      count('degraded');
    } else {
      count('otherReject');
    }
  };

  const onModeChange = (next: boolean | null, previous: boolean | null): void => {
    const before = modeProxyFor(previous);
    if (before === modeProxyFor(next)) return;
    const old = snapshot(before);
    const duplicate = old.signature === lastSignature;
    counters = zeroCounters();
    lastSignature = undefined;
    generation += 1;
    if (!duplicate) tail = tail.then(() => send(old));
  };

  const install = (): void => {
    if (installed) return;
    installed = true;
    if (target) {
      target.addEventListener(PAGE_EVENTS.clobPing, (event) => {
        count('warmOk');
        const band = pingBand(detailOf(event).ms);
        if (band) count(band);
      });
      target.addEventListener(PAGE_EVENTS.orderLatency, (event) =>
        count(detailOf(event).timedOut ? 'orderTimeout' : 'orderOk'),
      );
      for (const [name, key] of SIMPLE_EVENTS) target.addEventListener(name, () => count(key));
      target.addEventListener('pagehide', () => void flush());
    }
    flag.onChange(onModeChange);
    every(() => void flush(), FLUSH_EVERY_MS);
  };

  return {
    stream,
    installEgressCounters: install,
    countRejectCode,
    flushEgressCounters: flush,
    counters: (): Readonly<Record<CounterKey, number>> => ({ ...counters }),
  };
}

export type EgressCounters = ReturnType<typeof createEgressCounters>;

/** The connection mode as the settings object stores it; unreadable reads as none. */
export function storedConnectionMode(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): unknown {
  return readStoredSetting('global.clobConnectionMode', storage);
}

let pageCounters: EgressCounters | undefined;

/** This page's counters, wired to the page, the bridge and the stored settings. */
function countersOfPage(): EgressCounters {
  pageCounters ??= createEgressCounters({
    target: defaultPageTarget(),
    invoke: (cmd, args) => bridgeInvoke(cmd, args),
    readConnectionMode: () => storedConnectionMode(),
  });
  return pageCounters;
}

/** Once per page, at start, in every window. */
export const installEgressCounters = (): void => countersOfPage().installEgressCounters();
export const countRejectCode = (code: unknown): void => countersOfPage().countRejectCode(code);
export const flushEgressCounters = (): Promise<void> => countersOfPage().flushEgressCounters();
