import { describe, expect, it } from 'vitest';

import { leagueEntries, loadSportsMarkets, type CatalogueService } from './load';

const DAY = 86_400_000;
const NOW = Date.parse('2026-03-10T12:00:00Z');
const WINDOW = { from: NOW - DAY, to: NOW + 14 * DAY - 1, now: NOW };

const game = (id: string, startsIn: number) => ({
  id,
  title: `${id} Home vs ${id} Away`,
  slug: `g-${id}`,
  startDate: new Date(NOW + startsIn).toISOString(),
  markets: [
    {
      question: `${id} Home vs ${id} Away`,
      conditionId: `c-${id}`,
      active: true,
      closed: false,
      enableOrderBook: true,
      outcomes: '["Home","Away"]',
      outcomePrices: '["0.5","0.5"]',
    },
  ],
});

describe('leagueEntries', () => {
  it('keeps the sport’s entries that name a league', () => {
    const catalogue = [
      { sport: 'nba', series: '10345' },
      { sport: 'nba', series: ' tbd ' },
      { sport: 'nba', series: '' },
      { sport: 'epl', series: '10188' },
      'junk',
      null,
    ];
    expect(leagueEntries(catalogue, 'basketball')).toEqual([{ sport: 'nba', series: '10345' }]);
  });
});

describe('loadSportsMarkets', () => {
  it('reads at most four leagues at once, drops a failed one, and splits live from upcoming by start', async () => {
    let running = 0;
    let most = 0;
    const queries: unknown[] = [];
    const service: CatalogueService = {
      getSportsEvents: async (query) => {
        queries.push(query);
        running += 1;
        most = Math.max(most, running);
        await new Promise((resolve) => setTimeout(resolve, 1));
        running -= 1;
        if (query.seriesId === 's3') throw new Error('down');
        const n = Number(query.seriesId.slice(1));
        return [game(`a${n}`, (n - 4) * 3600_000), game(`b${n}`, 3 * DAY + n)];
      },
    };
    const entries = Array.from({ length: 9 }, (_, i) => ({
      sport: 'nba',
      series: `s${i}`,
      ...(i === 0 ? { tags: '1, 100639' } : { tags: '1006390' }),
    }));
    const lists = await loadSportsMarkets(service, entries, WINDOW);
    expect(most).toBe(4);
    expect(queries[0]).toEqual({ seriesId: 's0', limit: 200, tagId: '100639' });
    expect(queries[1]).toEqual({ seriesId: 's1', limit: 200 });
    expect(lists.fetchedLiveMarkets.map((m) => m.id)).toEqual(['a0', 'a1', 'a2', 'a4']);
    expect(lists.fetchedInPlayMarkets.map((m) => m.id)).toEqual([
      'a5',
      'a6',
      'a7',
      'a8',
      'b0',
      'b1',
      'b2',
      'b4',
      'b5',
      'b6',
      'b7',
      'b8',
    ]);
  });
});
