// Setting up the relay client for one relayed call and following the call to
// its end. The client module is loaded on first use only (most sessions never
// merge); a failure to load it, or to derive the executing wallet, degrades
// to the funder as executor rather than escaping.

import { RELAYER_DIRECT_URL } from '../../session/frontdoor/endpoints';
import { withUserAgent, onAppPageScheme, type RelayerWireFetch } from './app-fetch';
import type {
  BuilderConfig,
  RelayClient,
  RelayClientOptions,
  RelayerTransaction,
  SubmittedTransaction,
} from './client/relay-client';
import { fetchAdapter, type RelayHttpRequest } from './client/http';

export type RelayLibrary = typeof import('./client/relay-client');
export type RelayTransactionType = 'PROXY' | 'SAFE' | 'WALLET';

let library: Promise<RelayLibrary> | null = null;

/** The relay client module, loaded once; a failed load is tried again next time. */
export function loadRelayLibrary(): Promise<RelayLibrary> {
  library ??= import('./client/relay-client').catch((failure: unknown) => {
    library = null;
    throw failure;
  });
  return library;
}

/** Signature type 1, 2 or 3 of the trading identity; other types cannot relay. */
export const relayTxTypeOf = (signatureType: unknown): RelayTransactionType | null =>
  signatureType === 1 ? 'PROXY' : signatureType === 2 ? 'SAFE' : signatureType === 3 ? 'WALLET' : null;

export interface RelayClientSetup {
  relayerUrl: string;
  chainId: number;
  relayTxType: RelayTransactionType | null;
  builderConfig?: BuilderConfig | null;
  /** The client's own options (its adapter, sleep, polling); the build's by default. */
  options?: RelayClientOptions;
}

/** A client without a signer: the caller lends it the relay proxy signer for the call. */
export async function makeRelayClient(
  { relayerUrl, chainId, relayTxType, builderConfig, options }: RelayClientSetup,
  load: () => Promise<RelayLibrary> = loadRelayLibrary,
): Promise<RelayClient> {
  const { RelayClient } = await load();
  // A deposit wallet's batch names no transaction type of the client's.
  const type = relayTxType === 'PROXY' || relayTxType === 'SAFE' ? relayTxType : undefined;
  return new RelayClient(relayerUrl, chainId, undefined, builderConfig ?? undefined, type, options);
}

export interface FetchAdapterSetup {
  relayerUrl: string;
  /** The HTTP plugin's fetch. */
  pluginFetch: RelayerWireFetch;
  userAgent: string;
  onAppPage?: () => boolean;
  directUrl?: string;
  timers?: { setTimeout: typeof setTimeout; clearTimeout: typeof clearTimeout };
}

const hostOf = (url: string): string | null => {
  try {
    return new URL(url).host.toLowerCase();
  } catch {
    return null;
  }
};

/** Header values that are missing, objects or functions are dropped; the rest go as text. */
function textHeaders(headers: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!headers || typeof headers !== 'object') return out;
  for (const [name, value] of Object.entries(headers as Record<string, unknown>)) {
    if (value === undefined || value === null || typeof value === 'object' || typeof value === 'function') continue;
    out[name] = String(value);
  }
  return out;
}

/**
 * Sends the exchange relayer's requests through the HTTP plugin when the page
 * runs from the application's own scheme; the shared relayer, and any page
 * elsewhere, keep the client's own transport.
 */
export function installRelayerFetchAdapter(
  client: Pick<RelayClient, 'setAdapter'>,
  {
    relayerUrl,
    pluginFetch,
    userAgent,
    onAppPage = () => onAppPageScheme(),
    directUrl = RELAYER_DIRECT_URL,
    timers,
  }: FetchAdapterSetup,
): boolean {
  const host = hostOf(relayerUrl);
  if (!host || host !== hostOf(directUrl) || !onAppPage()) return false;
  const wire = fetchAdapter(
    (url, init) =>
      pluginFetch(url, {
        method: String(init.method),
        headers: init.headers as Record<string, string>,
        ...(typeof init.body === 'string' ? { body: init.body } : {}),
        ...(init.signal ? { signal: init.signal } : {}),
      }) as unknown as Promise<Response>,
    timers,
  );
  client.setAdapter((request: RelayHttpRequest) =>
    wire({ ...request, headers: withUserAgent(textHeaders(request.headers), userAgent) }),
  );
  return true;
}

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;

export interface ExecutorInput {
  relayTxType: RelayTransactionType | null;
  funderAddress: unknown;
  signerAddress: unknown;
  client: Pick<RelayClient, 'contractConfig'> | null | undefined;
}

/** The wallet that executes the relayed call: the funder unless the signer's proxy wallet or Safe can be derived. */
export async function resolveExecutor(
  { relayTxType, funderAddress, signerAddress, client }: ExecutorInput,
  load: () => Promise<RelayLibrary> = loadRelayLibrary,
): Promise<string | null> {
  const funder = typeof funderAddress === 'string' && ADDRESS.test(funderAddress) ? funderAddress : null;
  if (relayTxType !== 'PROXY' && relayTxType !== 'SAFE') return funder;
  const factory =
    relayTxType === 'PROXY'
      ? client?.contractConfig?.ProxyContracts?.ProxyFactory
      : client?.contractConfig?.SafeContracts?.SafeFactory;
  if (!factory || typeof signerAddress !== 'string' || !ADDRESS.test(signerAddress)) return funder;
  try {
    const lib = await load();
    return relayTxType === 'PROXY'
      ? lib.deriveProxyWallet(signerAddress, factory)
      : lib.deriveSafe(signerAddress, factory);
  } catch {
    return funder;
  }
}

export interface RelaySettlement {
  mined: RelayerTransaction | null;
  settled: { state: string; transactionHash: string | null } | null;
}

const SETTLE_READ_MS = 10_000;
const FINAL_FAILURES = new Set(['STATE_FAILED', 'STATE_INVALID']);

/**
 * Waits for the relayed call; when waiting gave nothing, reads the
 * transaction once (at most 10 s) so a call that failed on chain is known as
 * failed rather than as "not known yet".
 */
export async function settleRelayerTransaction(
  client: Pick<RelayClient, 'getTransaction'>,
  submitted: Partial<SubmittedTransaction> | null | undefined,
  timers: { setTimeout: typeof setTimeout; clearTimeout: typeof clearTimeout } = globalThis,
): Promise<RelaySettlement> {
  if (typeof submitted?.wait !== 'function') return { mined: null, settled: null };
  let mined: RelayerTransaction | undefined;
  try {
    mined = await submitted.wait();
  } catch {
    mined = undefined;
  }
  if (mined) return { mined, settled: null };
  const id = submitted.transactionID;
  if (typeof id !== 'string' || id === '') return { mined: null, settled: null };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const gaveUp = new Promise<undefined>((resolve) => {
    timer = timers.setTimeout(() => resolve(undefined), SETTLE_READ_MS);
  });
  try {
    const list = await Promise.race([client.getTransaction(id), gaveUp]);
    const record = Array.isArray(list) ? (list[0] as Partial<RelayerTransaction> | undefined) : undefined;
    if (record && typeof record.state === 'string' && FINAL_FAILURES.has(record.state)) {
      const hash = typeof record.transactionHash === 'string' && record.transactionHash ? record.transactionHash : null;
      return { mined: null, settled: { state: record.state, transactionHash: hash } };
    }
  } catch {
    // an unreadable transaction is still "not known yet"
  } finally {
    timers.clearTimeout(timer);
  }
  return { mined: null, settled: null };
}
