// The stats window's page (radar.html): the shell's keyboard blocker, then the
// page over this window's controls. The window may look at the others but
// change only itself.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { allWindowLabels, getCurrentWindow, os, windowControls } from '../shell/native';
import { closeWindowSerialised } from '../shell/windows/close-window';
import type { PlacementDeps } from '../sports/radar/placement';
import { RadarPage } from '../sports/radar/views/RadarPage';
import { installKeyboardBlocker } from './stubs/window-chrome';

installKeyboardBlocker();

const controls = windowControls(getCurrentWindow().label);
const placement: PlacementDeps = {
  self: controls,
  windowLabels: allWindowLabels,
  windowOf: (label) => windowControls(label),
  log: (message, detail) => (detail === undefined ? console.error(message) : console.error(message, detail)),
};
const storedSettings = () => window.localStorage.getItem('settings');

const element = document.getElementById('root');
if (element)
  createRoot(element).render(
    <StrictMode>
      <RadarPage
        search={window.location.search}
        placement={placement}
        storedSettings={storedSettings}
        controls={controls}
        osType={os.type}
        closeWindow={(c) => closeWindowSerialised(c)}
      />
    </StrictMode>,
  );
