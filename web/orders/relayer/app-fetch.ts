// Which network stack reaches the exchange's relayer. On the application's
// own page scheme the page's fetch cannot (the relayer serves no such
// origin), so calls go through the back end's HTTP plugin, under its
// allow-list, with the application's user-agent; anywhere else the page's
// fetch is the one there is.

export const APP_PAGE_PROTOCOL = 'zentavrill:';

export const onAppPageScheme = (location: { protocol?: string } | undefined = globalThis.location): boolean =>
  location?.protocol === APP_PAGE_PROTOCOL;

export interface RelayerWireInit {
  method: string;
  headers: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

export interface RelayerWireResponse {
  status: number;
  statusText: string;
  headers: Headers;
  text(): Promise<string>;
}

export type RelayerWireFetch = (url: string, init: RelayerWireInit) => Promise<RelayerWireResponse>;

/** The headers with the application's user-agent, unless they carry their own. */
export function withUserAgent(headers: Record<string, string>, userAgent: string): Record<string, string> {
  if (!userAgent || Object.keys(headers).some((name) => name.toLowerCase() === 'user-agent')) return headers;
  return { ...headers, 'User-Agent': userAgent };
}

export interface AppFetchParts {
  /** The HTTP plugin's fetch. */
  pluginFetch: RelayerWireFetch;
  pageFetch?: RelayerWireFetch;
  userAgent: string;
  onAppPage?: () => boolean;
}

export function relayerFetchFor({
  pluginFetch,
  pageFetch,
  userAgent,
  onAppPage = () => onAppPageScheme(),
}: AppFetchParts): RelayerWireFetch {
  return (url, init) => {
    if (onAppPage()) return pluginFetch(url, { ...init, headers: withUserAgent(init.headers, userAgent) });
    const fetch = pageFetch ?? ((u: string, i: RelayerWireInit) => globalThis.fetch(u, i));
    return fetch(url, init);
  };
}
