import { describe, expect, it } from 'vitest';

import { readRidivedazaStatus, StatusReadError } from './read-status';
import {
  dismissItem,
  partOf,
  reopenIncidents,
  shouldPublish,
  snapshotFromPage,
  splitItems,
  statusItems,
  statusTime,
  trackStatus,
  wakeDelay,
  type AvailableStatus,
  type RidivedazaStatus,
  type StatusSignals,
} from './status-items';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const MIN = 60_000;
const quiet: StatusSignals = {
  rejects: [],
  bookSilentSince: null,
  reconnects: [],
  standDownSince: null,
  mode: 'direct',
};

function snapshot(fields: Partial<AvailableStatus> = {}, readAt = T0): AvailableStatus {
  return {
    available: true,
    stale: false,
    source: 'page',
    page: 'UP',
    incidents: [],
    maintenances: [],
    components: [],
    fetchedAt: readAt,
    readAt,
    ...fields,
  };
}

const planned = (startIn: number, extra = {}) =>
  snapshot({
    maintenances: [
      { id: 'm1', name: 'Upgrade', status: 'SCHEDULED', start: T0 + startIn, durationMinutes: 45, ...extra },
    ],
  });

const levels = (status: RidivedazaStatus | null, now = T0, signals = quiet) =>
  statusItems(status, signals, now).map((i) => i.level);

describe('cleaning what the status page sends', () => {
  it.each([
    [null, null],
    ['', null],
    [0, null],
    [-5, null],
    [Number.NaN, null],
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    ['2026-06-01T12:00:00Z', T0],
    ['not a date', null],
    [{}, null],
  ])('time %j -> %j', (raw, expected) => {
    expect(statusTime(raw)).toBe(expected);
  });

  it('keeps only our incidents and components, trimmed, capped and upper-cased', () => {
    const s = snapshotFromPage(
      {
        page: { status: 'hasissues' },
        activeIncidents: [
          { id: ' i1 ', name: 'Perps funding delayed', status: 'investigating' },
          { name: 'Perp and CLOB outage', status: 'identified' },
          { id: '', name: '' },
          { name: 'x'.repeat(300), status: 'y'.repeat(60) },
        ],
        activeMaintenances: [{ id: 7, name: 'DB', start: 1_780_000_000, duration: 29.6 }],
      },
      {
        components: [
          { name: 'CLOB API', status: 'degraded_performance', group: { name: 'Core' } },
          { name: 'Core', status: 'major_outage' },
          { name: 'Web App', status: 'major_outage' },
          { name: 'Funding', status: 'major_outage', group: 'Perpetuals' },
          { name: 'Gamma', status: 'operational' },
        ],
      },
      T0,
    )!;
    expect(s.page).toBe('HASISSUES');
    expect(s.incidents.map((i) => i.id)).toEqual(['Perp and CLOB outage', 'x'.repeat(200)]);
    expect(s.incidents[1]!.status).toHaveLength(40);
    expect(s.maintenances[0]).toMatchObject({ id: '7', start: 1_780_000_000_000, durationMinutes: 30 });
    expect(s.components).toEqual([{ name: 'CLOB API', group: 'Core', status: 'DEGRADED_PERFORMANCE' }]);
    expect(snapshotFromPage({ activeIncidents: [] }, null, T0)).toBeNull();
  });

  it.each([
    ['CLOB WebSocket', 'orderBookWs'],
    ['Orderbook', 'orderBookWs'],
    ['Real-time data (RTDS)', 'liveDataWs'],
    ['Trading API', 'tradingApi'],
    ['Order placement', 'tradingApi'],
    ['Data API', 'marketData'],
    ['Polygon settlement', 'settlement'],
    ['Sign-in', 'login'],
    ['Rewards', 'Rewards'],
  ])('part of %j is %j', (name, part) => {
    expect(partOf(name)).toBe(part);
  });
});

describe('items', () => {
  it('a planned maintenance changes level with time alone, at the moments the wake timer picks', () => {
    const status = planned(11 * MIN);
    expect(levels(status, T0)).toEqual(['maintenanceToday']);
    expect(wakeDelay(status, quiet, T0)).toBe(MIN);
    expect(levels(status, T0 + 2 * MIN)).toEqual(['maintenanceSoon']);
    expect(wakeDelay(status, quiet, T0 + 2 * MIN)).toBe(9 * MIN);
    expect(levels(status, T0 + 11 * MIN)).toEqual(['maintenance']);
    expect(levels(planned(3 * 60 * MIN), T0)).toEqual(['maintenanceLater']);
    expect(wakeDelay(planned(3 * 60 * MIN), quiet, T0)).toBe(12 * MIN);
    expect(wakeDelay(null, quiet, T0)).toBe(30 * MIN);
  });

  it('a running and a planned maintenance list the critical one first', () => {
    const status = snapshot({
      maintenances: [
        { id: 'b', name: 'Ahead', status: 'SCHEDULED', start: T0 + 90 * MIN, durationMinutes: null },
        { id: 'a', name: 'Now', status: 'INPROGRESS', start: T0 - 5 * MIN, durationMinutes: 30 },
      ],
      components: [{ name: 'Trading API', group: null, status: 'UNDERMAINTENANCE' }],
    });
    const items = statusItems(status, quiet, T0);
    expect(items.map((i) => [i.key, i.parts])).toEqual([
      ['mnt:a:maintenance', ['tradingApi']],
      ['mnt:b:maintenanceToday', []],
    ]);
    expect(items[0]).toMatchObject({ since: T0 - 5 * MIN, until: T0 + 25 * MIN });
  });

  it('components alone give one maintenance and one degraded item', () => {
    const status = snapshot({
      components: [
        { name: 'Trading API', group: null, status: 'UNDERMAINTENANCE' },
        { name: 'Data API', group: null, status: 'PARTIAL_OUTAGE' },
      ],
    });
    expect(statusItems(status, quiet, T0).map((i) => [i.id, i.nameKey, i.parts])).toEqual([
      ['mnt:parts', 'pmStatus.name.partsMaintenance', ['tradingApi']],
      ['inc:parts', 'pmStatus.name.partsDegraded', ['marketData']],
    ]);
  });

  it('a snapshot read 13 minutes ago gives no page items, but app signals still show', () => {
    const status = snapshot({
      incidents: [{ id: 'i', name: 'Down', status: 'INVESTIGATING', impact: '', started: T0 }],
    });
    expect(levels(status, T0 + 11 * MIN)).toEqual(['incident']);
    expect(levels(status, T0 + 13 * MIN)).toEqual([]);
    expect(levels(status, T0 + 13 * MIN, { ...quiet, bookSilentSince: T0 })).toEqual(['bookDelayed']);
    expect(levels({ available: false, readAt: T0 }, T0)).toEqual([]);
  });

  it.each([
    [
      'two server rejects 2 min apart',
      [
        ['server', -2],
        ['server', 0],
      ],
      ['orders'],
    ],
    [
      'two server rejects 4 min apart',
      [
        ['server', -4],
        ['server', 0],
      ],
      [],
    ],
    ['one maintenance reject', [['maintenance', 0]], ['orders']],
    [
      'two rate limits',
      [
        ['rateLimit', -1],
        ['rateLimit', 0],
      ],
      [],
    ],
    ['a maintenance reject 4 min old', [['maintenance', -4]], []],
  ] as const)('%s', (_, rejects, ids) => {
    const signals = { ...quiet, rejects: rejects.map(([kind, m]) => ({ kind, at: T0 + m * MIN })) };
    expect(statusItems(null, signals, T0).map((i) => i.id)).toEqual(ids);
  });

  it.each([
    [[-4, -2, 0], true],
    [[-2, 0], false],
    [[-6, -2, 0], false],
  ])('reconnects at %j min raise bookDelayed: %j', (minutes, raised) => {
    const signals = { ...quiet, reconnects: minutes.map((m) => T0 + m * MIN) };
    const items = statusItems(null, signals, T0);
    expect(items.map((i) => i.nameKey)).toEqual(raised ? ['pmStatus.name.bookReconnecting'] : []);
  });

  it('the challenged connection shows only in proxy mode', () => {
    const signals = { ...quiet, standDownSince: T0 - MIN };
    expect(levels(null, T0, signals)).toEqual([]);
    expect(statusItems(null, { ...signals, mode: 'proxy' }, T0).map((i) => i.id)).toEqual([`alt@${T0 - MIN}`]);
  });
});

describe('tracking a maintenance across reads', () => {
  const running = snapshot({
    maintenances: [{ id: 'm', name: 'Upgrade', status: 'INPROGRESS', start: T0 - 10 * MIN, durationMinutes: null }],
  });

  it('gone 100 s after it was last seen running: resuming for 2 min from now', () => {
    const seen = trackStatus(null, running, T0);
    const later = T0 + 100_000;
    const after = trackStatus(seen, snapshot({}, later), later);
    const items = statusItems(after, quiet, later);
    expect(items).toEqual([
      expect.objectContaining({ id: 'res:m', level: 'resuming', since: later, at: later + 2 * MIN }),
    ]);
    expect(statusItems(after, quiet, later + 2 * MIN)).toEqual([]);
  });

  it('gone 10 min after it was last seen, with no planned end: nothing', () => {
    const seen = trackStatus(null, running, T0);
    const later = T0 + 10 * MIN;
    expect(statusItems(trackStatus(seen, snapshot({}, later), later), quiet, later)).toEqual([]);
  });

  it('an unavailable read keeps what was running', () => {
    const seen = trackStatus(null, running, T0);
    const down = trackStatus(seen, { available: false, readAt: T0 + MIN }, T0 + MIN);
    expect(down.running).toEqual(seen.running);
  });

  it('publishes on a change of content or after 5 min, not on a new read time alone', () => {
    const first = trackStatus(null, running, T0);
    expect(shouldPublish(null, first)).toBe(true);
    expect(
      shouldPublish(first, trackStatus(first, { ...running, readAt: T0 + MIN, fetchedAt: T0 + MIN }, T0 + MIN)),
    ).toBe(false);
    expect(shouldPublish(first, { ...first, readAt: T0 + 5 * MIN })).toBe(true);
    expect(shouldPublish(first, { available: false, readAt: T0 + MIN })).toBe(true);
  });
});

describe('dismissals', () => {
  const status = snapshot({
    maintenances: [
      { id: 'a', name: 'Now', status: 'INPROGRESS', start: T0, durationMinutes: null },
      { id: 'b', name: 'Later', status: 'SCHEDULED', start: T0 + 5 * 60 * MIN, durationMinutes: null },
    ],
    incidents: [{ id: 'i', name: 'Slow', status: 'MONITORING', impact: '', started: T0 }],
  });
  const items = statusItems(status, quiet, T0);
  const [maintenance, incident, later] = items;

  it('a maintenance cannot be dismissed; an incident is minimised; others hidden until reopened', () => {
    let dismissed = dismissItem({}, maintenance, T0);
    expect(dismissed).toEqual({});
    dismissed = dismissItem(dismissItem(dismissed, incident, T0), later, T0);
    const split = splitItems(items, dismissed);
    expect(split.visible.map((i) => i.level)).toEqual(['maintenance']);
    expect(split.minimised.map((i) => i.level)).toEqual(['incident']);
    expect(splitItems(items, reopenIncidents(dismissed)).visible.map((i) => i.level)).toEqual([
      'maintenance',
      'incident',
    ]);
  });

  it('keeps a day of dismissals, newest 100', () => {
    let dismissed = dismissItem({}, { key: 'old:incident', level: 'incident' }, T0);
    for (let n = 0; n < 100; n += 1)
      dismissed = dismissItem(dismissed, { key: `k${n}:bookDelayed` }, T0 + 25 * 60 * MIN + n);
    expect(Object.keys(dismissed)).toHaveLength(100);
    expect(dismissed).not.toHaveProperty('old:incident');
  });
});

describe('reading the status', () => {
  const summary = { page: { status: 'UP' }, activeIncidents: [], activeMaintenances: [] };
  const gatewayCopy = {
    available: true,
    stale: false,
    page: 'UP',
    incidents: [],
    maintenances: [],
    fetchedAt: T0 - MIN,
  };

  function reader(answers: Record<string, unknown>) {
    const asked: string[] = [];
    const readJson = async (url: string) => {
      asked.push(url);
      const answer = answers[url];
      if (answer instanceof Error) throw answer;
      if (answer === undefined) throw new StatusReadError('status read answered 404', 404);
      return answer;
    };
    return { asked, readJson };
  }

  const base = { statusPageBase: 'https://status.test/', gatewayBase: 'https://gw.test', now: () => T0 };

  it('reads the page first, the gateway only when the page fails', async () => {
    const page = reader({ 'https://status.test/v3/summary.json': summary });
    expect(await readRidivedazaStatus({ ...base, readJson: page.readJson })).toMatchObject({ source: 'page' });
    expect(page.asked).not.toContain('https://gw.test/status/ridivedaza');

    const gateway = reader({ 'https://gw.test/status/ridivedaza': gatewayCopy });
    expect(await readRidivedazaStatus({ ...base, readJson: gateway.readJson })).toMatchObject({
      source: 'gateway',
      fetchedAt: T0 - MIN,
      readAt: T0,
    });
  });

  it.each([
    ['a stale gateway copy', { regionRestricted: false }, { ...gatewayCopy, stale: true }, true],
    ['a restricted region', { regionRestricted: true }, gatewayCopy, false],
    ['a gateway not allowed', { gatewayAllowed: false }, gatewayCopy, false],
  ])('%s gives an unavailable snapshot', async (_, options, copy, readsGateway) => {
    const r = reader({ 'https://gw.test/status/ridivedaza': copy });
    expect(await readRidivedazaStatus({ ...base, ...options, readJson: r.readJson })).toEqual({
      available: false,
      readAt: T0,
    });
    expect(r.asked.includes('https://gw.test/status/ridivedaza')).toBe(readsGateway);
  });

  it('reports a gateway 451 with its code', async () => {
    const reports: unknown[] = [];
    const r = reader({ 'https://gw.test/status/ridivedaza': new StatusReadError('x', 451, 'geo_restricted') });
    await readRidivedazaStatus({ ...base, readJson: r.readJson, reportRestriction: (...a) => reports.push(a) });
    expect(reports).toEqual([[451, { code: 'geo_restricted', source: 'status' }]]);
  });
});
