import { describe, expect, it } from 'vitest';
import {
  dayWindow,
  eventEndMs,
  eventStartMs,
  hasVersusTitle,
  inDayWindow,
  isLiveEvent,
  isLiveFlagged,
  isMatchEvent,
  localDateKey,
  msToNextMidnight,
  parseTime,
} from './event-clock';

// The day windows must follow the local calendar across a clock change, so
// these cases run in a zone that has one. Node applies a changed TZ at once.
process.env.TZ = 'America/New_York';

const HOUR = 3_600_000;
const MINUTE = 60_000;
const at = (iso: string): number => Date.parse(iso);

describe('parseTime', () => {
  it.each([
    ['an ISO text', '2026-05-01T15:00:00Z', at('2026-05-01T15:00:00Z')],
    ['a number', 1_700_000_000_000, 1_700_000_000_000],
    ['a Date', new Date(5), 5],
    ['null', null, null],
    ['undefined', undefined, null],
    ['empty text', '  ', null],
    ['not a date', 'soon', null],
    ['NaN', Number.NaN, null],
    ['an invalid Date', new Date('x'), null],
    ['an object', { t: 1 }, null],
    ['a boolean', true, null],
  ])('%s', (_, value, wanted) => {
    expect(parseTime(value)).toBe(wanted);
  });
});

describe('eventStartMs', () => {
  it.each([
    [
      'the earliest market start beats the event own',
      {
        gameStartTime: '2026-05-01T18:00:00Z',
        markets: [
          { gameStartTime: '2026-05-01T18:00:00Z' },
          {},
          { gameStartTime: 'bad' },
          { gameStartTime: '2026-05-01T15:00:00Z' },
        ],
      },
      at('2026-05-01T15:00:00Z'),
    ],
    ['the event own start', { markets: [{}], gameStartTime: '2026-05-01T18:00:00Z' }, at('2026-05-01T18:00:00Z')],
    ['the sports start', { sports: { startTime: '2026-05-02T10:00:00Z' } }, at('2026-05-02T10:00:00Z')],
    ['a slug date at noon UTC', { slug: 'epl-ars-che-2026-05-03' }, at('2026-05-03T12:00:00Z')],
    ['a slug date mid-slug', { slug: 'x-2026-05-03-more' }, at('2026-05-03T12:00:00Z')],
    ['a slug date glued to more digits', { slug: 'x-2026-05-031' }, null],
    ['a slug naming no day', { slug: 'x-2026-02-30' }, null],
    ['nothing', { title: 'Who wins?' }, null],
    ['not an event', 'epl-2026-05-03', null],
  ])('%s', (_, event, wanted) => {
    expect(eventStartMs(event)).toBe(wanted);
  });

  it('reads the end date', () => {
    expect(eventEndMs({ endDate: '2026-05-01T20:00:00Z' })).toBe(at('2026-05-01T20:00:00Z'));
    expect(eventEndMs({ endDate: 'never' })).toBeNull();
    expect(eventEndMs(null)).toBeNull();
  });
});

describe('hasVersusTitle and isMatchEvent', () => {
  it.each([
    ['Arsenal vs. Chelsea', true],
    ['Arsenal VS Chelsea', true],
    ['Arsenal v Chelsea', true],
    ['Will Arsenal win the league?', false],
    ['Vsevolod to win', false],
    ['Chelsea vsArsenal', false],
  ])('%j has a versus word: %s', (title, wanted) => {
    expect(hasVersusTitle(title)).toBe(wanted);
    expect(hasVersusTitle({ title })).toBe(wanted);
  });

  it.each([
    ['a versus title', { title: 'A vs B' }, true],
    ['an own start time', { title: 'Race', gameStartTime: '2026-05-01T15:00:00Z' }, true],
    ['a market start time', { title: 'Race', markets: [{ gameStartTime: 'x' }] }, true],
    ['a future', { title: 'Who wins the league?', markets: [{}] }, false],
    ['null', null, false],
  ])('%s is a match: %s', (_, event, wanted) => {
    expect(isMatchEvent(event)).toBe(wanted);
  });
});

describe('isLiveEvent', () => {
  const now = at('2026-05-01T20:00:00Z');
  const match = (startedAgoMs: number, extra: object = {}): object => ({
    title: 'Arsenal vs. Chelsea',
    gameStartTime: new Date(now - startedAgoMs).toISOString(),
    ...extra,
  });

  it.each([
    ['started 5 h 59 min ago', match(5 * HOUR + 59 * MINUTE), true],
    ['started 6 h ago', match(6 * HOUR), false],
    ['starting in a minute', match(-MINUTE), false],
    ['starting now', match(0), true],
    ['suspended', match(HOUR, { period: ' sus ' }), false],
    ['suspended though flagged live', match(HOUR, { period: 'Sus', live: true }), false],
    ['flagged live long after its start', match(30 * HOUR, { live: true }), true],
    ['closed', match(HOUR, { closed: true }), false],
    ['ended', match(HOUR, { ended: true }), false],
    ['a live string is not the flag', match(30 * HOUR, { live: 'true' }), false],
    ['a future', { title: 'Who wins the league?', gameStartTime: new Date(now - HOUR).toISOString() }, false],
    ['a future flagged live', { title: 'Who wins the league?', live: true }, true],
    ['no start', { title: 'A vs B' }, false],
    ['null', null, false],
  ])('%s', (_, event, wanted) => {
    expect(isLiveEvent(event, now)).toBe(wanted);
  });

  it('flags only an exact true', () => {
    expect([true, 'true', 1, null].map((live) => isLiveFlagged({ live }))).toEqual([true, false, false, false]);
  });
});

describe('day windows', () => {
  it('runs in a zone with clock changes', () => {
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(300);
    expect(new Date(2026, 6, 15).getTimezoneOffset()).toBe(240);
  });

  it.each([
    ['spring forward', new Date(2026, 2, 7, 12).getTime(), 23 * HOUR],
    ['fall back', new Date(2026, 9, 31, 12).getTime(), 25 * HOUR],
    ['an ordinary day', new Date(2026, 4, 1, 12).getTime(), 24 * HOUR],
  ])('"tomorrow" before %s spans the local day', (_, now, length) => {
    const next = new Date(now);
    next.setHours(24, 0, 0, 0);
    const window = dayWindow('tomorrow', now);
    expect(window?.min).toBe(next.getTime());
    expect((window?.max ?? Number.NaN) - next.getTime()).toBe(length);
  });

  it('gives each named window its bounds', () => {
    const now = new Date(2026, 2, 7, 15, 30).getTime();
    const midnight = (day: number): number => new Date(2026, 2, day).getTime();
    expect(dayWindow('today', now)).toEqual({ min: midnight(7), max: midnight(8) });
    expect(dayWindow('after', now)).toEqual({ min: midnight(9), max: null });
    expect(dayWindow('all', now)).toEqual({ min: midnight(7), max: null });
    expect(dayWindow('someday', now)).toBeNull();
    expect(dayWindow(null, now)).toBeNull();
    expect(msToNextMidnight(now)).toBe(8.5 * HOUR);
    expect(localDateKey(now)).toBe('2026-03-07');
  });

  it('treats "all" as from today through dayWindow, but as everything through inDayWindow', () => {
    const now = new Date(2026, 4, 2, 10).getTime();
    const yesterday = { gameStartTime: new Date(2026, 4, 1, 20).toISOString() };
    const window = dayWindow('all', now);
    const start = eventStartMs(yesterday) ?? Number.NaN;
    expect(window !== null && window.min <= start).toBe(false);
    expect(inDayWindow(yesterday, 'all', now)).toBe(true);
    expect(inDayWindow({}, 'all', now)).toBe(true);
  });

  it.each([
    ['today at 23:59', new Date(2026, 4, 2, 23, 59), 'today', true],
    ['today at next midnight', new Date(2026, 4, 3), 'today', false],
    ['tomorrow', new Date(2026, 4, 3, 9), 'tomorrow', true],
    ['after, far ahead', new Date(2027, 0, 1), 'after', true],
    ['after, tomorrow', new Date(2026, 4, 3, 9), 'after', false],
    ['an empty name', new Date(2020, 0, 1), '', true],
    ['an unknown name', new Date(2020, 0, 1), 'later', true],
  ])('%s', (_, start, name, wanted) => {
    const now = new Date(2026, 4, 2, 10).getTime();
    expect(inDayWindow({ gameStartTime: start.toISOString() }, name, now)).toBe(wanted);
  });

  it('fails a named window for an event without a start', () => {
    expect(inDayWindow({ title: 'A vs B' }, 'today', Date.now())).toBe(false);
  });

  it('never lets a bad "now" into a window or a key', () => {
    const window = dayWindow('today', Number.NaN);
    expect(Number.isFinite(window?.min)).toBe(true);
    expect(localDateKey(Number.NaN)).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(Number.isFinite(msToNextMidnight(Number.NaN))).toBe(true);
  });
});
