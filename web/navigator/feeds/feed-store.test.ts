import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayWindow } from '../vocabulary/event-clock';
import { createFeedStore, type FeedStoreDeps } from './feed-store';
import { feedsForScope, type PageRead, type SweepPage } from './sweeps';

const START = new Date(2026, 11, 16, 12, 0, 0).getTime();
const ANSWER_MS = 100;

const game = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  slug: `g-${id}-2026-12-16`,
  title: `A${id} vs B${id}`,
  ...extra,
});
const future = (id: string) => ({ id, slug: `f-${id}`, title: `Who wins ${id}?` });

type Answer = SweepPage | Error | 'hang';
type Script = Record<string, Record<string, Answer | undefined>>;

/** Which feed a keyset query belongs to. */
function labelOf(query: Record<string, unknown>): string {
  if (query.live === true) return 'live';
  if (typeof query.start_time_min === 'string') {
    for (const name of ['today', 'tomorrow', 'after'] as const)
      if (new Date(dayWindow(name, START)!.min).toISOString() === query.start_time_min) return name;
    return `window@${query.start_time_min}`;
  }
  return String(query.tag_slug);
}

/** A scripted gamma: keyset pages per feed and cursor, answered after 100 ms; events by id. */
function fakeGamma(script: Script, byId: (ids: readonly string[]) => unknown[] | Error = () => []) {
  const reads: string[] = [];
  const times: number[] = [];
  let inFlight = new Map<string, number>();
  const maxInFlight = new Map<string, number>();
  const readPage: PageRead = (query, cursor, signal) => {
    const label = labelOf(query);
    reads.push(`${label}@${cursor ?? ''}`);
    times.push(Date.now());
    const group = label === 'live' ? 'live' : 'other';
    inFlight.set(group, (inFlight.get(group) ?? 0) + 1);
    maxInFlight.set(group, Math.max(maxInFlight.get(group) ?? 0, inFlight.get(group)!));
    const done = () => inFlight.set(group, inFlight.get(group)! - 1);
    const answer = script[label]?.[cursor ?? ''] ?? { events: [], nextCursor: null };
    return new Promise((resolve, reject) => {
      const timer =
        answer === 'hang'
          ? null
          : setTimeout(() => {
              done();
              if (answer instanceof Error) reject(answer);
              else resolve(answer as SweepPage);
            }, ANSWER_MS);
      signal.addEventListener('abort', () => {
        if (timer) clearTimeout(timer);
        done();
        resolve(null);
      });
    });
  };
  const idReads: string[][] = [];
  const readEventsById: FeedStoreDeps['readEventsById'] = (ids) => {
    idReads.push([...ids]);
    const answer = byId(ids);
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  };
  return {
    readPage,
    readEventsById,
    reads,
    times,
    idReads,
    maxInFlight,
    reset: () => {
      reads.length = 0;
      inFlight = new Map();
    },
  };
}

function fakeVisibility() {
  let visible = true;
  const callbacks = new Set<() => void>();
  return {
    isVisible: () => visible,
    onChange: (callback: () => void) => {
      callbacks.add(callback);
      return () => callbacks.delete(callback);
    },
    set(next: boolean) {
      visible = next;
      for (const callback of [...callbacks]) callback();
    },
  };
}

function storeOn(gamma: ReturnType<typeof fakeGamma>, visibility = fakeVisibility()) {
  const store = createFeedStore({ readPage: gamma.readPage, readEventsById: gamma.readEventsById, visibility });
  return { store, visibility };
}

const ids = (rows: readonly { id: string }[]) => rows.map((row) => row.id);
const settle = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => vi.useRealTimers());

describe('the feed store', () => {
  it('reads "all" today, then tomorrow, then after, one at a time beside the live feed', async () => {
    const gamma = fakeGamma({
      today: { '': { events: [game('1')], nextCursor: 't' }, t: { events: [game('2')], nextCursor: null } },
      tomorrow: { '': { events: [game('3')], nextCursor: null } },
      after: { '': { events: [game('4')], nextCursor: null } },
      live: { '': { events: [game('1', { live: true, score: '1-0' })], nextCursor: null } },
    });
    const { store } = storeOn(gamma);
    const feeds = feedsForScope({ kind: 'games', date: 'all' }, START);
    store.use(feeds);
    expect(store.flags(feeds)).toMatchObject({ active: true, pending: true, reading: true, complete: false });
    await settle(1_000);
    const windowReads = gamma.reads.filter((read) => !read.startsWith('live'));
    expect(windowReads).toEqual(['today@', 'today@t', 'tomorrow@', 'after@']);
    expect(gamma.maxInFlight.get('other')).toBe(1);
    expect(gamma.reads[0]).toBe('live@');
    const flags = store.flags(feeds);
    expect(flags).toMatchObject({ complete: true, pending: false, reading: false, partial: false });
    expect(ids(flags.events)).toEqual(['1', '2', '3', '4']);
    expect(flags.events[0]).toMatchObject({ live: true, score: '1-0' });
  });

  it('resumes a topic left and taken up again within 10 min from its cursor', async () => {
    const gamma = fakeGamma({
      politics: {
        '': { events: [future('1')], nextCursor: 'p2' },
        p2: { events: [future('2')], nextCursor: null },
      },
      crypto: { '': { events: [future('9')], nextCursor: null } },
    });
    const { store } = storeOn(gamma);
    const politics = feedsForScope({ kind: 'topic', slug: 'politics' }, START);
    const first = store.use(politics);
    await settle(ANSWER_MS + 10);
    first.dispose();
    const crypto = store.use(feedsForScope({ kind: 'topic', slug: 'crypto' }, START)); // the first page is in
    await settle(1_000);
    crypto.dispose();
    store.use(feedsForScope({ kind: 'topic', slug: 'politics' }, Date.now()));
    await settle(1_000);
    expect(gamma.reads).toEqual(['politics@', 'politics@p2', 'crypto@', 'politics@p2']);
    expect(ids(store.flags(politics).events)).toEqual(['1', '2']);
  });

  it('restarts a topic taken up again after more than 10 min', async () => {
    const gamma = fakeGamma({ politics: { '': { events: [future('1')], nextCursor: 'p2' }, p2: 'hang' } });
    const { store } = storeOn(gamma);
    const politics = feedsForScope({ kind: 'topic', slug: 'politics' }, START);
    store.use(politics).dispose();
    await settle(ANSWER_MS + 10);
    await settle(11 * 60_000);
    store.use(politics);
    await settle(10);
    expect(gamma.reads.at(-1)).toBe('politics@');
  });

  it.each([
    {
      name: 'pages 1-2 with rows',
      third: { events: [future('1')], nextCursor: 'c2' },
      rows: ['1', '2'],
      failed: false,
    },
    { name: 'pages 1-2 without rows', third: { events: [{ id: 'x' }], nextCursor: 'c2' }, rows: [], failed: true },
  ])('a first sweep failing on page 3 after $name is partial', async ({ third, rows, failed }) => {
    const error = new Error('gamma light keyset: answered 503');
    const gamma = fakeGamma({
      politics: {
        '': third,
        c2: { events: rows.length ? [future('2')] : [{ slug: 'no-id' }], nextCursor: 'c3' },
        c3: error,
      },
    });
    const { store } = storeOn(gamma);
    const feeds = feedsForScope({ kind: 'topic', slug: 'politics' }, START);
    store.use(feeds);
    await settle(10_000);
    const flags = store.flags(feeds);
    expect(ids(flags.events)).toEqual(rows);
    expect(flags).toMatchObject({ partial: true, failed, reading: false, complete: false });
    expect(store.entry('topic|politics')?.retryAt).toBe(
      Date.now() - (Date.now() - START) + ANSWER_MS * 5 + 4_000 + 60_000,
    );
  });

  it('backs a failing feed off 60 s, 120 s, then 300 s, resuming from its cursor', async () => {
    const gamma = fakeGamma({ politics: { '': { events: [future('1')], nextCursor: 'c2' }, c2: new Error('down') } });
    const { store } = storeOn(gamma);
    store.use(feedsForScope({ kind: 'topic', slug: 'politics' }, START));
    await settle(14 * 60_000);
    // Each run is three attempts of 100 ms with 1 s and 3 s between them: it fails 4.3 s after it starts.
    const attempts = gamma.times.filter((_, index) => gamma.reads[index] === 'politics@c2');
    const runs = attempts.filter((at, index) => index === 0 || at - attempts[index - 1]! > 3_500);
    const waits = runs.slice(1).map((at, index) => at - runs[index]! - 4_300);
    expect(waits).toEqual([60_000, 120_000, 300_000, 300_000]);
    expect(gamma.reads.filter((read) => read === 'politics@')).toHaveLength(1);
  });

  it('keeps an exit ended after a later window sweep lists the game again', async () => {
    let liveEvents: unknown[] = [game('7', { live: true }), game('8', { live: true })];
    const today = { '': { events: [game('7'), game('8')], nextCursor: null } };
    const gamma = fakeGamma({ today, live: {} }, (asked) =>
      asked.map((id) => (id === '7' ? { id, ended: true, score: '2-1' } : { id, live: false })),
    );
    const script = { today, live: { '': { events: liveEvents, nextCursor: null } } };
    const readPage: PageRead = (query, cursor, signal) => {
      script.live[''] = { events: liveEvents, nextCursor: null };
      return fakeGamma(script).readPage(query, cursor, signal);
    };
    const { store } = storeOn({ ...gamma, readPage });
    const feeds = feedsForScope({ kind: 'games', date: 'today' }, START);
    store.use(feeds);
    await settle(1_000);
    liveEvents = [];
    await settle(15_000);
    expect(gamma.idReads).toEqual([['7', '8']]);
    const byId = (id: string) => store.flags(feeds).events.find((row) => row.id === id);
    expect(byId('7')).toMatchObject({ ended: true, live: false, score: '2-1' });
    await settle(10 * 60_000 + 1_000); // the today window is read again
    expect(byId('7')).toMatchObject({ ended: true, score: '2-1' });
    expect(store.entry('live')?.exits.has('8')).toBe(false);
  });

  it('starts nothing while hidden and runs the overdue work on return', async () => {
    const gamma = fakeGamma({ politics: { '': { events: [future('1')], nextCursor: null } } });
    const visibility = fakeVisibility();
    visibility.set(false);
    const { store } = storeOn(gamma, visibility);
    const feeds = feedsForScope({ kind: 'topic', slug: 'politics' }, START);
    store.use(feeds);
    await settle(60_000);
    expect(gamma.reads).toEqual([]);
    visibility.set(true);
    await settle(1_000);
    expect(gamma.reads).toEqual(['politics@']);
    expect(ids(store.flags(feeds).events)).toEqual(['1']);
  });

  it('keeps at most 8 day-window entries as the days move', async () => {
    const gamma = fakeGamma({});
    const { store } = storeOn(gamma);
    const keys: string[] = [];
    for (let day = 0; day < 10; day++) {
      const feeds = feedsForScope({ kind: 'games', date: 'tomorrow' }, START + day * 86_400_000);
      keys.push(feeds.windows[0]!.key);
      store.use(feeds).dispose();
      await settle(1_000);
    }
    expect(new Set(keys).size).toBe(10);
    expect(keys.filter((key) => store.entry(key))).toEqual(keys.slice(2));
  });

  it('a manual refresh awaits a healthy sweep rather than starting another', async () => {
    const gamma = fakeGamma({ politics: { '': { events: [future('1')], nextCursor: null } } });
    const { store } = storeOn(gamma);
    const feeds = feedsForScope({ kind: 'topic', slug: 'politics' }, START);
    store.use(feeds);
    const refreshed = store.refresh(feeds);
    expect(store.flags(feeds).refreshing).toBe(true);
    await settle(1_000);
    await refreshed;
    expect(gamma.reads).toEqual(['politics@']);
    expect(store.flags(feeds).refreshing).toBe(false);
    const again = store.refresh(feeds);
    await settle(1_000);
    await again;
    expect(gamma.reads).toEqual(['politics@', 'politics@']);
  });
});
