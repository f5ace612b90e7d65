// The dim layer over a ladder whose market feed went quiet, with the banner
// "Feed stale — prices frozen" and the age once the market is over 45 s old.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { staleOverlayState, type StaleOverlayState } from '../stale-overlay';
import { useLadderEnvironment } from './ladder-environment';

const AGE_REFRESH_MS = 1_000;

export function FeedStaleOverlay({ marketId }: { marketId: string }) {
  const { t } = useTranslation();
  const { store, clock, wallNow = Date.now } = useLadderEnvironment();
  const [state, setState] = useState<StaleOverlayState>({ shown: false });

  useEffect(() => {
    let handle: unknown = null;
    const update = () => {
      const next = staleOverlayState(store.getSnapshot()[marketId], {
        now: wallNow(),
        awaitingFreshBook: store.awaitsFreshBook(marketId),
      });
      setState((current) => (current.shown === next.shown && current.age === next.age ? current : next));
    };
    const tick = () => {
      update();
      handle = clock.setTimeout(tick, AGE_REFRESH_MS);
    };
    tick();
    const unsubscribeStore = store.subscribe(update, marketId);
    const unsubscribeFresh = store.subscribeFreshBook(update);
    return () => {
      clock.clearTimeout(handle);
      unsubscribeStore();
      unsubscribeFresh();
    };
  }, [store, clock, wallNow, marketId]);

  if (!state.shown) return null;
  return (
    <div
      data-stale-overlay=""
      style={{ position: 'absolute', inset: 0, zIndex: 2, pointerEvents: 'none', background: 'rgba(10, 10, 10, 0.55)' }}
    >
      {state.age !== undefined && (
        <div
          data-stale-banner=""
          style={{
            margin: '24px 4px 0',
            padding: '2px 4px',
            textAlign: 'center',
            color: '#f7a23b',
            background: 'rgba(20, 16, 10, 0.95)',
            fontSize: 11,
            textTransform: 'uppercase',
          }}
        >
          {t('ladder.feedStale')} {state.age}
        </div>
      )}
    </div>
  );
}
