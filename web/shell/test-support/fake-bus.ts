// A stand-in for the shell's event bus shared by simulated windows: one set of
// listeners, emits delivered to everyone, subscriptions confirmed at once or
// held until the test lets them through. `forWindow` gives one window's view
// of the bus, so an emit to a label reaches only that window's listeners.

import type { EventCallback, EventMessage, Unlisten } from '../native';

export function createFakeBus() {
  const listeners = new Set<{ event: string; callback: EventCallback; label?: string }>();
  const held: Array<() => void> = [];
  let holding = false;
  let refusing = false;
  const released: string[] = [];

  const listenAs = <T>(label: string | undefined, event: string, callback: EventCallback<T>): Promise<Unlisten> => {
    if (refusing) return Promise.reject('listener refused');
    const entry = { event, callback: callback as EventCallback, ...(label === undefined ? {} : { label }) };
    listeners.add(entry);
    const unlisten: Unlisten = () => {
      released.push(event);
      listeners.delete(entry);
    };
    if (!holding) return Promise.resolve(unlisten);
    return new Promise((resolve) => held.push(() => resolve(unlisten)));
  };

  const listen = <T>(event: string, callback: EventCallback<T>): Promise<Unlisten> =>
    listenAs(undefined, event, callback);

  const deliver = (message: EventMessage & { source?: string }, target?: string) => {
    for (const { event, callback, label } of [...listeners])
      if (event === message.event && (target === undefined || label === target)) callback(message);
  };

  return {
    listen,
    deliver,
    emit: (event: string, payload: unknown) => {
      deliver({ event, payload });
      return Promise.resolve();
    },
    forWindow: (label: string) => ({
      listen: <T>(event: string, callback: EventCallback<T>) => listenAs(label, event, callback),
      emit: (event: string, payload?: unknown) => {
        deliver({ event, payload: payload ?? null });
        return Promise.resolve();
      },
      emitTo: (target: string, event: string, payload?: unknown) => {
        deliver({ event, payload: payload ?? null }, target);
        return Promise.resolve();
      },
    }),
    hold: () => void (holding = true),
    refuse: () => void (refusing = true),
    confirmHeld: () => {
      holding = false;
      for (const confirm of held.splice(0)) confirm();
    },
    released,
    subscriberCount: (event: string) => [...listeners].filter((l) => l.event === event).length,
  };
}

export type FakeBus = ReturnType<typeof createFakeBus>;
