import { beforeAll, describe, expect, it } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import {
  countdown,
  formatLocale,
  formatMoment,
  formatTime,
  itemTexts,
  timeLine,
  type FormatContext,
} from './status-format';
import type { StatusItem, StatusLevel } from './status-items';

const texts = createInterfaceTexts();
beforeAll(async () => {
  await texts.changeLanguage('en');
});

// Local noon, so "today" and "tomorrow" do not depend on the machine's zone.
const NOW = new Date(2026, 5, 1, 12, 0, 0).getTime();
const MIN = 60_000;
const context = (): FormatContext => ({ t: (k, v) => texts.t(k, v ?? {}), now: NOW, locale: 'en-GB' });

const item = (level: StatusLevel, fields: Partial<StatusItem> = {}): StatusItem => ({
  id: 'x',
  level,
  key: `x:${level}`,
  parts: [],
  source: 'page',
  ...fields,
});

describe('times', () => {
  it('the test mode uses the system locale', () => {
    expect(formatLocale('cimode')).toBeUndefined();
    expect(formatLocale('pt')).toBe('pt');
    expect(formatTime(NOW, formatLocale('cimode'))).toBe(
      new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(NOW),
    );
    expect(formatTime(NOW, 'not a locale!')).toBe(formatTime(NOW, undefined));
  });

  it('gives the time alone today, the day before it otherwise, nothing for no time', () => {
    expect(formatMoment(NOW + 3 * 60 * MIN, NOW, 'en-GB')).toBe('15:00');
    expect(formatMoment(NOW + 24 * 60 * MIN, NOW, 'en-GB')).toBe('Tue 2 Jun 12:00');
    expect(formatMoment(Number.NaN, NOW, 'en-GB')).toBe('');
    expect(formatMoment(undefined, NOW, 'en-GB')).toBe('');
  });
});

describe('item texts', () => {
  it.each([
    [
      'tomorrow',
      'maintenanceLater',
      24 * 60,
      'Planned for Tue 2 Jun 12:00 · 45 min. New orders will pause while it runs.',
    ],
    ['within 2 h', 'maintenanceToday', 90, 'Starts 13:30 · 45 min. New orders will pause while it runs.'],
    ['later today', 'maintenanceLater', 5 * 60, 'Planned for 17:00 · 45 min. New orders will pause while it runs.'],
  ] as const)('a maintenance %s', (_, level, minutes, sentence) => {
    const texts = itemTexts(item(level, { at: NOW + minutes * MIN, durationMinutes: 45 }), context());
    expect(texts.sentence).toBe(sentence);
  });

  it('unknown levels and missing names give empty texts', () => {
    const odd = { ...item('incident'), level: 'nonsense' } as unknown as StatusItem;
    expect(itemTexts(odd, context())).toEqual({ label: '', sentence: '', short: '', badge: '', name: '' });
    expect(itemTexts(item('bookDelayed', { nameKey: 'pmStatus.name.bookSilent' }), context()).name).toBe(
      'The order book stopped updating',
    );
  });

  it.each([
    ['maintenance', { since: NOW - 30 * MIN, until: NOW + 30 * MIN }, 'Since 11:30 · Ends 12:30'],
    ['maintenance', { until: NOW + 30 * MIN }, 'Ends 12:30'],
    ['maintenanceSoon', { at: NOW + 5 * MIN }, 'Starts 12:05'],
    ['maintenanceToday', { at: NOW + 60 * MIN, durationMinutes: 20 }, 'Starts 13:00 · 20 min'],
    ['maintenanceLater', { at: NOW + 24 * 60 * MIN }, 'Starts Tue 2 Jun 12:00'],
    ['resuming', { since: NOW - MIN, at: NOW + MIN }, 'Ended 11:59'],
    ['incident', { since: NOW - 60 * MIN }, 'Since 11:00'],
    ['bookDelayed', { since: NOW - 60 * MIN }, 'Since 11:00'],
    ['altChallenged', {}, ''],
  ] as const)('the time line of %s %j', (level, fields, line) => {
    expect(timeLine(item(level, fields), context())).toBe(line);
  });

  it.each([
    ['resuming', 2 * MIN, '2:00'],
    ['resuming', 61_001, '1:02'],
    ['maintenanceSoon', 500, '0:01'],
    ['maintenanceSoon', -5_000, '0:00'],
    ['maintenanceToday', 5 * MIN, null],
  ] as const)('the countdown of %s %d ms ahead is %j', (level, ahead, shown) => {
    expect(countdown(item(level, { at: NOW + ahead }), NOW)).toBe(shown);
  });
});
