import { describe, expect, it, vi } from 'vitest';
import type { ConnectionMode } from '../frontdoor/endpoints';
import { decideConnectionMode, runWithProxyFallback } from './decision';
import { readStoredSetting, writeStoredSetting } from '../stored-settings';
import type { RegionState } from './region-store';

const NOW = 1_750_000_000_000;
const state = (patch: Partial<RegionState>): RegionState =>
  Object.freeze({
    region: 'unknown',
    health: 'pending',
    healthAt: 0,
    source: null,
    confirmedThisLaunch: false,
    at: 0,
    ...patch,
  });

describe('the connection decision', () => {
  it.each([
    {
      name: 'an explicit direct choice waits for nothing',
      settings: { 'global.clobConnectionModeChoice': 'direct' },
      now: state({ region: 'open', health: 'ok', healthAt: NOW }),
      waits: null,
      mode: 'direct',
    },
    {
      name: 'fresh health needs no wait',
      settings: { 'global.clobConnectionModeChoice': 'proxy' },
      now: state({ region: 'open', health: 'ok', healthAt: NOW - 60_000 }),
      waits: null,
      mode: 'proxy',
    },
    {
      name: 'stale good health waits 4,250 ms',
      settings: { 'global.clobConnectionMode': 'proxy' },
      now: state({ region: 'open', health: 'ok', healthAt: NOW - 120_000 }),
      after: state({ region: 'open', health: 'ok', healthAt: NOW }),
      waits: 4_250,
      mode: 'proxy',
    },
    {
      name: 'unknown health waits 2,500 ms',
      settings: { 'global.clobConnectionMode': 'proxy' },
      now: state({}),
      after: state({ region: 'open', health: 'ok', healthAt: NOW }),
      waits: 2_500,
      mode: 'proxy',
    },
    {
      name: 'no stored mode and no choice is direct',
      settings: {},
      now: state({ region: 'open', health: 'ok', healthAt: NOW }),
      waits: null,
      mode: 'direct',
    },
    {
      name: 'restricted this launch waits for nothing',
      settings: { 'global.clobConnectionMode': 'proxy' },
      now: state({ region: 'restricted', confirmedThisLaunch: true }),
      waits: null,
      mode: 'direct',
    },
    {
      name: 'a seeded empty choice leaves it to the region',
      settings: { 'global.connectionChoiceSeeded': true, 'global.clobConnectionMode': 'direct' },
      now: state({}),
      after: state({ region: 'open', health: 'degraded' }),
      waits: 2_500,
      mode: 'direct',
    },
  ])('$name', async ({ settings, now, after, waits, mode }) => {
    const awaitRegion = vi.fn(() => Promise.resolve(after ?? now));
    const written: ConnectionMode[] = [];
    const result = await decideConnectionMode({
      region: { getRegion: () => now, awaitRegion },
      readSetting: (path) => (settings as Record<string, unknown>)[path],
      writeMode: (m) => written.push(m),
      now: () => NOW,
    });
    expect(result).toBe(mode);
    expect(written).toEqual([mode]);
    if (waits === null) expect(awaitRegion).not.toHaveBeenCalled();
    else expect(awaitRegion).toHaveBeenCalledWith(waits);
  });
});

describe('proxy fallback', () => {
  const rig = (mode: ConnectionMode, failWith?: unknown) => {
    const calls: boolean[] = [];
    const deps = {
      readMode: () => mode,
      writeMode: vi.fn(),
      region: { markRegionUnreachable: vi.fn() },
      clearAuthClientCache: vi.fn(),
      showError: vi.fn(),
    };
    const action = (toast: boolean) => {
      calls.push(toast);
      return calls.length === 1 && failWith !== undefined ? Promise.reject(failWith) : Promise.resolve('signed in');
    };
    return { calls, deps, action };
  };

  it('a failed fetch in proxy mode is tried once more in direct, with the caller toast choice', async () => {
    const r = rig('proxy', new TypeError('Failed to fetch'));
    await expect(runWithProxyFallback(r.action, { toast: true, ...r.deps })).resolves.toBe('signed in');
    expect(r.calls).toEqual([false, true]);
    expect(r.deps.writeMode).toHaveBeenCalledWith('direct');
    expect(r.deps.region.markRegionUnreachable).toHaveBeenCalledOnce();
    expect(r.deps.clearAuthClientCache).toHaveBeenCalledOnce();
  });

  it.each([
    { name: '401 invalid api key', error: Object.assign(new Error('invalid api key'), { status: 401 }) },
    { name: 'a 5xx edge page', error: Object.assign(new Error('<!doctype html><html>oops</html>'), { status: 502 }) },
    {
      name: 'a 503 with the exchange own code',
      error: Object.assign(new Error('service unavailable'), { status: 503, code: 'engine_down' }),
    },
  ])('$name is not retried and shows its text', async ({ error }) => {
    const r = rig('proxy', error);
    await expect(runWithProxyFallback(r.action, { toast: true, ...r.deps })).rejects.toBe(error);
    expect(r.calls).toEqual([false]);
    expect(r.deps.writeMode).not.toHaveBeenCalled();
    expect(r.deps.showError).toHaveBeenCalledOnce();
  });

  it.each([
    {
      name: 'a 403 edge page',
      error: Object.assign(new Error('<!doctype html><html>blocked</html>'), { status: 403 }),
    },
    {
      name: 'a 503 with a gateway code',
      error: Object.assign(new Error('service unavailable'), { status: 503, code: 'upstream_timeout' }),
    },
  ])('$name is retried in direct', async ({ error }) => {
    const r = rig('proxy', error);
    await runWithProxyFallback(r.action, { toast: false, ...r.deps });
    expect(r.calls).toEqual([false, false]);
  });

  it('direct mode runs the action once with the toast choice', async () => {
    const r = rig('direct', new TypeError('Failed to fetch'));
    await expect(runWithProxyFallback(r.action, { toast: true, ...r.deps })).rejects.toThrow('Failed to fetch');
    expect(r.calls).toEqual([true]);
    expect(r.deps.showError).not.toHaveBeenCalled();
  });
});

describe('the stored settings object', () => {
  it('writing the mode keeps every other setting and tells the providers', () => {
    const items = new Map([
      ['settings', JSON.stringify({ global: { theme: 'dark', clobConnectionMode: 'proxy' }, x: 1 })],
    ]);
    const storage = {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
    };
    const announced: unknown[] = [];
    writeStoredSetting('global.clobConnectionMode', 'direct', storage, (event, payload) => {
      announced.push([event, payload]);
      return Promise.resolve();
    });
    const expected = { global: { theme: 'dark', clobConnectionMode: 'direct' }, x: 1 };
    expect(JSON.parse(items.get('settings') ?? '')).toEqual(expected);
    expect(announced).toEqual([['local-storage-update', { key: 'settings', value: expected, origin: 'connection' }]]);
    expect(readStoredSetting('global.clobConnectionMode', storage)).toBe('direct');
  });
});
