import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTennisList, TENNIS_IDS_KEY, TENNIS_LEASE_KEY, type TennisListDeps } from './tennis-list';

const LIST = { unchanged: false, rev: 'r1', ids: ['0xc1'], eventIds: ['e1'] };

/** One web storage shared by several pages; a write tells the other pages, as the browser does. */
function sharedStorage() {
  const items = new Map<string, string>();
  const pages: { id: string; onStorage: (key: string | null) => void }[] = [];
  const storageFor = (id: string): Storage =>
    ({
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => {
        items.set(k, v);
        for (const p of pages) if (p.id !== id) p.onStorage(k);
      },
      removeItem: (k: string) => void items.delete(k),
    }) as unknown as Storage;
  return { items, pages, storageFor };
}

type Shared = ReturnType<typeof sharedStorage>;

function page(shared: Shared, id: string, fetchIds: TennisListDeps['fetchIds']) {
  const handlers: { pageHide?: () => void; wake?: () => void } = {};
  const list = createTennisList({
    fetchIds,
    storage: shared.storageFor(id),
    instanceId: id,
    register: (h) => {
      handlers.pageHide = h.pageHide;
      handlers.wake = h.wake;
      shared.pages.push({ id, onStorage: h.storage });
    },
  });
  return { list, handlers };
}

const lease = (shared: Shared) =>
  (JSON.parse(shared.items.get(TENNIS_LEASE_KEY) ?? 'null') as { id: string } | null)?.id;

/** The seconds since the start at which the mock was called. */
const callTimes = (start: number, times: number[]) => times.map((t) => (t - start) / 1000);

describe('tennis market list', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('has one reader across two pages, and the other takes over when the holder hides', async () => {
    const shared = sharedStorage();
    const readsA = vi.fn(async () => LIST);
    const readsB = vi.fn(async () => LIST);
    const a = page(shared, 'a', readsA);
    const b = page(shared, 'b', readsB);
    const seenByB = vi.fn();
    const stopA = a.list.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    b.list.subscribe(seenByB);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(readsB).not.toHaveBeenCalled();
    expect(readsA.mock.calls.length).toBeGreaterThan(5);
    // The follower knows the list from the cache.
    expect(b.list.has('0xc1', null)).toBe(true);
    expect(b.list.has(null, 'e1')).toBe(true);
    expect(b.list.has('0xother', 'e2')).toBe(false);

    a.handlers.pageHide!();
    stopA();
    expect(lease(shared)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(lease(shared)).toBe('b');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(readsB).toHaveBeenCalled();
    // The list is known, so the new holder only asks whether it changed.
    expect(readsB).toHaveBeenLastCalledWith('r1');
  });

  it('reads the host itself on its third cycle when it never sees the cache filled', async () => {
    const shared = sharedStorage();
    const start = Date.now();
    shared.items.set(TENNIS_LEASE_KEY, JSON.stringify({ id: 'elsewhere', at: start }));
    const times: number[] = [];
    const reads = vi.fn(async () => {
      times.push(Date.now());
      return null;
    });
    page(shared, 'b', reads).list.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(16_000);
    expect(callTimes(start, times)).toEqual([15]);
  });

  it('backs off 5, 10, 20, 40, 60, 60 s while no read succeeds, then reads once a minute', async () => {
    const shared = sharedStorage();
    const start = Date.now();
    const times: number[] = [];
    let answer: unknown = null;
    const reads = vi.fn(async () => {
      times.push(Date.now());
      return answer;
    });
    page(shared, 'a', reads).list.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(195_000);
    const at = callTimes(start, times);
    expect(at.slice(1).map((t, i) => t - at[i]!)).toEqual([5, 10, 20, 40, 60, 60]);
    answer = LIST;
    await vi.advanceTimersByTimeAsync(60_000);
    answer = { unchanged: true, rev: 'r1' };
    await vi.advanceTimersByTimeAsync(180_000);
    expect(callTimes(start, times).slice(-4)).toEqual([255, 315, 375, 435]);
  });

  it('tells its users when the list changes, and not when it is unchanged', async () => {
    const shared = sharedStorage();
    const answers: unknown[] = [LIST, { unchanged: true, rev: 'r1' }, { ...LIST, rev: 'r2', ids: ['0xc2'] }];
    const reads = vi.fn(async () => answers.shift() ?? null);
    const { list } = page(shared, 'a', reads);
    const user = vi.fn();
    list.subscribe(user);
    await vi.advanceTimersByTimeAsync(0);
    expect(user).toHaveBeenCalledTimes(1);
    await list.refreshNow();
    expect(user).toHaveBeenCalledTimes(1);
    await list.refreshNow();
    expect(user).toHaveBeenCalledTimes(2);
    expect(list.has('0xc2', null)).toBe(true);
    expect(list.has('0xc1', null)).toBe(false);
    expect(JSON.parse(shared.items.get(TENNIS_IDS_KEY)!)).toMatchObject({ ids: ['0xc2'], rev: 'r2' });
  });

  it('ignores a stored read time in the future and a cache that is not JSON', async () => {
    const shared = sharedStorage();
    const start = Date.now();
    shared.items.set(TENNIS_LEASE_KEY, JSON.stringify({ id: 'elsewhere', at: start }));
    shared.items.set(TENNIS_IDS_KEY, JSON.stringify({ ids: ['0xc1'], eventIds: [], rev: 'r1', at: start + 3_600_000 }));
    const times: number[] = [];
    const reads = vi.fn(async () => {
      times.push(Date.now());
      return null;
    });
    const { list } = page(shared, 'b', reads);
    list.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(list.has('0xc1', null)).toBe(true);
    shared.items.set(TENNIS_IDS_KEY, '{broken');
    await vi.advanceTimersByTimeAsync(16_000);
    expect(list.has('0xc1', null)).toBe(true);
    // No read time was taken, so the follower still reads for itself.
    expect(callTimes(start, times)).toEqual([15]);
  });
});
