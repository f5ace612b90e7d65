// The exchange's own count of the user's shares per token: when a read can be
// trusted given the user's recent fills, how it is kept fresh within the
// exchange's rate limits, and how far a sell must be clamped.

import type { Shares } from '../money/units';
import { pageTimers, type BackgroundTimers } from './background-timers';
import {
  clobConnectionMode,
  readBackoff as sharedReadBackoff,
  regionCheck as sharedRegionCheck,
  type ReadBackoff,
  type RegionCheck,
} from './read-network';

export const FLAT_SHARES = 0.01 as Shares;
export const FRESH_READ_MS = 75_000;
export const OWN_FILL_RECENT_MS = 15_000;
export const FLAT_REMEMBERED_MS = 90_000;
export const FLAT_KEPT_ALIVE_MAX_MS = 15 * 60_000;
export const UNKNOWN_AFTER_REQUEST_MS = 25_000;
export const MIN_READ_GAP_MS = 20_000;
export const REFRESH_AFTER_FILL_MS = 15_500;
export const BACKOFF_MS = 60_000;
const FAILURES_TO_BACK_OFF = 2;
const SWEEP_PER_PASS = 3;
const SWEEP_MIN_AGE_MS = 25_000;
const SWEEP_MAX_MS = 30_000;
const SWEEP_WINDOW_MS = 60_000;

export type HeldState = 'confirmed' | 'unknown' | 'none';
export type HeldReader = (tokenId: string) => Promise<number> | number;
type Side = 'buy' | 'sell' | null;

export type { BackgroundTimers };

export interface BalanceCacheDeps {
  now?: () => number;
  timers?: BackgroundTimers;
  readBackoff?: ReadBackoff;
  regionCheck?: RegionCheck;
  connectionMode?: () => 'proxy' | 'direct' | string;
  dispatch?: (name: string, detail: unknown) => void;
}

interface TokenState {
  read?: { shares: Shares; fetchedAt: number; source: 'get' | 'refresh' | 'reject' };
  fill?: { ts: number; side: Side; size: number; preFillShares: number | null; lastOppositeTs: number | null };
  flatSince?: number;
  flatFirstSeen?: number;
  unknownUntil?: number;
  lastRequested?: number;
  refreshTimer?: unknown;
}

export interface HeldReading {
  state: HeldState;
  shares: Shares | null;
  freshFlat: boolean;
  rememberedFlat?: boolean;
}

const sideOf = (side: unknown): Side => {
  const s = typeof side === 'string' ? side.trim().toUpperCase() : '';
  return s === 'SELL' || s === 'L' || s === 'LAY' ? 'sell' : s === 'BUY' || s === 'B' || s === 'BACK' ? 'buy' : null;
};
// A held balance read counts shares once it is a finite number, not below 0.
const validShares = (v: unknown): v is Shares => typeof v === 'number' && Number.isFinite(v) && v >= 0;

function pageDispatch(name: string, detail: unknown) {
  if (typeof window !== 'undefined' && typeof CustomEvent !== 'undefined')
    window.dispatchEvent(new CustomEvent(name, { detail }));
}

interface ReadFailure {
  status?: number;
  statusCode?: number;
  code?: string;
  message?: string;
}

function classify(err: unknown): {
  kind: 'limited' | 'region' | 'other';
  status?: number;
  code?: string;
  message: string;
} {
  const e = (typeof err === 'object' && err !== null ? err : {}) as ReadFailure;
  const status = typeof e.status === 'number' ? e.status : typeof e.statusCode === 'number' ? e.statusCode : undefined;
  const message = typeof e.message === 'string' ? e.message : String(err);
  const code = typeof e.code === 'string' ? e.code : undefined;
  const limited =
    status === 429 ||
    status === 503 ||
    code === 'RATE_LIMITED' ||
    /rate limit|too many requests|status code 429|error code 1015|status code 503|service unavailable|challenge|upstream is busy/i.test(
      message,
    );
  if (limited) return { kind: 'limited', status, code, message };
  return { kind: status === 451 ? 'region' : 'other', status, code, message };
}

export function createExchangeBalanceCache(deps: BalanceCacheDeps = {}) {
  const now = deps.now ?? Date.now;
  const timers = deps.timers ?? pageTimers;
  const backoff = deps.readBackoff ?? sharedReadBackoff;
  const region = deps.regionCheck ?? sharedRegionCheck;
  const connectionMode = deps.connectionMode ?? (() => clobConnectionMode());
  const dispatch = deps.dispatch ?? pageDispatch;

  let tokens = new Map<string, TokenState>();
  let reader: HeldReader | null = null;
  let wallet = '';
  let generation = 0;
  let backoffUntil = 0;
  let failures = 0;
  let sweepTimer: unknown = null;
  let sweepInterval = 0;
  let version = 0;

  const bump = () => {
    version++;
  };
  const stateOf = (token: string) => {
    let s = tokens.get(token);
    if (!s) tokens.set(token, (s = {}));
    return s;
  };
  const backingOff = (at: number) => at < backoffUntil;

  function forgetFlat(s: TokenState) {
    if (s.flatSince === undefined) return false;
    delete s.flatSince;
    delete s.flatFirstSeen;
    return true;
  }

  function keepFlatsAlive(at: number) {
    for (const s of tokens.values()) {
      if (s.flatSince === undefined || s.flatFirstSeen === undefined) continue;
      if (at - s.flatSince < FLAT_REMEMBERED_MS && at - s.flatFirstSeen < FLAT_KEPT_ALIVE_MAX_MS) s.flatSince = at;
    }
  }

  function clearTimers() {
    for (const s of tokens.values()) {
      if (s.refreshTimer !== undefined) timers.clearTimeout(s.refreshTimer);
      delete s.refreshTimer;
    }
    stopSweep();
  }

  function recordHeldRead(
    token: string,
    shares: unknown,
    source: 'get' | 'refresh' | 'reject' = 'get',
    at: number = now(),
  ) {
    if (!token || !validShares(shares)) return;
    const s = stateOf(token);
    if (s.read && s.read.fetchedAt > at) return;
    s.read = { shares, fetchedAt: at, source };
    delete s.unknownUntil;
    bump();
  }

  function backOff(at: number) {
    backoffUntil = at + BACKOFF_MS;
    keepFlatsAlive(at);
    bump();
  }

  async function readToken(token: string) {
    const current = reader;
    if (!current) return;
    const gen = generation;
    const started = now();
    let shares: unknown;
    let failure: unknown = null;
    let failed = false;
    try {
      shares = await current(token);
    } catch (err) {
      failed = true;
      failure = err;
    }
    if (gen !== generation) return;
    if (!failed && validShares(shares)) {
      recordHeldRead(token, shares, 'refresh', started);
      backoffUntil = 0;
      failures = 0;
      backoff.reset();
      return;
    }
    const at = now();
    const c = classify(failed ? failure : new Error('held balance read gave no number'));
    if (c.kind === 'limited') {
      backOff(at);
      dispatch('pm-clob-rate-limited', { source: 'held-balance', status: c.status ?? 503, at });
      backoff.registerFailure({ status: c.status ?? 503 });
      return;
    }
    if (c.kind === 'region') {
      region.noteGateway451(451, { code: c.code, message: c.message, source: 'read' });
      if (region.isRegionRestricted() && connectionMode() === 'proxy') backoff.setLatch();
    }
    failures++;
    if (failures >= FAILURES_TO_BACK_OFF) {
      backOff(at);
      const s = tokens.get(token);
      if (s?.read) delete s.read;
    }
  }

  function sweepIntervalFor(n: number) {
    if (n <= SWEEP_PER_PASS) return SWEEP_MAX_MS;
    const min = connectionMode() === 'proxy' ? 12_000 : 5_000;
    return Math.max(min, Math.min(SWEEP_MAX_MS, Math.floor(SWEEP_WINDOW_MS / Math.ceil(n / SWEEP_PER_PASS))));
  }
  const trackedCount = () => [...tokens.values()].filter((s) => s.read).length;

  function sweepPass() {
    const at = now();
    const due = [...tokens.entries()]
      .filter(
        ([, s]) =>
          s.read &&
          at - s.read.fetchedAt >= SWEEP_MIN_AGE_MS &&
          !(s.lastRequested !== undefined && at - s.lastRequested < MIN_READ_GAP_MS),
      )
      .sort((a, b) => (a[1].read as { fetchedAt: number }).fetchedAt - (b[1].read as { fetchedAt: number }).fetchedAt);
    const picked =
      backingOff(at) || backoff.isBlocked(at)
        ? due
            .filter(([, s]) => at - (s.read as { fetchedAt: number }).fetchedAt > FRESH_READ_MS - sweepInterval)
            .slice(0, 1)
        : due.slice(0, SWEEP_PER_PASS);
    for (const [token, s] of picked) {
      s.lastRequested = at;
      void readToken(token);
    }
    const next = sweepIntervalFor(trackedCount());
    if (next !== sweepInterval) startSweep(next);
  }

  function startSweep(interval = sweepIntervalFor(trackedCount())) {
    stopSweep();
    sweepInterval = interval;
    sweepTimer = timers.setInterval(sweepPass, interval);
  }
  function stopSweep() {
    if (sweepTimer !== null) timers.clearInterval(sweepTimer);
    sweepTimer = null;
  }

  function scheduleRefresh(token: string) {
    if (!reader) return;
    const s = stateOf(token);
    if (s.refreshTimer !== undefined) timers.clearTimeout(s.refreshTimer);
    s.refreshTimer = timers.setTimeout(() => {
      delete s.refreshTimer;
      s.lastRequested = now();
      void readToken(token);
    }, REFRESH_AFTER_FILL_MS);
  }

  /** Whether a fresh read already counts the user's last own fill on the token. */
  function reflectsLastFill(s: TokenState, ledgerShares: Shares | null, at: number): boolean {
    const fill = s.fill;
    const read = s.read;
    if (!fill) return true;
    if (!read) return false;
    const tolerance = Math.max(0.01, 0.01 * Math.max(read.shares, ledgerShares ?? 0));
    if (ledgerShares !== null) {
      if (fill.lastOppositeTs !== null && at - fill.lastOppositeTs < FRESH_READ_MS)
        return Math.abs(read.shares - ledgerShares) <= tolerance;
      if (fill.side === 'sell') return read.shares <= ledgerShares + tolerance;
      if (fill.side === 'buy') return read.shares >= ledgerShares - tolerance;
      return Math.abs(read.shares - ledgerShares) <= tolerance;
    }
    if (at - fill.ts >= FRESH_READ_MS) return true;
    if (read.fetchedAt <= fill.ts) return false;
    if (fill.preFillShares === null || !(fill.size > 0)) return false;
    if (fill.side === 'sell') return read.shares <= fill.preFillShares - fill.size / 2 + tolerance;
    if (fill.side === 'buy') return read.shares >= fill.preFillShares + fill.size / 2 - tolerance;
    return false;
  }

  function readHeldBalance(
    token: string,
    {
      ledgerShares = null,
      nowMs = now(),
      trustRememberedFlat = false,
    }: { ledgerShares?: Shares | null; nowMs?: number; trustRememberedFlat?: boolean } = {},
  ): HeldReading {
    const none: HeldReading = { state: 'none', shares: null, freshFlat: false };
    if (!token) return none;
    const s = tokens.get(token);
    if (!s) return none;
    const read = s.read;
    if (!read || nowMs - read.fetchedAt > FRESH_READ_MS) {
      if (s.flatSince !== undefined && nowMs - s.flatSince < FLAT_REMEMBERED_MS) {
        return trustRememberedFlat
          ? { state: 'confirmed', shares: 0 as Shares, freshFlat: false }
          : { state: 'unknown', shares: null, freshFlat: false, rememberedFlat: true };
      }
      if (s.unknownUntil !== undefined && s.unknownUntil > nowMs) return { ...none, state: 'unknown' };
      if (read && (backingOff(nowMs) || backoff.isBlocked(nowMs))) return { ...none, state: 'unknown' };
      return none;
    }
    const ledger = typeof ledgerShares === 'number' && Number.isFinite(ledgerShares) ? ledgerShares : null;
    if (!reflectsLastFill(s, ledger, nowMs)) return { ...none, state: 'unknown' };
    const freshFlat = read.shares <= FLAT_SHARES;
    if (freshFlat) {
      const wasRemembered = s.flatSince !== undefined;
      s.flatSince = nowMs;
      s.flatFirstSeen = nowMs;
      if (!wasRemembered) bump();
    } else if (forgetFlat(s)) bump();
    return { state: 'confirmed', shares: read.shares, freshFlat };
  }

  return {
    setHeldBalanceReader(fn: HeldReader | null | undefined, forWallet?: string | null): () => void {
      const w = typeof forWallet === 'string' ? forWallet.toLowerCase() : '';
      if (w !== wallet) {
        clearTimers();
        tokens = new Map();
        backoffUntil = 0;
        failures = 0;
        generation++;
        wallet = w;
        bump();
      }
      reader = fn ?? null;
      if (reader) startSweep();
      else clearTimers();
      const installed = reader;
      return () => {
        if (reader !== null && reader === installed) {
          reader = null;
          clearTimers();
        }
      };
    },
    recordHeldRead,
    recordOwnFill(token: string, ts: number = now(), { side, size }: { side?: unknown; size?: unknown } = {}) {
      if (!token) return;
      const s = stateOf(token);
      const previous = s.fill;
      if (previous && ts < previous.ts) {
        scheduleRefresh(token);
        return;
      }
      const fillSide = sideOf(side);
      let amount = Math.abs(typeof size === 'number' && Number.isFinite(size) ? size : Number(size) || 0);
      const cached = s.read ? s.read.shares : null;
      if (previous && previous.side === fillSide && previous.preFillShares === cached) amount += previous.size;
      s.fill = {
        ts,
        side: fillSide,
        size: amount,
        preFillShares: cached,
        lastOppositeTs: previous ? (previous.side !== fillSide ? previous.ts : previous.lastOppositeTs) : null,
      };
      forgetFlat(s);
      bump();
      scheduleRefresh(token);
    },
    readHeldBalance,
    heldShares(token: string): Shares | null {
      const r = readHeldBalance(token);
      return r.state === 'confirmed' ? r.shares : null;
    },
    clampToHeld(
      token: string,
      amount: Shares | null | undefined,
      nowMs: number = now(),
      ledgerShares: Shares | null = null,
      { trustRememberedFlat = true } = {},
    ): Shares {
      if (amount === null || amount === undefined || !Number.isFinite(amount)) return 0 as Shares;
      if (amount <= 0) return amount;
      const r = readHeldBalance(token, { ledgerShares, nowMs, trustRememberedFlat });
      if (r.state !== 'confirmed' || r.shares === null || (!trustRememberedFlat && r.rememberedFlat)) return amount;
      return Math.min(amount, Math.max(r.shares, 0)) as Shares;
    },
    hasRecentOwnFill(token: string, nowMs: number = now()): boolean {
      const fill = token ? tokens.get(token)?.fill : undefined;
      return fill !== undefined && nowMs - fill.ts < OWN_FILL_RECENT_MS;
    },
    /** The reason ("divergence", "contradiction", "rest-empty", "veto-keepwarm") changes nothing here. */
    requestHeldRefresh(token: string, _reason = 'divergence'): boolean {
      if (!token || !reader) return false;
      const at = now();
      const s = stateOf(token);
      s.unknownUntil = at + UNKNOWN_AFTER_REQUEST_MS;
      bump();
      if (backingOff(at)) return false;
      if (s.lastRequested !== undefined && at - s.lastRequested < MIN_READ_GAP_MS) return false;
      s.lastRequested = at;
      void readToken(token);
      return true;
    },
    getVersion: () => version,
    /** The current sweep interval in ms, 0 when no sweep runs. */
    sweepIntervalMs: () => (sweepTimer === null ? 0 : sweepInterval),
  };
}

export type ExchangeBalanceCache = ReturnType<typeof createExchangeBalanceCache>;

/** The window's cache. */
export const exchangeBalanceCache: ExchangeBalanceCache = createExchangeBalanceCache();
