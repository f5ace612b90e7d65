import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBus } from '../../shell/test-support/fake-bus';
import { createRegionStore, REGION_STORAGE_KEY } from './region-store';
import { REGION_CHANGED_EVENT, REGION_REQUEST_EVENT, startRegionSync } from './RegionSync';

function sharedStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

const answer = (status: number, body: unknown) => ({ status, text: () => Promise.resolve(JSON.stringify(body)) });

function windowOf(
  bus: ReturnType<typeof createFakeBus>,
  isMain: boolean,
  fetch: () => Promise<ReturnType<typeof answer>>,
  storage = sharedStorage(),
) {
  const store = createRegionStore({ gatewayBase: () => 'https://gw.test', fetch: vi.fn(fetch), storage });
  const sent: string[] = [];
  const backoff = { armStandDown: vi.fn(), clearStandDown: vi.fn() };
  const warnBlocked = vi.fn();
  const signedIn = { value: true };
  const stop = startRegionSync({
    isMain,
    store,
    listen: bus.listen,
    emit: (event, payload) => {
      sent.push(event);
      return bus.emit(event, payload);
    },
    isSignedIn: () => signedIn.value,
    isProxyEgress: () => true,
    backoff,
    warnBlocked,
  });
  return { store, sent, backoff, warnBlocked, stop, signedIn };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('region sync across windows', () => {
  it('a secondary learns "restricted" from main and does not echo it', async () => {
    const bus = createFakeBus();
    const main = windowOf(bus, true, () => Promise.resolve(answer(451, { code: 'geo_restricted' })));
    await vi.runAllTimersAsync();
    expect(main.store.getRegion().region).toBe('restricted');
    expect(main.backoff.armStandDown).toHaveBeenCalledOnce();
    expect(main.warnBlocked).toHaveBeenCalledOnce();

    const stored = sharedStorage({ [REGION_STORAGE_KEY]: JSON.stringify({ region: 'open', at: 1 }) });
    const probe = vi.fn(() => Promise.resolve(answer(200, 1)));
    const second = windowOf(bus, false, probe, stored);
    await vi.runAllTimersAsync();
    expect(second.store.getRegion()).toMatchObject({ region: 'restricted', source: 'remote' });
    expect(second.sent).toEqual([REGION_REQUEST_EVENT]);
    expect(second.warnBlocked).not.toHaveBeenCalled();
    expect(probe).not.toHaveBeenCalled();
    // Main answered the request once; nothing bounced back.
    expect(main.sent).toEqual([REGION_CHANGED_EVENT, REGION_CHANGED_EVENT]);
  });

  it('a secondary ignores a malformed payload and forgets what was stored', async () => {
    const bus = createFakeBus();
    const stored = sharedStorage({ [REGION_STORAGE_KEY]: JSON.stringify({ region: 'restricted', at: 1 }) });
    const second = windowOf(bus, false, () => Promise.resolve(answer(200, 1)), stored);
    await vi.runAllTimersAsync();
    expect(second.store.getRegion().region).toBe('unknown');
    for (const payload of ['{oops', { region: 'everywhere' }, 42])
      bus.deliver({ event: REGION_CHANGED_EVENT, payload });
    expect(second.store.getRegion().region).toBe('unknown');
    bus.deliver({ event: REGION_CHANGED_EVENT, payload: JSON.stringify({ region: 'open', at: 2, source: 'probe' }) });
    expect(second.store.getRegion()).toMatchObject({ region: 'open', source: 'remote' });
    expect(second.backoff.clearStandDown).toHaveBeenCalledOnce();
  });

  it('a restriction while signed out neither arms the stand-down nor warns', async () => {
    const bus = createFakeBus();
    const main = windowOf(bus, true, () => new Promise(() => {}));
    main.signedIn.value = false;
    main.store.noteGatewayAnswer(451, 'geo_restricted');
    expect(main.backoff.armStandDown).not.toHaveBeenCalled();
    expect(main.warnBlocked).not.toHaveBeenCalled();
  });

  it('stopping releases the listeners', async () => {
    const bus = createFakeBus();
    const main = windowOf(bus, true, () => Promise.resolve(answer(200, 1)));
    await vi.runAllTimersAsync();
    main.stop();
    expect(bus.subscriberCount(REGION_REQUEST_EVENT)).toBe(0);
  });
});
