// The pieces every request builder shares: the query text, the condition-id
// list of the data API, the cache-buster and the reader of data-API lists.

import { bagOf, type Bag } from '../fees/read';
import { defaultHeaders } from '../frontdoor/rest-request';

export type QueryScalar = string | number | boolean | null | undefined;
export type QueryValue = QueryScalar | readonly QueryScalar[];
export type QueryParams = Record<string, QueryValue>;

const absent = (value: unknown): boolean => value === null || value === undefined || value === '';

/** The parameters in their given order; absent values are left out and an array repeats its key. */
export function encodeQuery(params: QueryParams): string {
  const pairs: string[] = [];
  const add = (key: string, value: QueryScalar) => {
    if (!absent(value)) pairs.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  };
  for (const [key, value] of Object.entries(params)) {
    if (Array.isArray(value)) (value as readonly QueryScalar[]).forEach((element) => add(key, element));
    else add(key, value as QueryScalar);
  }
  return pairs.join('&');
}

/** A service address, a path and the query, with "?" only when the query holds something. */
export function requestUrl(host: string, path: string, params: QueryParams = {}): string {
  const query = encodeQuery(params);
  return query ? `${host}${path}?${query}` : `${host}${path}`;
}

export const MAX_CONDITION_IDS = 20;

/**
 * The condition ids as the data API takes them: trimmed, without empties or
 * repeats, joined by ","; undefined when none are left. Callers split longer
 * lists into pieces before asking, so more than the limit is a caller's fault.
 */
export function conditionList(ids: unknown): string | undefined {
  const list = Array.isArray(ids) ? (ids as unknown[]) : [ids];
  const kept: string[] = [];
  for (const raw of list) {
    if (typeof raw !== 'string') continue;
    const id = raw.trim();
    if (id !== '' && !kept.includes(id)) kept.push(id);
  }
  if (kept.length > MAX_CONDITION_IDS) {
    throw new RangeError(
      `data-api v2 takes at most ${MAX_CONDITION_IDS} condition ids per request, got ${kept.length}`,
    );
  }
  return kept.length > 0 ? kept.join(',') : undefined;
}

/** The `_` value that keeps one answer shared within a period of `freshEvery` ms. */
export function cacheBuster(now: number, freshEvery: unknown): number | undefined {
  return typeof freshEvery === 'number' && Number.isFinite(freshEvery) && freshEvery > 0
    ? Math.floor(now / freshEvery)
    : undefined;
}

export { bagOf, type Bag } from '../fees/read';

export type DataList<T> = T[] & { readonly nextCursor?: string | null };

/**
 * A data-API list: `data` null is an empty list, a malformed answer null (a
 * failed read). The next-page cursor rides along without being enumerable, so
 * it never shows up when the list is serialised or spread.
 */
export function parseDataList<T>(answer: unknown, convert: (element: Bag) => T): DataList<T> | null {
  const bag = bagOf(answer);
  if (!bag) return null;
  let list: T[];
  if (bag.data === null) list = [];
  else if (Array.isArray(bag.data)) {
    list = [];
    for (const element of bag.data as unknown[]) {
      const record = bagOf(element);
      if (record) list.push(convert(record));
    }
  } else return null;
  const cursor = bagOf(bag.pagination)?.next_cursor;
  Object.defineProperty(list, 'nextCursor', {
    value: typeof cursor === 'string' && cursor !== '' ? cursor : null,
    enumerable: false,
  });
  return list as DataList<T>;
}

/** The default filter of trade and position reads. */
export const DEFAULT_TRADE_FILTER: Readonly<{ filterType: 'TOKENS'; filterAmount: 1 }> = Object.freeze({
  filterType: 'TOKENS',
  filterAmount: 1,
});

export const DATA_PAGE_SIZE = 1000;

export interface GetRequest {
  url: string;
  method: 'GET';
  headers: Record<string, string>;
}

export interface RequestBuilder<P, R> {
  readonly get: (params: P) => GetRequest;
  readonly parse: (answer: unknown) => R;
}

/** A frozen builder whose `get` answers a fresh set of headers every time. */
export function requestBuilder<P, R>(url: (params: P) => string, parse: (answer: unknown) => R): RequestBuilder<P, R> {
  return Object.freeze({
    get: (params: P): GetRequest => ({ url: url(params), method: 'GET', headers: defaultHeaders() }),
    parse,
  });
}

/** Copies the listed members, renamed; every other member is dropped. */
export type FieldMap = readonly (string | readonly [recordKey: string, answerKey: string])[];

export function mapFields(map: FieldMap, source: Bag): Bag {
  const out: Bag = {};
  for (const entry of map) {
    const [to, from] = typeof entry === 'string' ? [entry, entry] : entry;
    if (Object.hasOwn(source, from)) out[to] = source[from];
  }
  return out;
}
