import { describe, expect, it, vi } from 'vitest';

import { clearWhatIfOf, createHoverStore, createWhatIfStore, EMPTY_WHAT_IF } from './what-if';

describe('the hover store', () => {
  it('notifies on a new cell only', () => {
    const store = createHoverStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.setHover({ odd: 0.4, side: 'back' });
    store.setHover({ odd: 0.4, side: 'back' });
    store.setHover({ odd: 0.4, side: 'lay' });
    store.setHover(null);
    store.setHover(null);
    expect(listener).toHaveBeenCalledTimes(3);
  });
});

describe('the what-if store', () => {
  it('stores values or updates that differ, and a failing subscriber does not stop the others', () => {
    const log = vi.fn();
    const store = createWhatIfStore(log);
    const after = vi.fn();
    store.subscribe(() => {
      throw new Error('boom');
    });
    store.subscribe(after);
    store.setWhatIfPnL({ hoverSource: 'a', pnls: { a: 3, b: -2 } });
    store.setWhatIfPnL((current) => ({ ...current, pnls: { ...current.pnls } }));
    expect(after).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith('whatIfPnLStore subscriber error:', expect.any(Error));
    // Only the runner that produced the values clears them.
    store.setWhatIfPnL(clearWhatIfOf('b'));
    expect(store.get().hoverSource).toBe('a');
    store.setWhatIfPnL(clearWhatIfOf('a'));
    expect(store.get()).toBe(EMPTY_WHAT_IF);
    expect(after).toHaveBeenCalledTimes(2);
  });
});
