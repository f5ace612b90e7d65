// The History, Rewards and Tiers tabs until their own views arrive: each is
// mounted in its place, so the strip, the default tab and the navigation
// states already lead to the right slot.

import { FiAward, FiClock, FiGift } from 'react-icons/fi';

import type { TierView } from '../../session/fees/tiers';
import { EmptyState } from '../pieces';

export function HistoryLater() {
  return (
    <section data-testid="history-tab">
      <EmptyState icon={FiClock} title="History" hint="Your account activity will show here." />
    </section>
  );
}

export function RewardsLater() {
  return (
    <section data-testid="rewards-tab">
      <EmptyState icon={FiGift} title="Rewards" hint="Your rewards and rebates will show here." />
    </section>
  );
}

export function TiersLater({ tier }: { tier: TierView | null }) {
  return (
    <section data-testid="tier-tab">
      <EmptyState
        icon={FiAward}
        title="Tiers"
        hint={tier ? `Your taker tier: ${tier.name}` : 'Your taker tier will show here.'}
      />
    </section>
  );
}
