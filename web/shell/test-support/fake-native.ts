// Replaces ./native in component tests: one fake bus, a settable window
// label, and commands that the test answers.
import { vi } from 'vitest';

import { createFakeBus } from './fake-bus';

export const fakeBus = createFakeBus();
export const fakeWindow = { label: 'main' };
export const invoke = vi.fn((_cmd: string, _args?: Record<string, unknown>): Promise<unknown> =>
  Promise.reject('not in this test'),
);

export const fakeNative = {
  invoke,
  listen: fakeBus.listen,
  once: fakeBus.listen,
  emit: fakeBus.emit,
  emitTo: () => Promise.resolve(),
  getCurrentWindow: () => ({ label: fakeWindow.label }),
  createWindow: () => Promise.resolve(),
  getAppVersion: () => Promise.reject('no version'),
  hasBackend: () => true,
  openExternal: () => Promise.resolve(),
  allWindowLabels: () => Promise.resolve([fakeWindow.label]),
  windowControls: (label: string = fakeWindow.label) => ({
    label,
    close: () => invoke('plugin:window|close', { label }),
    unminimize: () => invoke('plugin:window|unminimize', { label }),
    setFocus: () => invoke('plugin:window|set_focus', { label }),
    destroy: () => invoke('plugin:window|destroy', { label }),
    isMaximized: () => Promise.resolve(false),
    setDecorations: () => Promise.resolve(),
    minimize: () => invoke('plugin:window|minimize', { label }),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label }),
    startDragging: () => Promise.resolve(),
    setAlwaysOnTop: () => Promise.resolve(),
    onCloseRequested: () => Promise.resolve(() => {}),
  }),
  os: { type: () => Promise.resolve('Linux') },
  processControl: { exit: () => invoke('plugin:process|exit', { code: 0 }) },
};
