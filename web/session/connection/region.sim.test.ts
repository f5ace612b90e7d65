// The gateway region against the simulator's gateway: the page's probe with
// its own fetch, each `/clob/time` answer the simulator's modes give, and two
// windows kept alike by the region sync over a stand-in bus.

import { afterEach, describe, expect, inject, it, vi } from 'vitest';

import { createFakeBus } from '../../shell/test-support/fake-bus';
import { createRegionStore, type RegionState } from './region-store';
import { startRegionSync } from './RegionSync';

const sims = inject('sims');
const run = sims.modes;

async function setGatewayTime(mode: string): Promise<void> {
  const answer = await fetch(`${run!.control}/modes`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ gateway_time: mode }),
  });
  expect(answer.status).toBe(200);
}

function memoryStorage() {
  const items = new Map<string, string>();
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

const newStore = () => createRegionStore({ gatewayBase: () => run!.gateway, storage: memoryStorage() });

const stops: Array<() => void> = [];
afterEach(async () => {
  stops.splice(0).forEach((stop) => stop());
  await setGatewayTime('ok');
});

/** One window's sync with a signed-in trader on the proxy egress. */
function windowOn(bus: ReturnType<typeof createFakeBus>, isMain: boolean) {
  const store = newStore();
  const backoff = { armStandDown: vi.fn(), clearStandDown: vi.fn() };
  const warnBlocked = vi.fn();
  stops.push(
    startRegionSync({
      isMain,
      store,
      listen: bus.listen,
      emit: bus.emit,
      isSignedIn: () => true,
      isProxyEgress: () => true,
      backoff,
      warnBlocked,
    }),
  );
  return { store, backoff, warnBlocked };
}

const settled = (store: ReturnType<typeof newStore>, want: Partial<RegionState>) =>
  vi.waitFor(() => expect(store.getRegion()).toMatchObject(want), { timeout: 10_000 });

describe.skipIf(sims.missing !== null)('gateway region against the simulator', () => {
  it.each([
    ['ok', { region: 'open', health: 'ok' }],
    ['geo_code', { region: 'restricted', health: 'degraded' }],
    ['geo_message', { region: 'restricted', health: 'degraded' }],
    ['html', { region: 'open', health: 'degraded' }],
    ['error', { region: 'open', health: 'degraded' }],
  ] as const)('the probe reads the gateway time answer %s as %o', async (mode, want) => {
    await setGatewayTime(mode);
    const store = newStore();
    const result = await store.probeGatewayRegion();
    expect(store.getRegion()).toMatchObject({ ...want, source: 'probe', confirmedThisLaunch: true });
    expect(result.status).toBe(mode === 'ok' || mode === 'html' ? 200 : mode === 'error' ? 502 : 451);
  });

  it('a gateway that takes the connection and never answers leaves the region as it was, unreachable', async () => {
    await setGatewayTime('ok');
    const store = newStore();
    await store.probeGatewayRegion();
    await setGatewayTime('down');
    const result = await store.probeGatewayRegion();
    expect(result.status).toBe(0);
    expect(store.getRegion()).toMatchObject({ region: 'open', health: 'unreachable' });
  });

  it("a secondary window takes main's region, and a later load of main moves both back", async () => {
    await setGatewayTime('geo_code');
    const bus = createFakeBus();
    const main = windowOn(bus, true);
    await settled(main.store, { region: 'restricted', source: 'probe' });
    expect(main.backoff.armStandDown).toHaveBeenCalledOnce();
    expect(main.warnBlocked).toHaveBeenCalledOnce();

    const second = windowOn(bus, false);
    await settled(second.store, { region: 'restricted', source: 'remote' });
    expect(second.warnBlocked).not.toHaveBeenCalled();

    // The main page loads again against a gateway that now answers.
    await setGatewayTime('ok');
    stops.shift()?.();
    const reloaded = windowOn(bus, true);
    await settled(reloaded.store, { region: 'open', health: 'ok' });
    await settled(second.store, { region: 'open', source: 'remote' });
    expect(second.backoff.clearStandDown).toHaveBeenCalledOnce();
  });
});
