import { describe, expect, it } from 'vitest';

import { ddmmyyyy, eventPartOf, marketPartOf, roiOfStakes, roundedText } from './format';

process.env.TZ = 'Europe/Berlin';

describe('the fixed text forms', () => {
  it.each([
    [(2 / 22) * 100, 2, '9.09'],
    [1.005, 2, '1.01'],
    [2.675, 2, '2.68'],
    [12.5, 2, '12.5'],
    [10, 2, '10'],
    [-1.005, 2, '-1'],
    [-1.006, 2, '-1.01'],
    [-0.001, 2, '0'],
    [-0.004, 2, '0'],
    [0.05, 1, '0.1'],
    [33.333, 1, '33.3'],
    [Number.NaN, 2, '0'],
  ])('%d to %d decimals is %s (halves up, no trailing zeros, no −0)', (value, digits, text) => {
    expect(roundedText(value, digits)).toBe(text);
  });

  it.each([
    [2, 22, '9.09%'],
    [-4, 4, '-100.00%'],
    [3, 0, '0%'],
  ])('%d on stakes of %d is %s', (amount, stakes, text) => {
    expect(roiOfStakes(amount, stakes)).toBe(text);
  });

  it.each([
    ['Soccer / Premier League / Lions v Tigers', 'Premier League', 'Lions v Tigers'],
    ['Lions v Tigers / Winner', 'Lions v Tigers', 'Winner'],
    ['Will it rain?', 'Will it rain?', 'Will it rain?'],
    [' / ', 'Unknown Event', 'Fallback'],
    ['', 'Unknown Event', 'Fallback'],
  ])('%j has the event %j and the market %j', (full, event, market) => {
    expect(eventPartOf(full, 'Unknown Event')).toBe(event);
    expect(marketPartOf(full, 'Fallback')).toBe(market);
  });

  it('writes local dates as dd/mm/yyyy, nothing for an unreadable one', () => {
    // 23:30 UTC is already the next day in Berlin.
    expect(ddmmyyyy('2024-03-30T23:30:00Z')).toBe('31/03/2024');
    expect(ddmmyyyy('')).toBeNull();
    expect(ddmmyyyy('soon')).toBeNull();
    expect(ddmmyyyy(undefined)).toBeNull();
  });
});
