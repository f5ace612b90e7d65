import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  REFUSED_URL_TEXT,
  createPageMarketSockets,
  isExchangeStreamUrl,
  streamTextOf,
  type PageWebSocket,
} from './pageSocket';

const URL_OK = 'wss://stream.ridivedaza.com/ws/market';

class FakeSocket implements PageWebSocket {
  static made: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  closed = false;
  onopen: PageWebSocket['onopen'] = null;
  onmessage: PageWebSocket['onmessage'] = null;
  onclose: PageWebSocket['onclose'] = null;
  onerror: PageWebSocket['onerror'] = null;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
}

const last = () => {
  const socket = FakeSocket.made.at(-1);
  if (!socket) throw new Error('no socket made');
  return socket;
};

function setup() {
  let hidden = false;
  const doc = new EventTarget() as Document;
  Object.defineProperty(doc, 'hidden', { get: () => hidden });
  const lines: string[] = [];
  const alive: unknown[] = [];
  let jitter = 0;
  const sockets = createPageMarketSockets({
    WebSocket: FakeSocket,
    now: () => Date.now(),
    jitter: () => jitter,
    emit: (text) => lines.push(text),
    feedAlive: (at) => alive.push(at),
    doc,
    domain: 'ridivedaza.com',
  });
  return {
    sockets,
    lines,
    alive,
    setJitter: (ms: number) => (jitter = ms),
    show: () => {
      hidden = false;
      doc.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

beforeEach(() => {
  FakeSocket.made = [];
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('page market socket', () => {
  it('subscribes on open with its own text, each id once, in key order', () => {
    const { sockets } = setup();
    sockets.startPageMarketSocket({ scope: 'w1', assetIds: ['a', '', 'b', 'a', 7], wsUrl: URL_OK });
    last().open();
    expect(last().sent).toEqual(['{"assets_ids":["a","b","7"],"type":"market","custom_feature_enabled":true}']);
  });

  it('pings every 10 s and gives up 20 s after an unanswered PING, reconnecting after 1 s plus jitter', () => {
    const { sockets, setJitter } = setup();
    setJitter(249);
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    const first = last();
    first.open();
    vi.advanceTimersByTime(10_000);
    expect(first.sent.at(-1)).toBe('PING');
    vi.advanceTimersByTime(19_999);
    expect(first.closed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(first.closed).toBe(true);
    vi.advanceTimersByTime(1_248);
    expect(FakeSocket.made).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.made).toHaveLength(2);
  });

  it('any answer keeps the socket alive; PONG only stamps the feed', () => {
    const { sockets, lines, alive } = setup();
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    last().open();
    for (let i = 0; i < 6; i++) {
      vi.advanceTimersByTime(10_000);
      last().receive('PONG');
    }
    expect(FakeSocket.made).toHaveLength(1);
    expect(alive).toHaveLength(6);
    expect(lines).toEqual([]);
  });

  it('backs off 1, 2, 4, 8, 15, 15 s while sockets close before they open, and resets on open', () => {
    const { sockets } = setup();
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      const count = FakeSocket.made.length;
      last().drop();
      let waited = 0;
      while (FakeSocket.made.length === count) {
        vi.advanceTimersByTime(500);
        waited += 500;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 15_000, 15_000]);
    last().open();
    last().drop();
    vi.advanceTimersByTime(1_000);
    expect(FakeSocket.made).toHaveLength(8);
  });

  it('ignores the frames and closes of a replaced socket', () => {
    const { sockets, lines } = setup();
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    const old = last();
    const oldMessage = old.onmessage;
    const oldClose = old.onclose;
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    expect(old.closed).toBe(true);
    expect(FakeSocket.made).toHaveLength(2);
    oldMessage?.({ data: '{"event_type":"book","asset_id":"a"}' });
    oldClose?.({});
    vi.advanceTimersByTime(20_000);
    expect(lines).toEqual([]);
    expect(FakeSocket.made).toHaveLength(2);
  });

  it('keeps an open socket with the same ids, and closes for good on stop or no ids', () => {
    const { sockets } = setup();
    sockets.startPageMarketSocket({ scope: 's', assetIds: ['a', 'b'], wsUrl: URL_OK });
    last().open();
    sockets.startPageMarketSocket({ scope: 's', assetIds: ['a', 'b'], wsUrl: URL_OK });
    expect(FakeSocket.made).toHaveLength(1);
    sockets.startPageMarketSocket({ scope: 's', assetIds: [], wsUrl: URL_OK });
    expect(last().closed).toBe(true);
    sockets.startPageMarketSocket({ scope: 't', assetIds: ['c'], wsUrl: URL_OK });
    sockets.stopPageMarketSocket('t');
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.made).toHaveLength(2);
    expect(sockets.stateOf('t')).toBeUndefined();
  });

  it('reconnects at once when the page becomes visible', () => {
    const { sockets, show } = setup();
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    last().drop();
    last().drop();
    expect(FakeSocket.made).toHaveLength(1);
    show();
    expect(FakeSocket.made).toHaveLength(2);
    expect(sockets.stateOf()?.reconnectAttempts).toBe(0);
  });

  it('hands messages to the intake as stream lines and never throws from a handler', () => {
    const { sockets, lines } = setup();
    sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: URL_OK });
    last().open();
    last().receive('[{"event_type":"book","asset_id":"a"},{"event_type":"price_change"},{"event_type":"HEARTBEAT"}]');
    last().receive('{not json');
    last().receive(new ArrayBuffer(2));
    expect(() => last().onmessage?.(null as unknown as { data: unknown })).not.toThrow();
    expect(lines).toEqual([
      '{"event_type":"book","asset_id":"a","_stream":"ridivedaza","_channel":"market"}\r\n' +
        '{"event_type":"price_change","_stream":"ridivedaza","_channel":"market"}\r\n',
    ]);
  });
});

describe('stream address rule', () => {
  it.each([
    ['wss://stream.ridivedaza.com/ws/market', true],
    ['  wss://Stream.Ridivedaza.COM:443/ws/market  ', true],
    ['wss://ridivedaza.com/ws/market', true],
    ['wss://user@stream.ridivedaza.com/ws', true],
    ['ws://stream.ridivedaza.com/ws/market', false],
    ['wss://evilridivedaza.com/ws', false],
    ['wss://ridivedaza.com.evil.io/ws', false],
    ['wss://ridivedaza.com@evil.io/ws', false],
    ['wss://evil.io\\@ridivedaza.com/ws', false],
    ['wss://evil.io%2f.ridivedaza.com/ws', false],
    ['https://stream.ridivedaza.com/ws', false],
    ['', false],
  ])('%s → %s', (url, ok) => {
    expect(isExchangeStreamUrl(url, 'ridivedaza.com')).toBe(ok);
  });

  it('refuses to open anything else', () => {
    const { sockets } = setup();
    expect(() => sockets.startPageMarketSocket({ assetIds: ['a'], wsUrl: 'wss://evil.io/ws/market' })).toThrow(
      REFUSED_URL_TEXT,
    );
    expect(FakeSocket.made).toHaveLength(0);
  });
});

describe('usesPageMarketSocket', () => {
  it('reads the stored transport once, and never for a stats window', async () => {
    vi.resetModules();
    const { usesPageMarketSocket } = await import('./pageSocket');
    const storage = { getItem: vi.fn(() => JSON.stringify({ global: { marketWsTransport: 'JSWS' } })) };
    expect(usesPageMarketSocket('radar-1', storage)).toBe(false);
    expect(usesPageMarketSocket('main', storage)).toBe(true);
    storage.getItem.mockReturnValue('{}');
    expect(usesPageMarketSocket('main', storage)).toBe(true);
    expect(storage.getItem).toHaveBeenCalledTimes(1);
  });
});

describe('streamTextOf', () => {
  it('uses ct when there is no event type and skips non-objects', () => {
    expect(streamTextOf('[1, null, {"ct":"heartbeat"}, {"ct":"x"}]')).toBe(
      '{"ct":"x","_stream":"ridivedaza","_channel":"market"}\r\n',
    );
  });
});
