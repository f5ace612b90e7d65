import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { coinById } from '../../navigator/crypto/catalogue';
import { createWindowEvents, type WindowEventsState } from './window-events';
import { createResultCache } from './window-model';

const START = Date.UTC(2026, 5, 16, 15, 0, 0);
const LEN = 900_000;
const END = START + LEN;
const slugAt = (start: number) => `btc-updown-15m-${start / 1000}`;
const SLUG = slugAt(START);
const NEXT = slugAt(END);

function event(start: number, { target, closed, prices, tokens = 2 }: Record<string, unknown> = {}) {
  return {
    id: `e${start}`,
    slug: slugAt(start),
    title: 'Bitcoin Up or Down',
    startTime: new Date(start).toISOString(),
    endDate: new Date(start + LEN).toISOString(),
    closed: closed === true,
    ...(target !== undefined ? { eventMetadata: { priceToBeat: target } } : {}),
    markets: [
      {
        id: `m${start}`,
        outcomes: '["Up","Down"]',
        outcomePrices: JSON.stringify(prices ?? ['0.5', '0.5']),
        clobTokenIds: JSON.stringify(['1', '2', '3'].slice(0, tokens as number)),
      },
    ],
  };
}

function setup(answer: (slugs: readonly string[]) => unknown[] = () => [], results = createResultCache()) {
  const reads: string[][] = [];
  const states: WindowEventsState[] = [];
  const read = vi.fn(async (slugs: readonly string[], signal: AbortSignal) => {
    reads.push([...slugs]);
    await Promise.resolve();
    if (signal.aborted) throw new Error('aborted');
    return answer(slugs);
  });
  const events = createWindowEvents(
    { coin: coinById('btc')!, windowId: '15m', bounds: { start: START, end: END }, slug: SLUG },
    {
      read,
      results,
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    (s) => states.push(s),
  );
  return { events, reads, states, read, results };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the first read', () => {
  it('asks for the current and every uncached previous window at once and stores their results', async () => {
    vi.setSystemTime(START + 120_000);
    const results = createResultCache();
    results.set(slugAt(START - LEN), 'down');
    const { events, reads } = setup(
      (slugs) =>
        slugs.map((s) => {
          const start = Number(s.split('-').at(-1)) * 1000;
          return start === START ? event(start, { target: 100 }) : event(start, { closed: true, prices: ['1', '0'] });
        }),
      results,
    );
    await settle();
    expect(reads).toHaveLength(1);
    expect(reads[0]?.[0]).toBe(SLUG);
    expect(reads[0]).toHaveLength(8); // the cached window is not read again
    const state = events.state();
    expect(state.loaded).toBe(true);
    expect(state.history.map((h) => h.result)).toEqual(['up', 'up', 'up', 'up', 'up', 'up', 'up', 'down']);
    expect(results.get(slugAt(START - 8 * LEN))).toBe('up');
    events.dispose();
  });

  it('reads again at start + 90 s when the price to beat is not out, and not when it is', async () => {
    vi.setSystemTime(START + 10_000);
    let target: number | undefined;
    const { events, reads } = setup(() => [event(START, { target })]);
    await settle();
    expect(events.state().event).not.toBeNull();
    await vi.advanceTimersByTimeAsync(79_000);
    expect(reads).toHaveLength(1);
    target = 105_000;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(reads).toEqual([expect.any(Array), [SLUG]]);
    events.dispose();

    vi.setSystemTime(START + 10_000);
    const published = setup(() => [event(START, { target: 100 })]);
    await vi.advanceTimersByTimeAsync(100_000);
    expect(published.reads).toHaveLength(1);
    published.events.dispose();
  });

  it('keeps the event known when a re-read comes back without it', async () => {
    vi.setSystemTime(START + 10_000);
    let answer: unknown[] = [event(START)];
    const { events } = setup(() => answer);
    await settle();
    answer = [];
    await vi.advanceTimersByTimeAsync(80_000);
    expect(events.state().event).toMatchObject({ slug: SLUG });
    events.dispose();
  });
});

describe('the next window', () => {
  it('is looked up 30 s before the end, one read shared with a caller', async () => {
    vi.setSystemTime(START + 600_000);
    const { events, reads } = setup((slugs) => (slugs[0] === NEXT ? [event(END)] : [event(START, { target: 1 })]));
    await settle();
    await vi.advanceTimersByTimeAsync(269_000);
    expect(reads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(reads.slice(1)).toEqual([[NEXT]]);
    expect(events.state().next).toMatchObject({ status: 'ready', event: { slug: NEXT } });
    // Lookups at the same time (the button and auto-next) share one read.
    const [a, b] = [events.findNext(), events.findNext()];
    expect(await a).toBe(await b);
    expect(reads.slice(1)).toEqual([[NEXT], [NEXT]]);
    events.dispose();
  });

  it.each([
    ['with one token id', [event(END, { tokens: 1 })]],
    ['of another window', [{ ...event(END + LEN), slug: NEXT }]],
    ['not listed', []],
  ])('is missing when its event is %s', async (_, answer) => {
    vi.setSystemTime(END + 1_000);
    const { events } = setup((slugs) => (slugs[0] === NEXT ? answer : []));
    await settle();
    expect(await events.findNext()).toEqual({ status: 'missing', event: null });
    events.dispose();
  });
});

describe('settling', () => {
  it('reads 10 s after the end, every 10 s for two minutes, every 30 s after, and gives up at five minutes', async () => {
    vi.setSystemTime(END - 40_000);
    const { events, reads } = setup((slugs) => (slugs[0] === NEXT ? [event(END)] : [event(START, { target: 1 })]));
    await settle();
    await vi.advanceTimersByTimeAsync(40_000);
    events.update(true, false);
    const count = () => reads.filter((r) => r.length === 1 && r[0] === SLUG).length;
    await vi.advanceTimersByTimeAsync(9_999);
    expect(count()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(110_000);
    expect(count()).toBe(12);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(count()).toBe(12);
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe(13);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(count()).toBe(18);
    expect(events.state().result).toBeNull();

    // The market turns closed later: one more read, which settles it.
    events.update(true, true);
    await settle();
    expect(count()).toBe(19);
    events.dispose();
  });

  it('stops once a read gives the result, and caches it for the page', async () => {
    vi.setSystemTime(END);
    let closed = false;
    const { events, reads, results } = setup((slugs) =>
      slugs[0] === SLUG ? [event(START, { target: 1, closed, prices: closed ? ['0', '1'] : undefined })] : [],
    );
    await settle();
    events.update(true, false);
    await vi.advanceTimersByTimeAsync(10_000);
    closed = true;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(events.state().result).toBe('down');
    expect(results.get(SLUG)).toBe('down');
    const after = reads.length;
    await vi.advanceTimersByTimeAsync(300_000);
    expect(reads.length).toBe(after);
    events.dispose();
  });

  it('is cancelled with the panel', async () => {
    vi.setSystemTime(END);
    const { events, reads, states } = setup(() => [event(START)]);
    events.update(true, false);
    events.dispose();
    await vi.advanceTimersByTimeAsync(400_000);
    expect(reads).toHaveLength(1);
    expect(states).toHaveLength(0);
  });
});
