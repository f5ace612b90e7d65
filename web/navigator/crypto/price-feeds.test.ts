import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  EXPECTED_KEYS,
  openCryptoPriceFeed,
  pageTimers,
  PLAIN_SUBSCRIBE,
  type CryptoPriceFeedDeps,
  type FeedHandle,
  type PageWebSocket,
} from './price-feeds';
import { createPriceStore } from './price-store';

const PLAIN_HOST = 'wss://live.test';
const AUTH_HOST = 'wss://live-auth.test';
const AUTH_URL = 'wss://live-auth.test/ws';
const CREDS = { apiKey: 'key-1', secret: 's3cret', passphrase: 'pass-1' };

class FakeSocket implements PageWebSocket {
  static made: FakeSocket[] = [];
  static failNext = false;
  readyState = 0;
  sent: string[] = [];
  closedByClient = false;
  onopen: PageWebSocket['onopen'] = null;
  onmessage: PageWebSocket['onmessage'] = null;
  onclose: PageWebSocket['onclose'] = null;
  onerror: PageWebSocket['onerror'] = null;
  constructor(readonly url: string) {
    if (FakeSocket.failNext) {
      FakeSocket.failNext = false;
      throw new Error('cannot open');
    }
    FakeSocket.made.push(this);
  }
  send(data: string) {
    if (this.readyState !== 1) throw new Error('send on a closed socket');
    this.sent.push(data);
  }
  close() {
    this.closedByClient = true;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  serverClose(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  receive(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
  get frames(): Record<string, unknown>[] {
    return this.sent.filter((s) => s.startsWith('{')).map((s) => JSON.parse(s) as Record<string, unknown>);
  }
}

const sockets = (url: string) => FakeSocket.made.filter((s) => s.url === url);
const live = (url: string) => sockets(url).filter((s) => !s.closedByClient && s.readyState !== 3);
const lastOf = (url: string): FakeSocket => {
  const socket = sockets(url).at(-1);
  if (!socket) throw new Error(`no socket at ${url}`);
  return socket;
};
const plainUrl = `${PLAIN_HOST}/`;

let random = 0.5;
let feed: FeedHandle | undefined;

function start(overrides: Partial<CryptoPriceFeedDeps> = {}) {
  const store = createPriceStore();
  feed = openCryptoPriceFeed({
    credentials: CREDS,
    plainHost: PLAIN_HOST,
    authHost: AUTH_HOST,
    WebSocket: FakeSocket,
    timers: pageTimers,
    random: () => random,
    now: () => Date.now(),
    sink: (key, value, ts, snapshot) => store.add(key, value, ts, snapshot),
    ...overrides,
  });
  return store;
}

const symbolOf = (key: string) => key.replace(/[/@].*$/, '').replace(/usdt$/, '') + 'usd';
/** An authenticated-feed message carrying one point of a key. */
function authMessage(key: string, value: number, ts: number) {
  if (key.includes('@twap')) {
    return {
      channel: 'price.crypto.twap',
      payload: { symbol: symbolOf(key), window_seconds: 60, value, timestamp: ts },
    };
  }
  const source = key.endsWith('usdt') ? 'binance' : 'oracle';
  return {
    channel: 'price.crypto',
    payload: { symbol: symbolOf(key).toUpperCase(), source, full_accuracy_value: value, timestamp: ts },
  };
}

function authed(): FakeSocket {
  const socket = lastOf(AUTH_URL);
  socket.open();
  socket.receive({ op: 'authed' });
  return socket;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.made = [];
  random = 0.5;
});
afterEach(() => {
  feed?.close();
  feed = undefined;
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});

describe('plain feed', () => {
  it('runs alone without credentials and gives the same keys as the authenticated feed', () => {
    const store = start({ credentials: { apiKey: 'k', secret: '', passphrase: 'p' } });
    expect(FakeSocket.made.map((s) => s.url)).toEqual([plainUrl]);
    const socket = lastOf(plainUrl);
    socket.open();
    expect(socket.frames).toEqual([PLAIN_SUBSCRIBE]);

    const frames = [
      { topic: 'crypto_prices_chainlink', payload: { symbol: 'BTC/USD', value: 97_000, timestamp: 1_000 } },
      { topic: 'crypto_prices', payload: { symbol: 'btcusdt', value: 97_010, timestamp: 1_000 } },
      { topic: 'crypto_prices_twap_sixty', payload: { symbol: 'btc/usd', value: 96_990, timestamp: 1_000 } },
      { topic: 'crypto_prices_twap_thirty', payload: { symbol: 'btc/usd', value: 96_995, timestamp: 1_000 } },
      // ignored: another topic, no payload, an invalid point, not JSON, not an object
      { topic: 'comments', payload: { symbol: 'btc/usd', value: 1, timestamp: 2_000 } },
      { topic: 'crypto_prices' },
      { topic: 'crypto_prices', payload: { symbol: 'ethusdt', value: 0, timestamp: 1_000 } },
    ];
    for (const frame of frames) socket.receive(frame);
    socket.receive('{"topic":"crypto_prices", broken');
    socket.receive('PONG');
    socket.receive(['crypto_prices']);

    expect(Object.keys(store.latest()).sort()).toEqual(['btc/usd', 'btc/usd@twap30', 'btc/usd@twap60', 'btcusdt']);
    expect(EXPECTED_KEYS).toEqual(expect.arrayContaining(['btc/usd', 'btc/usd@twap60', 'btcusdt']));
    expect(store.latest()['btc/usd']).toEqual({ value: 97_000, ts: 1_000 });
  });

  it('pings every 5 s while open and reconnects 2 s after a close', () => {
    start({ credentials: null });
    const first = lastOf(plainUrl);
    first.open();
    vi.advanceTimersByTime(10_000);
    expect(first.sent.filter((s) => s === 'PING')).toHaveLength(2);

    first.serverClose(1006);
    vi.advanceTimersByTime(1_999);
    expect(sockets(plainUrl)).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sockets(plainUrl)).toHaveLength(2);
    expect(first.sent.filter((s) => s === 'PING')).toHaveLength(2);

    // A socket error closes the socket; its close reconnects.
    const second = lastOf(plainUrl);
    second.onerror?.({});
    expect(second.closedByClient).toBe(true);
    second.serverClose(1006);
    vi.advanceTimersByTime(2_000);
    expect(sockets(plainUrl)).toHaveLength(3);
  });
});

describe('authenticated feed', () => {
  it('authenticates on open, then subscribes both batches', () => {
    start();
    expect(FakeSocket.made.map((s) => s.url)).toEqual([AUTH_URL]);
    const socket = lastOf(AUTH_URL);
    socket.open();
    expect(socket.frames).toEqual([{ op: 'auth', rid: 'auth', auth: CREDS }]);
    socket.receive({ op: 'authed' });
    const [zero, one] = socket.frames.slice(1) as { rid: string; subscriptions: Record<string, unknown>[] }[];
    expect(zero?.rid).toBe('prices-0');
    expect(zero?.subscriptions).toHaveLength(16);
    expect(zero?.subscriptions.slice(0, 2)).toEqual([
      { channel: 'price.crypto', filter: { symbol: 'btcusd' } },
      { channel: 'price.crypto.twap', filter: { symbol: 'btcusd', window_seconds: 60 } },
    ]);
    expect(one?.rid).toBe('prices-1');
    expect(one?.subscriptions.map((s) => (s.filter as { symbol: string }).symbol)).toEqual([
      'btcusd',
      'ethusd',
      'solusd',
      'xrpusd',
      'dogeusd',
      'bnbusd',
    ]);
    expect(one?.subscriptions.every((s) => (s.filter as { provider: string }).provider === 'binance')).toBe(true);
  });

  it('files points by channel and source, a data list as a snapshot', () => {
    const store = start();
    const socket = authed();
    socket.receive({
      channel: 'price.crypto',
      payload: { symbol: 'ETHUSD', data: [3, 1, 2].map((s) => ({ value: 3_000 + s, timestamp: s * 1_000 })) },
    });
    socket.receive({
      channel: 'price.crypto',
      payload: { symbol: 'ethusd', source: 'binance', value: 3_010, timestamp: 5 },
    });
    socket.receive({
      channel: 'price.crypto.twap',
      payload: { symbol: 'ethusd', window_seconds: 30, value: 2_999, timestamp: 5 },
    });
    socket.receive({ channel: 'price.crypto', payload: { symbol: 'eth/usd', value: 1, timestamp: 5 } });
    socket.receive({ channel: 'price.other', payload: { symbol: 'ethusd', value: 1, timestamp: 5 } });
    expect(store.history('eth/usd').map((p) => p.value)).toEqual([3_001, 3_002, 3_003]);
    expect(Object.keys(store.latest()).sort()).toEqual(['eth/usd', 'eth/usd@twap30', 'ethusdt']);
  });

  it('with 21 keys the plain feed joins after 8 s, and the 22nd key stops it', () => {
    start();
    const socket = authed();
    const [held, ...rest] = EXPECTED_KEYS;
    expect(EXPECTED_KEYS).toHaveLength(22);
    for (const key of rest) socket.receive(authMessage(key, 10, 1_000));
    vi.advanceTimersByTime(7_999);
    expect(sockets(plainUrl)).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(live(plainUrl)).toHaveLength(1);

    socket.receive(authMessage(held as string, 10, 2_000));
    expect(live(plainUrl)).toHaveLength(0);
    vi.advanceTimersByTime(10_000);
    expect(sockets(plainUrl)).toHaveLength(1);
  });

  it.each([
    ['4003 comes back within 10 s', 4003, 0.999, 9_990, false],
    ['4001 waits 10 minutes, the plain feed at once', 4001, 0.5, 600_000, true],
    ['4008 waits 10 minutes, the plain feed at once', 4008, 0.5, 600_000, true],
    ['another code backs off by full jitter', 1011, 0.999, 999, false],
  ])('close %s', (_, code, r, delay, plainAtOnce) => {
    random = r;
    start();
    authed().serverClose(code);
    expect(live(plainUrl)).toHaveLength(plainAtOnce ? 1 : 0);
    vi.advanceTimersByTime(delay - 1);
    expect(sockets(AUTH_URL)).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sockets(AUTH_URL)).toHaveLength(2);
  });

  it('doubles the back-off up to 30 s, and starts again once data has flowed for 30 s', () => {
    random = 1;
    start();
    const delays: number[] = [];
    for (let i = 0; i < 7; i += 1) {
      lastOf(AUTH_URL).serverClose(1006);
      const before = sockets(AUTH_URL).length;
      let waited = 0;
      while (sockets(AUTH_URL).length === before) {
        vi.advanceTimersByTime(250);
        waited += 250;
      }
      delays.push(waited);
    }
    expect(delays).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);

    const socket = authed();
    socket.receive(authMessage('btc/usd', 1, 1));
    vi.advanceTimersByTime(15_000);
    socket.receive(authMessage('btc/usd', 1, 2));
    vi.advanceTimersByTime(15_000);
    socket.serverClose(1006);
    vi.advanceTimersByTime(999);
    expect(sockets(AUTH_URL)).toHaveLength(8);
    vi.advanceTimersByTime(1);
    expect(sockets(AUTH_URL)).toHaveLength(9);
  });

  it('drops a socket silent for 20 s as an abnormal close', () => {
    random = 0.001;
    start();
    const socket = authed();
    vi.advanceTimersByTime(19_999);
    socket.receive('{"op":"pong"}');
    vi.advanceTimersByTime(19_999);
    expect(socket.closedByClient).toBe(false);
    socket.receive('not json'); // does not count as a sign of life
    vi.advanceTimersByTime(1);
    expect(socket.closedByClient).toBe(true);
    vi.advanceTimersByTime(1);
    expect(sockets(AUTH_URL)).toHaveLength(2);
  });

  it.each([
    ['auth_invalid is refused: plain at once, 10 minutes', 'auth_invalid', true, 600_000],
    ['auth_required drops as abnormal', 'auth_required', false, 500],
    ['auth_expired drops as abnormal', 'auth_expired', false, 500],
  ])('%s', (_, code, plainAtOnce, retry) => {
    start();
    const socket = lastOf(AUTH_URL);
    socket.open();
    socket.receive({ op: 'error', code });
    expect(socket.closedByClient).toBe(true);
    expect(live(plainUrl)).toHaveLength(plainAtOnce ? 1 : 0);
    vi.advanceTimersByTime(retry - 1);
    expect(sockets(AUTH_URL)).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sockets(AUTH_URL)).toHaveLength(2);
  });

  it('retries an unavailable authentication every 5 s and drops the socket after 4 attempts', () => {
    start();
    const socket = lastOf(AUTH_URL);
    socket.open();
    const attempts = () => socket.frames.filter((f) => f.op === 'auth').length;
    for (let i = 1; i <= 3; i += 1) {
      socket.receive({ op: 'error', code: 'auth_unavailable' });
      vi.advanceTimersByTime(4_999);
      expect(attempts()).toBe(i);
      vi.advanceTimersByTime(1);
      expect(attempts()).toBe(i + 1);
    }
    socket.receive({ op: 'error', code: 'auth_unavailable' });
    expect(socket.closedByClient).toBe(true);
    expect(attempts()).toBe(4);
  });

  it('treats a socket that cannot be built as an abnormal close', () => {
    FakeSocket.failNext = true;
    random = 0.999;
    start();
    expect(sockets(AUTH_URL)).toHaveLength(0);
    vi.advanceTimersByTime(999);
    expect(sockets(AUTH_URL)).toHaveLength(1);
  });

  it.each([
    ['a plain socket scheme', 'ws://live-auth.test'],
    ['an https address', 'https://live-auth.test'],
    ['an address with a login', 'wss://user:pw@live-auth.test'],
    ['no address', 'not a url'],
  ])('refuses %s: the plain feed alone, the credentials never sent', (_, authHost) => {
    start({ authHost });
    expect(FakeSocket.made.map((s) => s.url)).toEqual([plainUrl]);
    lastOf(plainUrl).open();
    expect(FakeSocket.made.flatMap((s) => s.sent).join('')).not.toContain(CREDS.secret);
  });

  it('after the owner closes, nothing reconnects and no timer is left', () => {
    start();
    const socket = authed();
    vi.advanceTimersByTime(8_000);
    const plain = lastOf(plainUrl);
    plain.open();
    feed?.close();
    feed = undefined;
    expect(socket.closedByClient && plain.closedByClient).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    socket.onclose?.({ code: 1006 });
    vi.advanceTimersByTime(20 * 60_000);
    expect(FakeSocket.made).toHaveLength(2);
  });
});
