// What a market window and a single-ladder window both keep: the window's
// title, the page's own pick on the shared stake rail, and keeping the window
// on top.

import { useCallback, useContext, useEffect, useState } from 'react';

import type { SelectedStake } from '../ladder/stakes';
import { BetStakesContext } from '../ladder/views/BetStakesProvider';
import { useMainWindow } from '../shell/main-window';
import { windowControls } from '../shell/native';
import { useTitleBar } from '../shell/title-bar/context';
import { followRail } from './single-ladder-rules';

/** The window's title, shown on the title bar too; without one the title bar shows the window's own title. */
export function useWindowTitle(title: string): void {
  const { setTitle } = useTitleBar();
  useEffect(() => {
    const win = windowControls();
    if (title !== '') {
      setTitle(title);
      void Promise.resolve()
        .then(() => win.setTitle(title))
        .catch((error: unknown) => console.error('Error setting window title:', error));
      return;
    }
    let live = true;
    void Promise.resolve()
      .then(() => win.title())
      .then((own) => {
        if (live && typeof own === 'string' && own !== '') setTitle(own);
      })
      .catch((error: unknown) => console.error('Error getting window title:', error));
    return () => {
      live = false;
    };
  }, [title, setTitle]);
}

/** The page's own pick on the shared rail: the first entry at first, following the rail's edits. */
export function usePageStake() {
  const rail = useContext(BetStakesContext)?.betStakeValues;
  const [selected, setSelected] = useState<SelectedStake | undefined>(() => rail?.[0]);
  useEffect(() => {
    if (rail) setSelected((current) => followRail(current, rail));
  }, [rail]);
  return [selected, setSelected] as const;
}

/** Whether the window stays on top, and the switch that flips it (the state follows only a change that took). */
export function useAlwaysOnTopToggle() {
  const { alwaysOnTop, setAlwaysOnTop } = useMainWindow();
  const toggleAlwaysOnTop = useCallback(() => {
    const next = !alwaysOnTop;
    windowControls()
      .setAlwaysOnTop(next)
      .then(
        () => setAlwaysOnTop(next),
        (error: unknown) => console.error('Error setting always on top:', error),
      );
  }, [alwaysOnTop, setAlwaysOnTop]);
  return { alwaysOnTop, toggleAlwaysOnTop };
}
