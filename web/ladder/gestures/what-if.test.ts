import { describe, expect, it, vi } from 'vitest';

import { createFakeClock } from '../test-support/fake-clock';
import type { StoreRunner } from '../ladder-store';
import {
  clearWhatIfOf,
  createHoverStore,
  createHoverWhatIf,
  createWhatIfStore,
  EMPTY_WHAT_IF,
  whatIfForHover,
  type WhatIfForHoverInput,
} from './what-if';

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

describe('what a hovered cell would do', () => {
  const runner = {
    selectionId: 'a',
    tickSize: 0.01,
    backRoute: { tokenId: 'yes-a', routeType: 'yes_token' },
    layRoute: { tokenId: 'no-a', routeType: 'no_token' },
    best: { back: 0.39, lay: 0.41 },
  } as StoreRunner;
  const input = (over: Partial<WhatIfForHoverInput> = {}): WhatIfForHoverInput => ({
    hover: { odd: 0.4, side: 'back' },
    selectionId: 'a',
    marketId: 'm1',
    runner,
    marketRunners: [runner],
    marketPnL: { a: 1, b: -1, c: 0 },
    selected: { id: 1, value: 10 },
    plan: undefined,
    asTyped: false,
    hedgeCancelsResting: false,
    minContracts: 5,
    takerFeeRate: 0.05,
    smartRoutedClose: () => null,
    calculateWhatIf: vi.fn(() => ({ fallback: 1 })),
    ...over,
  });

  it.each([
    // $10 buys 25 yes shares at 0.40: the runner gains 15, the others lose 10.
    ['a back resting', { odd: 0.4, side: 'back' as const }, { a: 16, b: -11, c: -10 }],
    // A lay's $10 is what it wins: 25 no shares at 0.60 cost 15, so the runner loses 15 and the others gain 10.
    ['a lay resting', { odd: 0.4, side: 'lay' as const }, { a: -14, b: 9, c: 10 }],
    // A back at the best lay crosses: 24.39 shares at 0.41 pay a taker fee of about 0.30 in every outcome.
    ['a back crossing, with its fee', { odd: 0.41, side: 'back' as const }, { a: 15.1, b: -11.3, c: -10.3 }],
  ])('%s', (_name, hover, expected) => {
    expect(whatIfForHover(input({ hover }))).toEqual(expected);
  });

  it('prefers the close a click would place, falls back to the stake arithmetic without routes, and needs a stake', () => {
    const close = vi.fn(() => ({ a: 0, b: 0 }));
    expect(whatIfForHover(input({ smartRoutedClose: close }))).toEqual({ a: 0, b: 0 });
    expect(close).toHaveBeenCalledWith(
      expect.objectContaining({
        displaySide: 'back',
        displayPrice: 0.4,
        displayStakeValue: 10,
        rawStakeValue: expect.closeTo(15, 9),
      }),
    );
    const plain = input({ runner: { selectionId: 'a' } as StoreRunner });
    expect(whatIfForHover(plain)).toEqual({ fallback: 1 });
    expect(plain.calculateWhatIf).toHaveBeenCalledWith(
      { a: 1, b: -1, c: 0 },
      expect.objectContaining({ odd: 0.4, side: 'back', currentRunnerId: 'a', size: 10 }),
    );
    expect(whatIfForHover(input({ selected: undefined }))).toBeNull();
  });
});

describe('the hover what-if', () => {
  function setup(selectionId = 'a') {
    const clock = createFakeClock();
    const hover = createHoverStore();
    const store = createWhatIfStore();
    const compute = vi.fn(() => ({ a: 5 }));
    let key = 'k';
    const whatIf = createHoverWhatIf({
      selectionId,
      hover,
      setWhatIfPnL: store.setWhatIfPnL,
      clock,
      key: () => key,
      compute,
    });
    return { clock, hover, store, compute, whatIf, setKey: (k: string) => void (key = k) };
  }

  it('recomputes on the next frame, or at once in a hidden page, and skips a same key within 120 ms', () => {
    const t = setup();
    const A = { odd: 0.4, side: 'back' as const };
    const B = { odd: 0.41, side: 'back' as const };
    t.hover.setHover(B);
    t.hover.setHover(A);
    expect(t.compute).not.toHaveBeenCalled();
    t.clock.frame();
    expect(t.compute).toHaveBeenCalledTimes(1);
    expect(t.store.get()).toEqual({ hoverSource: 'a', pnls: { a: 5 } });
    // Away and back within one frame, 119 ms later: the same key, skipped.
    t.clock.advance(119);
    t.hover.setHover(B);
    t.hover.setHover(A);
    t.clock.frame();
    expect(t.compute).toHaveBeenCalledTimes(1);
    t.clock.advance(1);
    t.hover.setHover(B);
    t.hover.setHover(A);
    t.clock.frame();
    expect(t.compute).toHaveBeenCalledTimes(2);
    // A new stake is a new key.
    t.setKey('another stake');
    t.hover.setHover(B);
    t.hover.setHover(A);
    t.clock.frame();
    expect(t.compute).toHaveBeenCalledTimes(3);
    t.clock.hidden = true;
    t.hover.setHover(B);
    expect(t.compute).toHaveBeenCalledTimes(4);
    expect(t.clock.frames).toBe(0);
  });

  it('a hover that goes clears only what its own runner stored, and dispose cancels a pending frame', () => {
    const t = setup('b');
    t.store.setWhatIfPnL({ hoverSource: 'a', pnls: { a: 1 } });
    t.hover.setHover(null);
    t.hover.setHover({ odd: 0.4, side: 'back' });
    t.hover.setHover(null);
    t.clock.frame();
    expect(t.store.get().hoverSource).toBe('a');
    t.hover.setHover({ odd: 0.4, side: 'back' });
    t.clock.frame();
    expect(t.store.get().hoverSource).toBe('b');
    t.hover.setHover(null);
    t.clock.frame();
    expect(t.store.get()).toBe(EMPTY_WHAT_IF);
    t.hover.setHover({ odd: 0.5, side: 'back' });
    t.whatIf.dispose();
    expect(t.clock.frames).toBe(0);
  });
});
