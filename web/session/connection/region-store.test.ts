import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createRegionStore,
  noteGatewayRestriction,
  REGION_REFUSAL_TEXT,
  REGION_STORAGE_KEY,
  type RegionState,
} from './region-store';
import { hangingFetch } from '../../shell/test-support/hanging-fetch';

const GATEWAY = 'https://gw.test';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    items,
  };
}

const answer = (status: number, body: unknown) => ({
  status,
  text: () => Promise.resolve(typeof body === 'string' ? body : JSON.stringify(body)),
});

function rig(
  fetchImpl: (url: string, init: RequestInit) => Promise<{ status: number; text: () => Promise<string> }>,
  stored?: string,
) {
  const storage = memoryStorage(stored ? { [REGION_STORAGE_KEY]: stored } : {});
  const fetch = vi.fn(fetchImpl);
  const store = createRegionStore({ gatewayBase: () => GATEWAY, fetch, storage, now: () => Date.now() });
  const seen: [RegionState, RegionState][] = [];
  store.onRegionChange((next, previous) => seen.push([next, previous]));
  return { store, storage, fetch, seen };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_750_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe('the region probe', () => {
  it.each([
    {
      name: '451 with the geo code',
      reply: answer(451, { code: 'geo_restricted', message: 'nope' }),
      region: 'restricted',
      health: 'degraded',
    },
    {
      name: '451 with the exact text and no code',
      reply: answer(451, { message: REGION_REFUSAL_TEXT }),
      region: 'restricted',
      health: 'degraded',
    },
    {
      name: '451 with another code',
      reply: answer(451, { code: 'overloaded', message: REGION_REFUSAL_TEXT }),
      region: 'open',
      health: 'degraded',
    },
    { name: '200 with ten digits', reply: answer(200, '1750000000'), region: 'open', health: 'ok' },
    { name: '200 with a fraction and blanks', reply: answer(200, ' 1750000000.25\n'), region: 'open', health: 'ok' },
    {
      name: '200 with an HTML page',
      reply: answer(200, '<!doctype html><html><body>hi</body></html>'),
      region: 'open',
      health: 'degraded',
    },
    { name: '502 with digits', reply: answer(502, '1750000000'), region: 'open', health: 'degraded' },
  ])('$name: $region, $health, stored', async ({ reply, region, health }) => {
    const r = rig(() => Promise.resolve(reply));
    const result = await r.store.probeGatewayRegion();
    expect(result).toMatchObject({ region, health });
    expect(r.store.getRegion()).toMatchObject({
      region,
      health,
      source: 'probe',
      confirmedThisLaunch: true,
      at: Date.now(),
    });
    expect(JSON.parse(r.storage.getItem(REGION_STORAGE_KEY) ?? 'null')).toEqual({ region, at: Date.now() });
    expect(r.fetch).toHaveBeenCalledWith(
      `${GATEWAY}/clob/time`,
      expect.objectContaining({ credentials: 'omit', cache: 'no-store' }),
    );
  });

  it('an unanswered probe is aborted at 4 s: unreachable, the stored region kept', async () => {
    const r = rig(hangingFetch, JSON.stringify({ region: 'restricted', at: 5 }));
    const probe = r.store.probeGatewayRegion();
    await vi.advanceTimersByTimeAsync(4_000);
    await expect(probe).resolves.toEqual({ region: 'restricted', health: 'unreachable', status: 0 });
    expect(r.store.getRegion()).toMatchObject({
      region: 'restricted',
      source: 'stored',
      at: 5,
      confirmedThisLaunch: false,
    });
  });

  it('two callers share one fetch', async () => {
    const r = rig(() => Promise.resolve(answer(200, '1')));
    const [a, b] = await Promise.all([r.store.probeGatewayRegion(), r.store.awaitRegion()]);
    expect(r.fetch).toHaveBeenCalledTimes(1);
    expect(a.region).toBe('open');
    expect(b.region).toBe('open');
  });

  it('awaitRegion gives the state as it is when the probe outlasts the wait', async () => {
    const r = rig(() => new Promise(() => {}));
    const waited = r.store.awaitRegion(2_500);
    await vi.advanceTimersByTimeAsync(2_500);
    await expect(waited).resolves.toMatchObject({ region: 'unknown', health: 'pending' });
  });

  it('no gateway base: unreachable without a fetch', async () => {
    const fetch = vi.fn();
    const store = createRegionStore({ gatewayBase: () => '', fetch, storage: memoryStorage() });
    await expect(store.probeGatewayRegion()).resolves.toEqual({ region: 'unknown', health: 'unreachable', status: 0 });
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('learning the region from other answers', () => {
  const refusal = { status: 451, code: 'geo_restricted' };
  it.each([
    {
      name: 'a geo refusal in sdkResult.error',
      error: { sdkResult: { error: refusal } },
      source: undefined,
      restricted: true,
    },
    {
      name: 'statusCode and the text as a string error',
      error: { statusCode: 451, error: REGION_REFUSAL_TEXT },
      source: undefined,
      restricted: true,
    },
    {
      name: 'any 451 of the board call',
      error: { status: 451, message: 'blocked' },
      source: 'board',
      restricted: true,
    },
    { name: 'any 451 of another call', error: { status: 451, message: 'blocked' }, source: 'order', restricted: false },
    {
      name: 'a 403 with the geo code',
      error: { status: 403, code: 'geo_restricted' },
      source: 'board',
      restricted: false,
    },
  ])('$name', ({ error, source, restricted }) => {
    const r = rig(() => Promise.resolve(answer(200, '1')));
    r.store.noteRegionError(error, source);
    expect(r.store.getRegion().region).toBe(restricted ? 'restricted' : 'unknown');
    if (restricted) expect(r.store.getRegion()).toMatchObject({ source: 'gateway-call', confirmedThisLaunch: true });
  });

  it('a sign-in refusal counts only in proxy mode', () => {
    const r = rig(() => Promise.resolve(answer(200, '1')));
    const error = { status: 451, code: 'geo_restricted' };
    r.store.noteSignInRegionError(error, 'direct');
    expect(r.store.getRegion().region).toBe('unknown');
    r.store.noteSignInRegionError(error, 'proxy');
    expect(r.store.getRegion().region).toBe('restricted');
  });

  it('listeners hear a change once, and nothing when only the time moved', () => {
    const r = rig(() => Promise.resolve(answer(200, '1')));
    r.store.markRegionOpen();
    vi.advanceTimersByTime(10);
    r.store.markRegionOpen();
    expect(r.seen).toHaveLength(1);
    expect(r.seen[0]?.[1].region).toBe('unknown');
    expect(Object.isFrozen(r.store.getRegion())).toBe(true);
  });

  it.each([
    { payload: { region: 'restricted', at: 7 }, applied: true },
    { payload: JSON.stringify({ region: 'restricted', at: 7 }), applied: true },
    { payload: { region: 'closed' }, applied: false },
    { payload: '{not json', applied: false },
    { payload: null, applied: false },
  ])('a remote payload $payload applied: $applied', ({ payload, applied }) => {
    const r = rig(() => Promise.resolve(answer(200, '1')));
    expect(r.store.applyRemoteRegion(payload)).toBe(applied);
    expect(r.store.getRegion()).toMatchObject(
      applied ? { region: 'restricted', source: 'remote', at: 7 } : { region: 'unknown' },
    );
    expect(r.storage.items.size).toBe(0);
  });

  it('a secondary window forgets the stored region but leaves the record for the next launch', () => {
    const stored = JSON.stringify({ region: 'restricted', at: 3 });
    const r = rig(() => Promise.resolve(answer(200, '1')), stored);
    expect(r.store.getRegion()).toMatchObject({ region: 'restricted', source: 'stored' });
    r.store.forgetStoredRegion();
    expect(r.store.getRegion()).toMatchObject({ region: 'unknown', source: null });
    expect(r.storage.getItem(REGION_STORAGE_KEY)).toBe(stored);
  });
});

describe('noteGatewayRestriction', () => {
  it.each([
    [451, { code: 'board_down', source: 'board' }, true],
    [451, { code: 'x', source: 'status' }, true],
    [451, { code: 'geo_restricted', source: 'order' }, true],
    [451, { code: 'x', source: 'order' }, false],
    [503, { code: 'geo_restricted', source: 'board' }, false],
  ])('%i %o restricts: %s', (status, facts, restricted) => {
    const r = rig(() => Promise.resolve(answer(200, '1')));
    expect(noteGatewayRestriction(status, facts, r.store)).toBe(restricted);
    expect(r.store.isRegionRestricted()).toBe(restricted);
  });
});
