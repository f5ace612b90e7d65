// Markets or futures of the crypto category.

import { useTranslation } from 'react-i18next';

import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import type { CryptoView } from '../../state/filters';
import { SegmentedControl } from './SegmentedControl';

export function CryptoViewSwitch() {
  const { t } = useTranslation();
  const { filters, setCryptoView } = useNavigatorFilters();
  const options: { value: CryptoView; label: string }[] = [
    { value: 'markets', label: t('crypto.view.markets') },
    { value: 'futures', label: t('crypto.view.futures') },
  ];
  return (
    <SegmentedControl
      name={t('crypto.view.label')}
      options={options}
      value={filters.cryptoView}
      onChange={setCryptoView}
    />
  );
}
