// The signed-in account's funds and auto-redeem state for whatever draws
// them. Only the main window reads, and only while signed in: the funds at
// sign-in and on every `fetchAccountFunds`, the auto-redeem state once per
// sign-in; the account details and exchange rates go into the session.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useCore } from '../session/core/CoreProvider';
import { useMainWindow } from '../shell/main-window';
import { requiredContext } from '../shell/required-context';
import type { AccountFunds } from './funds/account-funds';
import type { AccountService, AccountServiceArgs } from './funds/account-service';
import type { AutoRedeemState } from './funds/auto-redeem';
import { makePageAccountService } from './funds/page-account';

export interface AccountValue {
  accountFunds: AccountFunds | null;
  /** Refreshes the funds; resolves when done, whatever the outcome. */
  fetchAccountFunds: () => Promise<void>;
  autoRedeemState: AutoRedeemState;
  /** The service of the signed-in wallet, or null. */
  accountService: AccountService | null;
}

export const [AccountContext, useAccount] = requiredContext<AccountValue>(
  'AccountContext',
  'AccountContext must be used within the AccountProvider',
);

export function AccountProvider({
  children,
  makeService = makePageAccountService,
}: {
  children?: ReactNode;
  makeService?: (args: AccountServiceArgs) => AccountService;
}) {
  const core = useCore();
  const { isMainWindow } = useMainWindow();
  const wallet = isMainWindow && core.isLoggedIn ? core.walletAddress : null;
  const { signerAddress, funderAddress, signatureType } = core.tradingAuth;
  const apiCreds = core.apiCreds;

  const service = useMemo(
    () =>
      wallet
        ? makeService({ walletAddress: wallet, apiCreds, tradingAuth: { signerAddress, funderAddress, signatureType } })
        : null,
    [wallet, apiCreds, signerAddress, funderAddress, signatureType, makeService],
  );

  const [accountFunds, setAccountFunds] = useState<AccountFunds | null>(null);
  const [autoRedeemState, setAutoRedeemState] = useState<AutoRedeemState>('unknown');
  const current = useRef<AccountService | null>(null);
  current.current = service;
  const { setAccountDetails, setCurrencyExchangeRates, shouldBlockUpdates } = core;

  const fetchAccountFunds = useCallback(async () => {
    const asked = current.current;
    if (!asked) return;
    try {
      const funds = await asked.getAccountFunds();
      // A late answer for a wallet that is no longer signed in is dropped.
      if (current.current === asked && !shouldBlockUpdates.current) setAccountFunds(funds);
    } catch {
      // the first read failed outright: nothing to show yet
    }
  }, [shouldBlockUpdates]);

  useEffect(() => {
    setAccountFunds(null);
    setAutoRedeemState('unknown');
    if (!service) return;
    let live = true;
    void fetchAccountFunds();
    service.getAutoRedeemState().then((state) => live && setAutoRedeemState(state));
    service.getAccountDetails().then((details) => live && setAccountDetails(details));
    service.getExchangeRates().then((rates) => live && setCurrencyExchangeRates(rates));
    return () => {
      live = false;
    };
  }, [service, fetchAccountFunds, setAccountDetails, setCurrencyExchangeRates]);

  const value = useMemo<AccountValue>(
    () => ({ accountFunds, fetchAccountFunds, autoRedeemState, accountService: service }),
    [accountFunds, fetchAccountFunds, autoRedeemState, service],
  );
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}
