// My bets, analytics and rewards: contexts and the rewards celebration.
import { nothing, passThrough } from './pass-through';

export const RewardsLedgerProvider = passThrough('RewardsLedgerProvider');
export const AccountStatementBetsProvider = passThrough('AccountStatementBetsProvider');
export const RewardsCelebration = nothing('RewardsCelebration');
export { AccountProvider } from '../../account/AccountProvider';
