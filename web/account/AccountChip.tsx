// The header bar's account chip: the balance bar while signed in, nothing
// where no account provider is mounted.

import { useContext } from 'react';

import { AccountContext } from './AccountProvider';
import { BalanceBar } from './balance-bar/BalanceBar';

export function AccountChip() {
  return useContext(AccountContext) ? <BalanceBar /> : null;
}
