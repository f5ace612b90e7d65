// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import {
  STALE_AFTER_MS,
  allMarketsSilentSince,
  createFeedSignals,
  markAllStale,
  markStaleByFeed,
  markStaleByLastUpdate,
  usePageVisibility,
  type FeedState,
} from '.';

afterEach(cleanup);

const market = (tokens: [string, string][] = [['y1', 'n1']], extra: Record<string, unknown> = {}) => ({
  runners: tokens.map(([back, lay], i) => ({ id: `r${i}`, backRoute: { tokenId: back }, layRoute: { tokenId: lay } })),
  ...extra,
});

describe('markStaleByFeed', () => {
  const now = 1_000_000;
  const cases: [string, FeedState, boolean][] = [
    ['not subscribed at all: stale at once', { aliveAt: now, subscribed: new Set() }, true],
    ['one route token missing from the subscription', { aliveAt: now, subscribed: new Set(['y1']) }, true],
    ['subscribed and alive', { aliveAt: now - 1000, subscribed: new Set(['y1', 'n1']) }, false],
    ['silent just past the threshold', { aliveAt: now - STALE_AFTER_MS - 1, subscribed: new Set(['y1', 'n1']) }, true],
    ['silent exactly at the threshold', { aliveAt: now - STALE_AFTER_MS }, false],
    ['a newer watch start keeps it fresh', { aliveAt: now - 60_000, watchedSince: now - 10_000 }, false],
    ['neither stamp nor watch start never flags silence', {}, false],
  ];
  it.each(cases)('%s', (_name, feed, stale) => {
    const m = market();
    markStaleByFeed(m, now, STALE_AFTER_MS, feed, new Map());
    const flags = [m, ...m.runners].map((record) => (record as { _stale?: boolean })._stale === true);
    expect(flags).toEqual([stale, stale]);
  });

  it('forgets the book hashes once on turning stale, and comes back when the feed resumes', () => {
    const memory = new Map([
      ['y1', 'h1'],
      ['n1', 'h2'],
      ['other', 'h3'],
    ]);
    const m = market();
    expect(markStaleByFeed(m, 50_000, STALE_AFTER_MS, { watchedSince: 0 }, memory)).toBe(true);
    expect([...memory.keys()]).toEqual(['other']);
    memory.set('y1', 'again');
    expect(markStaleByFeed(m, 60_000, STALE_AFTER_MS, { watchedSince: 0 }, memory)).toBe(false);
    expect(memory.get('y1')).toBe('again');
    expect(markStaleByFeed(m, 60_000, STALE_AFTER_MS, { aliveAt: 59_000 }, memory)).toBe(true);
    expect(m).toMatchObject({ _stale: false, runners: [{ _stale: false }] });
  });

  it('skips markets without runners', () => {
    expect(markStaleByFeed({}, 0, STALE_AFTER_MS, { subscribed: new Set() })).toBe(false);
    expect(markStaleByLastUpdate(null, 0)).toBe(false);
  });
});

describe('markStaleByLastUpdate', () => {
  it('starts the clock on first sight, then flags past the threshold', () => {
    const m: Record<string, unknown> = market();
    expect(markStaleByLastUpdate(m, 5000)).toBe(false);
    expect(m._lastUpdateMs).toBe(5000);
    expect(markStaleByLastUpdate(m, 5000 + STALE_AFTER_MS)).toBe(false);
    expect(markStaleByLastUpdate(m, 5001 + STALE_AFTER_MS)).toBe(true);
  });
});

describe('allMarketsSilentSince and markAllStale', () => {
  it('answers the latest update only when every market is stale and silent', () => {
    const now = 200_000;
    const a = market([['a', 'b']], { _stale: true, _lastUpdateMs: 100_000 });
    const b = market([['c', 'd']], { _stale: true, _lastUpdateMs: 120_000 });
    expect(allMarketsSilentSince([a, b, { noRunners: true }], now)).toBe(120_000);
    expect(allMarketsSilentSince([a, { ...b, _stale: false }], now)).toBeNull();
    expect(allMarketsSilentSince([a, { ...b, _lastUpdateMs: now - 1000 }], now)).toBeNull();
    expect(allMarketsSilentSince([], now)).toBeNull();
  });

  it('marks everything stale, dating a market without updates just past the threshold', () => {
    const memory = new Map([['a', 1]]);
    const fresh = market([['a', 'b']]);
    const dated = market([['c', 'd']], { _lastUpdateMs: 42 });
    expect(markAllStale({ fresh, dated, junk: 7 }, memory, 100_000)).toBe(2);
    expect(fresh).toMatchObject({ _stale: true, _lastUpdateMs: 100_000 - STALE_AFTER_MS - 1 });
    expect(dated).toMatchObject({ _stale: true, _lastUpdateMs: 42, runners: [{ _stale: true }] });
    expect(memory.size).toBe(0);
  });
});

function recorder() {
  const target = new EventTarget();
  const events: { type: string; detail: unknown }[] = [];
  for (const type of ['pm-status-book', 'pm-status-order-reject'])
    target.addEventListener(type, (e) => events.push({ type, detail: (e as CustomEvent).detail }));
  return { signals: createFeedSignals({ target, now: () => 777 }), events };
}

describe('reportBookSilence', () => {
  it('raises on the second finite report, keeps the first time, and clears on null', () => {
    const { signals, events } = recorder();
    signals.reportBookSilence(1000);
    expect(events).toEqual([]);
    signals.reportBookSilence(2000);
    signals.reportBookSilence(3000);
    expect(signals.bookSilentSince()).toBe(2000);
    signals.reportBookSilence(null);
    signals.reportBookSilence(4000);
    expect(events.map((e) => e.detail)).toEqual([{ since: 2000 }, { since: null }]);
    expect(signals.bookSilentSince()).toBeNull();
  });
});

describe('reportOrderReject', () => {
  const cases: [string, unknown, string | null, string | null][] = [
    ['engine restarting', 'x', 'ENGINE_RESTARTING', 'maintenance'],
    ['cancel only', 'x', 'CANCEL_ONLY', 'maintenance'],
    ['post only', 'x', 'POST_ONLY_WINDOW', 'maintenance'],
    ['intermittent matching', 'x', 'CLOB_INTERMITTENT', 'maintenance'],
    ['challenged', 'x', 'GATEWAY_CHALLENGED', 'challenged'],
    ['rate limited', 'x', 'RATE_LIMITED', 'rateLimit'],
    ['unavailable and restarting', { message: 'Server is Restarting' }, 'SERVICE_UNAVAILABLE', 'maintenance'],
    ['unavailable, plain', { message: 'bad gateway' }, 'SERVICE_UNAVAILABLE', 'server'],
    ['no code, status 503', { status: 503 }, null, 'server'],
    ['no code, status text in the error', { error: 'Request failed with status code 502' }, null, 'server'],
    ['no code, status 400', { status: 400, message: 'status code 5000' }, null, null],
    ['a code that is not the venue', { status: 503 }, 'GEO_BLOCKED', null],
    [
      'an error that throws when read',
      new Proxy(
        {},
        {
          get: () => {
            throw new Error('no');
          },
        },
      ),
      null,
      null,
    ],
  ];
  it.each(cases)('%s', (_name, error, code, kind) => {
    const { signals, events } = recorder();
    expect(signals.reportOrderReject(error, code)).toBe(kind);
    expect(events).toEqual(kind === null ? [] : [{ type: 'pm-status-order-reject', detail: { kind, at: 777 } }]);
  });
});

describe('usePageVisibility', () => {
  function setup(options = {}) {
    let now = 0;
    let hidden = false;
    const doc = new EventTarget() as Document;
    Object.defineProperty(doc, 'hidden', { get: () => hidden });
    const hook = renderHook(() => usePageVisibility({ now: () => now, doc, ...options }));
    const away = (ms: number) =>
      act(() => {
        hidden = true;
        doc.dispatchEvent(new Event('visibilitychange'));
        now += ms;
        hidden = false;
        doc.dispatchEvent(new Event('visibilitychange'));
      });
    return { hook, away };
  }

  it('counts a return after 30 s, not after 29 s', () => {
    const { hook, away } = setup();
    away(29_000);
    expect(hook.result.current).toEqual({ visible: true, staleReturns: 0 });
    away(30_000);
    expect(hook.result.current.staleReturns).toBe(1);
  });

  it('leaves visibility out when not observed', () => {
    const { hook, away } = setup({ observeVisible: false, staleAfterMs: 10 });
    away(10);
    expect(hook.result.current).toEqual({ staleReturns: 1 });
  });
});
