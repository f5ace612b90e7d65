// The maker's auxiliary host, reached through the back end's `net_request`
// (which adds the app's header and bearer). The caller passes the command in.

import { pickTierRecord } from '../../session/fees/tiers';
import type { Bag } from '../../session/fees/read';

export type NetRequest = (args: { method: 'GET' | 'POST'; url: string; body?: string | null }) => Promise<{
  status: number;
  body: string;
}>;

const env = (import.meta.env ?? {}) as Record<string, unknown>;
const setting = typeof env.VITE_AUX_HOST === 'string' ? env.VITE_AUX_HOST.trim() : '';

/** The auxiliary host's base (a setting: `VITE_AUX_HOST`). */
export const AUX_BASE: string = (setting || 'https://aux.zentavrill.io').replace(/\/+$/, '');

/**
 * The wallet's taker-tier record from the tier service: the one `/tiers` read
 * of the app. Every failure (no address, a refused call, a status outside
 * 2xx, a body that is not JSON, no record of this wallet) is no tier.
 */
export async function lookupTakerTier(
  netRequest: NetRequest,
  address: string,
  base: string = AUX_BASE,
): Promise<Bag | null> {
  if (typeof address !== 'string' || address === '') return null;
  const url = `${base.replace(/\/+$/, '')}/tiers?address=${encodeURIComponent(address)}`;
  try {
    const reply = await netRequest({ method: 'GET', url, body: null });
    if (!(reply.status >= 200 && reply.status <= 299)) return null;
    return pickTierRecord(JSON.parse(reply.body) as unknown, address);
  } catch {
    return null;
  }
}
