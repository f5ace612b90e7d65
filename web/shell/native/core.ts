// The bridge and the event bus of this page, made on first use.

import { Bridge, domTransport } from './bridge';
import { EventBus, type EventCallback, type Unlisten } from './events';
import { registerListener } from './listeners';

declare global {
  interface Window {
    __zrEvent?: (event: string, payload: unknown, source?: string) => void;
    __ZR_WINDOW__?: { label: string };
  }
}

const bus = new EventBus();
let bridge: Bridge | undefined;

function getBridge(): Bridge {
  if (!bridge) {
    bridge = new Bridge(domTransport());
    window.__zrEvent = (event, payload, source) => bus.deliver(event, payload, source);
  }
  return bridge;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return getBridge().invoke<T>(cmd, args);
}

/** Rejects with the back end's refusal when this window may not listen. */
export function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
  getBridge();
  return registerListener(bus, invoke, event, callback);
}

export function once<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
  getBridge();
  return registerListener(bus, invoke, event, callback, true);
}
