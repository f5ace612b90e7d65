// The window's current market: derived once from a market window's label,
// then changed only through its setter.

import { useMemo, useState, type ReactNode } from 'react';

import { useMainWindow } from '../shell/main-window';
import { requiredContext } from '../shell/required-context';
import { decodeLabelDots } from '../shell/roles';

export interface CurrentMarketValue {
  currentActiveMarketId: string | null;
  setCurrentActiveMarketId: (marketId: string | null) => void;
}

export const [CurrentMarketContext, useCurrentMarket] = requiredContext<CurrentMarketValue>(
  'CurrentMarketContext',
  'CurrentMarketContext must be used within the CurrentMarketProvider',
);

const SINGLE_LADDER_SEPARATOR = '::::';
const MARKET_VIEW_SUFFIX = ':::marketView';

/** The market a non-main window's label names, or null. */
export function marketIdFromLabel(label: string): string | null {
  const decoded = decodeLabelDots(label);
  if (decoded === '' || decoded.includes('marketChartsView')) return null;
  let id = decoded;
  const separator = decoded.indexOf(SINGLE_LADDER_SEPARATOR);
  if (separator >= 0) id = decoded.slice(0, separator);
  else if (decoded.endsWith(MARKET_VIEW_SUFFIX)) id = decoded.slice(0, -MARKET_VIEW_SUFFIX.length);
  return id === '' ? null : id;
}

export function CurrentMarketProvider({ children }: { children?: ReactNode }) {
  const { isMainWindow, currentWindow } = useMainWindow();
  const [currentActiveMarketId, setCurrentActiveMarketId] = useState<string | null>(() =>
    isMainWindow ? null : marketIdFromLabel(currentWindow),
  );
  const value = useMemo(() => ({ currentActiveMarketId, setCurrentActiveMarketId }), [currentActiveMarketId]);
  return <CurrentMarketContext.Provider value={value}>{children}</CurrentMarketContext.Provider>;
}
