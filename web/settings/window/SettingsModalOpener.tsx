// Opens the settings window: in the main window on the application event any
// window may send, and in any window on the page event of its own settings
// button.

import { useCallback, useEffect } from 'react';

import { useMainWindow } from '../../shell/main-window';
import { useModal } from '../../shell/modal';
import { useWindowEvent as pageWindowEvent, type UseWindowEvent } from '../../shell/useWindowEvent';
import { SettingsModal } from './SettingsModal';

export const OPEN_SETTINGS_EVENT = 'open-settings-modal';

const tabOf = (payload: unknown): string | undefined => {
  if (typeof payload === 'string') return payload;
  const tab = (payload as { initialTab?: unknown } | null | undefined)?.initialTab;
  return typeof tab === 'string' ? tab : undefined;
};

export function SettingsModalOpener({ useWindowEvent = pageWindowEvent }: { useWindowEvent?: UseWindowEvent }) {
  const { isMainWindow } = useMainWindow();
  const { openModal } = useModal();
  const open = useCallback(
    (initialTab?: string) => openModal({ Component: SettingsModal, componentProps: { initialTab } }),
    [openModal],
  );
  useWindowEvent(OPEN_SETTINGS_EVENT, (event) => open(tabOf(event.payload)), { enabled: isMainWindow });
  useEffect(() => {
    const onPage = (event: Event) => open(tabOf((event as CustomEvent).detail));
    window.addEventListener(OPEN_SETTINGS_EVENT, onPage);
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onPage);
  }, [open]);
  return null;
}
