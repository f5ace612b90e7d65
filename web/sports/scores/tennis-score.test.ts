import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTennisScorePoller, extendTrail, isRunnerOrderSwapped, normalizeTennisScore } from './tennis-score';

const answer = (over: Record<string, unknown> = {}) => ({
  found: true,
  players: { p1: 'Carlos Alcaraz', p2: 'Jannik Sinner' },
  sets: { p1: 1, p2: 0 },
  games: { p1: 2, p2: 3 },
  points: { p1: '15', p2: '40' },
  server: 'p1',
  setScores: { p1: [6, 2], p2: [4, 3] },
  ...over,
});

describe('tennis score normalisation', () => {
  it.each([
    [
      'in runner order',
      'Carlos Alcaraz',
      {},
      { setsA: 1, gamesA: 2, gamesB: 3, pointsA: '15', pointsB: '40', server: 'A' },
    ],
    [
      'with the players swapped, server included',
      'Jannik Sinner',
      {
        trail: [
          [0, 0],
          [1, 0],
        ],
      },
      {
        setsA: 0,
        setsB: 1,
        gamesA: 3,
        gamesB: 2,
        pointsA: '40',
        pointsB: '15',
        server: 'B',
        setScoresA: [4, 3],
        trail: [
          [0, 0],
          [0, 1],
        ],
      },
    ],
    ['"ADV" as "AD"', 'Carlos Alcaraz', { points: { p1: 'adv', p2: '40' } }, { pointsA: 'AD', pointsB: '40' }],
    ['"A" and a stray text', 'Carlos Alcaraz', { points: { p1: 'A', p2: 'love' } }, { pointsA: 'AD', pointsB: '0' }],
    [
      'a 6-6 tiebreak with numeric points',
      'Carlos Alcaraz',
      { games: { p1: 6, p2: 6 }, points: { p1: 5, p2: '3.7' } },
      { inTiebreak: true, pointsA: 5, pointsB: 3 },
    ],
    ['a server given as anything else', 'Carlos Alcaraz', { server: 'P2' }, { server: 'B' }],
    ['no server', 'Jannik Sinner', { server: undefined }, { server: 'A' }],
    ['fractions truncated', 'Carlos Alcaraz', { games: { p1: 2.9, p2: '3' } }, { gamesA: 2, gamesB: 3 }],
    [
      'bad set scores dropped, a list that is no list as none',
      'Carlos Alcaraz',
      { setScores: { p1: [6, -1, 31, 2.5, '7', 3], p2: 'x' } },
      { setScoresA: [6, 3], setScoresB: null },
    ],
    ['accented names matched', 'Jannik Sínner', { players: { p1: 'Alcaraz C.', p2: 'SINNER, Jannik' } }, { gamesA: 3 }],
  ])('reads a score %s', (_, r1, over, want) => {
    expect(normalizeTennisScore(answer(over), r1)).toMatchObject(want);
  });

  it.each([
    ['no answer', null],
    ['not found', answer({ found: false })],
    ['sets 4', answer({ sets: { p1: 4, p2: 0 } })],
    ['games 8', answer({ games: { p1: 8, p2: 0 } })],
    ['games missing', answer({ games: undefined })],
  ])('gives no score for %s', (_, a) => {
    expect(normalizeTennisScore(a, 'Carlos Alcaraz')).toBeNull();
  });

  it.each([
    ['names sharing no word', 'Novak Djokovic', 'Carlos Alcaraz', 'Jannik Sinner', false],
    ['runner 1 as second player', 'J. Sinner', 'Carlos Alcaraz', 'Jannik Sinner', true],
    ['a word shared with both', 'Zverev Alexander', 'Alexander Zverev', 'Alexander Bublik', false],
    ['only short words', 'Li Na', 'Zheng Qinwen', 'Li Na', false],
  ])('swap test: %s', (_, r1, p1, p2, swapped) => {
    expect(isRunnerOrderSwapped(r1, p1, p2)).toBe(swapped);
  });
});

const base = normalizeTennisScore(answer(), 'Carlos Alcaraz')!;
const at = (gamesA: number, gamesB: number, over: Partial<typeof base> = {}) => ({
  ...base,
  gamesA,
  gamesB,
  trail: null,
  ...over,
});

describe('game trail', () => {
  it('fills the games skipped between two polls, one at a time', () => {
    const first = extendTrail({ trail: null, setKey: null }, at(2, 3));
    expect(first.trail).toEqual([[2, 3]]);
    expect(extendTrail(first, at(2, 5)).trail).toEqual([
      [2, 3],
      [2, 4],
      [2, 5],
    ]);
    expect(extendTrail(first, at(4, 3)).trail).toEqual([
      [2, 3],
      [3, 3],
      [4, 3],
    ]);
    expect(extendTrail(first, at(3, 4)).trail).toEqual([
      [2, 3],
      [3, 4],
    ]);
  });

  it('restarts on a new set and takes the host trail when as long', () => {
    const first = extendTrail({ trail: null, setKey: null }, at(2, 3));
    expect(extendTrail(first, at(1, 0, { setsA: 2 })).trail).toEqual([
      [0, 0],
      [1, 0],
    ]);
    const host = [
      [0, 0],
      [1, 0],
      [1, 1],
      [2, 1],
    ] as const;
    expect(extendTrail(first, at(2, 2, { trail: host })).trail).toEqual([...host, [2, 2]]);
  });
});

describe('tennis score poller', () => {
  const match = { baseUrl: 'https://aux.example', r1Name: 'Carlos Alcaraz', r2Name: 'Jannik Sinner', eventId: 'e1' };
  let replies: unknown[];
  let clock: number;
  const fetchAnswer = vi.fn(async () => {
    const next = replies.shift();
    if (next instanceof Error) throw next;
    return next ?? null;
  });
  const poller = () => createTennisScorePoller({ fetchAnswer, now: () => clock });

  beforeEach(() => {
    vi.useFakeTimers();
    clock = 0;
    replies = [];
    fetchAnswer.mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const step = async (ms = 6_000) => {
    clock += ms;
    await vi.advanceTimersByTimeAsync(6_000);
  };

  it('clears a score after three misses in a row; a success in between resets the count', async () => {
    replies = [answer(), null, null, answer(), null, new Error('refused'), null];
    const seen = vi.fn();
    poller().subscribe(match, seen);
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 5; i += 1) await step();
    expect(seen.mock.calls.map(([s]) => (s ? s.gamesB : null))).toEqual([null, 3]);
    await step();
    expect(seen).toHaveBeenLastCalledWith(null);
    expect(fetchAnswer).toHaveBeenCalledTimes(7);
  });

  it('does not count the miss before a gap of more than 12 s', async () => {
    replies = [answer(), null, null, null, null];
    const seen = vi.fn();
    poller().subscribe(match, seen);
    await vi.advanceTimersByTimeAsync(0);
    await step();
    await step();
    // The machine slept: the next tick comes 20 s after the last.
    await step(20_000);
    expect(seen).toHaveBeenCalledTimes(2);
    await step();
    await step();
    expect(seen).toHaveBeenLastCalledWith(null);
  });

  it('shares one entry per match, notifies only on a change, and a throwing subscriber stops no other', async () => {
    replies = [answer(), answer(), answer({ points: { p1: '30', p2: '40' } })];
    const p = poller();
    const thrower = vi.fn(() => {
      throw new Error('boom');
    });
    const seen = vi.fn();
    p.subscribe(match, thrower);
    const stop = p.subscribe(match, seen);
    await vi.advanceTimersByTimeAsync(0);
    await step();
    await step();
    expect(fetchAnswer).toHaveBeenCalledTimes(3);
    expect(seen.mock.calls.map(([s]) => (s ? s.pointsA : null))).toEqual([null, '15', '30']);
    expect(thrower).toHaveBeenCalledTimes(3);
    stop();
    expect(p.subscribe({ ...match, r2Name: '' }, seen)).toBeTypeOf('function');
    expect(fetchAnswer).toHaveBeenCalledTimes(3);
  });

  it('stops polling when the last subscriber leaves', async () => {
    const stop = poller().subscribe(match, () => {});
    await vi.advanceTimersByTimeAsync(0);
    stop();
    await step();
    await step();
    expect(fetchAnswer).toHaveBeenCalledTimes(1);
  });
});
