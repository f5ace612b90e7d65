import { beforeEach, describe, expect, it, vi } from 'vitest';

import {
  boardGamesToEvents,
  clearBoardCache,
  overlayLive,
  peekBoard,
  readBoard,
  readBoardLive,
  topicBoardPath,
  topicBoardToEvents,
} from './board-client';
import { hangingFetch } from '../../shell/test-support/hanging-fetch';

const ORIGIN = 'https://gw.example';
const home = (extra = {}) => ({ v: 1, games: [], tags: [], series: [], generatedAt: 1, ...extra });
const topic = (extra = {}) => ({ v: 1, events: [], tags: [], generatedAt: 1, ...extra });

interface Reply {
  status?: number;
  body?: unknown;
  etag?: string;
}

function gateway(route: (path: string, init: RequestInit) => Reply | Error) {
  const seen: { path: string; init: RequestInit }[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    seen.push({ path, init });
    const reply = route(path, init);
    if (reply instanceof Error) throw reply;
    const { status = 200, body, etag } = reply;
    const headers = etag ? { ETag: etag } : undefined;
    return new Response(status === 304 ? null : typeof body === 'string' ? body : JSON.stringify(body), {
      status,
      headers,
    });
  });
  return { fetch, seen, options: { fetch, origin: ORIGIN } };
}

beforeEach(() => clearBoardCache());

describe('readBoard', () => {
  it('revalidates with the held tag, and a 304 answers the held board itself', async () => {
    const board = home();
    const { seen, options } = gateway((_p, init) =>
      (init.headers as Record<string, string>)['If-None-Match'] === '"t1"'
        ? { status: 304 }
        : { body: board, etag: '"t1"' },
    );
    const first = await readBoard(undefined, options);
    const second = await readBoard(undefined, options);
    expect(second).toBe(first);
    expect(seen.map((s) => (s.init.headers as Record<string, string>)['If-None-Match'])).toEqual([undefined, '"t1"']);
    expect(seen[0]?.init.cache).toBe('no-store');
  });

  it('refuses a 304 for a board never held', async () => {
    const { options } = gateway(() => ({ status: 304 }));
    await expect(readBoard(topicBoardPath('crypto'), options)).rejects.toMatchObject({
      code: 'unexpected_304',
      status: 304,
    });
  });

  it('keeps at most 12 topic boards, evicting the oldest, and never the home board', async () => {
    const { options } = gateway((path) => ({ body: path === '/navigator/board' ? home() : topic() }));
    await readBoard(undefined, options);
    for (let i = 1; i <= 13; i++) await readBoard(topicBoardPath(`t${i}`), options);
    expect(peekBoard(topicBoardPath('t1'))).toBeNull();
    expect(peekBoard(topicBoardPath('t2'))).not.toBeNull();
    expect(peekBoard()).not.toBeNull();
  });

  it.each([
    [
      'a warming board',
      { status: 503, body: { code: 'board_warming' } },
      'navigator board: answered 503 (board_warming)',
      503,
      'board_warming',
    ],
    ['a refusal without a code', { status: 451, body: 'nope' }, 'navigator board: answered 451 (451)', 451, '451'],
    [
      'a body that is not JSON',
      { status: 200, body: '<html>' },
      'navigator board: the answer was not JSON',
      200,
      'bad_json',
    ],
    ['the wrong version', { body: home({ v: 2 }) }, 'navigator board: unexpected shape', 200, 'bad_shape'],
    ['games that are not a list', { body: home({ games: {} }) }, 'navigator board: unexpected shape', 200, 'bad_shape'],
    ['a transport failure', new TypeError('fetch failed'), 'navigator board: network error', 0, 'network'],
  ])('fails on %s, leaving the cache as it was', async (_n, reply, message, status, code) => {
    const ok = gateway(() => ({ body: home(), etag: '"a"' }));
    const held = await readBoard(undefined, ok.options);
    const { options } = gateway(() => reply);
    await expect(readBoard(undefined, options)).rejects.toMatchObject({ message, status, code });
    expect(peekBoard()).toBe(held);
  });

  it('times out after 8 s, body included', async () => {
    vi.useFakeTimers();
    try {
      const fetch = vi.fn(hangingFetch);
      const read = readBoard(undefined, { fetch, origin: ORIGIN });
      const seen = expect(read).rejects.toMatchObject({ message: 'navigator board: timed out', code: 'timeout' });
      await vi.advanceTimersByTimeAsync(8_000);
      await seen;
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('readBoardLive', () => {
  it('reads without a tag and refuses games given as a list', async () => {
    const good = gateway(() => ({ body: { v: 1, at: 5, games: { e1: { live: true } } }, etag: '"x"' }));
    await expect(readBoardLive(good.options)).resolves.toEqual({ at: 5, games: { e1: { live: true } } });
    await readBoardLive(good.options);
    expect(good.seen.every((s) => !('If-None-Match' in (s.init.headers as object)))).toBe(true);
    const bad = gateway(() => ({ body: { v: 1, at: 5, games: [] } }));
    await expect(readBoardLive(bad.options)).rejects.toMatchObject({ code: 'bad_shape' });
    const noTime = gateway(() => ({ body: { v: 1, at: 0, games: {} } }));
    await expect(readBoardLive(noTime.options)).resolves.toEqual({ at: null, games: {} });
  });
});

describe('rows', () => {
  const board = home({
    tags: [['1', 'sports', 'Sports'], ['2', 'soccer'], 'junk'],
    series: [
      ['epl', 'Premier League'],
      ['', 'hole'],
    ],
    games: [
      {
        id: 10,
        slug: 'a',
        title: 'A',
        tags: [0, 7, 1, 2],
        series: 0,
        start: 1_700_000_000_000,
        end: 0,
        vol: '5',
        gameId: 99,
      },
      { id: 11, slug: 'b', series: 1.5, start: -5 },
      { id: 12, slug: 'c', series: '0', negRisk: 'true', gameId: '' },
      { id: 13, slug: 'd', series: 1 },
      { id: null, slug: 'skipped' },
      { id: 14, slug: '' },
    ],
  });

  it('maps games with their tags and series, skipping bad indices and records', () => {
    const rows = boardGamesToEvents(board);
    expect(rows.map((r) => r.id)).toEqual(['10', '11', '12', '13']);
    expect(rows[0]).toMatchObject({
      title: 'A',
      tags: [
        { id: '1', slug: 'sports', label: 'Sports' },
        { id: '2', slug: 'soccer', label: 'soccer' },
      ],
      series: [{ slug: 'epl', title: 'Premier League' }],
      gameStartTime: '2023-11-14T22:13:20.000Z',
      endDate: null,
      volume: 5,
      volume24hr: 0,
      gameId: 99,
      markets: [],
      _board: true,
    });
    expect(rows.slice(1).map((r) => [r.series, r.gameStartTime ?? null, r.negRisk, r.gameId])).toEqual([
      [[], null, false, null],
      [[], null, false, null],
      [[], null, false, null],
    ]);
    expect(boardGamesToEvents({ ...board, v: 2 })).toEqual([]);
  });

  it('maps topic events', () => {
    const rows = topicBoardToEvents(
      topic({
        tags: [['7', 'crypto', 'Crypto']],
        events: [{ id: 'e', slug: 's', tags: [0], liq: 3, comp: 0.5, start: 1000 }],
      }),
    );
    expect(rows).toEqual([
      expect.objectContaining({
        id: 'e',
        series: [],
        startDate: '1970-01-01T00:00:01.000Z',
        liquidity: 3,
        competitive: 0.5,
      }),
    ]);
  });

  it('overlays live states by the event id, not the game id', () => {
    const rows = boardGamesToEvents(board).slice(0, 2);
    const live = overlayLive(rows, { games: { '10': { live: true, score: '1-0', period: '' }, '99': { live: true } } });
    expect(live[0]).toMatchObject({ live: true, ended: false, score: '1-0', period: null, elapsed: null });
    expect(live[1]).toBe(rows[1]);
    expect(overlayLive(rows, { games: null })).toBe(rows);
  });
});
