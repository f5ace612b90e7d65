// Plays the sounds of a market-view window's market actions: each batch is
// taken, cleared and played with the latest settings. Other windows leave
// the list to whoever reads it.

import { useEffect, useRef } from 'react';

import { useServices } from '../../orders/views/ServicesProvider';
import { useMainWindow } from '../../shell/main-window';
import { useActions, useActionsFn } from '../../streams/worker/ActionsProvider';
import { useUserSettings } from '../UserSettingsProvider';
import { ACTION_EVENTS, keepAudibleActions, playEventSound } from './event-sounds';

export const isMarketViewLabel = (label: string): boolean => label.endsWith(':::marketView');

export function MarketActionSounds() {
  const { currentWindow } = useMainWindow();
  const actions = useActions();
  const { clearActions } = useActionsFn();
  const { settings } = useUserSettings();
  const { soundService } = useServices();
  const latest = useRef({ settings, soundService });
  latest.current = { settings, soundService };
  const marketView = isMarketViewLabel(currentWindow);

  useEffect(() => {
    if (!marketView || actions.length === 0) return;
    const batch = [...actions];
    clearActions();
    for (const action of keepAudibleActions(batch)) {
      const type = (action as { type?: unknown } | null)?.type;
      const event = typeof type === 'string' && Object.hasOwn(ACTION_EVENTS, type) ? ACTION_EVENTS[type] : undefined;
      if (event) playEventSound({ event, ...latest.current });
    }
  }, [marketView, actions, clearActions]);

  return null;
}
