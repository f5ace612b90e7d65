import { describe, expect, it } from 'vitest';
import { footballClock, footballState, liveScoreLine } from './live-score';

const live = (score: unknown, period?: unknown, extra: object = {}): object => ({
  live: true,
  score,
  period,
  ...extra,
});

describe('liveScoreLine', () => {
  it.each([
    ['a running goals clock', live('2-1', '2H', { elapsed: '67:12' }), "67' 2-1"],
    ['half time', live('2-1', 'HT'), 'HT 2-1'],
    ['extra time without a clock', live('1-1', 'ET', { elapsed: 'x' }), 'ET 1-1'],
    ['no period', live(' 0 - 3 '), '0-3'],
    ['tennis sets with a tie-break', live('6-4, 7-6(5), 2-1', 'S3'), 'S3 6-4 7-6 2-1'],
    ['tennis known by its period', live('3-2', 's1'), 's1 3-2'],
    ['an esports map placeholder', live('00-00|1-0|Bo3', '2/3'), 'Map 2 1-0'],
    ['an esports map under way', live('07-05|1-0|Bo3', '2/3'), 'Map 2 1-0 (7-5)'],
    ['an esports map at nil', live('0-0|1-1|bo5', 'Live'), 'Live 1-1 (0-0)'],
    ['an esports line without format', live('|2-0'), '2-0'],
  ])('%s', (_, event, text) => {
    expect(liveScoreLine(event)?.text).toBe(text);
  });

  it('gives the structure of each kind', () => {
    expect(liveScoreLine(live('6-4, 7-6(5), 2-1', 'S3'))).toEqual({
      kind: 'tennis',
      clock: 'S3',
      score: null,
      sets: [
        { home: 6, away: 4 },
        { home: 7, away: 6 },
        { home: 2, away: 1 },
      ],
      current: null,
      text: 'S3 6-4 7-6 2-1',
    });
    expect(liveScoreLine(live('00-00|1-0|Bo3', '2/3'))).toMatchObject({
      kind: 'esports',
      clock: 'Map 2',
      score: { home: 1, away: 0 },
      current: null,
    });
    expect(liveScoreLine(live('2-1', '2H', { elapsed: '67:12' }))).toMatchObject({
      kind: 'goals',
      clock: "67'",
      score: { home: 2, away: 1 },
    });
  });

  it.each([
    ['an ended period', live('1-1', 'FT')],
    ['a penalties period in lower case', live('1-1', 'pen')],
    ['not started', live('0-0', 'NS')],
    ['postponed', live('0-0', 'post')],
    ['not live', { score: '1-0', period: '1H' }],
    ['live as text', live('1-0', '1H', { live: 'true' })],
    ['ended', live('1-0', '1H', { ended: true })],
    ['no score', live('  ', '1H')],
    ['a score with a colon', live('1:0', '1H')],
    ['a broken tennis set', live('6-4, 7', 'S2')],
    ['esports maps that do not parse', live('05-03|one-nil|Bo3', '1/3')],
    ['a number score', live(21, '2H')],
    ['null', null],
    ['text', '2-1'],
  ])('gives no line for %s', (_, event) => {
    expect(liveScoreLine(event)).toBeNull();
  });
});

describe('footballState and footballClock', () => {
  it.each([
    ['a break', { score: '0-0', period: 'HT' }, { state: 'break', phase: 'HT', minute: null }, 'HT'],
    [
      'a live half',
      { score: '2-1', period: '2h', elapsed: '67:12', live: true, teams: ['A', 'B'] },
      { state: 'live', phase: '2H', minute: 67, teams: ['A', 'B'] },
      "67'",
    ],
    ['live without a clock', { score: '0-0', period: 'HT', live: true }, { state: 'live', minute: null }, 'HT'],
    ['ended by period', { score: '3-1', period: 'AET', live: true }, { state: 'ended', phase: 'FT' }, 'FT'],
    ['ended by flag', { score: '3-1', ended: true }, { state: 'ended', phase: 'FT' }, 'FT'],
  ])('%s', (_, event, wanted, clock) => {
    const state = footballState(event);
    expect(state).toMatchObject(wanted);
    expect(footballClock(state)).toBe(clock);
  });

  it('reads goals and defaults the teams', () => {
    expect(footballState({ score: '2-1', period: '1H', live: true })).toEqual({
      state: 'live',
      phase: '1H',
      goals: { home: 2, away: 1 },
      minute: null,
      teams: [],
    });
  });

  it.each([
    ['no score', { period: 'HT' }],
    ['three parts', { score: '1-1-1', period: 'HT', live: true }],
    ['not a number', { score: 'a-1', period: 'HT', live: true }],
    ['neither live nor ended, no period', { score: '0-0' }],
    ['neither live nor ended, not started', { score: '0-0', period: 'PRE' }],
    ['null', null],
  ])('is null for %s', (_, event) => {
    expect(footballState(event)).toBeNull();
  });

  it('has no clock without a state or a phase', () => {
    expect(footballClock(null)).toBeNull();
    expect(footballClock(footballState({ score: '0-0', live: true }))).toBeNull();
  });
});
