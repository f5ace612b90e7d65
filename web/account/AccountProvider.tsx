// The signed-in account's funds and auto-redeem state for whatever draws
// them, kept current in the main window only: read at sign-in and on every
// new account service, then funds every minute and details, rates and the
// auto-redeem state every five (the funds and auto-redeem ticks skip while
// the window is hidden). Timers run in a worker so a background window keeps
// its pace. Other windows keep the initial value and never call the service.

import { useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import * as workerTimers from 'worker-timers';

import { useServices } from '../orders/views/ServicesProvider';
import type { AccountDetails, CurrencyExchangeRates } from '../session/core/normalize-core';
import { useCore } from '../session/core/CoreProvider';
import { useMainWindow } from '../shell/main-window';
import { requiredContext } from '../shell/required-context';
import type { AccountFunds } from './funds/account-funds';
import type { AutoRedeemState } from './funds/auto-redeem';
import { loggedError } from './log-error';

export const FUNDS_INTERVAL_MS = 60_000;
export const DETAILS_INTERVAL_MS = 5 * 60_000;
export const AUTO_REDEEM_INTERVAL_MS = 5 * 60_000;

export interface AccountValue {
  /** The last funds read for the current wallet; empty until one succeeds. */
  accountFunds: Partial<AccountFunds>;
  fetchAccountFunds: () => Promise<void>;
  fetchAccountDetails: () => Promise<void>;
  fetchCurrencyRates: () => Promise<CurrencyExchangeRates | undefined>;
  autoRedeemState: AutoRedeemState;
}

/** The reads this context makes of the account service. */
export interface AccountReads {
  getAccountFunds?: () => Promise<AccountFunds | null | undefined>;
  getAccountDetails?: () => Promise<Partial<AccountDetails> | null | undefined>;
  getExchangeRates?: () => Promise<CurrencyExchangeRates | null | undefined>;
  getAutoRedeemState?: () => Promise<AutoRedeemState>;
}

export interface IntervalTimers {
  setInterval: (run: () => void, ms: number) => number;
  clearInterval: (id: number) => void;
}

/** Worker timers keep their pace in a background window; where no worker can run, the page's own. */
export const pageTimers: IntervalTimers =
  typeof Worker === 'function'
    ? workerTimers
    : {
        setInterval: (run, ms) => globalThis.setInterval(run, ms) as unknown as number,
        clearInterval: (id) => globalThis.clearInterval(id),
      };

export const [AccountContext, useAccount] = requiredContext<AccountValue>(
  'AccountContext',
  'AccountContext must be used within the AccountProvider',
);

/** The account value, or null where no provider is mounted. */
export const useOptionalAccount = (): AccountValue | null => useContext(AccountContext);

const EMPTY_FUNDS: Partial<AccountFunds> = Object.freeze({});

const usable = (service: unknown): service is AccountReads =>
  typeof service === 'object' && service !== null && Object.keys(service).length > 0;

const isHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

const sameWallet = (a: string | null, b: string | null) => (a ?? '').toLowerCase() === (b ?? '').toLowerCase();

/** Calls the latest `run` every `ms` while `on`; restarted only when the interval or `on` changes. */
function useInterval(on: boolean, ms: number, run: () => void, timers: IntervalTimers) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    if (!on) return;
    const id = timers.setInterval(() => latest.current(), ms);
    return () => timers.clearInterval(id);
  }, [on, ms, timers]);
}

export function AccountProvider({ children, timers = pageTimers }: { children?: ReactNode; timers?: IntervalTimers }) {
  const { isMainWindow } = useMainWindow();
  const { isLoggedIn, walletAddress, setAccountDetails, setCurrencyExchangeRates, shouldBlockUpdates } = useCore();
  const { accountService } = useServices();
  const service = isMainWindow && accountService ? (accountService as AccountReads) : null;

  const [accountFunds, setAccountFunds] = useState<Partial<AccountFunds>>(EMPTY_FUNDS);
  const [autoRedeemState, setAutoRedeemState] = useState<AutoRedeemState>('unknown');
  const current = useRef({ service, walletAddress, isLoggedIn });
  current.current = { service, walletAddress, isLoggedIn };
  // The wallet the funds and auto-redeem state were last reset for.
  const notedWallet = useRef<string | null>(null);

  const fetchAccountFunds = useCallback(async () => {
    const { service: asked, walletAddress: wallet } = current.current;
    if (!asked?.getAccountFunds) return;
    try {
      const funds = await asked.getAccountFunds();
      // An answer for a wallet that is no longer signed in is not this one's.
      if (!funds || shouldBlockUpdates.current || !sameWallet(current.current.walletAddress, wallet)) return;
      setAccountFunds(funds);
    } catch (error) {
      console.error('Error fetching account funds:', loggedError(error));
    }
  }, [shouldBlockUpdates]);

  const fetchAccountDetails = useCallback(async () => {
    const asked = current.current.service;
    if (!asked?.getAccountDetails) return;
    const details = await asked.getAccountDetails();
    if (details && !shouldBlockUpdates.current) setAccountDetails(details);
  }, [shouldBlockUpdates, setAccountDetails]);

  const fetchCurrencyRates = useCallback(async () => {
    const asked = current.current.service;
    if (!asked?.getExchangeRates) return undefined;
    const rates = await asked.getExchangeRates();
    if (!rates || shouldBlockUpdates.current) return undefined;
    setCurrencyExchangeRates(rates);
    return rates;
  }, [shouldBlockUpdates, setCurrencyExchangeRates]);

  const readAutoRedeem = useCallback(async () => {
    const { service: asked, walletAddress: wallet, isLoggedIn: signedIn } = current.current;
    if (!signedIn || !wallet || typeof asked?.getAutoRedeemState !== 'function') return;
    const state = await asked.getAutoRedeemState();
    if (shouldBlockUpdates.current || !sameWallet(notedWallet.current, wallet)) return;
    setAutoRedeemState(state);
  }, [shouldBlockUpdates]);

  const live = isLoggedIn && usable(service);
  // Sign-in or a rebuilt service: everything at once.
  useEffect(() => {
    if (!live) return;
    void fetchAccountFunds();
    void fetchAccountDetails().catch((error: unknown) => console.error(loggedError(error)));
    void fetchCurrencyRates().catch((error: unknown) => console.error(loggedError(error)));
  }, [live, service, fetchAccountFunds, fetchAccountDetails, fetchCurrencyRates]);

  // Another wallet: nothing of the previous one stays shown.
  useEffect(() => {
    if (!isMainWindow) return;
    if (!sameWallet(notedWallet.current, walletAddress)) {
      notedWallet.current = walletAddress;
      setAutoRedeemState('unknown');
      setAccountFunds(EMPTY_FUNDS);
    }
    if (isLoggedIn && walletAddress) void readAutoRedeem();
  }, [isMainWindow, isLoggedIn, walletAddress, service, readAutoRedeem]);

  useInterval(
    isMainWindow,
    FUNDS_INTERVAL_MS,
    () => {
      if (!isHidden() && current.current.isLoggedIn && usable(current.current.service)) void fetchAccountFunds();
    },
    timers,
  );
  useInterval(
    isMainWindow,
    DETAILS_INTERVAL_MS,
    () => {
      if (!current.current.isLoggedIn || !usable(current.current.service)) return;
      void fetchAccountDetails().catch((error: unknown) => console.error(loggedError(error)));
      void fetchCurrencyRates().catch((error: unknown) => console.error(loggedError(error)));
    },
    timers,
  );
  useInterval(
    isMainWindow,
    AUTO_REDEEM_INTERVAL_MS,
    () => {
      if (!isHidden()) void readAutoRedeem();
    },
    timers,
  );

  const value = useMemo<AccountValue>(
    () => ({ accountFunds, fetchAccountFunds, fetchAccountDetails, fetchCurrencyRates, autoRedeemState }),
    [accountFunds, fetchAccountFunds, fetchAccountDetails, fetchCurrencyRates, autoRedeemState],
  );
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}
