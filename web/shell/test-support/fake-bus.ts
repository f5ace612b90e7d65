// A stand-in for the shell's event bus shared by simulated windows: one set of
// listeners, emits delivered to everyone, subscriptions confirmed at once or
// held until the test lets them through.

import type { EventCallback, EventMessage, Unlisten } from '../native';

export function createFakeBus() {
  const listeners = new Set<{ event: string; callback: EventCallback }>();
  const held: Array<() => void> = [];
  let holding = false;
  let refusing = false;
  const released: string[] = [];

  const listen = <T>(event: string, callback: EventCallback<T>): Promise<Unlisten> => {
    if (refusing) return Promise.reject('listener refused');
    const entry = { event, callback: callback as EventCallback };
    listeners.add(entry);
    const unlisten: Unlisten = () => {
      released.push(event);
      listeners.delete(entry);
    };
    if (!holding) return Promise.resolve(unlisten);
    return new Promise((resolve) => held.push(() => resolve(unlisten)));
  };

  const deliver = (message: EventMessage & { source?: string }) => {
    for (const { event, callback } of [...listeners]) if (event === message.event) callback(message);
  };

  return {
    listen,
    deliver,
    emit: (event: string, payload: unknown) => {
      deliver({ event, payload });
      return Promise.resolve();
    },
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
