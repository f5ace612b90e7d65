// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createFakeBus, type FakeBus } from './test-support/fake-bus';
import { createStoredStateHook, type StoredStateSetter } from './useStoredState';
import { createWindowEventHook } from './useWindowEvent';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  let full = false;
  const writes: Array<[string, string]> = [];
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (full) throw new DOMException('quota', 'QuotaExceededError');
      writes.push([k, v]);
      data.set(k, v);
    },
    fill: () => void (full = true),
    writes,
  };
}

type Storage = ReturnType<typeof memoryStorage>;

/** One simulated window: its own label and hook instances over the shared bus and storage. */
function openWindow(label: string, bus: FakeBus, storage: Storage, warn = vi.fn()) {
  const emit = vi.fn(bus.emit);
  const useStoredState = createStoredStateHook({
    storage: () => storage,
    emit,
    useWindowEvent: createWindowEventHook(bus.listen).useWindowEvent,
    label: () => label,
    warn,
  });
  const setters: Array<StoredStateSetter<number>> = [];
  function Counter({ id, initial = 0 }: { id: string; initial?: number | (() => number) }) {
    const [value, setValue] = useStoredState<number>('count', initial);
    setters.push(setValue);
    return <span data-testid={`${label}/${id}`}>{String(value)}</span>;
  }
  return { Counter, emit, warn, lastSetter: () => setters[setters.length - 1]! };
}

afterEach(cleanup);

const flush = () => act(async () => {});

type SimWindow = ReturnType<typeof openWindow>;

/** Renders one counter per [window, id] pair and lets the subscriptions settle. */
async function mountCounters(...counters: Array<[SimWindow, string]>) {
  const view = render(
    <>
      {counters.map(([w, id]) => (
        <w.Counter key={id} id={id} />
      ))}
    </>,
  );
  await flush();
  return view;
}

function world(stored: Record<string, string> = {}) {
  return { bus: createFakeBus(), storage: memoryStorage(stored) };
}

describe('useStoredState', () => {
  it.each([
    ['nothing stored', {}, 5],
    ['empty text', { count: '' }, 5],
    ['unparsable text', { count: '{nope' }, 5],
    ['a stored value', { count: '9' }, 9],
  ])('starts from %s', async (_name, stored, expected) => {
    const { bus, storage } = world(stored);
    const init = vi.fn(() => 5);
    const w = openWindow('main', bus, storage);
    const view = render(<w.Counter id="a" initial={init} />);
    expect(view.getByTestId('main/a').textContent).toBe(String(expected));
    expect(init).toHaveBeenCalledTimes(expected === 5 ? 1 : 0);
  });

  it('keeps two instances of one window in step without echoing to the writer', async () => {
    const { bus, storage } = world();
    const w = openWindow('main', bus, storage);
    const view = await mountCounters([w, 'a'], [w, 'b']);
    const setB = w.lastSetter(); // the last rendered
    act(() => setB(3));
    expect(view.getByTestId('main/a').textContent).toBe('3');
    expect(view.getByTestId('main/b').textContent).toBe('3');
    expect(w.emit).toHaveBeenCalledTimes(1);
    expect(w.emit.mock.calls[0]![1]).toEqual({ key: 'count', value: 3, origin: 'main#2' });
    expect(storage.writes).toEqual([['count', '3']]);
  });

  it('carries a write to another window that neither writes nor announces', async () => {
    const { bus, storage } = world();
    const a = openWindow('main', bus, storage);
    const b = openWindow('123__dot__4:::marketView', bus, storage);
    const view = await mountCounters([a, 'x'], [b, 'y']);
    const setB = b.lastSetter();
    act(() => setB((n) => n + 4));
    act(() => a.lastSetter()((n) => n * 10));
    expect(view.getByTestId('main/x').textContent).toBe('40');
    expect(view.getByTestId('123__dot__4:::marketView/y').textContent).toBe('40');
    expect(storage.writes).toEqual([
      ['count', '4'],
      ['count', '40'],
    ]);
    expect(a.emit).toHaveBeenCalledTimes(1);
    expect(b.emit).toHaveBeenCalledTimes(1);
  });

  it('adopts an announcement without origin everywhere, and none from a stats window', async () => {
    const { bus, storage } = world();
    const a = openWindow('main', bus, storage);
    const view = await mountCounters([a, 'x'], [a, 'y']);
    act(() => bus.deliver({ event: 'local-storage-update', payload: { key: 'count', value: 7 } }));
    expect(view.getByTestId('main/x').textContent).toBe('7');
    expect(view.getByTestId('main/y').textContent).toBe('7');
    act(() => bus.deliver({ event: 'local-storage-update', payload: { key: 'other', value: 1 } }));
    act(() => bus.deliver({ event: 'local-storage-update', payload: { key: 'count', value: 666 }, source: 'radar-1' }));
    expect(view.getByTestId('main/x').textContent).toBe('7');
    expect(storage.writes).toEqual([]);
  });

  it('with storage full still changes every window, warns with the key and works from memory', async () => {
    const { bus, storage } = world({ count: '1' });
    const warn = vi.fn();
    const a = openWindow('main', bus, storage, warn);
    const b = openWindow('9:::marketView', bus, storage);
    const view = await mountCounters([a, 'x'], [b, 'y']);
    storage.fill();
    const setA = a.lastSetter();
    act(() => setA(2));
    expect(view.getByTestId('9:::marketView/y').textContent).toBe('2');
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('"count"'));
    // Storage still says 1: the next functional update must start from 2.
    act(() => setA((n) => n + 1));
    expect(view.getByTestId('main/x').textContent).toBe('3');
    expect(view.getByTestId('9:::marketView/y').textContent).toBe('3');
    expect(a.emit).toHaveBeenCalledTimes(2);

    // A reload shows what storage kept.
    const reloaded = openWindow('main', bus, storage);
    const again = render(<reloaded.Counter id="z" />);
    expect(again.getByTestId('main/z').textContent).toBe('1');
  });

  it('reads the stored value into a functional update after a successful write', async () => {
    const { bus, storage } = world();
    const a = openWindow('main', bus, storage);
    const view = render(<a.Counter id="x" />);
    await flush();
    // Another page wrote storage without this window hearing of it.
    storage.setItem('count', '50');
    act(() => a.lastSetter()((n) => n + 1));
    expect(view.getByTestId('main/x').textContent).toBe('51');
  });

  it('swallows an update function that throws', async () => {
    const { bus, storage } = world();
    const a = openWindow('main', bus, storage);
    const view = render(<a.Counter id="x" />);
    await flush();
    expect(() =>
      act(() =>
        a.lastSetter()(() => {
          throw new Error('bad');
        }),
      ),
    ).not.toThrow();
    expect(view.getByTestId('main/x').textContent).toBe('0');
    expect(a.emit).not.toHaveBeenCalled();
  });
});
