// The always-mounted keeper of sweep protection: in a market window, while
// the setting is on and the window has a market, it runs the protection of
// that market; anywhere else it does nothing.

import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { useMainWindow } from '../../shell/main-window';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useCurrentMarket } from '../../streams/CurrentMarketProvider';
import { useActiveMarketsStore } from '../../streams/intake/ActiveMarketsProvider';
import { setTapeListener, setTapeWatching } from '../../streams/intake/tape';
import { pageCancelMarks } from '../cancel-marks';
import { startSweepProtection, type SweepProtectionDeps } from '../sweep/sweep-protection';
import { useServices } from './ServicesProvider';

type Bag = Record<string, unknown>;

export function SweepProtection({ start = startSweepProtection }: { start?: typeof startSweepProtection }) {
  const { isMarketUndockWindow } = useMainWindow();
  const { settings } = useUserSettings();
  const { currentActiveMarketId } = useCurrentMarket();
  const store = useActiveMarketsStore();
  const { betService, marketService } = useServices();
  const { t } = useTranslation();
  const on = (settings.global as Bag | undefined)?.sweepProtection === true;
  const active = isMarketUndockWindow && on && !!currentActiveMarketId;

  // The services change as the user signs in and the trading part loads; the protection reads the
  // newest through a reference and is not restarted for them.
  const latest = useRef({ betService, marketService, t });
  latest.current = { betService, marketService, t };

  useEffect(() => {
    if (!active || !currentActiveMarketId) return undefined;
    const deps: SweepProtectionDeps = {
      marketId: currentActiveMarketId,
      store,
      isOwnCancelled: (id) => pageCancelMarks.isOwnCancelled(id),
      cancelBet: (request) => Promise.resolve(latest.current.betService.cancelBet(request)),
      warn: (text) => void toast.warning(text),
      text: (key, runner) => latest.current.t(key, { runner }),
      fetchActiveMarketsInfo: (request) => {
        const read = (latest.current.marketService as Bag | null)?.fetchActiveMarketsInfo;
        return typeof read === 'function'
          ? Promise.resolve((read as (r: typeof request) => unknown)(request))
          : Promise.resolve([]);
      },
      setTapeListener,
      setTapeWatching,
    };
    return start(deps);
  }, [active, currentActiveMarketId, store, start]);

  return null;
}
