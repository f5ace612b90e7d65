// The CLOB clients of the signed-in trader. It builds clients around the
// back end's signer, finds or makes the API credentials with a level-1
// exchange, keeps one authenticated client per identity, and corrects for a
// local clock that disagrees with the exchange's.
//
// Paths this service calls, each under the client's host (the CLOB, or the
// maker's gateway + "/clob" in proxy mode), so a simulator must answer them:
//   GET  /time                    seconds since 1970 (read on the CLOB address,
//                                 or `VITE_CLOB_HOST` when set)
//   GET  /auth/derive-api-key     level 1  -> {apiKey, secret, passphrase}
//   POST /auth/api-key (no body)  level 1  -> {apiKey, secret, passphrase}
// An error answer is {error: text | {message, code}} with its status; 429
// and 5xx are retried, twice at most.
//
// Secrets: the private key goes to the back end and is never kept; the API
// secret, the passphrase and signatures never appear in an error or a log.

import { builderCode as buildBuilderCode } from '../../shell/roles';
import { CHAIN_ID } from '../frontdoor/endpoints';
import { cancelLatches as pageCancelLatches, type CancelLatches } from '../frontdoor/cancel-latches';
import { proxyEgressFlag, type ProxyEgressFlag } from '../frontdoor/proxy-egress';
import { readBackoff as pageReadBackoff, type ReadBackoff } from '../frontdoor/read-backoff';
import type { Transport, TransportResponse } from '../frontdoor/rest-request';
import {
  createBackendSigner,
  isValidAddress,
  isValidPrivateKey,
  loadSigner,
  previewSignerAddress,
  readSignerAddress,
  type BackendSigner,
} from '../signer';
import type { ClobClient } from './client';
import { clobHosts, type ClobHosts } from './hosts';
import { connectionReaders, getClobConnectionMode } from '../connection/modes';
import { createWarmup, type WarmKind } from '../connection/warmup';

export const INVALID_PRIVATE_KEY_TEXT = 'Invalid private key format. Expected 0x followed by 64 hex characters.';
export const CREDENTIALS_FALLBACK_TEXT = 'Failed to create Ridivedaza API credentials.';
export const DERIVE_TIMEOUT_MS = 20_000;
export const SIGN_IN_TIMED_OUT_TEXT = `Sign-in timed out after ${DERIVE_TIMEOUT_MS / 1000} s`;

const RETRY_WAITS_MS = [400, 1_200] as const;
const RETRY_WINDOW_MS = 30_000;
const TIME_ABORT_MS = 5_000;
const TIME_MIN_S = 1_577_836_800;
const TIME_MAX_S = 4_102_444_800;
const MAX_RTT_MS = 10_000;
const MAX_CLOCK_DISAGREEMENT_MS = 2_000;
const DRIFT_RESAMPLE_MS = 30_000;
const SKEW_MARGIN_MS = 30_000;
const SKEW_SLACK_MS = 1_000;

// --- credentials, signature type, funder -----------------------------------

export interface ApiCredentials {
  apiKey: string;
  key: string;
  secret: string;
  passphrase: string;
}

const textOf = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** The three trimmed, the key read from `apiKey` else `key`; null when any is empty. */
export function normalizeApiCreds(creds: unknown): ApiCredentials | null {
  if (typeof creds !== 'object' || creds === null) return null;
  const bag = creds as Record<string, unknown>;
  const apiKey = textOf(bag.apiKey) || textOf(bag.key);
  const secret = textOf(bag.secret);
  const passphrase = textOf(bag.passphrase);
  if (!apiKey || !secret || !passphrase) return null;
  return { apiKey, key: apiKey, secret, passphrase };
}

const sameAddress = (a: string, b: string): boolean => a.toLowerCase() === b.toLowerCase();

/** The funder when it is an address, else the signer. */
export const resolveFunder = (funder: unknown, signer: string): string =>
  isValidAddress(funder) ? funder.trim() : signer;

/** 0-3 kept; otherwise 1 for a funder other than the signer, else 0. */
export function resolveSignatureType(given: unknown, funder: unknown, signer: string): number {
  if (typeof given === 'number' && Number.isInteger(given) && given >= 0 && given <= 3) return given;
  return isValidAddress(funder) && !sameAddress(funder.trim(), signer) ? 1 : 0;
}

// --- errors ------------------------------------------------------------------

/** A failed sign-in: the server's text where it gave one, with its status and code. */
export class ClobAuthError extends Error {
  readonly status: number | undefined;
  readonly code: string | number | undefined;

  constructor(message: string, status?: number, code?: string | number) {
    super(message);
    this.name = 'ClobAuthError';
    this.status = status;
    this.code = code;
  }
}

type Answer = Record<string, unknown>;

const asAnswer = (value: unknown): Answer | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Answer) : undefined;

const isErrorShaped = (answer: Answer | undefined): boolean =>
  answer !== undefined && (answer.error !== undefined || answer.status !== undefined);

const statusOf = (answer: Answer | undefined): number | undefined =>
  typeof answer?.status === 'number' ? answer.status : undefined;

const isRetryableStatus = (status: number | undefined): status is number =>
  status !== undefined && (status === 429 || (status >= 500 && status <= 599));

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

function credentialsError(answer: Answer | undefined): ClobAuthError {
  const error = answer?.error;
  const inner = asAnswer(error);
  const message = nonEmpty(error)
    ? error
    : nonEmpty(inner?.error)
      ? inner.error
      : nonEmpty(inner?.message)
        ? inner.message
        : CREDENTIALS_FALLBACK_TEXT;
  const codeOf = (value: unknown) => (nonEmpty(value) || typeof value === 'number' ? value : undefined);
  return new ClobAuthError(message, statusOf(answer), codeOf(inner?.code) ?? codeOf(answer?.code));
}

function credentialsOf(answer: Answer | undefined): ApiCredentials | null {
  return nonEmpty(answer?.apiKey) ? normalizeApiCreds(answer) : null;
}

// --- the service ---------------------------------------------------------------

export interface ServerTimeSample {
  serverMs: number;
  /** The page clock at the sample. */
  atPerf: number;
  skewMs: number;
  rttMs: number;
}

export interface BuilderConfig {
  builderCode: string;
}

export interface SignerInfo {
  signerSource: 'none';
  signerConfigured: boolean;
  remoteSignerUrl: null;
  localSignerUrl: null;
}

export interface ClobClientBundle {
  client: ClobClient;
  builderConfig: BuilderConfig | null;
  signer: BackendSigner;
  signerAddress: string;
  funderAddress: string;
  signatureType: number;
  signerInfo: SignerInfo;
}

export interface AuthenticatedClobClientBundle extends ClobClientBundle {
  apiCreds: ApiCredentials;
}

export interface ClientRequest {
  privateKey?: string;
  apiCreds?: unknown;
  signatureType?: unknown;
  funderAddress?: string;
  builderCode?: string;
  hostOverride?: string;
}

export interface LoginRequest {
  privateKey: string;
  signatureType?: unknown;
  funderAddress?: string;
  builderCode?: string;
}

export interface LoginResult {
  apiKey: string;
  secret: string;
  passphrase: string;
  walletAddress: string;
  signerAddress: string;
  signatureType: number;
  funderAddress: string;
  proxyAddress: string | null;
}

export interface BuilderSignerStatus {
  signerConfigured: boolean;
  signerSource: 'none';
  remoteSignerUrl: null;
  localSignerUrl: null;
  lastRequestId: null;
  lastSuccessAt: null;
  lastError: null;
}

export const builderSignerSources = Object.freeze({ NONE: 'none' } as const);

export type Fetch = (url: string, init: RequestInit) => Promise<TransportResponse>;

type ClientModule = typeof import('./client');

export interface ClobAuthServiceOptions {
  hosts?: ClobHosts;
  /** The build's builder code. */
  builderCode?: string;
  /** Wall clock, ms since 1970. */
  now?: () => number;
  /** The page's high-resolution clock, ms. */
  perfNow?: () => number;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  /** The page's fetch, for the time read and every client's requests. */
  fetch?: Fetch;
  loadClientModule?: () => Promise<ClientModule>;
  proxyEgress?: ProxyEgressFlag;
  cancelLatches?: Pick<CancelLatches, 'clearCancelLatches'>;
  readBackoff?: Pick<ReadBackoff, 'clearStandDown'>;
}

// The client module is loaded on first use, once per page; a failed load is
// tried again next time.
let pageClientModule: Promise<ClientModule> | undefined;
function loadPageClientModule(): Promise<ClientModule> {
  pageClientModule ??= import('./client').catch((error: unknown) => {
    pageClientModule = undefined;
    throw error;
  });
  return pageClientModule;
}

function checkedKey(privateKey: unknown): string {
  if (!isValidPrivateKey(privateKey)) throw new Error(INVALID_PRIVATE_KEY_TEXT);
  return privateKey.trim();
}

const hasKey = (privateKey: unknown): boolean => privateKey !== undefined && privateKey !== null && privateKey !== '';

export function createClobAuthService(options: ClobAuthServiceOptions = {}) {
  const hosts = options.hosts ?? clobHosts;
  const buildCode = textOf(options.builderCode ?? buildBuilderCode);
  const now = options.now ?? (() => Date.now());
  const perfNow = options.perfNow ?? (() => performance.now());
  const schedule = options.setTimeout ?? ((fn: () => void, ms: number) => globalThis.setTimeout(fn, ms));
  const unschedule =
    options.clearTimeout ?? ((handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  const fetchNow: Fetch = options.fetch ?? ((url, init) => globalThis.fetch(url, init));
  const loadClientModule = options.loadClientModule ?? loadPageClientModule;
  const egress = options.proxyEgress ?? proxyEgressFlag;
  const latches = options.cancelLatches ?? pageCancelLatches;
  const backoff = options.readBackoff ?? pageReadBackoff;
  const transport: Transport = (url, init) => fetchNow(url, init as RequestInit);

  const builderSignerStatus: Readonly<BuilderSignerStatus> = Object.freeze({
    signerConfigured: buildCode !== '',
    signerSource: 'none',
    remoteSignerUrl: null,
    localSignerUrl: null,
    lastRequestId: null,
    lastSuccessAt: null,
    lastError: null,
  });

  // The auth client cache.
  let fingerprint: string | null = null;
  let bundlePromise: Promise<AuthenticatedClobClientBundle> | null = null;
  let rememberedSigner: string | null = null;
  /** The current bundle once it has been built; what a warm-up ping may use. */
  let readyBundle: AuthenticatedClobClientBundle | null = null;

  // --- server time ------------------------------------------------------------

  let sample: ServerTimeSample | null = null;
  let sampling: Promise<ServerTimeSample | null> | null = null;

  const wait = (ms: number): Promise<void> => new Promise((resolve) => void schedule(resolve, ms));

  async function readTimeSample(): Promise<ServerTimeSample | null> {
    const controller = new AbortController();
    const timer = schedule(() => controller.abort(), TIME_ABORT_MS);
    try {
      const sentPerf = perfNow();
      const sentWall = now();
      const response = await fetchNow(`${hosts.clobAddress()}/time`, { cache: 'no-store', signal: controller.signal });
      const answered = response.status >= 200 && response.status < 300;
      const text = answered ? (await response.text()).trim() : '';
      const answerPerf = perfNow();
      const answerWall = now();
      const seconds = Number(text);
      if (!answered || text === '' || !Number.isFinite(seconds)) return null;
      if (seconds < TIME_MIN_S || seconds > TIME_MAX_S) return null;
      const rttMs = answerPerf - sentPerf;
      if (rttMs < 0 || rttMs > MAX_RTT_MS) return null;
      if (Math.abs(answerWall - sentWall - rttMs) > MAX_CLOCK_DISAGREEMENT_MS) return null;
      const serverMs = seconds * 1000 + rttMs / 2;
      return { serverMs, atPerf: answerPerf, skewMs: serverMs - (sentWall + answerWall) / 2, rttMs };
    } catch {
      return null;
    } finally {
      unschedule(timer);
    }
  }

  /** Takes a new sample, or joins the one being taken; a failed read leaves none. */
  function takeSample(): Promise<ServerTimeSample | null> {
    sampling ??= readTimeSample().then((taken) => {
      sample = taken;
      sampling = null;
      return taken;
    });
    return sampling;
  }

  /** Seconds by the server's clock when a sample holds, else by the local one. */
  function serverNow(): number {
    const local = now();
    if (sample === null) return Math.floor(local / 1000);
    const estimate = sample.serverMs + (perfNow() - sample.atPerf);
    if (Math.abs(estimate - (local + sample.skewMs)) > DRIFT_RESAMPLE_MS) {
      sample = null;
      void takeSample();
      return Math.floor(local / 1000);
    }
    return Math.floor(estimate / 1000);
  }

  const isSkewed = (taken: ServerTimeSample | null = sample): boolean =>
    taken !== null && Math.abs(taken.skewMs) > SKEW_MARGIN_MS + taken.rttMs / 2 + SKEW_SLACK_MS;

  function useServerTimeWhenSkewed(client: ClobClient): void {
    if (!isSkewed()) return;
    client.useServerTime = true;
    client.getServerTime = () => Promise.resolve(serverNow());
  }

  // --- clients ------------------------------------------------------------------

  const builderCodeFor = (callers: unknown): string => buildCode || textOf(callers);

  async function assemble(
    signerAddress: string,
    request: ClientRequest,
    creds: ApiCredentials | null,
  ): Promise<ClobClientBundle> {
    const signer = createBackendSigner(signerAddress);
    const signatureType = resolveSignatureType(request.signatureType, request.funderAddress, signerAddress);
    const funderAddress = resolveFunder(request.funderAddress, signerAddress);
    const code = builderCodeFor(request.builderCode);
    const builderConfig = code ? { builderCode: code } : null;
    const { ClobClient } = await loadClientModule();
    const client = new ClobClient({
      host: request.hostOverride || hosts.defaultHost(),
      chainId: CHAIN_ID,
      signer,
      ...(creds ? { creds: { key: creds.apiKey, secret: creds.secret, passphrase: creds.passphrase } } : {}),
      signatureType,
      funderAddress,
      ...(builderConfig ? { builderConfig } : {}),
      transport,
      now,
    });
    return {
      client,
      builderConfig,
      signer,
      signerAddress,
      funderAddress,
      signatureType,
      signerInfo: {
        signerSource: 'none',
        signerConfigured: builderConfig !== null,
        remoteSignerUrl: null,
        localSignerUrl: null,
      },
    };
  }

  async function createClobClient(request: ClientRequest = {}): Promise<ClobClientBundle> {
    const signerAddress = hasKey(request.privateKey)
      ? await loadSigner(checkedKey(request.privateKey))
      : await readSignerAddress();
    return assemble(signerAddress, request, normalizeApiCreds(request.apiCreds));
  }

  /** The derive answer, a time-out marker, or undefined when the call threw. */
  function deriveWithDeadline(client: ClobClient): Promise<Answer | undefined> {
    let timer: unknown;
    const deadline = new Promise<Answer>((resolve) => {
      timer = schedule(() => resolve({ timedOut: true, error: SIGN_IN_TIMED_OUT_TEXT }), DERIVE_TIMEOUT_MS);
    });
    const derive = client.deriveApiKey().then(asAnswer, () => undefined);
    return Promise.race([derive, deadline]).finally(() => unschedule(timer));
  }

  async function deriveOrCreateApiCreds(client: ClobClient): Promise<ApiCredentials> {
    await takeSample();
    useServerTimeWhenSkewed(client);
    const start = now();
    for (let round = 0; ; round += 1) {
      const derived = await deriveWithDeadline(client);
      const fromDerive = credentialsOf(derived);
      if (fromDerive) return fromDerive;
      if (derived?.timedOut === true) throw credentialsError(derived);

      const created = asAnswer(await client.createApiKey());
      const fromCreate = credentialsOf(created);
      if (fromCreate) return fromCreate;

      const retryable = isRetryableStatus(statusOf(created))
        ? statusOf(created)
        : !isErrorShaped(created) && isRetryableStatus(statusOf(derived))
          ? statusOf(derived)
          : undefined;
      const pause = RETRY_WAITS_MS[round];
      if (pause !== undefined && retryable !== undefined && now() - start < RETRY_WINDOW_MS) {
        await wait(pause);
        continue;
      }
      throw credentialsError(isErrorShaped(created) || !isErrorShaped(derived) ? created : derived);
    }
  }

  function clearAuthClientCache(): void {
    fingerprint = null;
    bundlePromise = null;
    rememberedSigner = null;
    readyBundle = null;
    hosts.recordCurrentHost(null);
    egress.set(null);
    sample = null;
    backoff.clearStandDown();
  }

  async function createAuthenticatedClobClient(request: ClientRequest = {}): Promise<AuthenticatedClobClientBundle> {
    const creds = normalizeApiCreds(request.apiCreds);
    let signerAddress: string;
    if (hasKey(request.privateKey)) {
      signerAddress = await loadSigner(checkedKey(request.privateKey));
      rememberedSigner = signerAddress;
    } else {
      signerAddress = rememberedSigner ?? (await readSignerAddress());
      rememberedSigner = signerAddress;
    }
    const own = [
      signerAddress,
      creds?.apiKey ?? '',
      request.signatureType ?? '',
      request.funderAddress ?? '',
      request.builderCode ?? '',
      request.hostOverride ?? '',
    ].join('|');
    if (own === fingerprint && bundlePromise) return bundlePromise;

    fingerprint = own;
    const host = request.hostOverride || hosts.defaultHost();
    hosts.recordCurrentHost(host);
    egress.set(hosts.isGatewayHost(host));
    const onHost: ClientRequest = { ...request, hostOverride: host };

    const promise = (async (): Promise<AuthenticatedClobClientBundle> => {
      const first = await assemble(signerAddress, onHost, creds);
      if (creds) {
        // A skew already measured (at sign-in) holds from the first call: waiting for the fresh
        // sample would send the first private reads by a clock the exchange refuses.
        useServerTimeWhenSkewed(first.client);
        void takeSample().then(() => useServerTimeWhenSkewed(first.client));
        return { ...first, apiCreds: creds };
      }
      const issued = await deriveOrCreateApiCreds(first.client);
      const second = await assemble(signerAddress, onHost, issued);
      useServerTimeWhenSkewed(second.client);
      return { ...second, apiCreds: issued };
    })();
    bundlePromise = promise;
    readyBundle = null;
    promise.then(
      (bundle) => {
        if (bundlePromise === promise) readyBundle = bundle;
      },
      () => {},
    );
    promise.catch(() => {
      if (fingerprint === own && bundlePromise === promise) clearAuthClientCache();
    });
    return promise;
  }

  async function signIn(bundle: ClobClientBundle): Promise<LoginResult> {
    const creds = await deriveOrCreateApiCreds(bundle.client);
    const { signerAddress, funderAddress, signatureType } = bundle;
    return {
      apiKey: creds.apiKey,
      secret: creds.secret,
      passphrase: creds.passphrase,
      walletAddress: funderAddress,
      signerAddress,
      signatureType,
      funderAddress,
      proxyAddress: sameAddress(funderAddress, signerAddress) ? null : funderAddress,
    };
  }

  const readers = connectionReaders(hosts);
  const warmup = createWarmup({
    hosts,
    readyClient: () => readyBundle?.client ?? null,
    fetch: (url, init) => fetchNow(url, init),
    now,
    perfNow,
  });

  return {
    async login({ privateKey, signatureType, funderAddress, builderCode }: LoginRequest): Promise<LoginResult> {
      const key = checkedKey(privateKey);
      return signIn(await createClobClient({ privateKey: key, signatureType, funderAddress, builderCode }));
    },
    async loginFromLoadedSigner({
      signatureType,
      funderAddress,
      builderCode,
    }: Omit<LoginRequest, 'privateKey'> = {}): Promise<LoginResult> {
      return signIn(await createClobClient({ signatureType, funderAddress, builderCode }));
    },
    logout(): void {
      clearAuthClientCache();
      latches.clearCancelLatches();
    },
    clearAuthClientCache,
    isValidPrivateKey,
    isValidAddress,
    async getWalletAddress(privateKey: string): Promise<string> {
      return previewSignerAddress(checkedKey(privateKey));
    },
    createClobClient,
    createAuthenticatedClobClient,
    normalizeApiCreds,
    /** A copy without the fields the exchange fills itself, carrying the build's builder code. */
    normalizeUserOrder<T extends Record<string, unknown>>(
      order: T,
    ): Omit<T, 'feeRateBps' | 'nonce' | 'taker'> & { builderCode?: string } {
      const { feeRateBps: _fee, nonce: _nonce, taker: _taker, ...rest } = order;
      const copy: Record<string, unknown> = { ...rest };
      if ((copy.builderCode === undefined || copy.builderCode === null || copy.builderCode === '') && buildCode) {
        copy.builderCode = buildCode;
      }
      return copy as Omit<T, 'feeRateBps' | 'nonce' | 'taker'> & { builderCode?: string };
    },
    getBuilderSignerStatus: (): BuilderSignerStatus => ({ ...builderSignerStatus }),
    subscribeToBuilderSignerStatus(listener: (status: BuilderSignerStatus) => void): () => void {
      try {
        listener({ ...builderSignerStatus });
      } catch {
        // a listener's fault is its own
      }
      return () => {};
    },
    builderSignerSources,
    /** The sample the clients correct by, if any; for the connection code and tests. */
    serverTimeSample: (): Readonly<ServerTimeSample> | null => (sample ? { ...sample } : null),
    /** A cheap ping that keeps the connection warm; never throws. */
    warmClobConnection: (kind?: WarmKind, token?: unknown): Promise<void> => warmup.warmClobConnection(kind, token),
    isProxyEgress: readers.isProxyEgress,
    getClobConnectionMode: () => getClobConnectionMode(),
    gatewayBase: readers.gatewayBase,
  };
}

export type ClobAuthService = ReturnType<typeof createClobAuthService>;

export const clobAuthService: ClobAuthService = createClobAuthService();
