// Whether the maker's gateway is open or restricted in the trader's region,
// learned by a probe, by the gateway's own refusals and from the main window,
// and remembered across launches ("open" and "restricted" only).
//
// The probe reads GET <gateway base>/clob/time, without credentials or cache,
// given up after 4 s. A simulator answers:
//   200 with a decimal body ("1735689600", fraction and blanks allowed) -> open, healthy
//   any other answer that is not a refusal                               -> open, degraded
//   451 {"code":"geo_restricted"} or 451 {"message":"This service is not
//   available in your region."} with no code                             -> restricted

import { clobHosts } from '../clob/hosts';
import { readGatewayError } from '../gateway-errors';

export type Region = 'unknown' | 'open' | 'restricted';
export type RegionHealth = 'pending' | 'ok' | 'degraded' | 'unreachable';
export type RegionSource = 'stored' | 'probe' | 'gateway-call' | 'remote' | null;

export interface RegionState {
  readonly region: Region;
  readonly health: RegionHealth;
  readonly healthAt: number;
  readonly source: RegionSource;
  readonly confirmedThisLaunch: boolean;
  readonly at: number;
}

export interface RegionChangeMeta {
  /** What told the store: "probe", "remote", "board", "sign-in", … */
  via?: string;
}

export type RegionListener = (next: RegionState, previous: RegionState, meta: RegionChangeMeta) => void;

export interface ProbeResult {
  region: Region;
  health: RegionHealth;
  status: number;
}

export const REGION_STORAGE_KEY = 'pm:gatewayRegion';
export const REGION_REFUSAL_TEXT = 'This service is not available in your region.';
export const GEO_RESTRICTED_CODE = 'geo_restricted';
export const PROBE_ABORT_MS = 4_000;
export const AWAIT_REGION_MS = 2_500;

type Fetch = (url: string, init: RequestInit) => Promise<Pick<Response, 'status' | 'text'>>;

export interface RegionStoreOptions {
  gatewayBase: () => string;
  /** Null when the page has none. */
  fetch?: Fetch | null;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  now?: () => number;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

const DECIMAL_BODY = /^\s*\d+(?:\.\d+)?\s*$/;

/** A 451 that names the region: the gateway's code, or, without a code, its exact text. */
export function isGeoRestrictedAnswer(status: unknown, code: unknown, message: unknown): boolean {
  if (status !== 451) return false;
  if (typeof code === 'string' && code !== '') return code === GEO_RESTRICTED_CODE;
  return message === REGION_REFUSAL_TEXT;
}

function readStored(storage: RegionStoreOptions['storage']): { region: 'open' | 'restricted'; at: number } | null {
  try {
    const text = storage?.getItem(REGION_STORAGE_KEY);
    if (!text) return null;
    const parsed = JSON.parse(text) as unknown;
    if (typeof parsed !== 'object' || parsed === null) return null;
    const { region, at } = parsed as Record<string, unknown>;
    if (region !== 'open' && region !== 'restricted') return null;
    return { region, at: typeof at === 'number' && Number.isFinite(at) ? at : 0 };
  } catch {
    return null;
  }
}

function bodyOf(text: string): { code?: unknown; message?: unknown } {
  try {
    const parsed = JSON.parse(text) as unknown;
    return typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function createRegionStore({
  gatewayBase,
  fetch: fetchNow = typeof globalThis.fetch === 'function' ? (url, init) => globalThis.fetch(url, init) : null,
  storage = globalThis.localStorage ?? null,
  now = () => Date.now(),
  setTimeout: schedule = (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: unschedule = (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
}: RegionStoreOptions) {
  const stored = readStored(storage);
  let state: RegionState = Object.freeze({
    region: stored?.region ?? 'unknown',
    health: 'pending',
    healthAt: 0,
    source: stored ? 'stored' : null,
    confirmedThisLaunch: false,
    at: stored?.at ?? 0,
  });
  const listeners = new Set<RegionListener>();
  let probing: Promise<ProbeResult> | null = null;

  function update(patch: Partial<RegionState>, meta: RegionChangeMeta = {}): void {
    const previous = state;
    const next: RegionState = Object.freeze({ ...previous, ...patch });
    state = next;
    const changed =
      next.region !== previous.region ||
      next.health !== previous.health ||
      next.source !== previous.source ||
      next.confirmedThisLaunch !== previous.confirmedThisLaunch;
    if (!changed) return;
    for (const listener of [...listeners]) {
      try {
        listener(next, previous, meta);
      } catch {
        // one listener's fault does not keep the others from hearing
      }
    }
  }

  function store(region: 'open' | 'restricted', at: number): void {
    try {
      storage?.setItem(REGION_STORAGE_KEY, JSON.stringify({ region, at }));
    } catch {
      // a full or missing storage only costs the next launch its head start
    }
  }

  function settle(region: 'open' | 'restricted', patch: Partial<RegionState>, meta: RegionChangeMeta): void {
    const at = now();
    store(region, at);
    update({ region, confirmedThisLaunch: true, at, ...patch }, meta);
  }

  function markRegionUnreachable(): void {
    update({ health: 'unreachable', healthAt: now() });
  }

  async function runProbe(): Promise<ProbeResult> {
    const base = gatewayBase();
    if (!base || !fetchNow) {
      markRegionUnreachable();
      return { region: state.region, health: 'unreachable', status: 0 };
    }
    const controller = new AbortController();
    const timer = schedule(() => controller.abort(), PROBE_ABORT_MS);
    let status = 0;
    let text = '';
    try {
      const answer = await fetchNow(`${base}/clob/time`, {
        credentials: 'omit',
        cache: 'no-store',
        signal: controller.signal,
      });
      status = answer.status;
      text = await answer.text();
    } catch {
      // no answer, or the body did not arrive: both leave the region as it was
    } finally {
      unschedule(timer);
    }
    if (status === 0) {
      markRegionUnreachable();
      return { region: state.region, health: 'unreachable', status };
    }
    const body = bodyOf(text);
    if (isGeoRestrictedAnswer(status, body.code, body.message)) {
      settle('restricted', { health: 'degraded', healthAt: now(), source: 'probe' }, { via: 'probe' });
    } else {
      const healthy = status >= 200 && status < 300 && DECIMAL_BODY.test(text);
      settle('open', { health: healthy ? 'ok' : 'degraded', healthAt: now(), source: 'probe' }, { via: 'probe' });
    }
    return { region: state.region, health: state.health, status };
  }

  function probeGatewayRegion(): Promise<ProbeResult> {
    probing ??= runProbe()
      .catch((): ProbeResult => ({ region: state.region, health: state.health, status: 0 }))
      .finally(() => {
        probing = null;
      });
    return probing;
  }

  function noteGatewayAnswer(status: unknown, code?: unknown, message?: unknown, source?: string): void {
    if (status !== 451) return;
    if (!isGeoRestrictedAnswer(status, code, message) && source !== 'board' && source !== 'status') return;
    settle('restricted', { source: 'gateway-call' }, source ? { via: source } : {});
  }

  function noteRegionError(error: unknown, source?: string): void {
    const facts = readGatewayError(error);
    noteGatewayAnswer(facts.status, facts.code, facts.message, source);
  }

  function isRegionRefusal(error: unknown): boolean {
    const facts = readGatewayError(error);
    return isGeoRestrictedAnswer(facts.status, facts.code, facts.message);
  }

  return {
    getRegion: (): RegionState => state,
    isRegionRestricted: (): boolean => state.region === 'restricted',
    onRegionChange(listener: RegionListener): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    probeGatewayRegion,
    /** The state once the probe (started or joined) ends, or at the time-out, whichever is first. */
    awaitRegion(timeoutMs: number = AWAIT_REGION_MS): Promise<RegionState> {
      let timer: unknown;
      const late = new Promise<RegionState>((resolve) => {
        timer = schedule(() => resolve(state), timeoutMs);
      });
      return Promise.race([probeGatewayRegion().then(() => state), late]).finally(() => unschedule(timer));
    },
    noteGatewayAnswer,
    noteRegionError,
    markRegionOpen(source: string = 'gateway-call'): void {
      settle(
        'open',
        { source: source === 'probe' || source === 'remote' || source === 'stored' ? source : 'gateway-call' },
        { via: source },
      );
    },
    markRegionUnreachable,
    /** Main's word, from another window: applied when it differs, never stored or sent on. */
    applyRemoteRegion(payload: unknown): boolean {
      let value = payload;
      if (typeof value === 'string') {
        try {
          value = JSON.parse(value) as unknown;
        } catch {
          return false;
        }
      }
      if (typeof value !== 'object' || value === null) return false;
      const { region, at } = value as Record<string, unknown>;
      if ((region !== 'open' && region !== 'restricted') || region === state.region) return false;
      update(
        { region, source: 'remote', at: typeof at === 'number' && Number.isFinite(at) ? at : now() },
        { via: 'remote' },
      );
      return true;
    },
    /** This window stops trusting the remembered region; the record itself is the main window's. */
    forgetStoredRegion(): void {
      if (state.source === 'stored') update({ region: 'unknown', source: null, at: 0 });
    },
    isRegionRefusal,
    /** Only a proxy sign-in's refusal says something about the gateway's region. */
    noteSignInRegionError(error: unknown, mode: unknown): void {
      if (mode === 'proxy' && isRegionRefusal(error)) noteRegionError(error, 'sign-in');
    },
  };
}

export type RegionStore = ReturnType<typeof createRegionStore>;

/** This window's region store, probing the build's gateway. */
export const pageRegion: RegionStore = createRegionStore({ gatewayBase: () => clobHosts.gatewayBase() });

/**
 * A gateway answer of 451 reported by a read outside the connection code
 * (boards, the status copy): true when it counted as a region refusal and
 * marked the region restricted.
 */
export function noteGatewayRestriction(
  status: unknown,
  { code, message, source }: { code?: unknown; message?: unknown; source?: string } = {},
  store: Pick<RegionStore, 'noteGatewayAnswer'> = pageRegion,
): boolean {
  if (status !== 451) return false;
  if (!isGeoRestrictedAnswer(status, code, message) && source !== 'board' && source !== 'status') return false;
  store.noteGatewayAnswer(status, code, message, source);
  return true;
}
