// The crypto category's markets view: the live prices for as long as it
// shows, and the up/down board for a window or the price-target board for a
// period.

import type { OpenNavigatorMarket } from '../open-market';
import { useNavigatorFilters } from '../state/NavigatorFiltersProvider';
import { isCryptoPeriod } from './catalogue';
import { useCryptoPrices } from './hooks';
import { CryptoTargetBoard } from './targets/CryptoTargetBoard';
import { CryptoUpDownBoard } from './up-down/CryptoUpDownBoard';

export function CryptoBoards({
  onOpenMarket,
  onOpenEvent,
}: {
  onOpenMarket: OpenNavigatorMarket;
  onOpenEvent: (event: unknown) => void;
}) {
  const { filters } = useNavigatorFilters();
  const feed = useCryptoPrices(true);
  if (isCryptoPeriod(filters.cryptoWindow))
    return (
      <CryptoTargetBoard
        periodId={filters.cryptoWindow}
        feed={feed}
        onOpenMarket={onOpenMarket}
        onOpenEvent={onOpenEvent}
      />
    );
  return <CryptoUpDownBoard onOpenMarket={onOpenMarket} feed={feed} />;
}
