// The CLOB's public REST reads as descriptors: each one says how to ask (URL,
// method, headers, body) and how to read the answer, so the facade, the
// navigator and order placement share one description of every path.

import { defaultHeaders } from '../../session/frontdoor/rest-request';
import { requestUrl } from '../../session/requests/query';
import { fieldsOf, textOf, type Fields } from '../catalogue/read';

export interface ClobRequest {
  url: string;
  method: 'GET' | 'POST';
  headers: Record<string, string>;
  body?: string;
}

export interface ClobDescriptor<P, R> {
  readonly request: (params: P) => ClobRequest;
  readonly parse: (answer: unknown) => R;
}

export interface TokenQuery {
  token_id: string;
}

export interface PriceQuery {
  token_id: string;
  side: 'BUY' | 'SELL';
}

const unchanged = (answer: unknown): unknown => answer;

export interface ClobMarketInfo extends Fields {
  seconds_delay?: unknown;
  game_start_time?: unknown;
  sports_market_type?: unknown;
  feeRate?: number;
  fd?: Fields;
}

const FD_E_WARNING = '[FEE-PARSE] non-standard fd.e detected — fee math assumes e=1';

/** A number from a number or numeric text; empty text reads 0, null reads 0 only where asked. */
function feeNumber(value: unknown, nullIsZero = false): number | undefined {
  if (value === null) return nullIsZero ? 0 : undefined;
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string') {
    const n = value.trim() === '' ? 0 : Number(value);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

const firstOwn = (record: Fields, keys: readonly string[]): unknown => {
  const key = keys.find((name) => Object.hasOwn(record, name) && record[name] !== undefined);
  return key === undefined ? undefined : record[key];
};

function recordOf(answer: unknown): Fields | null {
  if (Array.isArray(answer)) return fieldsOf(answer[0]);
  const body = fieldsOf(answer);
  if (!body) return null;
  if (Array.isArray(body.data)) return fieldsOf(body.data[0]);
  return body;
}

type Warn = (message: string, ...details: unknown[]) => void;

/**
 * The trading information of one market with its taker fee as a fraction.
 * The descriptor's `r` wins; then a base fee (1 or more is basis points);
 * then basis points by name; then a rate as given.
 */
export function parseClobMarketInfo(answer: unknown, warn: Warn = console.warn): ClobMarketInfo | null {
  const record = recordOf(answer);
  if (!record) return null;
  const fd = fieldsOf(record.fd) ?? undefined;

  let feeRate: number | undefined;
  const fromDescriptor = fd !== undefined && Object.hasOwn(fd, 'r') ? feeNumber(fd.r, true) : undefined;
  if (fromDescriptor !== undefined) {
    feeRate = fromDescriptor;
    const e = fd?.e;
    if (typeof e === 'number' && Number.isFinite(e) && e !== 1) warn(FD_E_WARNING, record.condition_id, fd);
  } else {
    const base = feeNumber(firstOwn(record, ['tbf', 'taker_base_fee', 'takerBaseFee']));
    if (base !== undefined) feeRate = base >= 1 ? base / 10_000 : base;
    else {
      const bps = feeNumber(firstOwn(record, ['fee_rate_bps', 'feeRateBps']));
      if (bps !== undefined) feeRate = bps / 10_000;
      else feeRate = feeNumber(firstOwn(record, ['feeRate', 'fee_rate']));
    }
  }

  const info: ClobMarketInfo = {
    ...record,
    seconds_delay: record.seconds_delay ?? record.oas,
    game_start_time: record.game_start_time ?? record.gst,
    sports_market_type: record.sports_market_type ?? record.smt,
  };
  if (feeRate !== undefined) info.feeRate = feeRate;
  else delete info.feeRate;
  if (fd !== undefined) info.fd = fd;
  return info;
}

export function createClobDescriptors(host: () => string) {
  const get = (path: string, query: Record<string, string> = {}): ClobRequest => ({
    url: requestUrl(host(), path, query),
    method: 'GET',
    headers: defaultHeaders(),
  });
  const post = (path: string, list: unknown): ClobRequest => ({
    url: requestUrl(host(), path),
    method: 'POST',
    headers: defaultHeaders(),
    body: JSON.stringify(list),
  });

  return Object.freeze({
    orderBook: Object.freeze<ClobDescriptor<TokenQuery, unknown>>({
      request: ({ token_id }) => get('/book', { token_id }),
      parse: unchanged,
    }),
    orderBooks: Object.freeze<ClobDescriptor<readonly TokenQuery[], unknown>>({
      request: (list) => post('/books', list),
      parse: unchanged,
    }),
    prices: Object.freeze<ClobDescriptor<readonly PriceQuery[], unknown>>({
      request: (list) => post('/prices', list),
      parse: unchanged,
    }),
    lastTradePrices: Object.freeze<ClobDescriptor<readonly TokenQuery[], unknown>>({
      request: (list) => post('/last-trades-prices', list),
      parse: unchanged,
    }),
    market: Object.freeze<ClobDescriptor<{ conditionId: string }, Fields | null>>({
      request: ({ conditionId }) => get(`/markets/${encodeURIComponent(textOf(conditionId))}`),
      parse: (answer) => fieldsOf(answer),
    }),
    marketTradingInfo: Object.freeze<ClobDescriptor<{ conditionId: string }, ClobMarketInfo | null>>({
      request: ({ conditionId }) => get(`/clob-markets/${encodeURIComponent(textOf(conditionId))}`),
      parse: (answer) => parseClobMarketInfo(answer),
    }),
  });
}

export type ClobDescriptors = ReturnType<typeof createClobDescriptors>;
