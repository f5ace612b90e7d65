// Listening through the back end: a window receives an event only after it
// registered the name with the event plugin, so every local listener is
// paired with a registration, and dropped again when that is refused.

import type { EventBus, EventCallback, Unlisten } from './events';

export type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export async function registerListener<T>(
  bus: EventBus,
  invoke: Invoke,
  event: string,
  callback: EventCallback<T>,
  once = false,
): Promise<Unlisten> {
  let eventId: number | undefined;
  let done = false;
  const release = () => {
    if (done) return;
    done = true;
    local();
    if (eventId !== undefined) void invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
  // Registered locally first, so nothing sent between the back end's answer
  // and this line is lost.
  const local = bus.listen<T>(event, (message) => {
    if (once) release();
    callback(message);
  });
  try {
    eventId = await invoke<number>('plugin:event|listen', { event });
  } catch (err) {
    done = true;
    local();
    throw err;
  }
  if (done) void invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  return release;
}
