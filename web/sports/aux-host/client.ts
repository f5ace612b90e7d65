// The maker's auxiliary host: tennis scores, tennis prices, the list of tennis
// markets it covers and the taker tiers. The page passes the transport in:
// inside the application the back end's `net_request` (which adds the app's
// header and bearer), outside the shell the page's own fetch. Callers never
// pass headers of their own.

import { pickTierRecord } from '../../session/fees/tiers';
import type { Bag } from '../../session/fees/read';
import { EXCHANGE_DOMAIN, IMAGE_BUCKET_HOST, isSimBuild } from '../../session/frontdoor/endpoints';

export type NetRequest = (args: { method: 'GET' | 'POST'; url: string; body?: string | null }) => Promise<{
  status: number;
  body: string;
}>;

type Env = Record<string, unknown>;
const env = (import.meta.env ?? {}) as Env;
const setting = typeof env.VITE_ZENTAVRILL_AUX_URL === 'string' ? env.VITE_ZENTAVRILL_AUX_URL.trim() : '';
// A `sim` back end maps the sim maker's auxiliary name to the simulator.
const defaultBase = isSimBuild(env) ? 'https://aux.zentavrill-aux.test' : 'https://aux.zentavrill.io';

/** The auxiliary host's base (a setting: `VITE_ZENTAVRILL_AUX_URL`), without trailing slashes. */
export const AUX_BASE: string = (setting || defaultBase).replace(/\/+$/, '');

/**
 * Hosts whose team logos may be shown through the badge proxy: the build
 * setting `VITE_BADGE_HOSTS` (comma-separated), else the exchange's web domain
 * and its image host. Each counts with its subdomains.
 */
export function badgeHostsOf(env: Env, defaults: { webDomain: string; imageHost: string }): string[] {
  const listed = typeof env.VITE_BADGE_HOSTS === 'string' ? env.VITE_BADGE_HOSTS : '';
  const hosts = listed
    .split(',')
    .map((h) => h.trim().toLowerCase())
    .filter((h) => h !== '');
  return hosts.length > 0 ? hosts : [defaults.webDomain, defaults.imageHost].filter((h) => h !== '');
}

export const BADGE_HOSTS: readonly string[] = Object.freeze(
  badgeHostsOf(env, { webDomain: EXCHANGE_DOMAIN, imageHost: IMAGE_BUCKET_HOST }),
);

export interface AuxReply {
  ok: boolean;
  status: number;
  text(): string;
  /** The body as JSON; throws when it is not JSON. */
  json(): unknown;
}

/**
 * How a reply is fetched: the back end's command inside the shell, the page's
 * fetch outside. With `encoding` "base64" the body comes back as base64 with
 * its media type (images), so no byte is lost to text decoding.
 */
export type AuxTransport = (args: {
  method: 'GET' | 'POST';
  url: string;
  body: string | null;
  encoding?: 'base64';
}) => Promise<{
  status: unknown;
  body: unknown;
  contentType?: unknown;
}>;

async function fetchVia(
  transport: AuxTransport,
  url: string,
  method: 'GET' | 'POST' = 'GET',
  body: string | null = null,
): Promise<AuxReply> {
  const reply = await transport({ method, url, body: body ?? null });
  const status = typeof reply.status === 'number' && Number.isFinite(reply.status) ? reply.status : 0;
  const text = typeof reply.body === 'string' ? reply.body : '';
  return {
    ok: status >= 200 && status <= 299,
    status,
    text: () => text,
    json: () => JSON.parse(text) as unknown,
  };
}

/** An address on the host with the query values URL-encoded; unset values are left out. */
export function auxUrl(base: string, path: string, query: Record<string, string | undefined> = {}): string {
  const pairs = Object.entries(query)
    .filter((entry): entry is [string, string] => typeof entry[1] === 'string')
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`);
  return `${base.replace(/\/+$/, '')}${path}${pairs.length > 0 ? `?${pairs.join('&')}` : ''}`;
}

/** The event reference sent instead of the event id: FNV-1a over its UTF-16 units, base 36. */
export function eventRef(eventId: string): string {
  let hash = 2166136261;
  for (let i = 0; i < eventId.length; i += 1) {
    hash ^= eventId.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

/** The host's lookups over one transport; every failure of a lookup is no answer (null). */
export function createAuxHost(transport: AuxTransport, base: string = AUX_BASE) {
  const root = base.replace(/\/+$/, '');
  async function auxHostGetJson(url: string): Promise<unknown> {
    try {
      const reply = await fetchVia(transport, url);
      return reply.ok ? reply.json() : null;
    } catch {
      return null;
    }
  }
  const fetchTiers = async (address: string): Promise<Bag | null> => {
    if (typeof address !== 'string' || address === '') return null;
    const answer = await auxHostGetJson(auxUrl(root, '/tiers', { address }));
    return answer === null ? null : pickTierRecord(answer, address);
  };
  /** A team badge from the host's badge proxy as a data address; any failure, or a reply that is no image, is none. */
  const fetchBadge = async (url: string): Promise<string | null> => {
    // Only the host's own badge path: the address was built by `badgeUrl` over the allow-list.
    if (typeof url !== 'string' || !url.startsWith(`${root}/badge?`)) return null;
    try {
      const reply = await transport({ method: 'GET', url, body: null, encoding: 'base64' });
      const type = typeof reply.contentType === 'string' ? reply.contentType.split(';')[0]!.trim().toLowerCase() : '';
      const ok = typeof reply.status === 'number' && reply.status >= 200 && reply.status <= 299;
      if (!ok || !/^image\/[a-z0-9.+-]+$/.test(type) || typeof reply.body !== 'string' || reply.body === '')
        return null;
      return `data:${type};base64,${reply.body}`;
    } catch {
      return null;
    }
  };
  return Object.freeze({
    fetchBadge,
    auxHostFetch: (url: string, method: 'GET' | 'POST' = 'GET', body: string | null = null) =>
      fetchVia(transport, url, method, body),
    auxHostGetJson,
    /** The tennis market list, or since `since` whether it is unchanged. */
    fetchTennisIds: (since?: string) => auxHostGetJson(auxUrl(root, '/tennis', { since: since || undefined })),
    /** A tennis market's fallback price; neither id gives null without asking. */
    fetchTennisPrice: async (ids: { conditionId?: string | null; eventId?: string | null }) => {
      const conditionId = ids.conditionId || undefined;
      const eventId = ids.eventId || undefined;
      if (!conditionId && !eventId) return null;
      return auxHostGetJson(auxUrl(root, '/price', { conditionId, eventId }));
    },
    /** A tennis score for the two runner names; the event is named by its reference only. */
    fetchTennisScore: (match: { baseUrl?: string; r1Name: string; r2Name: string; eventId?: string | null }) =>
      auxHostGetJson(
        auxUrl(match.baseUrl || root, '/score', {
          p1: match.r1Name,
          p2: match.r2Name,
          ref: match.eventId ? eventRef(match.eventId) : undefined,
        }),
      ),
    fetchTiers,
  });
}

export type AuxHost = ReturnType<typeof createAuxHost>;

/**
 * The wallet's taker-tier record from the tier service: the one `/tiers` read
 * of the app. Every failure (no address, a refused call, a status outside
 * 2xx, a body that is not JSON, no record of this wallet) is no tier.
 */
export async function lookupTakerTier(
  request: NetRequest,
  address: string,
  base: string = AUX_BASE,
): Promise<Bag | null> {
  return createAuxHost((args) => request(args), base).fetchTiers(address);
}
