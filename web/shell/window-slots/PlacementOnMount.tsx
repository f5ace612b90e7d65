// The on-mount placement of every window but the main one: run once per
// page, with the placement setting the page had when it mounted.
import { useEffect } from 'react';

import { getCurrentWindow, hasBackend, windowControls } from '../native';
import { isBrowserBuild, windowRoles } from '../roles';
import { placementMode } from './place-planner';
import { placeOnMount } from './placement';

let started = false;

export function PlacementOnMount({ settings }: { settings: unknown }) {
  useEffect(() => {
    if (started) return;
    started = true;
    const { label } = getCurrentWindow();
    if (windowRoles(label).isMainWindow || (!isBrowserBuild && !hasBackend())) return;
    void placeOnMount(windowControls(label), placementMode(settings), window.innerWidth).catch(() => undefined);
    // Once per page: a later change of the setting places nothing again.
  }, []);
  return null;
}
