// The active-markets store the ladders read: subscribers by key ("__all__",
// a market key, or a market key, "::" and a runner id), told after each
// re-render only about the markets and runners whose objects changed.

import { fieldsOf, textOf } from '../catalogue/read';

export const ALL_KEY = '__all__';

export type MarketsMap = Readonly<Record<string, unknown>>;

export interface ActiveMarketsStore {
  subscribe(callback: () => void, key?: string): () => void;
  getSnapshot(): MarketsMap;
}

const EMPTY: MarketsMap = Object.freeze({});

export const DEFAULT_STORE: ActiveMarketsStore = Object.freeze({
  subscribe: () => () => undefined,
  getSnapshot: () => EMPTY,
});

export function createActiveMarketsStore(
  logError = (message: string, error: unknown) => console.error(message, error),
) {
  const subscribers = new Map<string, Set<() => void>>();
  let snapshot: MarketsMap = EMPTY;
  let runners = new Map<string, unknown>();
  let statuses = new Map<string, string>();

  function subscribe(callback: () => void, key: string = ALL_KEY): () => void {
    let set = subscribers.get(key);
    if (!set) {
      set = new Set();
      subscribers.set(key, set);
    }
    set.add(callback);
    return () => {
      const current = subscribers.get(key);
      current?.delete(callback);
      if (current?.size === 0) subscribers.delete(key);
    };
  }

  function call(key: string) {
    for (const callback of [...(subscribers.get(key) ?? [])]) {
      try {
        callback();
      } catch (error) {
        logError('ActiveMarketsStore subscriber error:', error);
      }
    }
  }

  /** The map of this re-render: the snapshot, then the subscribers of what changed. */
  function notify(map: MarketsMap): void {
    snapshot = map;
    if (subscribers.size === 0) return;
    const dirty = new Set<string>();
    const nextRunners = new Map<string, unknown>();
    const nextStatuses = new Map<string, string>();
    for (const [key, value] of Object.entries(map)) {
      const market = fieldsOf(value);
      const status = `${textOf(market?.status)}|${market?._stale ? 'stale' : 'live'}`;
      nextStatuses.set(key, status);
      const statusChanged = statuses.get(key) !== status;
      if (statusChanged) dirty.add(key);
      const list = Array.isArray(market?.runners) ? market.runners : [];
      for (const runnerValue of list) {
        const runner = fieldsOf(runnerValue);
        if (!runner) continue;
        const keys = [`${key}::${textOf(runner.selectionId)}`];
        const byId = `${key}::${textOf(runner.id)}`;
        if (textOf(runner.id) !== '' && byId !== keys[0]) keys.push(byId);
        const changed = statusChanged || keys.some((runnerKey) => runners.get(runnerKey) !== runnerValue);
        for (const runnerKey of keys) nextRunners.set(runnerKey, runnerValue);
        if (changed) {
          keys.forEach((runnerKey) => dirty.add(runnerKey));
          dirty.add(key);
        }
      }
    }
    const everything = runners.size === 0 || nextRunners.size !== runners.size;
    runners = nextRunners;
    statuses = nextStatuses;
    if (everything) {
      for (const key of [...subscribers.keys()]) call(key);
      return;
    }
    call(ALL_KEY);
    for (const key of dirty) if (key !== ALL_KEY) call(key);
  }

  const store: ActiveMarketsStore = Object.freeze({ subscribe, getSnapshot: () => snapshot });
  return { store, notify };
}
