// The session context of every page. One provider per window: the main
// window signs in and out, the others follow it (see session-sync.ts).

import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';

import type { ApiCredentials } from '../clob/auth-service';
import type { ExchangeDescriptor } from '../frontdoor/endpoints';
import { useLoading } from '../../shell/loading';
import { requiredContext } from '../../shell/required-context';
import { useStoredState as pageStoredState, type StoredStateSetter } from '../../shell/useStoredState';
import {
  CORE_STORAGE_KEY,
  defaultCore,
  needsRewrite,
  normalizeCore,
  type AccountDetails,
  type CoreState,
  type CurrencyExchangeRates,
} from './normalize-core';
import { pagePorts } from './page-ports';
import {
  createSession,
  type ActivateOptions,
  type CoreStore,
  type LoginOptions,
  type SessionPorts,
  type SignedInIdentity,
} from './session';

export interface TradingAuth {
  signerAddress: string | null;
  funderAddress: string | null;
  signatureType: number;
  walletAddress: string | null;
  proxyAddress: string | null;
  privateKey: null;
  apiCreds: null;
}

export interface CoreValue extends Omit<CoreState, 'apiCreds' | 'exchangeToken'> {
  exchange: ExchangeDescriptor;
  /** The wallet address while signed in, else null. */
  exchangeToken: string | null;
  apiCreds: ApiCredentials | null;
  isLoggedIn: boolean;
  identityConfirmed: boolean;
  tradingAuth: TradingAuth;
  getTradingAuth: () => TradingAuth;
  /** Set while the core must take no account updates; readers check it when an answer arrives. */
  shouldBlockUpdates: { current: boolean };
  loginUser: (options?: LoginOptions) => Promise<SignedInIdentity>;
  activateLoadedSigner: (options?: ActivateOptions) => Promise<SignedInIdentity>;
  logoutUser: () => Promise<void>;
  resetCoreState: (block?: boolean) => void;
  setAccountDetails: (details: Partial<AccountDetails> | null | undefined) => void;
  setCurrencyExchangeRates: (rates: CurrencyExchangeRates | null | undefined) => void;
}

export const [CoreContext, useCore] = requiredContext<CoreValue>(
  'CoreContext',
  'useCore must be used within a CoreProvider',
);

const tradingAuthOf = (core: CoreState): TradingAuth => ({
  signerAddress: core.signerAddress,
  funderAddress: core.funderAddress ?? core.walletAddress,
  signatureType: core.signatureType,
  walletAddress: core.walletAddress,
  proxyAddress: core.proxyAddress,
  privateKey: null,
  apiCreds: null,
});

export interface CoreProviderDeps {
  /** Made once per mount. */
  ports: () => SessionPorts;
  useStoredState: <T>(key: string, initial: T | (() => T)) => [T, StoredStateSetter<T>];
}

export function createCoreProvider(deps: CoreProviderDeps) {
  return function CoreProvider({ children }: { children?: ReactNode }) {
    const [raw, setRaw] = deps.useStoredState<unknown>(CORE_STORAGE_KEY, defaultCore);
    const core = useMemo(() => normalizeCore(raw), [raw]);
    const latest = useRef(core);
    latest.current = core;
    const setRawRef = useRef(setRaw);
    setRawRef.current = setRaw;
    const { startLoading, stopLoading } = useLoading();
    const loadingRef = useRef({ startLoading, stopLoading });
    loadingRef.current = { startLoading, stopLoading };

    const [session] = useState(() => {
      const store: CoreStore = {
        read: () => latest.current,
        write: (update) => {
          let written: CoreState | undefined;
          setRawRef.current((previous: unknown) => {
            const base = normalizeCore(previous);
            written = normalizeCore({ ...base, ...update(base) });
            return written;
          });
          const result = written ?? normalizeCore({ ...latest.current, ...update(latest.current) });
          latest.current = result;
          return result;
        },
      };
      return createSession(deps.ports(), store, {
        start: () => loadingRef.current.startLoading(),
        stop: () => loadingRef.current.stopLoading(),
      });
    });
    const memory = useSyncExternalStore(session.subscribe, session.memory);

    // A record written before the normaliser existed may still hold a key.
    const rewriteChecked = useRef(false);
    useEffect(() => {
      if (rewriteChecked.current) return;
      rewriteChecked.current = true;
      if (needsRewrite(raw)) setRaw(normalizeCore(raw));
    }, [raw, setRaw]);

    useEffect(() => session.start(), [session]);

    const wallet = core.walletAddress;
    // The trader identity is the key's: the signer, else the wallet.
    const identityWallet = core.signerAddress || wallet;
    useEffect(() => {
      if (session.isMain && identityWallet) session.hydrate(identityWallet);
    }, [session, identityWallet]);
    useEffect(() => {
      session.reactivateIfLoaded();
    }, [session, wallet, memory.signerState]);

    const value = useMemo<CoreValue>(() => {
      const isLoggedIn = core.walletAddress !== null && memory.signerState !== false;
      const tradingAuth = tradingAuthOf(core);
      return {
        ...core,
        exchangeToken: isLoggedIn ? core.walletAddress : null,
        apiCreds: memory.apiCreds,
        isLoggedIn,
        identityConfirmed: memory.identityConfirmed,
        tradingAuth,
        getTradingAuth: () => tradingAuthOf(latest.current),
        shouldBlockUpdates: session.shouldBlockUpdates,
        loginUser: session.loginUser,
        activateLoadedSigner: session.activateLoadedSigner,
        logoutUser: session.logoutUser,
        resetCoreState: session.resetCoreState,
        setAccountDetails: session.setAccountDetails,
        setCurrencyExchangeRates: session.setCurrencyExchangeRates,
      };
    }, [core, memory, session]);

    return <CoreContext.Provider value={value}>{children}</CoreContext.Provider>;
  };
}

export const CoreProvider = createCoreProvider({ ports: () => pagePorts(), useStoredState: pageStoredState });
