// The crypto price feeds against the simulator's live-data sockets, through
// the Node WebSocket client (the run's CA is trusted by the suite's set-up):
// the plain feed alone without credentials, the authenticated feed whole with
// its snapshots, the plain feed joining while a key is held back and leaving
// once it comes, and the plain feed at once when the credentials are refused.

import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, inject, it } from 'vitest';
import { WebSocket } from 'ws';

import { control } from '../../orders/sim/demo-board';
import { EXPECTED_KEYS, openCryptoPriceFeed, pageTimers, type FeedHandle, type WebSocketFactory } from './price-feeds';
import { createPriceStore } from './price-store';

const sims = inject('sims');
interface Credentials {
  apiKey: string;
  secret: string;
  passphrase: string;
}
const scenario = JSON.parse(
  readFileSync(new URL('../../../tools/exchange-sim/scenarios/demo-board.json', import.meta.url), 'utf8'),
) as { credentials: [Credentials, ...Credentials[]] };
const CREDS = scenario.credentials[0];

async function until(test: () => boolean | Promise<boolean>, what: string, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

interface LiveDataState {
  connections: Record<string, number>;
  open: number;
  authed: number;
}

let feed: FeedHandle | undefined;
afterEach(async () => {
  feed?.close();
  feed = undefined;
  if (sims.onTime) await control(sims.onTime, 'DELETE', '/live-data');
});

describe.skipIf(sims.missing !== null)('crypto price feeds against the simulator', () => {
  const run = () => sims.onTime!;
  const state = async () => (await control(run(), 'GET', '/live-data')) as unknown as LiveDataState;
  function start(credentials: Credentials | null) {
    const store = createPriceStore();
    feed = openCryptoPriceFeed({
      credentials,
      plainHost: run().liveData,
      authHost: run().liveData,
      WebSocket: WebSocket as unknown as WebSocketFactory,
      timers: pageTimers,
      random: Math.random,
      now: Date.now,
      sink: (key, value, ts, snapshot) => store.add(key, value, ts, snapshot),
    });
    return store;
  }
  const hasEveryKey = (store: ReturnType<typeof createPriceStore>) => () =>
    EXPECTED_KEYS.every((key) => store.latest()[key] !== undefined);

  it('feeds the same keys from the plain feed alone without credentials', async () => {
    const before = await state();
    const store = start(null);
    await until(hasEveryKey(store), 'every key from the plain feed');
    const after = await state();
    expect((after.connections['/'] ?? 0) - (before.connections['/'] ?? 0)).toBe(1);
    expect(after.connections['/ws'] ?? 0).toBe(before.connections['/ws'] ?? 0);
    expect(store.latest()['btc/usd@twap30']?.value).toBeGreaterThan(0);
  });

  it('is whole from the authenticated feed, its history filled by the snapshots', async () => {
    const before = await state();
    const store = start(CREDS);
    await until(hasEveryKey(store), 'every key from the authenticated feed');
    expect(store.history('eth/usd').length).toBeGreaterThanOrEqual(60);
    const aMinuteAgo = Date.now() - 50_000;
    expect(store.priceAt('eth/usd', aMinuteAgo)).toBeGreaterThan(0);
    const times = store.history('eth/usd').map((p) => p.ts);
    expect(new Set(times).size).toBe(times.length);
    const after = await state();
    expect(after.authed).toBeGreaterThanOrEqual(1);
    expect(after.connections['/'] ?? 0).toBe(before.connections['/'] ?? 0);
  });

  it('runs the plain feed beside a feed missing a key, and stops it when the key comes', async () => {
    await control(run(), 'POST', '/live-data', { hold: 'bnbusdt' });
    const before = await state();
    start(CREDS);
    await until(
      async () => (await state()).connections['/'] === (before.connections['/'] ?? 0) + 1,
      'the plain feed',
      12_000,
    );
    const withPlain = (await state()).open;
    await control(run(), 'POST', '/live-data', { hold: '' });
    await until(async () => (await state()).open === withPlain - 1, 'the plain feed to close');
  });

  it('starts the plain feed at once when the credentials are refused', async () => {
    const before = await state();
    const started = Date.now();
    start({ ...CREDS, secret: 'not-the-secret' });
    await until(
      async () => (await state()).connections['/'] === (before.connections['/'] ?? 0) + 1,
      'the plain feed',
      5_000,
    );
    expect(Date.now() - started).toBeLessThan(5_000);
  });
});
