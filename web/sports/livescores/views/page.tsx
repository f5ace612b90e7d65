// The live-score and mapping providers as every window of the main page
// carries them: their inputs from the window's contexts, the broadcast and
// the sync event through the back end, the mapping read through the REST
// front door.

import { useCallback, type ReactNode } from 'react';

import { useMarketEvents } from '../../../navigator/state/home-catalogue/MarketEventsProvider';
import { useServices } from '../../../orders/views/ServicesProvider';
import { useCore } from '../../../session/core/CoreProvider';
import { EXCHANGE, LIVE_SCORE_FEED } from '../../../session/frontdoor/endpoints';
import { restRequest } from '../../../session/frontdoor/rest-request';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { useMainWindow } from '../../../shell/main-window';
import { hasBackend, invoke, listen } from '../../../shell/native';
import { useCurrentMarket } from '../../../streams/CurrentMarketProvider';
import { useActiveMarketsState } from '../../../streams/intake/ActiveMarketsProvider';
import { LivescoresStore, type LivescoresDeps, type LivescoresService } from './LivescoresProvider';
import { RadarMappingsStore, type MappingRead } from './RadarMappingsProvider';

export const SYNC_LIVESCORES_EVENT = 'sync-livescores';

const pageDeps: LivescoresDeps = {
  broadcast: (payload) => {
    if (!hasBackend()) return;
    try {
      void invoke('emit_livescores_sync', { payload }).catch(() => {});
    } catch {
      /* a failed broadcast only leaves the other windows behind */
    }
  },
  listenSync: (onSync) => {
    if (!hasBackend()) return () => {};
    const unlisten = listen(SYNC_LIVESCORES_EVENT, (message) => onSync(message.payload));
    return () => void unlisten.then((off) => off()).catch(() => {});
  },
  now: () => Date.now(),
  paused: () =>
    (typeof document !== 'undefined' && document.visibilityState === 'hidden') ||
    (typeof navigator !== 'undefined' && navigator.onLine === false),
};

export function LivescoresProvider({ children }: { children?: ReactNode }) {
  const { isMainWindow, isMarketUndockWindow } = useMainWindow();
  const { isLoggedIn, exchangeToken } = useCore();
  const { settings } = useUserSettings();
  const { livescoresService } = useServices();
  const { currentActiveMarketId } = useCurrentMarket();
  const { fetchedLiveMarkets } = useMarketEvents();
  const { activeMarkets } = useActiveMarketsState();
  const global = (settings.global ?? {}) as Record<string, unknown>;
  return (
    <LivescoresStore
      inputs={{
        service: livescoresService as LivescoresService | null,
        role: isMainWindow ? 'main' : isMarketUndockWindow ? 'market-view' : 'other',
        signedIn: isLoggedIn,
        showLiveScores: global.showLiveScores === true,
        currentMarketId: currentActiveMarketId,
        liveMarkets: fetchedLiveMarkets,
        activeMarkets,
        exchangeToken,
        exchange: EXCHANGE,
      }}
      deps={pageDeps}
    >
      {children}
    </LivescoresStore>
  );
}

export function RadarMappingsProvider({ children }: { children?: ReactNode }) {
  const { currentWindow } = useMainWindow();
  const { isLoggedIn } = useCore();
  const read = useCallback<MappingRead>((url) => restRequest(url, { method: 'GET' }), []);
  return (
    <RadarMappingsStore signedIn={isLoggedIn} label={currentWindow} url={LIVE_SCORE_FEED.mappingsUrl} read={read}>
      {children}
    </RadarMappingsStore>
  );
}
