import { describe, expect, it, vi } from 'vitest';

import {
  badgeUrl,
  createEventInfoCache,
  eventTeamLogos,
  eventTeams,
  lineKind,
  lineSteps,
  liveCountForMarket,
  runnerTeamLogo,
  sameMarket,
  settledLineCount,
  teamOfTitle,
} from './event-lines';

const hosts = { auxBase: 'https://aux.example/', allowedHosts: ['ridivedaza.com', 'img.sim.test'] };

describe('badgeUrl', () => {
  it.each([
    ['https://ridivedaza.com/a.png', true],
    ['https://cdn.ridivedaza.com/team/a.png', true],
    ['https://img.sim.test/a.png', true],
    ['http://ridivedaza.com/a.png', false],
    ['https://ridivedaza.attacker.com/a.png', false],
    ['https://evilridivedaza.com/a.png', false],
    ['https://ridivedaza.com.attacker.com/a.png', false],
    ['https://attacker.com/?ridivedaza.com', false],
    ['https://ridivedaza.com@attacker.com/a.png', false],
    ['https://user:pw@ridivedaza.com/a.png', false],
    ['not a url', false],
    ['javascript:alert(1)', false],
  ])('%s is shown: %s', (logo, shown) => {
    expect(badgeUrl(logo, hosts) !== null).toBe(shown);
  });

  it('asks the auxiliary host with the address encoded as u', () => {
    expect(badgeUrl('https://cdn.ridivedaza.com/a b.png?x=1&y=2', hosts)).toBe(
      `https://aux.example/badge?u=${encodeURIComponent('https://cdn.ridivedaza.com/a%20b.png?x=1&y=2')}`,
    );
    expect(badgeUrl('https://ridivedaza.com/a.png', { ...hosts, auxBase: '' })).toBeNull();
  });
});

const event = {
  id: 'e1',
  name: 'Ålborg FC vs. Beta - League',
  sports: {
    teams: [
      { name: 'Ålborg FC', abbreviation: 'ALB', ordering: 'home', logo: 'https://ridivedaza.com/alb.png' },
      { name: 'Beta', abbreviation: 'BET', ordering: 'away', logo: 'https://elsewhere.com/bet.png' },
    ],
  },
};

describe('teams', () => {
  it.each([
    ['A vs. B - League', { home: 'A', away: 'B' }],
    ['A v B', { home: 'A', away: 'B' }],
    ['A @ B', { home: 'A', away: 'B' }],
    ['A VS B', { home: 'A', away: 'B' }],
    ['A vs B vs C', null],
    ['Avs B', null],
    ['Just a title', null],
  ])('"%s" gives %j', (name, teams) => {
    const got = eventTeams({ id: 'x', name });
    expect(got && { home: got.home, away: got.away }).toEqual(teams);
  });

  it('prefers the event’s teams and finds a runner by name or abbreviation, accents aside', () => {
    expect(eventTeams(event)).toEqual({ home: 'Ålborg FC', away: 'Beta', eventId: 'e1' });
    expect(runnerTeamLogo(event, 'alborg fc', hosts)).toContain('/badge?u=');
    expect(runnerTeamLogo(event, 'ALB', hosts)).toContain('/badge?u=');
    expect(runnerTeamLogo(event, 'Beta', hosts)).toBeNull();
    expect(eventTeamLogos(event, hosts)).toEqual({ home: expect.stringContaining('alb.png'), away: null });
  });

  it.each([
    [{ home: 'Alpha', away: 'Beta' }, 'Beta', 'away'],
    [{ home: 'Alpha', away: 'Beta' }, 'Beta Total Goals', 'away'],
    [{ home: 'Alpha', away: 'Beta' }, 'Betamax', null],
    [{ home: 'Real', away: 'Real Madrid' }, 'Real', 'home'],
    [{ home: 'Real', away: 'Real Madrid' }, 'Real Madrid Goals', 'away'],
    [{ home: 'Real', away: 'Real' }, 'Real', null],
  ])('in %j the title "%s" is the %s side', (fixture, title, side) => {
    expect(teamOfTitle(fixture, title)).toBe(side);
  });
});

const market = (id: string, type: string, line: number, extra: Record<string, unknown> = {}) => ({
  marketId: id,
  sportsMarketType: type,
  line,
  groupItemTitle: `${type === 'spreads' ? 'Spread' : 'O/U'} ${line}`,
  ...extra,
});

describe('line steps', () => {
  it('steps a spread family from −0.5 to +0.5 and −1.5, signed', () => {
    const list = [market('a', 'spreads', -1.5), market('b', 'spreads', -0.5), market('c', 'spreads', 0.5)];
    const { next, prev } = lineSteps(list, { marketId: 'b' });
    expect([next?.label, next?.market.marketId, prev?.label, prev?.market.marketId]).toEqual([
      '+0.5',
      'c',
      '-1.5',
      'a',
    ]);
  });

  it('skips closed lines and other families, and gives none outside a family', () => {
    const list = [
      market('a', 'totals', 1.5, { closed: true }),
      market('b', 'totals', 2.5),
      market('c', 'totals', 3.5, { groupItemTitle: 'O/U 3.5 (More Markets)' }),
      market('d', 'first_half_totals', 3.5),
      market('e', 'totals', 4.5, { status: 'CLOSED' }),
    ];
    const steps = lineSteps(list, list[1]);
    expect([steps.next?.market.marketId, steps.prev]).toEqual(['c', null]);
    expect(lineSteps(list, { marketId: 'x', sportsMarketType: 'moneyline', line: 1 })).toEqual({
      next: null,
      prev: null,
    });
  });

  it.each([
    ['totals', 'totals'],
    ['soccer_team_totals', 'totals'],
    ['total_corners', 'totals'],
    ['spreads', 'spread'],
    ['asian_handicap', 'spread'],
    ['moneyline', null],
    ['subtotalsx', null],
  ])('%s is a %s market', (type, kind) => {
    expect(lineKind({ sportsMarketType: type })).toBe(kind);
  });

  it('tells markets apart by any shared id', () => {
    expect(sameMarket({ conditionId: 'c' }, { marketId: 'm', conditionId: 'c' })).toBe(true);
    expect(sameMarket({ marketId: '' }, { marketId: '' })).toBe(false);
  });
});

const over = (line: number, price: number, type = 'first_half_totals', extra = {}) => ({
  ...market(`l${line}-${type}`, type, line, extra),
  outcomes: '["Over","Under"]',
  outcomePrices: JSON.stringify([String(price), String(1 - price)]),
});

describe('goal counts', () => {
  it.each([
    [[0.995, 0.995, 0.4], null],
    [[0.995, 0.995, 0.005], 2],
    [[0.005, 0.005, 0.005], 0],
    [[0.995, 0.995, 0.995], null],
  ])('over prices %j at 0.5, 1.5, 2.5 count %s goals', (prices, count) => {
    expect(settledLineCount([over(0.5, prices[0]!), over(1.5, prices[1]!), over(2.5, prices[2]!)])).toBe(count);
  });

  it('counts each totals market against its period and team', () => {
    const fixture = { home: 'Alpha', away: 'Beta' };
    const list = [
      market('t', 'totals', 2.5),
      market('h1', 'first_half_totals', 1.5),
      market('h2', 'second_half_totals', 1.5),
      market('tt', 'soccer_team_totals', 1.5, { groupItemTitle: 'Beta' }),
      market('t2', 'soccer_second_half_team_totals', 0.5, { groupItemTitle: 'Alpha' }),
    ];
    const second = liveCountForMarket(list, { home: 2, away: 1, phase: '2H', halfTime: { home: 1, away: 0 } }, fixture);
    expect(Object.fromEntries(second)).toEqual({ t: 3, h2: 2, tt: 1, t2: 1 });
    const first = liveCountForMarket(list, { home: 1, away: 0, phase: '1H' }, fixture);
    expect(Object.fromEntries(first)).toEqual({ t: 1, h1: 1, tt: 0 });
    expect(liveCountForMarket(list, null, fixture).size).toBe(0);
  });
});

describe('getSingleEventInfo', () => {
  it('keeps one request in flight per event, caches a minute, and answers a failure with no markets', async () => {
    let at = 0;
    const read = vi.fn(async (r: { eventId: string }) => {
      if (r.eventId === 'bad') throw new Error('down');
      return { markets: [{ marketId: r.eventId }] };
    });
    const get = createEventInfoCache(read, () => at);
    const [a, b] = await Promise.all([get({ eventId: 'e1' }), get({ eventId: 'e1' })]);
    expect(a).toEqual([{ marketId: 'e1' }]);
    expect(b).toBe(a);
    at = 59_999;
    await get({ eventId: 'e1' });
    expect(read).toHaveBeenCalledTimes(1);
    at = 60_000;
    await get({ eventId: 'e1' });
    expect(read).toHaveBeenCalledTimes(2);
    await expect(get({ eventId: 'bad' })).resolves.toEqual([]);
  });

  it('holds at most 64 events, dropping the oldest', async () => {
    const read = vi.fn(async (r: { eventId: string }) => [r.eventId]);
    const get = createEventInfoCache(read, () => 0);
    for (let i = 0; i < 65; i++) await get({ eventId: `e${i}` });
    await get({ eventId: 'e64' });
    await get({ eventId: 'e0' });
    expect(read).toHaveBeenCalledTimes(66);
  });
});
