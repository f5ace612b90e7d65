// Several simulated windows over one fake event bus and one shared storage,
// each with its own session provider and a record of the back-end commands it
// called. Test-only.
import { act, render } from '@testing-library/react';
import { vi } from 'vitest';

import type { LoginResult } from '../clob/auth-service';
import type { SignedTypedData } from '../signer/backend-signer';
import { LoadingProvider } from '../../shell/loading';
import { createFakeBus } from '../../shell/test-support/fake-bus';
import { createStoredStateHook } from '../../shell/useStoredState';
import { createWindowEventHook } from '../../shell/useWindowEvent';
import { createCoreProvider, useCore, type CoreValue } from './CoreProvider';
import type { SessionPorts } from './session';

export const SIGNER = '0x1111111111111111111111111111111111111111';
export const PROXY = '0x2222222222222222222222222222222222222222';
export const KEY = `0x${'ab'.repeat(32)}`;
export const SECRET = 'c2VjcmV0LW9mLXRoZS10cmFkZXI=';
export const PASSPHRASE = 'passphrase-of-the-trader';
export const API_KEY = '00000000-1111-2222-3333-444444444444';

export const loginResult = (patch: Partial<LoginResult> = {}): LoginResult => ({
  apiKey: API_KEY,
  secret: SECRET,
  passphrase: PASSPHRASE,
  walletAddress: PROXY,
  signerAddress: SIGNER,
  signatureType: 1,
  funderAddress: PROXY,
  proxyAddress: PROXY,
  ...patch,
});

function memoryStorage() {
  const data = new Map<string, string>();
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    data,
  };
}

const flush = () => act(async () => {});

export function createWorld() {
  const bus = createFakeBus();
  const storage = memoryStorage();
  /** Every event put on the bus, in order, with the label it was sent to (if one). */
  const sent: Array<{ from: string; event: string; payload: unknown; to?: string }> = [];
  const open = new Set<string>();
  const signedListeners = new Set<(signed: SignedTypedData) => unknown>();

  function openWindow(label: string, overrides: Partial<SessionPorts> = {}) {
    open.add(label);
    const view = bus.forWindow(label);
    const commands: string[] = [];
    const failing = new Set<string>();
    const answers: Record<string, unknown> = { signer_is_loaded: true };
    const command = (name: string) => (): Promise<unknown> => {
      commands.push(name);
      if (failing.has(name)) return Promise.reject(`${name} failed`);
      return Promise.resolve(answers[name] ?? null);
    };
    const received: Array<{ event: string; payload: unknown }> = [];
    const auth = {
      login: vi.fn((_request: unknown) => Promise.resolve(loginResult())),
      loginFromLoadedSigner: vi.fn((_request: unknown) => Promise.resolve(loginResult())),
      logout: vi.fn(),
      clearAuthClientCache: vi.fn(),
    };
    const identity = { hydrate: vi.fn(), resetIdentity: vi.fn(), confirmFromOrder: vi.fn() };
    const closed: string[] = [];
    const authSessions: unknown[] = [];
    const ports: SessionPorts = {
      label,
      listen: (event, callback) =>
        view.listen(event, (message) => {
          received.push({ event, payload: message.payload });
          callback(message as never);
        }),
      emit: (event, payload) => {
        sent.push({ from: label, event, payload });
        return view.emit(event, payload);
      },
      emitTo: (target, event, payload) => {
        sent.push({ from: label, event, payload, to: target });
        return view.emitTo(target, event, payload);
      },
      windowLabels: () => Promise.resolve([...open]),
      windowHandle: (target) => ({
        close: () => {
          closed.push(target);
          return failing.has('close') ? Promise.reject('close failed') : Promise.resolve();
        },
        unminimize: command(`unminimize:${target}`),
        setFocus: command(`set_focus:${target}`),
      }),
      setAuthSession: (args) => {
        commands.push('set_ridivedaza_auth_session');
        authSessions.push(args);
        return failing.has('set_ridivedaza_auth_session')
          ? Promise.reject('Ridivedaza auth session requires api key, secret, and passphrase.')
          : Promise.resolve('stored');
      },
      clearAuthSession: command('clear_ridivedaza_auth_session'),
      stopStream: command('stop_stream'),
      isSignerLoaded: () => command('signer_is_loaded')().then((v) => v === true),
      clearSigner: command('signer_clear'),
      auth,
      getAccountDetails: (walletAddress) => Promise.resolve({ walletAddress, currencyCode: 'USDC' }),
      identity,
      onSignedTypedData: (listener) => {
        signedListeners.add(listener);
        return () => void signedListeners.delete(listener);
      },
      connectionMode: () => 'direct',
      errorCode: () => 'CREDENTIALS',
      countRejectCode: vi.fn(),
      noteSignInRegionError: vi.fn(),
      friendlyError: () => 'friendly text',
      successToast: vi.fn(),
      errorToast: vi.fn(),
      alert: vi.fn(),
      logError: vi.fn(),
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
      now: () => new Date(Date.UTC(2026, 11, 16, 12)),
      ...overrides,
    };

    const useStoredState = createStoredStateHook({
      storage: () => storage,
      emit: (event, payload) => ports.emit(event, payload),
      useWindowEvent: createWindowEventHook(view.listen).useWindowEvent,
      label: () => label,
      warn: () => {},
    });
    const Provider = createCoreProvider({ ports: () => ports, useStoredState });
    let latest: CoreValue | undefined;
    function Probe() {
      latest = useCore();
      return null;
    }
    const rendered = render(
      <LoadingProvider>
        <Provider>
          <Probe />
        </Provider>
      </LoadingProvider>,
    );
    return {
      label,
      ports,
      auth,
      identity,
      commands,
      failing,
      answers,
      received,
      closed,
      authSessions,
      core: (): CoreValue => {
        if (!latest) throw new Error(`${label} has not rendered`);
        return latest;
      },
      close: () => {
        open.delete(label);
        rendered.unmount();
      },
    };
  }

  return {
    bus,
    storage,
    sent,
    openWindow,
    /** A window without the session provider, e.g. a stats page. */
    openBare: (label: string) => void open.add(label),
    flush,
    signTyped: (signed: SignedTypedData) => {
      for (const listener of [...signedListeners]) listener(signed);
    },
    signedListenerCount: () => signedListeners.size,
  };
}

export type SimWindow = ReturnType<ReturnType<typeof createWorld>['openWindow']>;
