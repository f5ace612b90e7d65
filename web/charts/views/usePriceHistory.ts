// A token's price history for a chart: fetched when enabled, re-rendered
// when the page's history cache changes.

import { useEffect, useSyncExternalStore } from 'react';

import { pagePriceHistory, type PriceHistory } from '../price-history';
import type { ChartSample } from '../model/samples';

export function usePriceHistory(
  tokenId: string | null | undefined,
  enabled: boolean,
  history: PriceHistory = pagePriceHistory,
): ChartSample[] | undefined {
  const samples = useSyncExternalStore(history.subscribePriceHistory, () =>
    tokenId ? history.cachedPriceHistory(tokenId) : undefined,
  );
  useEffect(() => {
    if (enabled && tokenId) void history.loadPriceHistory(tokenId);
  }, [enabled, tokenId, history]);
  return samples;
}
