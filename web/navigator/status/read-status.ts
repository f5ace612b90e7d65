// One read of the exchange's status: its status page first, else the
// gateway's copy, else an unavailable snapshot. Never throws.

import { STATUS_READ_TIMEOUT_MS, snapshotFromGateway, snapshotFromPage, type RidivedazaStatus } from './status-items';

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export class StatusReadError extends Error {
  constructor(
    message: string,
    readonly status: number | null,
    readonly code?: string,
  ) {
    super(message);
    this.name = 'StatusReadError';
  }
}

/** A GET of one JSON document: no cache, no credentials, 8 s covering the body. */
export async function readStatusJson(url: string, fetchImpl: FetchLike = globalThis.fetch): Promise<unknown> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), STATUS_READ_TIMEOUT_MS);
  try {
    let answer: Response;
    try {
      answer = await fetchImpl(url, {
        method: 'GET',
        headers: { Accept: 'application/json' },
        cache: 'no-store',
        credentials: 'omit',
        signal: abort.signal,
      });
    } catch {
      throw new StatusReadError('status read answered nothing', null);
    }
    if (!answer.ok) {
      let code: string | undefined;
      try {
        const body: unknown = await answer.json();
        const c = (body as { code?: unknown } | null)?.code;
        if (typeof c === 'string') code = c;
      } catch {
        // no JSON body
      }
      throw new StatusReadError(`status read answered ${answer.status}`, answer.status, code);
    }
    return (await answer.json()) as unknown;
  } finally {
    clearTimeout(timer);
  }
}

export interface ReadStatusOptions {
  /** The status page's base address; empty: no page read. */
  statusPageBase: string;
  /** The maker gateway's base; empty: no gateway read. */
  gatewayBase: string;
  regionRestricted?: boolean;
  gatewayAllowed?: boolean;
  readJson?: (url: string) => Promise<unknown>;
  /** Told of a gateway refusal of 451 with its code. */
  reportRestriction?: (status: number, detail: { code?: string; source: 'status' }) => void;
  now?: () => number;
}

const trimmed = (base: string): string => base.replace(/\/+$/, '');

export async function readRidivedazaStatus({
  statusPageBase,
  gatewayBase,
  regionRestricted = false,
  gatewayAllowed = true,
  readJson = (url) => readStatusJson(url),
  reportRestriction = () => {},
  now = Date.now,
}: ReadStatusOptions): Promise<RidivedazaStatus> {
  const fromPage = async () => {
    if (!statusPageBase) return null;
    try {
      const base = trimmed(statusPageBase);
      const [summary, components] = await Promise.all([
        readJson(`${base}/v3/summary.json`),
        readJson(`${base}/v3/components.json`).catch(() => null),
      ]);
      return snapshotFromPage(summary, components, now());
    } catch {
      return null;
    }
  };
  const fromGateway = async () => {
    if (!gatewayBase) return null;
    try {
      return snapshotFromGateway(await readJson(`${trimmed(gatewayBase)}/status/ridivedaza`), now());
    } catch (error) {
      if (error instanceof StatusReadError && error.status === 451)
        reportRestriction(451, { ...(error.code !== undefined ? { code: error.code } : {}), source: 'status' });
      return null;
    }
  };
  const page = await fromPage();
  if (page) return page;
  if (!regionRestricted && gatewayAllowed) {
    const gateway = await fromGateway();
    if (gateway) return gateway;
  }
  return { available: false, readAt: now() };
}
