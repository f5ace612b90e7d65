// My bets, analytics and rewards: contexts and the rewards celebration.
import { nothing } from './pass-through';

export const RewardsCelebration = nothing('RewardsCelebration');
export { RewardsLedgerProvider } from '../../account/rewards/RewardsLedgerProvider';
export { AccountProvider } from '../../account/AccountProvider';
export { AccountStatementBetsProvider } from '../../account/statement/AccountStatementBetsProvider';
