import { describe, expect, it } from 'vitest';
import { mergeFreshEvents } from './fresh-events';

const shown = () => [
  {
    id: '1',
    title: 'A vs B',
    live: true,
    score: ['1', '0'],
    markets: [{ id: 'm1', outcomePrices: ['0.5', '0.5'], question: 'A?' }],
  },
  { id: '2', title: 'C vs D', live: true, score: '0-0', markets: [] },
];

describe('mergeFreshEvents', () => {
  it.each([
    { name: 'no fresh data', fresh: [], markets: [] },
    { name: 'a score equal as text', fresh: [{ id: '1', score: [1, 0] }], markets: [] },
    { name: 'undefined fresh fields', fresh: [{ id: '2', score: undefined, title: 'changed' }], markets: [] },
    { name: 'a market equal as text', fresh: [], markets: [{ id: 'm1', outcomePrices: [0.5, 0.5], question: 'B?' }] },
  ])('keeps the same list for $name', ({ fresh, markets }) => {
    const events = shown();
    expect(mergeFreshEvents(events, fresh, markets)).toBe(events);
  });

  it('copies only the changed events, with their refreshed fields and markets', () => {
    const events = shown();
    const merged = mergeFreshEvents(
      events,
      [{ id: '2', score: '1-0', period: 'Q2', title: 'not refreshed' }],
      [{ id: 'm1', outcomePrices: ['0.6', '0.4'], closed: false }],
    );
    expect(merged).not.toBe(events);
    expect(merged[0]).not.toBe(events[0]);
    expect(merged[0]!.markets[0]).toMatchObject({
      id: 'm1',
      outcomePrices: ['0.6', '0.4'],
      question: 'A?',
      closed: false,
    });
    expect(merged[1]).toMatchObject({ score: '1-0', period: 'Q2', title: 'C vs D' });
    expect(events[1]!.score).toBe('0-0');
  });
});
