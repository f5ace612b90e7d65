import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createFootballScorePoller } from './football-score';

const game = (score: string, period: string, elapsed = '', over: Record<string, unknown> = {}) => ({
  id: 'e1',
  gameId: 9001,
  live: period !== 'FT',
  ended: period === 'FT',
  score,
  period,
  elapsed,
  teams: [{ name: 'Arsenal', ordering: 'home' }],
  ...over,
});

describe('football score poller', () => {
  let replies: unknown[];
  let clock: number;
  const fetchEvent = vi.fn(async () => {
    const next = replies.shift();
    if (next instanceof Error) throw next;
    return next ?? null;
  });
  const poller = () => createFootballScorePoller({ fetchEvent, now: () => clock });
  const step = async (ms = 7_000) => {
    clock += ms;
    await vi.advanceTimersByTimeAsync(7_000);
  };

  beforeEach(() => {
    vi.useFakeTimers();
    clock = 0;
    replies = [];
    fetchEvent.mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('carries the half-time goals into every later score', async () => {
    replies = [game('1-0', '1H', '44:10'), game('1-0', 'HT'), game('1-1', '2H', '50:02'), game('2-1', 'FT')];
    const seen = vi.fn();
    poller().subscribe({ eventId: 'e1' }, seen);
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 3; i += 1) await step();
    const scores = seen.mock.calls.map(([s]) => s);
    expect(scores[1]).toMatchObject({ state: 'live', minute: 44, goals: { home: 1, away: 0 } });
    expect(scores[1]).not.toHaveProperty('halfTimeGoals');
    expect(scores[2]).toMatchObject({ state: 'live', phase: 'HT', halfTimeGoals: { home: 1, away: 0 } });
    expect(scores[3]).toMatchObject({ minute: 50, goals: { home: 1, away: 1 }, halfTimeGoals: { home: 1, away: 0 } });
    expect(scores[4]).toMatchObject({ state: 'ended', phase: 'FT', halfTimeGoals: { home: 1, away: 0 } });
  });

  it('clears a known score from the third miss on, the count not reset by clearing', async () => {
    replies = [game('0-0', '1H', '3:00'), null, new Error('offline'), { id: 'e1' }, game('0-0', '1H', '3:00'), null];
    const seen = vi.fn();
    poller().subscribe({ eventId: 'e1' }, seen);
    await vi.advanceTimersByTimeAsync(0);
    await step();
    await step();
    expect(seen).toHaveBeenCalledTimes(2);
    // A record without a game is no answer either.
    await step();
    expect(seen).toHaveBeenLastCalledWith(null);
    await step();
    expect(seen.mock.lastCall?.[0]).toMatchObject({ goals: { home: 0, away: 0 } });
    // One miss after a success does not clear again.
    await step();
    expect(seen).toHaveBeenCalledTimes(4);
  });

  it('does not count the misses before a gap of 14 s', async () => {
    replies = [game('0-0', '1H', '3:00'), null, null, null, null];
    const seen = vi.fn();
    poller().subscribe({ eventId: 'e1' }, seen);
    await vi.advanceTimersByTimeAsync(0);
    await step();
    await step();
    await step(14_000);
    expect(seen).toHaveBeenCalledTimes(2);
    await step();
    await step();
    expect(seen).toHaveBeenLastCalledWith(null);
  });

  it('needs an event id and a callback', () => {
    const p = poller();
    expect(p.subscribe({ eventId: '' }, () => {})).toBeTypeOf('function');
    expect(p.subscribe({ eventId: 'e1' }, 'nope' as never)).toBeTypeOf('function');
    expect(p.subscribe(null as never, () => {})).toBeTypeOf('function');
    expect(fetchEvent).not.toHaveBeenCalled();
  });
});
