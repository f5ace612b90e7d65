// Trader profiles for the insight window: a cache shared by every insight
// window through web storage, the look-up of one wallet (P&L and stats read
// in parallel) and the queue that paces look-ups.

import type { Profile } from './tags';

export const PROFILES_KEY = 'sonarProfiles.v1';
export const MAX_PROFILES = 2_000;
export const MAX_POSITION_ENTRIES = 1_000;
export const FAILED_RETRY_MS = 60_000;
export const PROFILE_TTL_MS = 30 * 60_000;
export const PROFILE_JITTER_MS = 360_000;
export const POSITIONS_TTL_MS = 10 * 60_000;
export const POSITIONS_JITTER_MS = 120_000;

export interface CachedProfile extends Profile {
  exp: number;
  persist: boolean;
}

/** h = h × 31 + character code over the text, kept to 32 bits, absolute value. */
export function textHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** In memory at most 2,000 (oldest inserted goes first); persisted the 2,000 that expire last. */
export class ProfileCache {
  private readonly map = new Map<string, CachedProfile>();
  private lastRead: string | null = null;

  constructor(
    private readonly storage: Store | null,
    private readonly now: () => number,
  ) {}

  get(wallet: string): CachedProfile | undefined {
    return this.map.get(wallet.toLowerCase());
  }

  /** A profile that has not expired. */
  fresh(wallet: string): CachedProfile | undefined {
    const p = this.get(wallet);
    return p && p.exp > this.now() ? p : undefined;
  }

  set(wallet: string, profile: CachedProfile): void {
    const key = wallet.toLowerCase();
    this.map.delete(key);
    this.map.set(key, profile);
    while (this.map.size > MAX_PROFILES) this.map.delete(this.map.keys().next().value as string);
  }

  /** Adopts stored entries that have not expired, unless memory holds one expiring no earlier. */
  read(): void {
    let text: string | null = null;
    try {
      text = this.storage?.getItem(PROFILES_KEY) ?? null;
    } catch {
      return;
    }
    if (text === null || text === this.lastRead) return;
    this.lastRead = text;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return;
    }
    const bag = parsed && typeof parsed === 'object' ? (parsed as { v?: unknown; w?: unknown }) : null;
    if (bag?.v !== 1 || !bag.w || typeof bag.w !== 'object') return;
    const now = this.now();
    for (const [wallet, entry] of Object.entries(bag.w as Record<string, unknown>)) {
      if (!Array.isArray(entry)) continue;
      const exp = num(entry[3]);
      if (exp === null || exp <= now) continue;
      const held = this.get(wallet);
      if (held && held.exp >= exp) continue;
      this.set(wallet, { pnl: num(entry[0]), trades: num(entry[1]), createdAt: num(entry[2]), exp, persist: true });
    }
  }

  /** Reads first (another window may have written), then stores the persisted entries. */
  write(): void {
    this.read();
    const kept = [...this.map]
      .filter(([, p]) => p.persist && p.exp > this.now())
      .sort((a, b) => b[1].exp - a[1].exp)
      .slice(0, MAX_PROFILES);
    const w: Record<string, [number | null, number | null, number | null, number]> = {};
    for (const [wallet, p] of kept) w[wallet] = [p.pnl, p.trades, p.createdAt, p.exp];
    const text = JSON.stringify({ v: 1, w });
    try {
      this.storage?.setItem(PROFILES_KEY, text);
      this.lastRead = text;
    } catch {
      /* storage full or refused: the memory copy still serves this page */
    }
  }
}

export interface ProfileSources {
  /** All-time P&L; rejects or gives null on failure. */
  pnl: (wallet: string) => Promise<number | null>;
  stats: (wallet: string) => Promise<{ trades: number | null; createdAt: number | null } | null>;
}

export interface LookupDeps {
  cache: ProfileCache;
  sources: ProfileSources;
  now: () => number;
  /** Called after a persisted change. */
  persisted?: () => void;
}

/** The profile look-up of one wallet: cached while fresh, joined while under way. */
export function createProfileLookup({ cache, sources, now, persisted }: LookupDeps) {
  const running = new Map<string, Promise<CachedProfile>>();

  async function fetchProfile(wallet: string): Promise<CachedProfile> {
    const [pnl, stats] = await Promise.all([
      sources.pnl(wallet).catch(() => null),
      sources.stats(wallet).catch(() => null),
    ]);
    const old = cache.get(wallet);
    const pnlOk = pnl !== null;
    const statsOk = stats !== null;
    const ok = pnlOk && statsOk;
    const profile: CachedProfile = {
      pnl: pnlOk ? pnl : (old?.pnl ?? null),
      trades: statsOk ? stats.trades : (old?.trades ?? null),
      createdAt: statsOk ? stats.createdAt : (old?.createdAt ?? null),
      exp: now() + (ok ? PROFILE_TTL_MS + (textHash(wallet) % PROFILE_JITTER_MS) : FAILED_RETRY_MS),
      persist: ok,
    };
    cache.set(wallet, profile);
    if (ok) persisted?.();
    return profile;
  }

  return function lookUp(walletRaw: string): Promise<CachedProfile> {
    const wallet = walletRaw.toLowerCase();
    const fresh = cache.fresh(wallet);
    if (fresh) return Promise.resolve(fresh);
    const underWay = running.get(wallet);
    if (underWay) return underWay;
    const next = fetchProfile(wallet).finally(() => running.delete(wallet));
    running.set(wallet, next);
    return next;
  };
}

/** Per wallet and condition: the positions list and its expiry; a failure keeps the old list for 60 s. */
export function createPositionCache<T>(
  read: (wallet: string, condition: string) => Promise<T[] | null>,
  now: () => number,
) {
  const entries = new Map<string, { list: T[] | null; exp: number }>();
  const running = new Map<string, Promise<T[] | null>>();
  function positionsOf(walletRaw: string, condition: string): Promise<T[] | null> {
    const wallet = walletRaw.toLowerCase();
    const key = `${wallet}::${condition}`;
    const held = entries.get(key);
    if (held && held.exp > now()) return Promise.resolve(held.list);
    const underWay = running.get(key);
    if (underWay) return underWay;
    const next = read(wallet, condition)
      .catch(() => null)
      .then((list) => {
        const ok = list !== null;
        const kept = ok ? list : (held?.list ?? null);
        entries.delete(key);
        entries.set(key, {
          list: kept,
          exp: now() + (ok ? POSITIONS_TTL_MS + (textHash(key) % POSITIONS_JITTER_MS) : FAILED_RETRY_MS),
        });
        while (entries.size > MAX_POSITION_ENTRIES) entries.delete(entries.keys().next().value as string);
        return kept;
      })
      .finally(() => running.delete(key));
    running.set(key, next);
    return next;
  }
  /** The list held now, read or not; never reads. */
  const cached = (wallet: string, condition: string): T[] | null =>
    entries.get(`${wallet.toLowerCase()}::${condition}`)?.list ?? null;
  return { positionsOf, cached };
}

export const QUEUE_CONCURRENCY = 4;
export const QUEUE_STARTS = 24;
export const QUEUE_WINDOW_MS = 10_000;

export interface QueueDeps {
  lookUp: (wallet: string) => Promise<unknown>;
  isFresh: (wallet: string) => boolean;
  now: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

/**
 * Starts look-ups of the wanted wallets that are not running, not yet tried
 * and not fresh: at most 4 at a time and 24 starts in any 10 s.
 */
export class ProfileFetchQueue {
  private wanted: string[] = [];
  private readonly tried = new Set<string>();
  private readonly running = new Set<string>();
  private starts: number[] = [];
  private paused = false;
  private stopped = false;
  private timer: unknown = null;

  constructor(private readonly deps: QueueDeps) {}

  /** The wanted list in order; it also forgets which wallets were tried. */
  want(wallets: readonly string[]): void {
    this.wanted = [...new Set(wallets.map((w) => w.toLowerCase()))];
    this.tried.clear();
    this.pump();
  }

  setPaused(paused: boolean): void {
    this.paused = paused;
    if (!paused) this.pump();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }

  private pump(): void {
    if (this.stopped || this.paused) return;
    const now = this.deps.now();
    this.starts = this.starts.filter((t) => now - t < QUEUE_WINDOW_MS);
    for (const wallet of this.wanted) {
      if (this.running.size >= QUEUE_CONCURRENCY) return;
      if (this.running.has(wallet) || this.tried.has(wallet) || this.deps.isFresh(wallet)) continue;
      if (this.starts.length >= QUEUE_STARTS) {
        this.waitForRoom(now);
        return;
      }
      this.tried.add(wallet);
      this.running.add(wallet);
      this.starts.push(now);
      void this.deps
        .lookUp(wallet)
        .catch(() => undefined)
        .finally(() => {
          this.running.delete(wallet);
          this.pump();
        });
    }
  }

  private waitForRoom(now: number): void {
    if (this.timer !== null) return;
    const oldest = this.starts[0] ?? now;
    this.timer = this.deps.setTimer(
      () => {
        this.timer = null;
        this.pump();
      },
      Math.max(50, oldest + QUEUE_WINDOW_MS - now),
    );
  }
}

/**
 * The wallets to look up, in order: the candidates on screen first, then,
 * when a filter needs every row's profile, all the other candidates.
 */
export function wantedWallets(candidates: readonly string[], onScreen: readonly string[], everyRow: boolean): string[] {
  const pool = new Set(candidates.map((w) => w.toLowerCase()));
  const first = onScreen.map((w) => w.toLowerCase()).filter((w) => pool.has(w));
  return [...new Set(everyRow ? [...first, ...pool] : first)];
}
