// The plugin calls a page may make, each answered or refused by the back end
// after its capability check.

import { invoke, listen } from './core';
import type { Unlisten } from './events';

export interface Position {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  /** Physical pixels. */
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
  scaleFactor: number;
}

export interface CloseRequestedEvent {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

/** The event a window's close-requested listeners receive. */
export const CLOSE_REQUESTED_EVENT = 'zr://close-requested';

function ownLabel(): string {
  return window.__ZR_WINDOW__?.label ?? 'main';
}

/** The pixels a position or size is given in: physical ones are divided by the window's scale. */
export type PixelUnit = 'physical' | 'logical';

/**
 * One window's controls. Positions and sizes come back in physical pixels;
 * the setters take logical pixels unless told "physical". Defaults to the
 * calling window.
 */
export function windowControls(label: string = ownLabel()) {
  const call = <T = void>(cmd: string, args: Record<string, unknown> = {}) =>
    invoke<T>(`plugin:window|${cmd}`, { label, ...args });
  return {
    label,
    innerPosition: () => call<Position>('inner_position'),
    outerPosition: () => call<Position>('outer_position'),
    innerSize: () => call<Size>('inner_size'),
    outerSize: () => call<Size>('outer_size'),
    scaleFactor: () => call<number>('scale_factor'),
    currentMonitor: () => call<Monitor | null>('current_monitor'),
    primaryMonitor: () => call<Monitor | null>('primary_monitor'),
    availableMonitors: () => call<Monitor[]>('available_monitors'),
    title: () => call<string>('title'),
    isVisible: () => call<boolean>('is_visible'),
    isFocused: () => call<boolean>('is_focused'),
    isMaximized: () => call<boolean>('is_maximized'),
    isMinimized: () => call<boolean>('is_minimized'),
    show: () => call('show'),
    hide: () => call('hide'),
    setFocus: () => call('set_focus'),
    maximize: () => call('maximize'),
    unmaximize: () => call('unmaximize'),
    toggleMaximize: () => call('toggle_maximize'),
    minimize: () => call('minimize'),
    unminimize: () => call('unminimize'),
    setAlwaysOnTop: (value: boolean) => call('set_always_on_top', { value }),
    setDecorations: (value: boolean) => call('set_decorations', { value }),
    setTitle: (value: string) => call('set_title', { value }),
    setPosition: (value: Position, unit: PixelUnit = 'logical') => call('set_position', { value, unit }),
    setSize: (value: Size, unit: PixelUnit = 'logical') => call('set_size', { value, unit }),
    setMinSize: (value: Size | null) => call('set_min_size', { value }),
    setMaxSize: (value: Size | null) => call('set_max_size', { value }),
    startDragging: () => call('start_dragging'),
    /** Asks the window to close: its close-requested listeners may keep it. */
    close: () => call('close'),
    /** Closes the window at once. */
    destroy: () => call('destroy'),
    /**
     * Runs `handler` when this window is asked to close; unless it calls
     * preventDefault the window is then destroyed. Only for the calling
     * window: close requests reach no other page.
     */
    onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<Unlisten> {
      return listen(CLOSE_REQUESTED_EVENT, async () => {
        let prevented = false;
        const event: CloseRequestedEvent = {
          preventDefault: () => {
            prevented = true;
          },
          get defaultPrevented() {
            return prevented;
          },
        };
        await handler(event);
        if (!prevented) await call('destroy');
      });
    },
  };
}

export type WindowControls = ReturnType<typeof windowControls>;

/** The labels of every open window of the application. */
export function allWindowLabels(): Promise<string[]> {
  return invoke<string[]>('plugin:window|get_all_windows');
}

export const app = {
  name: () => invoke<string>('plugin:app|name'),
  version: () => invoke<string>('plugin:app|version'),
  identifier: () => invoke<string>('plugin:app|identifier'),
  bundleType: () => invoke<string>('plugin:app|bundle_type'),
  supportsMultipleWindows: () => invoke<boolean>('plugin:app|supports_multiple_windows'),
  shellVersion: () => invoke<string>('plugin:app|shell_version'),
};

export const os = {
  type: () => invoke<string>('plugin:os|os_type'),
  platform: () => invoke<string>('plugin:os|platform'),
  family: () => invoke<string>('plugin:os|family'),
  arch: () => invoke<string>('plugin:os|arch'),
  version: () => invoke<string>('plugin:os|version'),
  locale: () => invoke<string | null>('plugin:os|locale'),
  exeExtension: () => invoke<string>('plugin:os|exe_extension'),
};

export type BaseFolder = 'AppLocalData' | 'AppData' | 'Download' | 'Desktop' | 'Home';

export const path = {
  resolveDirectory: (directory: BaseFolder, sub = '') =>
    invoke<string>('plugin:path|resolve_directory', { directory, path: sub }),
  appLocalDataDir: () => path.resolveDirectory('AppLocalData'),
  downloadDir: () => path.resolveDirectory('Download'),
  desktopDir: () => path.resolveDirectory('Desktop'),
  homeDir: () => path.resolveDirectory('Home'),
  join: (...paths: string[]) => invoke<string>('plugin:path|join', { paths }),
  resolve: (...paths: string[]) => invoke<string>('plugin:path|resolve', { paths }),
  normalize: (p: string) => invoke<string>('plugin:path|normalize', { path: p }),
  dirname: (p: string) => invoke<string>('plugin:path|dirname', { path: p }),
  basename: (p: string, ext?: string) => invoke<string>('plugin:path|basename', { path: p, ext: ext ?? null }),
  extname: (p: string) => invoke<string>('plugin:path|extname', { path: p }),
  isAbsolute: (p: string) => invoke<boolean>('plugin:path|is_absolute', { path: p }),
};

export const processControl = {
  /** Ends the application through its ordinary exit path. */
  exit: (code = 0) => invoke<void>('plugin:process|exit', { code }),
  /** Exits and starts the program again with the same arguments. */
  restart: () => invoke<void>('plugin:process|restart'),
};

/** Opens a mail, telephone or http(s) address with the desktop's handler. */
export function openExternal(address: string): Promise<void> {
  return invoke<void>('plugin:shell|open', { path: address });
}
