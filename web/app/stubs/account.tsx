// My bets, analytics and rewards: contexts and the rewards celebration.
import { nothing, passThrough } from './pass-through';

export const RewardsLedgerProvider = passThrough('RewardsLedgerProvider');
export const RewardsCelebration = nothing('RewardsCelebration');
export { AccountProvider } from '../../account/AccountProvider';
export { AccountStatementBetsProvider } from '../../account/statement/AccountStatementBetsProvider';
