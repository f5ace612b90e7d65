// The crypto category's markets view: the live prices for as long as it
// shows, and the up/down board for a window or the price-target board for a
// period.

import { useTranslation } from 'react-i18next';

import type { OpenNavigatorMarket } from '../open-market';
import { useNavigatorFilters } from '../state/NavigatorFiltersProvider';
import { isCryptoPeriod } from './catalogue';
import { useCryptoPrices } from './hooks';
import { CryptoUpDownBoard } from './up-down/CryptoUpDownBoard';

export function CryptoBoards({ onOpenMarket }: { onOpenMarket: OpenNavigatorMarket }) {
  const { t } = useTranslation();
  const { filters } = useNavigatorFilters();
  const feed = useCryptoPrices(true);
  if (isCryptoPeriod(filters.cryptoWindow)) return <p className="zv-crypto-note">{t('crypto.target.empty')}</p>;
  return <CryptoUpDownBoard onOpenMarket={onOpenMarket} feed={feed} />;
}
