import { describe, expect, it } from 'vitest';
import { mainEvent, moreMarketsEvent } from './fixtures/football';
import { mergeSplitEvents } from './mergeEvents';
import type { GammaEvent } from './types';

const ids = (events: GammaEvent[]): unknown[] => events.map((event) => event.id);

describe('mergeSplitEvents', () => {
  it('folds a dated sibling into its main event', () => {
    const input = [moreMarketsEvent, mainEvent];
    const snapshot = structuredClone(input);
    const [merged, ...rest] = mergeSplitEvents(input);
    expect(rest).toEqual([]);
    expect(merged).toMatchObject({
      id: '100',
      title: 'Arsenal v Chelsea',
      slug: mainEvent.slug,
      countryCode: 'GB',
      startDate: mainEvent.startDate,
      endDate: mainEvent.endDate,
      active: true,
      closed: false,
      volume: 55_000,
      liquidity: 21_000,
      volume24hr: 0,
      sourceEventIds: ['100', '101'],
    });
    // Main event's markets first, the repeated "home" market kept once.
    expect((merged?.markets as { conditionId: string }[]).map((m) => m.conditionId)).toEqual([
      'home',
      'draw',
      'away',
      'spread',
      'ou25',
      'h1ou15',
      'btts',
      'cs21',
    ]);
    expect(input).toEqual(snapshot);
    expect((merged?.markets as unknown[])[0]).not.toBe((mainEvent.markets as unknown[])[0]);
  });

  it('folds a " - " tail into the head of the same date only', () => {
    const events: GammaEvent[] = [
      { id: 'a', title: 'Lakers vs Celtics', endDate: '2026-05-01' },
      { id: 'b', title: 'Lakers vs Celtics - Player Props', endDate: '2026-05-01' },
      { id: 'c', title: 'Lakers vs Celtics - Quarters', endDate: '2026-05-01' },
      { id: 'd', title: 'Lakers vs Celtics - Quarters', endDate: '2026-05-08' },
    ];
    const merged = mergeSplitEvents(events);
    expect(merged.map((event) => event.sourceEventIds)).toEqual([['a', 'b', 'c'], ['d']]);
  });

  it('ranks the primary: main event, then negative risk, volume and liquidity', () => {
    const primaryOf = (events: GammaEvent[]): unknown => ids(mergeSplitEvents(events))[0];
    const slug = (suffix: string): string => `x-2026-05-01${suffix}`;
    expect(
      primaryOf([
        { id: 'tail', title: 'A v B - More Markets', slug: slug('-more-markets'), negRisk: true, volume: 1e9 },
        { id: 'main', title: 'A v B', slug: slug('') },
      ]),
    ).toBe('main');
    expect(
      primaryOf([
        { id: 'low', title: 'A v B - Corners', slug: slug('-corners'), volume: 100 },
        { id: 'high', title: 'A v B - Cards', slug: slug('-cards'), volume: 20_000 },
      ]),
    ).toBe('high');
    expect(
      primaryOf([
        { id: 'first', title: 'A v B - Corners', slug: slug('-corners'), liquidity: 'lots' },
        { id: 'second', title: 'A v B - Cards', slug: slug('-cards') },
      ]),
    ).toBe('first');
  });

  it('fills missing dates from the earliest member time, else keeps the primary own', () => {
    const [filled] = mergeSplitEvents([
      { id: 'm', title: 'A v B', slug: 'ab-2026-05-01' },
      { id: 's1', title: 'A v B - Props', slug: 'ab-2026-05-01-props', startDate: '2026-05-02T00:00:00Z' },
      { id: 's2', title: 'A v B - More', slug: 'ab-2026-05-01-more', endDate: 'soon', startTime: 1 },
      { id: 's3', title: 'A v B - Cards', slug: 'ab-2026-05-01-cards', startTime: '2026-04-30T18:00:00Z' },
    ]);
    expect([filled?.startDate, filled?.endDate]).toEqual(['2026-04-30T18:00:00.000Z', '2026-04-30T18:00:00.000Z']);

    const [dateless] = mergeSplitEvents([
      { id: 'm', title: 'A v B', slug: 'ab-2026-05-01', endDate: '' },
      { id: 's', title: 'A v B - Props', slug: 'ab-2026-05-01-props', endDate: 'never' },
    ]);
    expect(dateless).toMatchObject({ id: 'm', endDate: '' });
    expect(dateless && 'startDate' in dateless).toBe(false);
  });

  it('is closed only when every member is, and active when any is not false', () => {
    const [merged] = mergeSplitEvents([
      { id: 1, title: 'A v B', slug: 'ab-2026-05-01', closed: true, active: false },
      { id: 2, title: 'A v B - Props', slug: 'ab-2026-05-01-props', closed: false },
    ]);
    expect([merged?.closed, merged?.active, merged?.sourceEventIds]).toEqual([false, true, ['1', '2']]);
  });

  it('leaves out non-objects and nameless events, keeping first-met order', () => {
    const merged = mergeSplitEvents([
      null,
      'x',
      { id: 'nameless', endDate: '2026-05-01' },
      { id: 'b', title: 'B v C' },
      { id: 'a', title: 'A v D' },
      { id: 'b2', title: 'B v C - More Markets' },
    ]);
    expect(ids(merged)).toEqual(['b', 'a']);
    expect(merged[0]?.sourceEventIds).toEqual(['b', 'b2']);
    expect(mergeSplitEvents('nope')).toEqual([]);
  });

  it('drops markets without a condition id', () => {
    const [merged] = mergeSplitEvents([{ id: 'e', title: 'A v B', markets: [{ question: 'no id' }, { id: 'm1' }, 7] }]);
    expect(merged?.markets).toEqual([{ id: 'm1' }]);
  });
});
