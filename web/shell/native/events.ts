// Events from the back end and from other windows. The back end evaluates
// `window.__zrEvent(name, payload)` in the page; listeners are kept here.

export interface EventMessage<T = unknown> {
  event: string;
  payload: T;
  /** The label of the window that sent it, for events sent by a page. */
  source?: string;
}

export type EventCallback<T = unknown> = (message: EventMessage<T>) => void;
export type Unlisten = () => void;

export class EventBus {
  private readonly listeners = new Map<string, Set<EventCallback>>();

  listen<T = unknown>(event: string, callback: EventCallback<T>): Unlisten {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const cb = callback as EventCallback;
    set.add(cb);
    return () => {
      const current = this.listeners.get(event);
      if (!current) return;
      current.delete(cb);
      if (current.size === 0) this.listeners.delete(event);
    };
  }

  once<T = unknown>(event: string, callback: EventCallback<T>): Unlisten {
    const unlisten = this.listen<T>(event, (message) => {
      unlisten();
      callback(message);
    });
    return unlisten;
  }

  /** Delivers one event; a throwing listener does not stop the others. */
  deliver(event: string, payload: unknown, source?: string): void {
    const set = this.listeners.get(event);
    if (!set) return;
    const message: EventMessage = source === undefined ? { event, payload } : { event, payload, source };
    for (const cb of [...set]) {
      try {
        cb(message);
      } catch (err) {
        console.error(`listener of ${event} failed`, err);
      }
    }
  }
}
