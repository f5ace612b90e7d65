// Keeps a secondary window on top when the user asked for it, decided once per
// page when the hook first runs.
import { useEffect } from 'react';

import { useMainWindow } from '../main-window';
import { windowControls } from '../native';

let decided = false;

export function usePinLaddersOnTop(
  alwaysPinLadders: boolean,
  setAlwaysOnTop: (on: boolean) => Promise<unknown> = (on) => windowControls().setAlwaysOnTop(on),
): void {
  const { isMainWindow, setAlwaysOnTop: markOnTop } = useMainWindow();
  useEffect(() => {
    if (isMainWindow || decided) return;
    decided = true;
    if (!alwaysPinLadders) return;
    let mounted = true;
    setAlwaysOnTop(true).then(
      () => {
        if (mounted) markOnTop(true);
      },
      () => {
        // A failure lets the next change of the setting try again.
        decided = false;
      },
    );
    return () => {
      mounted = false;
    };
  }, [isMainWindow, alwaysPinLadders, setAlwaysOnTop, markOnTop]);
}
