// The market-view route module, preloaded by market-view windows: the
// market's page under the thin status banner. Until the market view places
// itself, this route restores the window's remembered place.
import { useEffect } from 'react';

import { SingleMarketView as MarketPage } from '../../market-windows/MarketViewRoute';
import { StatusStrip } from '../../navigator/status/StatusStrip';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { getCurrentWindow, hasBackend, windowControls } from '../../shell/native';
import { isBrowserBuild } from '../../shell/roles';
import { placementMode } from '../../shell/window-slots/place-planner';
import { panelLogicalWidth, restoreWindowPlace, startSlotHints } from '../../shell/window-slots/placement';

function RestorePlace() {
  const { settings } = useUserSettings();
  const remember = placementMode(settings) === 'rememberLast';
  useEffect(() => {
    if (!remember || isBrowserBuild || !hasBackend()) return;
    const win = windowControls(getCurrentWindow().label);
    void restoreWindowPlace(win, { extraLogicalWidth: panelLogicalWidth() }).catch(() => undefined);
    return startSlotHints(win);
  }, [remember]);
  return null;
}

export const SingleMarketView = () => (
  <>
    <RestorePlace />
    <StatusStrip />
    <MarketPage />
  </>
);
