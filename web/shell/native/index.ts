// What the page may ask of the back end: commands, events and its own window.
// Everything else in the interface goes through here, so tests fake this
// module alone.

import { Bridge, domTransport } from './bridge';
import { EventBus, type EventCallback, type Unlisten } from './events';

export type { EventCallback, EventMessage, Unlisten } from './events';
export type { JsonValue } from './bridge';

declare global {
  interface Window {
    __zrEvent?: (event: string, payload: unknown) => void;
    __ZR_WINDOW__?: { label: string };
  }
}

const bus = new EventBus();
let bridge: Bridge | undefined;

function getBridge(): Bridge {
  if (!bridge) {
    bridge = new Bridge(domTransport());
    window.__zrEvent = (event, payload) => bus.deliver(event, payload);
  }
  return bridge;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return getBridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
  getBridge();
  return Promise.resolve(bus.listen(event, callback));
}

export function once<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
  getBridge();
  return Promise.resolve(bus.once(event, callback));
}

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
