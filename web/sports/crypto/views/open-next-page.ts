// The page's window and slot calls behind the move to the next window's market.

import { focusMarketViewWindow, marketViewLabel, openMarketViewWindow } from '../../../market-windows/openers';
import { releaseCloseGuard } from '../../../market-windows/close-guard';
import { allWindowLabels, windowControls } from '../../../shell/native';
import { awaitWindowShown, recordSlotPlace } from '../../../shell/window-slots/slot-client';
import { holdSlotDecision, releaseSlotDecision } from '../../../shell/window-slots/slot-decisions';
import type { OpenNextDeps, OpenNextMarketService, OpenNextStatus } from '../open-next';

export function pageOpenNextDeps({
  settings,
  marketService,
  setStatus,
}: {
  settings: unknown;
  marketService: unknown;
  setStatus: (status: OpenNextStatus) => void;
}): OpenNextDeps {
  const own = windowControls();
  return {
    label: own.label,
    settings,
    marketService: (marketService as OpenNextMarketService | null) ?? null,
    focusMarketViewWindow,
    openMarketViewWindow: async (request) => {
      const opened = await openMarketViewWindow(request);
      // The window carries its market's label; a browser build's tab has none to check.
      return opened ? { label: marketViewLabel(request.market) } : null;
    },
    windowExists: async (label) => (await allWindowLabels()).includes(label),
    recordWindowPlace: (label) => recordSlotPlace(label),
    holdSlotDecision,
    releaseSlotDecision,
    awaitWindowShown,
    releaseCloseGuard,
    closeThisWindow: () => own.close(),
    setStatus,
  };
}
