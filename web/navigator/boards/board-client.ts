// The maker gateway's precomputed navigator boards: the home board of games,
// topic boards and the live overlay of game states. Three read-only GETs,
// an entity-tag cache per window, strict shape checks, and the conversion to
// the navigator's light event rows. No timers: the board hooks decide when.

import { GATEWAY_ORIGIN } from '../../session/frontdoor/endpoints';

export const HOME_BOARD_PATH = '/navigator/board';
export const LIVE_BOARD_PATH = '/navigator/board/live';
export const TOPIC_BOARD_PREFIX = '/navigator/topics/';
export const BOARD_TIMEOUT_MS = 8_000;
export const MAX_TOPIC_BOARDS = 12;

type Fields = Record<string, unknown>;
type FetchFn = (url: string, init: RequestInit) => Promise<Response>;

export interface BoardError extends Error {
  status: number;
  code: string;
}

export interface BoardTag {
  id: string;
  slug: string;
  label: string;
}

export interface BoardSeries {
  slug: string;
  title: string;
}

export interface BoardLiveState {
  live?: unknown;
  ended?: unknown;
  score?: unknown;
  period?: unknown;
  elapsed?: unknown;
}

export interface BoardLive {
  at: number | null;
  games: Record<string, BoardLiveState>;
}

export interface LightEvent {
  id: string;
  slug: string;
  title: string;
  tags: BoardTag[];
  series: BoardSeries[];
  gameStartTime?: string | null;
  startDate?: string | null;
  endDate: string | null;
  volume: number;
  volume24hr: number;
  liquidity?: number;
  competitive?: number;
  negRisk: boolean;
  gameId?: unknown;
  live: boolean;
  ended: boolean;
  score?: string | null;
  period?: string | null;
  elapsed?: string | null;
  markets: never[];
  _board: true;
}

export interface ReadOptions {
  timeoutMs?: number;
  origin?: string;
  fetch?: FetchFn | null;
}

const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

export function boardError(message: string, status: number, code: string): BoardError {
  return Object.assign(new Error(message), { status, code });
}

export const isBoardError = (error: unknown): error is BoardError =>
  error instanceof Error && typeof (error as Partial<BoardError>).code === 'string';

export const topicBoardPath = (slug: unknown): string =>
  `${TOPIC_BOARD_PREFIX}${encodeURIComponent(typeof slug === 'string' ? slug : '')}`;

const isTopicPath = (path: string): boolean => path.startsWith(TOPIC_BOARD_PREFIX);

// ---- the cache -------------------------------------------------------------

interface CacheEntry {
  tag: string | null;
  board: Fields;
}

const cache = new Map<string, CacheEntry>();

function store(path: string, entry: CacheEntry): void {
  cache.delete(path);
  cache.set(path, entry);
  const topics = [...cache.keys()].filter(isTopicPath);
  for (const old of topics.slice(0, Math.max(0, topics.length - MAX_TOPIC_BOARDS))) cache.delete(old);
}

export function peekBoard(path: string = HOME_BOARD_PATH): Fields | null {
  return cache.get(path)?.board ?? null;
}

/** Forgets every board (a new page starts empty; tests start clean with it). */
export function clearBoardCache(): void {
  cache.clear();
}

// ---- one GET ---------------------------------------------------------------

const pageFetch = (): FetchFn | null =>
  typeof globalThis.fetch === 'function' ? (url, init) => globalThis.fetch(url, init) : null;

interface GetResult {
  status: number;
  body: unknown;
  tag: string | null;
}

const isAbort = (error: unknown): boolean => (error as { name?: unknown } | null)?.name === 'AbortError';

async function getBoard(
  path: string,
  tag: string | null,
  { timeoutMs = BOARD_TIMEOUT_MS, origin = GATEWAY_ORIGIN, fetch = pageFetch() }: ReadOptions,
): Promise<GetResult> {
  if (!fetch) throw boardError('navigator board: no fetch', 0, 'no_fetch');
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (tag) headers['If-None-Match'] = tag;
    let answer: Response;
    try {
      answer = await fetch(`${origin.replace(/\/+$/, '')}${path}`, {
        method: 'GET',
        cache: 'no-store',
        headers,
        signal: controller.signal,
      });
    } catch (error) {
      throw isAbort(error)
        ? boardError('navigator board: timed out', 0, 'timeout')
        : boardError('navigator board: network error', 0, 'network');
    }
    if (answer.status === 304) return { status: 304, body: null, tag: null };
    let body: unknown;
    let json = true;
    try {
      body = JSON.parse(await answer.text());
    } catch (error) {
      if (isAbort(error)) throw boardError('navigator board: timed out', answer.status, 'timeout');
      json = false;
    }
    if (answer.status < 200 || answer.status > 299) {
      const bodyCode = fieldsOf(body)?.code;
      const code = typeof bodyCode === 'string' ? bodyCode : String(answer.status);
      throw boardError(`navigator board: answered ${answer.status} (${code})`, answer.status, code);
    }
    if (!json) throw boardError('navigator board: the answer was not JSON', answer.status, 'bad_json');
    return { status: answer.status, body, tag: answer.headers.get('ETag') };
  } finally {
    clearTimeout(timer);
  }
}

function hasBoardShape(path: string, body: unknown): body is Fields {
  const board = fieldsOf(body);
  if (!board || board.v !== 1 || !Array.isArray(board.tags)) return false;
  return isTopicPath(path) ? Array.isArray(board.events) : Array.isArray(board.games) && Array.isArray(board.series);
}

export async function readBoard(path: string = HOME_BOARD_PATH, options: ReadOptions = {}): Promise<Fields> {
  const held = cache.get(path);
  const result = await getBoard(path, held?.tag ?? null, options);
  if (result.status === 304) {
    if (!held) throw boardError('navigator board: 304 with nothing held', 304, 'unexpected_304');
    store(path, held);
    return held.board;
  }
  if (!hasBoardShape(path, result.body))
    throw boardError('navigator board: unexpected shape', result.status, 'bad_shape');
  store(path, { tag: result.tag, board: result.body });
  return result.body;
}

export async function readBoardLive(options: ReadOptions = {}): Promise<BoardLive> {
  const result = await getBoard(LIVE_BOARD_PATH, null, options);
  const body = fieldsOf(result.body);
  const games = fieldsOf(body?.games);
  if (result.status === 304 || !body || body.v !== 1 || !games)
    throw boardError('navigator board live: unexpected shape', result.status, 'bad_shape');
  const at = typeof body.at === 'number' ? body.at : Number(body.at);
  return {
    at: Number.isFinite(at) && at !== 0 ? at : null,
    games: games as Record<string, BoardLiveState>,
  };
}

// ---- rows ------------------------------------------------------------------

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : '';

const amount = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

const isoOf = (value: unknown): string | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!(Number.isFinite(n) && n > 0)) return null;
  const date = new Date(n);
  return Number.isFinite(date.getTime()) ? date.toISOString() : null;
};

function tagList(tags: unknown): (BoardTag | null)[] {
  return (Array.isArray(tags) ? tags : []).map((triple) => {
    if (!Array.isArray(triple) || typeof triple[1] !== 'string' || triple[1] === '') return null;
    const slug = triple[1];
    return { id: text(triple[0]), slug, label: triple[2] === undefined ? slug : text(triple[2]) };
  });
}

function seriesList(series: unknown): (BoardSeries | null)[] {
  return (Array.isArray(series) ? series : []).map((pair) => {
    if (!Array.isArray(pair) || typeof pair[0] !== 'string' || pair[0] === '') return null;
    return { slug: pair[0], title: pair[1] === undefined ? pair[0] : text(pair[1]) };
  });
}

function tagsOf(indices: unknown, tags: readonly (BoardTag | null)[]): BoardTag[] {
  const out: BoardTag[] = [];
  for (const index of Array.isArray(indices) ? indices : []) {
    const tag = Number.isInteger(index) ? tags[index as number] : undefined;
    if (tag) out.push(tag);
  }
  return out;
}

const rowIdentity = (record: Fields): boolean =>
  record.id !== null && record.id !== undefined && typeof record.slug === 'string' && record.slug !== '';

export function boardGamesToEvents(board: unknown): LightEvent[] {
  if (!hasBoardShape(HOME_BOARD_PATH, board)) return [];
  const tags = tagList(board.tags);
  const series = seriesList(board.series);
  const rows: LightEvent[] = [];
  for (const item of board.games as unknown[]) {
    const game = fieldsOf(item);
    if (!game || !rowIdentity(game)) continue;
    const one = Number.isInteger(game.series) ? series[game.series as number] : undefined;
    const gameId = game.gameId;
    rows.push({
      id: text(game.id),
      slug: game.slug as string,
      title: text(game.title),
      tags: tagsOf(game.tags, tags),
      series: one ? [one] : [],
      gameStartTime: isoOf(game.start),
      endDate: isoOf(game.end),
      volume: amount(game.vol),
      volume24hr: amount(game.vol24),
      negRisk: game.negRisk === true,
      gameId: gameId === undefined || gameId === null || gameId === '' ? null : gameId,
      live: false,
      ended: false,
      score: null,
      period: null,
      elapsed: null,
      markets: [],
      _board: true,
    });
  }
  return rows;
}

export function topicBoardToEvents(board: unknown): LightEvent[] {
  if (!hasBoardShape(TOPIC_BOARD_PREFIX, board)) return [];
  const tags = tagList(board.tags);
  const rows: LightEvent[] = [];
  for (const item of board.events as unknown[]) {
    const event = fieldsOf(item);
    if (!event || !rowIdentity(event)) continue;
    rows.push({
      id: text(event.id),
      slug: event.slug as string,
      title: text(event.title),
      tags: tagsOf(event.tags, tags),
      series: [],
      startDate: isoOf(event.start),
      endDate: isoOf(event.end),
      volume: amount(event.vol),
      volume24hr: amount(event.vol24),
      liquidity: amount(event.liq),
      competitive: amount(event.comp),
      negRisk: event.negRisk === true,
      live: false,
      ended: false,
      markets: [],
      _board: true,
    });
  }
  return rows;
}

const liveText = (value: unknown): string | null => {
  const t = text(value);
  return t === '' ? null : t;
};

/** The rows with the live states of the games the answer names (by the row's event id). */
export function overlayLive<T extends { id: string }>(rows: readonly T[], live: unknown): T[] {
  const games = fieldsOf(fieldsOf(live)?.games);
  if (!games) return rows as T[];
  return rows.map((row) => {
    if (!Object.hasOwn(games, row.id)) return row;
    const state = fieldsOf(games[row.id]) ?? {};
    return {
      ...row,
      live: state.live === true,
      ended: state.ended === true,
      score: liveText(state.score),
      period: liveText(state.period),
      elapsed: liveText(state.elapsed),
    };
  });
}
