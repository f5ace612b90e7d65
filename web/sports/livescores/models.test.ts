import { describe, expect, it } from 'vitest';

import { liveScoreClock } from './clock';
import { describeIncident } from './incident';
import { pruneLiveScores, STALE_AFTER_MS } from './live-scores-map';
import { radarMappingsOf } from './radar-mappings';
import type { LiveScoreEntry, LiveScoreIncident } from './types';

const entry = (dataSource: LiveScoreEntry['dataSource']): LiveScoreEntry => ({ dataSource });

describe('liveScoreClock', () => {
  it.each([
    [
      'full time',
      { status: 'COMPLETE', elapsedRegularTime: 90 },
      false,
      { time: 'FT', colour: 'white', animated: false },
    ],
    [
      'half time',
      { status: 'IN_PLAY', inPlayMatchStatus: 'FirstHalfEnd', elapsedRegularTime: 45 },
      true,
      { time: 'HT', colour: 'yellow', animated: false },
    ],
    [
      'a period end has no added time',
      { status: 'IN_PLAY', inPlayMatchStatus: 'SecondHalfEnd', elapsedRegularTime: 90, elapsedAddedTime: 4 },
      false,
      { time: '90', extra: null, colour: 'green', animated: true },
    ],
    [
      'finished in play',
      { status: 'IN_PLAY', inPlayMatchStatus: 'Finished', elapsedRegularTime: 90 },
      true,
      { time: '90', extra: null, colour: 'yellow', animated: true },
    ],
    [
      'running with added time',
      { status: 'IN_PLAY', inPlayMatchStatus: 'SecondHalf', elapsedRegularTime: 90, elapsedAddedTime: 3 },
      false,
      { time: '90', extra: '3', colour: 'green', animated: true },
    ],
    [
      'running, highlighted',
      { status: 'IN_PLAY', inPlayMatchStatus: 'FirstHalf', elapsedRegularTime: 12 },
      true,
      { time: '12', extra: null, colour: 'yellow', animated: true },
    ],
    [
      'not started',
      { status: 'NOT_STARTED', elapsedRegularTime: 0 },
      false,
      { time: '', colour: null, animated: false },
    ],
  ] as const)('%s', (_, source, highlight, clock) => {
    expect(liveScoreClock(entry(source), highlight)).toMatchObject(clock);
  });

  it('gives an empty clock for an entry without a source', () => {
    expect(liveScoreClock({}).time).toBe('');
    expect(liveScoreClock(null).time).toBe('');
  });
});

describe('describeIncident', () => {
  const base = { time: 23, player: { name: 'R. Okafor' } };
  it.each<
    [
      string,
      LiveScoreIncident,
      ReturnType<typeof describeIncident> extends infer D ? Partial<NonNullable<D>> | null : never,
    ]
  >([
    [
      'yellow card',
      { ...base, incidentType: 'card', incidentClass: 'yellow', reason: 'Foul' },
      { colour: 'yellow', corner: 'top-right', icon: 'card', text: '23"\nYellow card: R. Okafor\nReason: Foul' },
    ],
    [
      'red card without a player',
      { time: 80, incidentType: 'card', incidentClass: 'red', reason: 'Violent conduct' },
      { colour: 'red', corner: 'top-right', text: '80"\nRed card\nReason: Violent conduct' },
    ],
    [
      'card upgrade',
      { ...base, incidentType: 'varDecision', incidentClass: 'cardUpgrade' },
      { colour: null, corner: null, icon: 'var', text: '' },
    ],
    [
      'goal awarded',
      { ...base, incidentType: 'varDecision', incidentClass: 'goalAwarded' },
      { colour: 'white', text: '' },
    ],
    [
      'penalty not awarded',
      { ...base, incidentType: 'varDecision', incidentClass: 'penaltyNotAwarded' },
      { colour: 'orange', corner: 'top-left', text: '' },
    ],
    [
      'goal with an assist',
      { ...base, incidentType: 'goal', incidentClass: 'regular', assists: [{ name: 'T. Vale' }, { name: 'X' }] },
      { colour: 'green', corner: 'top-left', icon: 'ball', text: '23"\nGOAL! R. Okafor\nAssist: T. Vale' },
    ],
    [
      'goal without an assist',
      { ...base, incidentType: 'goal', incidentClass: 'regular' },
      { text: '23"\nGOAL! R. Okafor\n' },
    ],
    [
      'own goal',
      { ...base, incidentType: 'goal', incidentClass: 'ownGoal' },
      { colour: 'red', text: '23"\nOwn Goal! R. Okafor' },
    ],
    [
      'penalty',
      { ...base, incidentType: 'goal', incidentClass: 'penalty' },
      { colour: 'green', text: '23"\nPenalty! R. Okafor\n' },
    ],
    [
      'missed penalty',
      { ...base, incidentType: 'inGamePenalty', incidentClass: 'missed' },
      { colour: 'red', icon: 'missed-penalty', text: '23"\nMissed Penalty! R. Okafor\n' },
    ],
    ['period', { time: 45, incidentType: 'period' }, { colour: null, icon: null, text: '' }],
    [
      'injury',
      { ...base, incidentType: 'injuryTime' },
      { colour: 'red', corner: 'bottom-right', text: '23"\nInjury: R. Okafor' },
    ],
    ['injury of nobody named', { time: 5, incidentType: 'injuryTime' }, { text: '5"\nInjury' }],
    [
      'substitution',
      { time: 60, incidentType: 'substitution', playerIn: { name: 'A' }, playerOut: { name: 'B' } },
      { colour: 'white', corner: 'bottom-right', text: '60"\nSubstitution: A 🟢, B ❌' },
    ],
    ['an unknown type', { ...base, incidentType: 'corner' }, null],
    ['an unknown class', { ...base, incidentType: 'card', incidentClass: 'green' }, null],
  ])('%s', (_, incident, display) => {
    const got = describeIncident(incident);
    if (display === null) expect(got).toBeNull();
    else expect(got).toMatchObject(display);
  });

  it('keeps a name with markup as plain text', () => {
    const got = describeIncident({
      time: 1,
      incidentType: 'goal',
      incidentClass: 'ownGoal',
      player: { name: '<img src=x onerror=alert(1)>' },
    });
    expect(got?.text).toBe('1"\nOwn Goal! <img src=x onerror=alert(1)>');
  });
});

describe('radarMappingsOf', () => {
  it('maps rows by family, skipping unknown families and rows without ids', () => {
    const table = radarMappingsOf([
      { ridivedazaEventId: 90001, srId: 51234567, sportFamily: 'Football', srTournamentId: 17 },
      { ridivedazaEventId: '90002', srId: '777', sportFamily: ' ITF ' },
      { ridivedazaEventId: '90003', srId: '888', sportFamily: 'golf' },
      { ridivedazaEventId: '90004', srId: '999' },
      { ridivedazaEventId: '90005', srId: '1000', sportFamily: 'basketball' },
      { ridivedazaEventId: '90006', sportFamily: 'tennis' },
      { srId: '1', sportFamily: 'tennis' },
      null,
      'row',
    ]);
    expect(table).toEqual({
      '90001': { matchId: '51234567', uniqueTournamentId: '17', sportId: '1', sportRefId: '1' },
      '90002': { matchId: '777', uniqueTournamentId: '1032', sportId: '5', sportRefId: '2' },
      '90004': { matchId: '999', uniqueTournamentId: '1032', sportId: '1', sportRefId: '1' },
      '90005': { matchId: '1000', uniqueTournamentId: '1032', sportId: '2', sportRefId: '7522' },
    });
  });

  it.each([[{ rows: [] }], ['text'], [null]])('a body that is not a list gives an empty table: %j', (body) => {
    expect(radarMappingsOf(body)).toEqual({});
  });
});

describe('pruneLiveScores', () => {
  it('starts the clock of new entries, refreshes the given ones and drops entries 15 minutes old', () => {
    const refreshed = new Map<string, number>();
    let data = pruneLiveScores({ a: {}, b: {} }, refreshed, [], 0);
    expect(Object.keys(data)).toEqual(['a', 'b']);
    data = pruneLiveScores(data, refreshed, ['a', 'missing'], STALE_AFTER_MS);
    expect(refreshed.has('missing')).toBe(false);
    data = pruneLiveScores(data, refreshed, [], STALE_AFTER_MS + 1);
    expect(Object.keys(data)).toEqual(['a']);
    expect(refreshed.has('b')).toBe(false);
  });
});
