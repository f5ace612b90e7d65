// Simulated windows for the navigator's stores: each its own stored-state
// hook over one shared storage and one fake bus.
import { createFakeBus, type FakeBus } from '../../shell/test-support/fake-bus';
import { createStoredStateHook } from '../../shell/useStoredState';
import { createWindowEventHook } from '../../shell/useWindowEvent';

export function memoryStorage(initial: Record<string, unknown> = {}) {
  const data = new Map(Object.entries(initial).map(([k, v]) => [k, JSON.stringify(v)]));
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    read: (k: string): unknown => JSON.parse(data.get(k) ?? 'null'),
  };
}

export type MemoryStorage = ReturnType<typeof memoryStorage>;

export function sharedWindows(initial: Record<string, unknown> = {}) {
  const bus: FakeBus = createFakeBus();
  const storage = memoryStorage(initial);
  const windowHook = (label: string) =>
    createStoredStateHook({
      storage: () => storage,
      emit: bus.emit,
      useWindowEvent: createWindowEventHook(bus.listen).useWindowEvent,
      label: () => label,
      warn: () => {},
    });
  return { bus, storage, windowHook };
}
