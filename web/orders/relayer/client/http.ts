// The relay client's HTTP seam. A request is a plain config, an answer its
// body as text with status and headers; the client serialises the parameters
// (serializeParams, so a replacement adapter builds the very same URL) and
// parses JSON itself afterwards. An adapter throws a RelayHttpError: with
// `response` when the relayer answered with a status the request refuses,
// without one when no answer came.

export type RelayParams = Record<string, string | number | boolean | null | undefined>;

export interface RelayHttpRequest {
  url: string;
  method: string;
  params?: RelayParams;
  headers: Record<string, string>;
  /** The JSON body text, for POST. */
  data?: string;
  /** Milliseconds; the adapter aborts after it when no signal is given. */
  timeout: number;
  signal?: AbortSignal;
  validateStatus: (status: number) => boolean;
}

export interface RelayHttpAnswer {
  data: string;
  status: number;
  statusText: string;
  headers: Record<string, string>;
}

export type RelayHttpAdapter = (request: RelayHttpRequest) => Promise<RelayHttpAnswer>;

export class RelayHttpError extends Error {
  constructor(
    message: string,
    readonly code: string,
    readonly response?: RelayHttpAnswer,
  ) {
    super(message);
    this.name = 'RelayHttpError';
  }
}

/** "a=1&b=x%20y": missing values left out, keys in the order given. */
export function serializeParams(params: RelayParams | undefined): string {
  if (!params) return '';
  return Object.entries(params)
    .filter((entry): entry is [string, string | number | boolean] => entry[1] !== undefined && entry[1] !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`)
    .join('&');
}

/** The request's full URL with its parameters, as every adapter sends it. */
export function requestUrl(request: Pick<RelayHttpRequest, 'url' | 'params'>): string {
  const query = serializeParams(request.params);
  if (!query) return request.url;
  return request.url + (request.url.includes('?') ? '&' : '?') + query;
}

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/** The default adapter: the page's fetch. */
export function fetchAdapter(
  fetchImpl: Fetch = (url, init) => globalThis.fetch(url, init),
  timers: { setTimeout: typeof setTimeout; clearTimeout: typeof clearTimeout } = globalThis,
): RelayHttpAdapter {
  return async (request) => {
    const method = (request.method || 'GET').toUpperCase();
    const abort = new AbortController();
    const timer = request.signal
      ? undefined
      : timers.setTimeout(() => abort.abort(), request.timeout > 0 ? request.timeout : 30_000);
    let answer: RelayHttpAnswer;
    try {
      const response = await fetchImpl(requestUrl(request), {
        method,
        headers: request.headers,
        body: method === 'GET' || method === 'HEAD' ? undefined : request.data,
        signal: request.signal ?? abort.signal,
      });
      const headers: Record<string, string> = {};
      response.headers.forEach((value, key) => {
        headers[key] = value;
      });
      answer = { data: await response.text(), status: response.status, statusText: response.statusText, headers };
    } catch (failure) {
      const aborted = (request.signal ?? abort.signal).aborted;
      const message = failure instanceof Error && failure.message ? failure.message : 'Network Error';
      throw new RelayHttpError(message, aborted ? 'ECONNABORTED' : 'ERR_NETWORK');
    } finally {
      if (timer !== undefined) timers.clearTimeout(timer);
    }
    if (!request.validateStatus(answer.status)) {
      const code = answer.status >= 500 ? 'ERR_BAD_RESPONSE' : 'ERR_BAD_REQUEST';
      throw new RelayHttpError(`Request failed with status code ${answer.status}`, code, answer);
    }
    return answer;
  };
}
