// Taker-fee rates per market: the rate a market's published fee schedule
// states, and the rate learnt from the user's own fills where no schedule
// says. Learnt rates are shared with the other windows through web storage;
// the fee rates seen on the user's trades stay in memory.

import { bagOf, finite, numberOf, type Bag } from './read';

export const MAX_TAKER_RATE = 0.25;
export const FEE_RATES_STORAGE_KEY = 'pmObservedTakerCostRates';
const CLEARED_AT = '__clearedAt';
const SCHEDULE_LIMIT = 2000;
const LEARNT_LIMIT = 5000;
const TRADE_RATE_LIMIT = 5000;
const MAX_AGE_MS = 7 * 24 * 3600 * 1000;
const MAX_AHEAD_MS = 60_000;

type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface FeeRatesDeps {
  /** The page's web storage; undefined (or a throwing getter) means none. */
  storage: () => StorageLike | undefined;
  now: () => number;
}

export interface FeeScheduleFields {
  feesEnabled?: unknown;
  feeSchedule?: unknown;
}

interface Learnt {
  r: number;
  at: number;
}

const inRateRange = (value: unknown): value is number => finite(value) && value >= 0 && value <= MAX_TAKER_RATE;

/** A rate given as a number or numeric text; empty, negative and non-finite values are none. */
function rateOf(value: unknown): number | undefined {
  const n = numberOf(value);
  return n !== undefined && n >= 0 ? n : undefined;
}

const keyOf = (key: unknown): string | undefined =>
  typeof key === 'string' && key.trim() !== '' ? key.trim().toLowerCase() : undefined;

/** Writes as the newest entry, dropping the least recently written beyond the limit. */
function writeNewest<V>(map: Map<string, V>, key: string, value: V, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) {
    const oldest = map.keys().next();
    if (oldest.done) break;
    map.delete(oldest.value);
  }
}

export function createFeeRates({ storage, now }: FeeRatesDeps) {
  const schedule = new Map<string, number>();
  const learnt = new Map<string, Learnt>();
  const tradeRates = new Map<string, number>();
  const listeners = new Set<() => void>();
  let version = 0;
  let clearedAt = 0;
  let loaded = false;

  function bump(): void {
    version += 1;
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // One failing listener must not keep the others from hearing the change.
      }
    }
  }

  function store(): StorageLike | undefined {
    try {
      return storage();
    } catch {
      return undefined;
    }
  }

  /** The stored object, or undefined; a corrupt value is removed. */
  function readStored(): Bag | undefined {
    const target = store();
    if (!target) return undefined;
    let text: string | null;
    try {
      text = target.getItem(FEE_RATES_STORAGE_KEY);
    } catch {
      return undefined;
    }
    if (text === null) return undefined;
    try {
      const parsed = bagOf(JSON.parse(text));
      if (parsed) return parsed;
    } catch {
      // removed below
    }
    try {
      target.removeItem(FEE_RATES_STORAGE_KEY);
    } catch {
      // storage errors are ignored
    }
    return undefined;
  }

  function storedEntry(value: unknown, at: number): Learnt | undefined {
    const entry: Learnt | undefined = finite(value)
      ? { r: value, at: 0 }
      : (() => {
          const bag = bagOf(value);
          if (!bag) return undefined;
          const when = bag.at === undefined ? 0 : bag.at;
          return finite(when) && when >= 0 ? { r: bag.r as number, at: when } : undefined;
        })();
    if (!entry || !inRateRange(entry.r)) return undefined;
    if (entry.at !== 0 && entry.at < at - MAX_AGE_MS) return undefined;
    if (clearedAt > 0 && entry.at <= clearedAt) return undefined;
    return entry;
  }

  /** Takes over a later cleared time, dropping what it invalidates; true when something went. */
  function adoptClearedAt(stored: Bag): boolean {
    const theirs = stored[CLEARED_AT];
    if (!finite(theirs) || theirs <= clearedAt) return false;
    clearedAt = theirs;
    let dropped = false;
    for (const [key, entry] of learnt) {
      if (entry.at <= clearedAt) {
        learnt.delete(key);
        dropped = true;
      }
    }
    return dropped;
  }

  function load(): void {
    if (loaded) return;
    loaded = true;
    const stored = readStored();
    if (!stored) return;
    adoptClearedAt(stored);
    const at = now();
    let changed = false;
    for (const [key, value] of Object.entries(stored)) {
      if (key === CLEARED_AT) continue;
      const entry = storedEntry(value, at);
      if (entry) {
        writeNewest(learnt, key, entry, LEARNT_LIMIT);
        changed = true;
      }
    }
    if (changed) bump();
  }

  function write(value: Bag): void {
    const target = store();
    if (!target) return;
    try {
      target.setItem(FEE_RATES_STORAGE_KEY, JSON.stringify(value));
    } catch {
      // storage errors are ignored
    }
  }

  /** Merges what other windows stored since, then writes the whole map. */
  function save(): boolean {
    const stored = readStored();
    let changed = false;
    if (stored) {
      changed = adoptClearedAt(stored);
      const at = now();
      for (const [key, value] of Object.entries(stored)) {
        if (key === CLEARED_AT) continue;
        const entry = storedEntry(value, at);
        const held = learnt.get(key);
        if (entry && (!held || entry.at > held.at)) {
          if (held?.r !== entry.r) changed = true;
          writeNewest(learnt, key, entry, LEARNT_LIMIT);
        }
      }
    }
    const out: Bag = Object.fromEntries(learnt);
    if (clearedAt > 0) out[CLEARED_AT] = clearedAt;
    write(out);
    return changed;
  }

  function recordFeeSchedule(marketKey: unknown, fields: FeeScheduleFields): void {
    const key = keyOf(marketKey);
    if (key === undefined) return;
    let rate: number | undefined;
    if (fields.feesEnabled === false) rate = 0;
    else if (fields.feesEnabled === true) {
      const plan = bagOf(fields.feeSchedule);
      const exponent = plan?.exponent === undefined ? 1 : plan.exponent;
      if (plan && inRateRange(plan.rate) && exponent === 1 && plan.takerOnly !== false) rate = plan.rate;
    }
    if (rate === undefined) return;
    const before = schedule.get(key);
    writeNewest(schedule, key, rate, SCHEDULE_LIMIT);
    if (before !== rate) bump();
  }

  function learnTakerRate(marketKey: unknown, rate: unknown, { observedAtMs }: { observedAtMs?: unknown } = {}): void {
    const key = keyOf(marketKey);
    const value = rateOf(rate);
    if (key === undefined || value === undefined) return;
    load();
    const at = finite(observedAtMs) && observedAtMs > 0 && observedAtMs <= now() + MAX_AHEAD_MS ? observedAtMs : 0;
    const held = learnt.get(key);
    if (held && held.at > 0 && (at === 0 || at < held.at)) return;
    if (clearedAt > 0 && at > 0 && at <= clearedAt) return;
    const r = Math.min(MAX_TAKER_RATE, value);
    writeNewest(learnt, key, { r, at }, LEARNT_LIMIT);
    const merged = save();
    if (held?.r !== r || merged) bump();
  }

  function scheduleRates(keys: readonly unknown[]): Record<string, number> {
    const out: Record<string, number> = {};
    for (const raw of keys) {
      const key = keyOf(raw);
      const rate = key === undefined ? undefined : schedule.get(key);
      if (key !== undefined && rate !== undefined) out[key] = rate;
    }
    return out;
  }

  function takerRateFor(...keys: unknown[]): number | null {
    const wanted = keys.map(keyOf).filter((key): key is string => key !== undefined);
    for (const key of wanted) {
      const rate = schedule.get(key);
      if (rate !== undefined) return rate;
    }
    load();
    for (const key of wanted) {
      const entry = learnt.get(key);
      if (entry) return entry.r;
    }
    return null;
  }

  function onFeeTableChange(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }

  /** The learnt rates for inspection from the console. */
  function learnedRates(): Record<string, { rate: number; observedAt: string | null }> {
    load();
    const out: Record<string, { rate: number; observedAt: string | null }> = {};
    for (const [key, { r, at }] of learnt)
      out[key] = { rate: r, observedAt: at > 0 ? new Date(at).toISOString() : null };
    return out;
  }

  function clearLearnedRates(): 'cleared' {
    loaded = true;
    const had = learnt.size > 0;
    learnt.clear();
    clearedAt = now();
    write({ [CLEARED_AT]: clearedAt });
    if (had) bump();
    return 'cleared';
  }

  function noteTradeFeeRate(marketKey: unknown, rate: unknown): void {
    const key = keyOf(marketKey);
    const value = rateOf(rate);
    if (key !== undefined && value !== undefined) writeNewest(tradeRates, key, value, TRADE_RATE_LIMIT);
  }

  function tradeFeeRate(marketKey: unknown): number | null {
    const key = keyOf(marketKey);
    return (key === undefined ? undefined : tradeRates.get(key)) ?? null;
  }

  return Object.freeze({
    recordFeeSchedule,
    learnTakerRate,
    scheduleRates,
    takerRateFor,
    takerRateOrZero: (...keys: unknown[]): number => takerRateFor(...keys) ?? 0,
    onFeeTableChange,
    feeTableVersion: (): number => version,
    learnedRates,
    clearLearnedRates,
    noteTradeFeeRate,
    tradeFeeRate,
    tradeFeeRateOrZero: (marketKey: unknown): number => tradeFeeRate(marketKey) ?? 0,
  });
}

export type FeeRates = ReturnType<typeof createFeeRates>;

/** The page's one table, over its local storage. */
export const feeRates: FeeRates = createFeeRates({
  storage: () => globalThis.localStorage,
  now: () => Date.now(),
});

export const {
  recordFeeSchedule,
  learnTakerRate,
  scheduleRates,
  takerRateFor,
  takerRateOrZero,
  onFeeTableChange,
  feeTableVersion,
  noteTradeFeeRate,
  tradeFeeRate,
  tradeFeeRateOrZero,
} = feeRates;

/** Console access to the page's learnt rates. */
export function installFeeRateConsole(target: object, rates: FeeRates = feeRates): void {
  Object.assign(target, { __pmFeeRates: rates.learnedRates, __pmClearLearnedRates: rates.clearLearnedRates });
}

installFeeRateConsole(globalThis);
