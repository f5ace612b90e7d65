import { describe, expect, it } from 'vitest';

import { periodBounds, type PeriodId } from '../catalogue';
import { levelMarket, targetEvent } from './fixtures';
import { fitsPeriod, periodTitleText, titleMatchesPeriod } from './periods';

// Wednesday 4 March 2026, noon in New York.
const NOW = Date.UTC(2026, 2, 4, 17);
const WEEK = periodBounds('1w', NOW);
const HOUR = 3_600_000;

describe('titles of a period', () => {
  it.each([
    ['a week in one month', '1w', NOW, 'March 2-8'],
    ['a week across two months', '1w', Date.UTC(2026, 2, 31, 17), 'March 30-April 5'],
    ['a month', '1mo', NOW, 'in March'],
    ['a year', '1y', NOW, 'in 2026'],
  ] as const)('%s', (_name, id, at, text) => {
    expect(periodTitleText(id, periodBounds(id, at))).toBe(text);
  });

  const bounds = (id: PeriodId) => periodBounds(id, NOW);
  it.each([
    ['the right week', '1w', 'What price will Bitcoin hit March 2-8?', '', true],
    ['the week before', '1w', 'What price will Bitcoin hit February 23-March 1?', '', false],
    ['a week that only starts alike', '1w', 'What price will Bitcoin hit March 2-9?', '', false],
    ['the month', '1mo', 'What price will Bitcoin hit in March?', '', true],
    ['another month', '1mo', 'What price will Bitcoin hit in April?', '', false],
    ['the year by its title', '1y', 'What price will Zcash hit in 2026?', '', true],
    ['the year by its slug', '1y', 'Zcash price targets', 'what-price-will-zcash-hit-before-2027', true],
    ['another year', '1y', 'What price will Zcash hit in 2025?', 'what-price-will-zcash-hit-before-2026', false],
  ] as const)('%s', (_name, id, title, slug, matches) => {
    expect(titleMatchesPeriod({ title, slug }, id, bounds(id))).toBe(matches);
  });
});

describe('fitsPeriod', () => {
  const fits = (o: Parameters<typeof targetEvent>[3], extra: Record<string, unknown> = {}, now = NOW) =>
    fitsPeriod({ ...targetEvent('btc', '1w', WEEK, o), ...extra }, WEEK, now);

  it.each([
    ['an open event ending with the week', {}, {}, true],
    ['ending 3 h after the week', { end: WEEK.end + 3 * HOUR }, {}, true],
    ['ending 3 h before it', { end: WEEK.end - 3 * HOUR }, {}, true],
    ['ending a moment more than 3 h after', { end: WEEK.end + 3 * HOUR + 1 }, {}, false],
    ['closed', {}, { closed: true }, false],
    ['not started yet', {}, { startDate: new Date(NOW + 1).toISOString() }, false],
    ['without a start date', {}, { startDate: undefined }, true],
    ['without an end date', {}, { endDate: 'soon' }, false],
    ['without a level', { markets: [levelMarket('x', 'Soon', { question: 'Will it rain?' })] }, {}, false],
  ])('%s', (_name, o, extra, expected) => {
    expect(fits(o, extra)).toBe(expected);
  });

  it('refuses an event whose end has passed, though it lies within 3 h of the period', () => {
    expect(fits({ end: WEEK.end - HOUR }, {}, WEEK.end - HOUR)).toBe(false);
    expect(fits({ end: WEEK.end - HOUR }, {}, WEEK.end - HOUR - 1)).toBe(true);
  });
});
