// Opening a card's market: an open market window is only focused; otherwise
// the market is opened in the main window and its window shown. Failures
// stay here: opening tells the user itself.

import { useCallback } from 'react';

import { useMarketFunctions } from '../../market-windows/MarketFunctionsProvider';
import { focusMarketViewWindow, openMarketViewWindow } from '../../market-windows/openers';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import type { CardTarget } from './rules';

export interface CardOpeners {
  focus: (market: unknown) => Promise<boolean>;
  open: (request: { market: Record<string, unknown>; settings: unknown }) => Promise<unknown>;
}

const pageOpeners: CardOpeners = {
  focus: (market) => focusMarketViewWindow(market),
  open: (request) => openMarketViewWindow(request),
};

export function useOpenFromCard(openers: CardOpeners = pageOpeners) {
  const { openMarket } = useMarketFunctions();
  const { settings } = useUserSettings();
  return useCallback(
    async (target: CardTarget | null) => {
      if (!target || (!target.marketId && !target.conditionId)) return;
      try {
        if (await openers.focus(target)) return;
        const market = await openMarket(target);
        if (market) await openers.open({ market: market as Record<string, unknown>, settings });
      } catch {
        // openMarket has already told the user
      }
    },
    [openMarket, settings, openers],
  );
}
