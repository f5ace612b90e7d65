// The list of tennis markets the auxiliary host covers, shared by every
// window of the user: one window (the holder of a lease in web storage) asks
// the host, at most once a minute when fresh, and writes the list to storage;
// the others follow it through storage change events. So the host sees one
// list poller per user, not one per window.

export const TENNIS_IDS_KEY = 'zv.tennisIds';
export const TENNIS_LEASE_KEY = 'zv.tennisIds.poller';

const FRESH_MS = 60_000;
const FIRST_BACKOFF_MS = 5_000;
const MAX_BACKOFF_MS = 60_000;
// Two missed renewals and a margin: a holder renews every minute.
const LEASE_LIFE_MS = 2 * 60_000 + 15_000;
// A follower that never sees the list filled asks the host itself on this cycle.
const SELF_READ_CYCLE = 3;

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const texts = (v: unknown[]): string[] => v.filter((x): x is string => typeof x === 'string');

export interface TennisListDeps {
  fetchIds: (since: string | undefined) => Promise<unknown>;
  storage?: Storage | null;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  instanceId?: string;
  /** Registers the page's wake, storage-change and page-hide handlers; returns nothing to undo (once per page). */
  register?: (handlers: { wake: () => void; storage: (key: string | null) => void; pageHide: () => void }) => void;
}

const newInstanceId = () => `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((x) => b.has(x));

export function createTennisList(deps: TennisListDeps) {
  const fetchIds = deps.fetchIds;
  const storage = deps.storage ?? null;
  const now = deps.now ?? Date.now;
  const setTimer = deps.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const instanceId = deps.instanceId ?? newInstanceId();
  const register = deps.register ?? (() => {});

  let ids: ReadonlySet<string> = new Set();
  let eventIds: ReadonlySet<string> = new Set();
  let rev = '';
  let lastReadAt: number | null = null;
  let lastText: string | null = null;
  let inFlight: Promise<boolean> | null = null;
  let backoff = FIRST_BACKOFF_MS;
  let cycles = 0;
  let timer: unknown = null;
  let registered = false;
  let version = 0;
  const users = new Set<() => void>();

  const notify = () => {
    version += 1;
    for (const user of [...users]) {
      try {
        user();
      } catch (err) {
        console.error('tennis list user failed', err);
      }
    }
  };

  const replace = (nextIds: string[], nextEventIds: string[]): boolean => {
    const a = new Set(nextIds);
    const b = new Set(nextEventIds);
    const changed = !sameSet(a, ids) || !sameSet(b, eventIds);
    ids = a;
    eventIds = b;
    return changed;
  };

  /** Takes the stored list when it changed since last read; whether a set changed. */
  function readCache(): boolean {
    let stored: string | null;
    try {
      stored = storage?.getItem(TENNIS_IDS_KEY) ?? null;
    } catch {
      return false;
    }
    if (stored === null || stored === lastText) return false;
    lastText = stored;
    let cached: Fields | null;
    try {
      cached = fieldsOf(JSON.parse(stored));
    } catch {
      return false;
    }
    if (!cached) return false;
    const nextIds = Array.isArray(cached.ids) ? texts(cached.ids) : [...ids];
    const nextEventIds = Array.isArray(cached.eventIds) ? texts(cached.eventIds) : [...eventIds];
    const changed = replace(nextIds, nextEventIds);
    if (typeof cached.rev === 'string') rev = cached.rev;
    const at = cached.at;
    if (typeof at === 'number' && Number.isFinite(at) && at > (lastReadAt ?? -Infinity) && at <= now()) {
      lastReadAt = at;
    }
    return changed;
  }

  function writeCache() {
    const stored = JSON.stringify({ ids: [...ids], eventIds: [...eventIds], rev, at: now() });
    try {
      storage?.setItem(TENNIS_IDS_KEY, stored);
      lastText = stored;
    } catch {
      // A full or refused storage only costs the other windows their copy.
    }
  }

  function readLease(): { id: string; at: number } | null {
    try {
      const lease = fieldsOf(JSON.parse(storage?.getItem(TENNIS_LEASE_KEY) ?? 'null'));
      return lease && typeof lease.id === 'string' && typeof lease.at === 'number'
        ? { id: lease.id, at: lease.at }
        : null;
    } catch {
      return null;
    }
  }

  function otherHoldsLease(): boolean {
    const lease = readLease();
    if (!lease || lease.id === instanceId) return false;
    const age = now() - lease.at;
    return age >= 0 && age <= LEASE_LIFE_MS;
  }

  function takeLease(): boolean {
    if (otherHoldsLease()) return false;
    try {
      storage?.setItem(TENNIS_LEASE_KEY, JSON.stringify({ id: instanceId, at: now() }));
      if (!storage) return true;
      return readLease()?.id === instanceId;
    } catch {
      return true;
    }
  }

  function releaseLease() {
    try {
      if (readLease()?.id === instanceId) storage?.removeItem(TENNIS_LEASE_KEY);
    } catch {
      // Nothing to hand over when storage refuses.
    }
  }

  async function readHost(): Promise<boolean> {
    const answer = fieldsOf(await fetchIds(rev || undefined));
    if (!answer) return false;
    if (answer.unchanged === true) {
      if (typeof answer.rev === 'string') rev = answer.rev;
      lastReadAt = now();
      backoff = FIRST_BACKOFF_MS;
      if (!otherHoldsLease()) writeCache();
      return false;
    }
    if (!Array.isArray(answer.ids) && !Array.isArray(answer.eventIds)) return false;
    const changed = replace(
      Array.isArray(answer.ids) ? texts(answer.ids) : [],
      Array.isArray(answer.eventIds) ? texts(answer.eventIds) : [],
    );
    rev = typeof answer.rev === 'string' ? answer.rev : '';
    lastReadAt = now();
    backoff = FIRST_BACKOFF_MS;
    if (!otherHoldsLease()) writeCache();
    return changed;
  }

  /** One read from the host; a fresh list is not read again unless forced, and reads never overlap. */
  function refresh(force = false): Promise<boolean> {
    if (inFlight) return inFlight;
    if (!force && lastReadAt !== null && now() - lastReadAt < FRESH_MS) return Promise.resolve(false);
    inFlight = readHost()
      .catch(() => false)
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  }

  async function cycle(force = false) {
    if (takeLease()) {
      cycles = 0;
      if (await refresh(force)) notify();
      return;
    }
    if (readCache()) notify();
    if (lastReadAt !== null) {
      cycles = 0;
      return;
    }
    cycles = (cycles + 1) % SELF_READ_CYCLE;
    if (cycles === 0 && (await refresh(true))) notify();
  }

  function schedule() {
    if (users.size === 0) return;
    if (timer !== null) clearTimer(timer);
    let delay = FRESH_MS;
    if (lastReadAt === null) {
      delay = backoff;
      backoff = Math.min(backoff * 2, MAX_BACKOFF_MS);
    }
    timer = setTimer(() => {
      timer = null;
      void run(false);
    }, delay);
  }

  async function run(force: boolean) {
    try {
      await cycle(force);
    } finally {
      schedule();
    }
  }

  function start() {
    if (!registered) {
      registered = true;
      register({
        wake: () => {
          if (users.size > 0) void run(true);
        },
        storage: (key) => {
          if (key === TENNIS_IDS_KEY && users.size > 0 && readCache()) notify();
        },
        pageHide: releaseLease,
      });
    }
    readCache();
    void run(false);
  }

  function stop() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    releaseLease();
  }

  return Object.freeze({
    /** Adds a user (the first starts the poller); the returned function removes it (the last stops it). */
    subscribe(user: () => void): () => void {
      const first = users.size === 0;
      users.add(user);
      if (first) start();
      return () => {
        if (!users.delete(user)) return;
        if (users.size === 0) stop();
      };
    },
    has(conditionId: unknown, eventId: unknown): boolean {
      return (
        (typeof conditionId === 'string' && ids.has(conditionId)) ||
        (typeof eventId === 'string' && eventIds.has(eventId))
      );
    },
    version: () => version,
    /** A forced read of the list, whoever holds the lease. */
    async refreshNow(): Promise<void> {
      if (await refresh(true)) notify();
    },
  });
}

export type TennisList = ReturnType<typeof createTennisList>;
