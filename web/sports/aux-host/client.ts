// The maker's auxiliary host, reached through the back end's `net_request`
// (which adds the app's header and bearer): each read answers the parsed JSON
// of a 200 answer, or throws. The caller passes the command in.

export type NetRequest = (args: { method: 'GET' | 'POST'; url: string; body?: string }) => Promise<{
  status: number;
  body: string;
}>;

const env = (import.meta.env ?? {}) as Record<string, unknown>;
const setting = typeof env.VITE_AUX_HOST === 'string' ? env.VITE_AUX_HOST.trim() : '';

/** The auxiliary host's base (a setting: `VITE_AUX_HOST`). */
export const AUX_BASE: string = (setting || 'https://aux.zentavrill-aux.com').replace(/\/+$/, '');

async function getJson(netRequest: NetRequest, url: string): Promise<unknown> {
  const reply = await netRequest({ method: 'GET', url });
  if (reply.status !== 200) throw new Error(`The auxiliary host answered ${reply.status}`);
  return JSON.parse(reply.body) as unknown;
}

/** The tier service's answer for one wallet. */
export const fetchTiers = (netRequest: NetRequest, address: string, base: string = AUX_BASE): Promise<unknown> =>
  getJson(netRequest, `${base}/tiers?address=${encodeURIComponent(address.toLowerCase())}`);
