// My bets, analytics and rewards: the contexts.
export { RewardsLedgerProvider } from '../../account/rewards/RewardsLedgerProvider';
export { AccountProvider } from '../../account/AccountProvider';
export { AccountStatementBetsProvider } from '../../account/statement/AccountStatementBetsProvider';
