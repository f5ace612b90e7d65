// One window's session: sign-in, sign-out and reset in the main window, and
// in every window the share of the session it learns from the others. The
// in-memory part (credentials, signer state, identity confirmation) lives
// here; the stored part is the "core" record, read and written through
// `CoreStore`. Everything the session reaches outside itself is a port, so a
// test can run several windows over one fake event bus.

import type { ApiCredentials, LoginResult } from '../clob/auth-service';
import type { ConnectionMode } from '../frontdoor/endpoints';
import type { SignedTypedData } from '../signer/backend-signer';
import { isValidPrivateKey } from '../signer/keys';
import type { EventCallback, Unlisten } from '../../shell/native';
import type { AuthSessionArgs } from './backend';
import { defaultCore, type AccountDetails, type CoreState, type CurrencyExchangeRates } from './normalize-core';
import {
  credsPayload,
  loadedOf,
  readCredsPayload,
  receivesCredentials,
  requestDelayAfter,
  requestingLabel,
  sameCreds,
  sameSnapshot,
  SESSION_EVENTS,
  SIGNER_STATE_WAIT_MS,
  snapshotOf,
  takesPartInCredentials,
  TOO_MANY_CONNECTIONS_TEXT,
  type IdentitySnapshot,
  type SessionIdentity,
} from './session-sync';

export const LOGIN_KEY_TEXT = 'Ridivedaza login expects the user signer private key.';
export const CONNECTED_TEXT = 'Connected to Ridivedaza!';
export const WALLET_ACTIVATED_TEXT = 'Wallet activated.';

export interface WindowHandle {
  close(): Promise<unknown>;
  unminimize(): Promise<unknown>;
  setFocus(): Promise<unknown>;
}

export interface IdentityHooks {
  hydrate(walletAddress: string): unknown;
  resetIdentity(): unknown;
  confirmFromOrder(signed: SignedTypedData): unknown;
}

export interface AuthPort {
  login(request: { privateKey: string; signatureType?: unknown; funderAddress?: string }): Promise<LoginResult>;
  loginFromLoadedSigner(request: { signatureType?: unknown; funderAddress?: string }): Promise<LoginResult>;
  logout(): void;
  clearAuthClientCache(): void;
}

export interface SessionPorts {
  label: string;
  listen: <T>(event: string, callback: EventCallback<T>) => Promise<Unlisten>;
  emit: (event: string, payload?: unknown) => Promise<void>;
  emitTo: (target: string, event: string, payload?: unknown) => Promise<void>;
  windowLabels: () => Promise<string[]>;
  windowHandle: (label: string) => WindowHandle;
  setAuthSession: (args: AuthSessionArgs) => Promise<unknown>;
  clearAuthSession: () => Promise<unknown>;
  stopStream: () => Promise<unknown>;
  isSignerLoaded: () => Promise<boolean>;
  clearSigner: () => Promise<unknown>;
  auth: AuthPort;
  getAccountDetails: (walletAddress: string) => Promise<Partial<AccountDetails> | null | undefined>;
  identity: IdentityHooks;
  onSignedTypedData: (listener: (signed: SignedTypedData) => unknown) => () => void;
  connectionMode: () => ConnectionMode;
  /** The taxonomy code of a failure, when it has one. */
  errorCode: (error: unknown) => string | undefined;
  countRejectCode: (code: string) => void;
  noteSignInRegionError: (error: unknown, mode: ConnectionMode) => void;
  friendlyError: (error: unknown) => string;
  successToast: (text: string) => void;
  errorToast: (text: string) => void;
  alert: (text: string) => void;
  logError: (text: string) => void;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  now: () => Date;
}

export interface CoreStore {
  read: () => CoreState;
  /** Merges through the normaliser; answers the stored record. */
  write: (update: (previous: CoreState) => Partial<CoreState>) => CoreState;
}

export interface LoadingPort {
  start: () => void;
  stop: () => void;
}

/** True, false, or null while a secondary window does not know yet. */
export type SignerState = boolean | null;

export interface SessionMemory {
  apiCreds: ApiCredentials | null;
  signerState: SignerState;
  identityConfirmed: boolean;
}

export interface LoginOptions {
  privateKey?: unknown;
  password?: unknown;
  login?: unknown;
  signatureType?: unknown;
  funderAddress?: unknown;
  walletAddress?: unknown;
  accountAddress?: unknown;
  showSuccessToast?: boolean;
  showErrorToast?: boolean;
}

export interface ActivateOptions {
  signatureType?: unknown;
  funderAddress?: string | null;
  showSuccessToast?: boolean;
  showErrorToast?: boolean;
}

export interface SignedInIdentity {
  walletAddress: string;
  signerAddress: string;
  signatureType: number;
}

// Payload texts carry no secret of ours, but a key pasted into the wrong
// field could come back in a server's error: 64 hex digits never reach a log.
const withoutKeys = (text: string): string => text.replace(/(0[xX])?[0-9a-fA-F]{64}/g, '[redacted]');

function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : 'unknown error';
}

const quietly = (work: () => unknown): void => {
  try {
    const outcome = work();
    if (outcome instanceof Promise) outcome.catch(() => {});
  } catch {
    // the caller goes on either way
  }
};

const firstFilled = (...values: unknown[]): string | undefined =>
  values.find((v): v is string => typeof v === 'string' && v.trim() !== '')?.trim();

export function createSession(ports: SessionPorts, core: CoreStore, loading: LoadingPort) {
  const isMain = ports.label === 'main';
  let memory: SessionMemory = { apiCreds: null, signerState: isMain ? false : null, identityConfirmed: isMain };
  let snapshot: IdentitySnapshot | null = null;
  const shouldBlockUpdates = { current: false };
  const subscribers = new Set<() => void>();
  let reactivationTried = false;

  function update(patch: Partial<SessionMemory>): void {
    const next = { ...memory, ...patch };
    if ((Object.keys(patch) as Array<keyof SessionMemory>).every((k) => next[k] === memory[k])) return;
    memory = next;
    for (const notify of [...subscribers]) notify();
  }

  const send = (event: string, payload?: unknown): void => quietly(() => ports.emit(event, payload));
  const sendTo = (label: string, event: string, payload?: unknown): void =>
    quietly(() => ports.emitTo(label, event, payload));

  function identityOf(result: LoginResult): SessionIdentity {
    return {
      walletAddress: result.walletAddress.toLowerCase(),
      funderAddress: result.walletAddress.toLowerCase(),
      signatureType: result.signatureType,
      signerAddress: result.signerAddress.toLowerCase(),
      proxyAddress: result.proxyAddress?.toLowerCase() ?? null,
    };
  }

  /** The main window's credentials and identity, to one window that trades. */
  function shareWith(label: string): void {
    const creds = memory.apiCreds;
    const stored = core.read();
    if (!creds || !receivesCredentials(label) || stored.walletAddress === null) return;
    sendTo(
      label,
      SESSION_EVENTS.credsSession,
      credsPayload(creds, {
        walletAddress: stored.walletAddress,
        funderAddress: stored.funderAddress ?? stored.walletAddress,
        signatureType: stored.signatureType,
        signerAddress: stored.signerAddress,
        proxyAddress: stored.proxyAddress,
      }),
    );
  }

  async function shareWithEveryWindow(): Promise<void> {
    let labels: string[];
    try {
      labels = await ports.windowLabels();
    } catch {
      labels = [ports.label];
    }
    for (const label of labels) shareWith(label);
  }

  type Attempt = { loadsKey: boolean; run: () => Promise<LoginResult>; successText: string };

  async function signIn(options: LoginOptions | ActivateOptions, attempt: Attempt): Promise<SignedInIdentity> {
    const showSuccessToast = options.showSuccessToast ?? true;
    const showErrorToast = options.showErrorToast ?? true;
    shouldBlockUpdates.current = false;
    send(SESSION_EVENTS.identityInvalidate);
    loading.start();
    let reachedExchange = false;
    // Sign-in loads the key before anything else can fail.
    let keyMayBeLoaded = attempt.loadsKey;
    try {
      const result = await attempt.run();
      reachedExchange = true;
      keyMayBeLoaded = true;
      const identity = identityOf(result);
      const wallet = identity.walletAddress;
      const details = await ports.getAccountDetails(wallet);
      await ports.setAuthSession({
        apiKey: result.apiKey,
        apiSecret: result.secret,
        apiPassphrase: result.passphrase,
      });
      update({ signerState: true });
      send(SESSION_EVENTS.signerStateChanged, { loaded: true });

      const creds =
        result.apiKey && result.secret && result.passphrase
          ? { apiKey: result.apiKey, key: result.apiKey, secret: result.secret, passphrase: result.passphrase }
          : null;
      const currencyCode = firstFilled(details?.currencyCode) ?? 'USDC';
      core.write(() => ({
        walletAddress: wallet,
        signerAddress: identity.signerAddress,
        funderAddress: wallet,
        signatureType: identity.signatureType,
        proxyAddress: identity.proxyAddress,
        vendorClientId: wallet,
        loginUsername: wallet,
        accountDetails: { walletAddress: details?.walletAddress ?? wallet, currencyCode },
        currencyCode,
        currencyExchangeRates: { USDC: 1 },
        lastLoginDate: ports.now().toISOString(),
      }));
      if (creds) {
        update({ apiCreds: creds });
        await shareWithEveryWindow();
      } else {
        update({ apiCreds: null });
        send(SESSION_EVENTS.credsClear);
      }
      // The identity belongs to the key: it signs the sign-in message and
      // the orders that confirm the nickname, so it is the signer's address.
      quietly(() => ports.identity.hydrate(identity.signerAddress || wallet));
      if (showSuccessToast) quietly(() => ports.successToast(attempt.successText));
      return {
        walletAddress: wallet,
        signerAddress: result.signerAddress.toLowerCase(),
        signatureType: result.signatureType,
      };
    } catch (error) {
      // A key left loaded behind a signed-out interface would still sign.
      if (keyMayBeLoaded) quietly(() => ports.clearSigner());
      quietly(() => ports.logError(`Ridivedaza sign-in failed: ${withoutKeys(errorMessage(error))}`));
      if (!reachedExchange) {
        const code = ports.errorCode(error);
        if (code) quietly(() => ports.countRejectCode(code));
      }
      quietly(() => ports.noteSignInRegionError(error, ports.connectionMode()));
      if (showErrorToast) quietly(() => ports.errorToast(ports.friendlyError(error)));
      throw error;
    } finally {
      loading.stop();
    }
  }

  function loginUser(options: LoginOptions = {}): Promise<SignedInIdentity> {
    const key = [options.privateKey, options.password, options.login].find(isValidPrivateKey);
    const funderAddress = firstFilled(options.funderAddress, options.walletAddress, options.accountAddress);
    return signIn(options, {
      loadsKey: key !== undefined,
      run: () => {
        if (key === undefined) return Promise.reject(new Error(LOGIN_KEY_TEXT));
        return ports.auth.login({
          privateKey: key.trim(),
          signatureType: options.signatureType,
          ...(funderAddress ? { funderAddress } : {}),
        });
      },
      successText: CONNECTED_TEXT,
    });
  }

  function activateLoadedSigner(options: ActivateOptions = {}): Promise<SignedInIdentity> {
    const funderAddress = firstFilled(options.funderAddress);
    return signIn(
      { ...options, showSuccessToast: options.showSuccessToast ?? false },
      {
        loadsKey: false,
        run: () =>
          ports.auth.loginFromLoadedSigner({
            signatureType: options.signatureType ?? 0,
            ...(funderAddress ? { funderAddress } : {}),
          }),
        successText: WALLET_ACTIVATED_TEXT,
      },
    );
  }

  function resetCoreState(block = false): void {
    if (block) shouldBlockUpdates.current = true;
    // Signed out means no credentials held either: a window opened later must
    // not be handed the last trader's.
    snapshot = null;
    update({ signerState: false, apiCreds: null });
    quietly(() => ports.clearSigner());
    send(SESSION_EVENTS.signerStateChanged, { loaded: false });
    quietly(() => ports.identity.resetIdentity());
    core.write((previous) => ({
      ...defaultCore(),
      currencyCode: previous.currencyCode,
      currencyExchangeRates: previous.currencyExchangeRates,
    }));
  }

  async function logoutUser(): Promise<void> {
    try {
      shouldBlockUpdates.current = false;
      send('close-guard-release');
      try {
        const labels = await ports.windowLabels();
        await Promise.allSettled(labels.filter((l) => l !== 'main').map((l) => ports.windowHandle(l).close()));
      } catch {
        // windows that could not be listed or closed stay; the sign-out goes on
      }
      const main = ports.windowHandle('main');
      await main.unminimize().catch(() => {});
      await main.setFocus().catch(() => {});
      resetCoreState();
      await ports.clearAuthSession().catch(() => {});
      await ports.stopStream().catch(() => {});
    } finally {
      quietly(() => ports.auth.logout());
      loading.stop();
    }
  }

  function setAccountDetails(details: Partial<AccountDetails> | null | undefined): void {
    if (!details) return;
    core.write(() => ({
      accountDetails: { walletAddress: details.walletAddress ?? null, currencyCode: details.currencyCode ?? 'USDC' },
      ...(firstFilled(details.currencyCode) ? { currencyCode: firstFilled(details.currencyCode) } : {}),
    }));
  }

  function setCurrencyExchangeRates(rates: CurrencyExchangeRates | null | undefined): void {
    if (!rates) return;
    core.write(() => ({ currencyExchangeRates: rates }));
  }

  // --- receivers -------------------------------------------------------------

  function onCredsSession(payload: unknown): void {
    if (!takesPartInCredentials(ports.label)) return;
    const received = readCredsPayload(payload);
    if (!received) return;
    if (!sameCreds(memory.apiCreds, received.creds)) update({ apiCreds: received.creds });
    if (isMain || received.identity === null) return;
    const next = snapshotOf(received.creds, received.identity, ports.connectionMode());
    if (!sameSnapshot(snapshot, next)) {
      snapshot = next;
      const identity = received.identity;
      core.write((previous) => ({
        walletAddress: identity.walletAddress,
        funderAddress: identity.funderAddress,
        signatureType: identity.signatureType,
        signerAddress: identity.signerAddress ?? previous.signerAddress,
        proxyAddress: identity.proxyAddress ?? previous.proxyAddress,
      }));
      quietly(() => ports.auth.clearAuthClientCache());
    }
    update({ identityConfirmed: true });
  }

  function onCredsClear(): void {
    snapshot = null;
    update(isMain ? { apiCreds: null } : { apiCreds: null, identityConfirmed: false });
  }

  function onIdentityInvalidate(): void {
    snapshot = null;
    if (!isMain) update({ identityConfirmed: false });
  }

  function askSignerLoaded(): Promise<boolean> {
    return ports.isSignerLoaded().then((loaded) => {
      update({ signerState: loaded });
      return true;
    });
  }

  function onSignerStateChanged(payload: unknown): boolean {
    const loaded = loadedOf(payload);
    if (loaded !== undefined) {
      update({ signerState: loaded });
      return true;
    }
    askSignerLoaded().catch(() => {});
    return false;
  }

  function onCredsRequest(payload: unknown, source: string | undefined): void {
    if (!isMain) return;
    const label = requestingLabel(payload, source);
    if (label !== undefined) shareWith(label);
  }

  /** Listens for the session events and starts this window's duties; the answer stops them. */
  function start(): () => void {
    let stopped = false;
    const releases: Unlisten[] = [];
    const timers = new Set<unknown>();
    const later = (fn: () => void, ms: number): void => {
      const handle = ports.setTimeout(() => {
        timers.delete(handle);
        if (!stopped) fn();
      }, ms);
      timers.add(handle);
    };
    let stateArrived = false;

    const on = <T>(event: string, handler: (payload: T, source: string | undefined) => void): void => {
      let subscription: Promise<Unlisten>;
      try {
        subscription = ports.listen<T>(event, (message) => {
          if (!stopped) handler(message.payload, message.source);
        });
      } catch {
        return;
      }
      subscription.then(
        (release) => {
          if (stopped) quietly(release);
          else releases.push(release);
        },
        () => {},
      );
    };

    on(SESSION_EVENTS.credsSession, onCredsSession);
    on(SESSION_EVENTS.credsClear, onCredsClear);
    on(SESSION_EVENTS.identityInvalidate, onIdentityInvalidate);
    on(SESSION_EVENTS.signerStateChanged, (payload) => {
      if (onSignerStateChanged(payload)) stateArrived = true;
    });
    on(SESSION_EVENTS.signerStateRequest, () => {
      if (memory.signerState !== null) send(SESSION_EVENTS.signerStateChanged, { loaded: memory.signerState });
    });
    on(SESSION_EVENTS.credsRequest, onCredsRequest);
    on(SESSION_EVENTS.streamLogout, () => {
      quietly(() => ports.alert(TOO_MANY_CONNECTIONS_TEXT));
      logoutUser().catch(() => {});
    });

    if (isMain) {
      // Each start of the main window is signed out, at the maker's service too.
      quietly(() => ports.identity.resetIdentity());
      const unsubscribe = ports.onSignedTypedData((signed) => {
        if (signed.primaryType !== 'Order') return;
        quietly(() => ports.identity.confirmFromOrder(signed));
      });
      releases.push(unsubscribe);
    } else {
      send(SESSION_EVENTS.signerStateRequest);
      if (takesPartInCredentials(ports.label)) {
        let sent = 0;
        const request = (): void => {
          if (memory.apiCreds !== null) return;
          send(SESSION_EVENTS.credsRequest, { label: ports.label });
          sent += 1;
          later(request, requestDelayAfter(sent));
        };
        request();
      }
      const readState = (): void => {
        if (stateArrived) return;
        // A failed read says nothing about the signer: ask again later.
        askSignerLoaded().catch(() => later(readState, SIGNER_STATE_WAIT_MS));
      };
      later(readState, SIGNER_STATE_WAIT_MS);
    }

    return () => {
      stopped = true;
      for (const handle of timers) ports.clearTimeout(handle);
      timers.clear();
      for (const release of releases.splice(0)) quietly(release);
    };
  }

  /** Main window only, once per page: a key the back end still holds signs in again without a word. */
  function reactivateIfLoaded(): void {
    if (!isMain || reactivationTried) return;
    const stored = core.read();
    if (stored.walletAddress === null || memory.signerState !== false) return;
    reactivationTried = true;
    ports
      .isSignerLoaded()
      .then((loaded) => {
        if (!loaded) return;
        return activateLoadedSigner({
          signatureType: stored.signatureType,
          funderAddress: stored.funderAddress,
          showSuccessToast: false,
          showErrorToast: false,
        });
      })
      .catch(() => {});
  }

  return {
    isMain,
    memory: (): SessionMemory => memory,
    subscribe(listener: () => void): () => void {
      subscribers.add(listener);
      return () => void subscribers.delete(listener);
    },
    shouldBlockUpdates,
    loginUser,
    activateLoadedSigner,
    logoutUser,
    resetCoreState,
    setAccountDetails,
    setCurrencyExchangeRates,
    start,
    reactivateIfLoaded,
    hydrate: (wallet: string): void => quietly(() => ports.identity.hydrate(wallet)),
  };
}

export type Session = ReturnType<typeof createSession>;
