// What the page may ask of the back end: commands, events and its own window.
// Everything else in the interface goes through here, so tests fake this
// module alone.

import { invoke } from './core';

export { invoke, listen, once } from './core';

export type { EventCallback, EventMessage, Unlisten } from './events';
export type { JsonValue } from './bridge';

/** To every window, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit', { event, payload: payload ?? null });
}

/** To the window with that label. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit_to', { target, event, payload: payload ?? null });
}

export interface CurrentWindow {
  readonly label: string;
}

/**
 * Whether this page runs inside the application at all. The back end gives
 * every page it opens its identity before any script runs; a page opened in a
 * plain browser has none, and nothing would ever answer its commands.
 */
export function hasBackend(): boolean {
  return typeof window !== 'undefined' && window.__ZR_WINDOW__ !== undefined;
}

/** The calling window; its label comes from the back end at page load. */
export function getCurrentWindow(): CurrentWindow {
  return { label: window.__ZR_WINDOW__?.label ?? 'main' };
}

export interface WindowRequest {
  label: string;
  /** A page of the application, e.g. "index.html#/market". */
  url: string;
  title?: string;
  width?: number;
  height?: number;
}

/** Opens a window of the application's own pages under a new label. */
export function createWindow(request: WindowRequest): Promise<void> {
  return invoke<void>('plugin:window|create', { ...request });
}

/** The application's version as the back end reports it. */
export function getAppVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export * from './plugins';
export { pluginFetch, type PluginRequestInit, type PluginResponse } from './http';
export { fsPlugin, type DirEntry, type FsOptions } from './fs';
