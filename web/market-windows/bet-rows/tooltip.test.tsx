// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Tooltip } from '../Tooltip';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const box = { top: 100, left: 200, width: 40, height: 20, right: 240, bottom: 120, x: 200, y: 100, toJSON: () => ({}) };

function mount(direction: 'top' | 'bottom' | 'left' | 'right' | undefined, delay = 300) {
  const view = render(
    <Tooltip content="Hint" direction={direction} delay={delay}>
      <span data-testid="trigger">T</span>
    </Tooltip>,
  );
  const wrapper = screen.getByTestId('trigger').parentElement as HTMLElement;
  wrapper.getBoundingClientRect = () => box as DOMRect;
  return { ...view, wrapper };
}

const tip = () => document.body.querySelector('.Tooltip-Tip') as HTMLElement | null;

describe('Tooltip', () => {
  it('appears after its delay 4 px left of the trigger, vertically centred, in a fixed layer on the body', () => {
    const { wrapper } = mount('left');
    fireEvent.mouseEnter(wrapper);
    act(() => vi.advanceTimersByTime(299));
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    const hint = tip();
    expect(hint?.classList.contains('left')).toBe(true);
    expect(hint?.parentElement).toBe(document.body);
    expect(hint?.style.position).toBe('fixed');
    expect(hint?.style.left).toBe('196px');
    expect(hint?.style.top).toBe('110px');
    expect(hint?.style.transform).toBe('translate(-100%, -50%)');
  });

  it.each([
    ['bottom', { top: '124px', left: '220px' }],
    ['right', { top: '110px', left: '244px' }],
    ['sideways', { top: '96px', left: '220px' }],
  ] as const)('places a %s hint', (direction, where) => {
    const { wrapper } = mount(direction as never, 0);
    fireEvent.mouseEnter(wrapper);
    act(() => vi.advanceTimersByTime(0));
    expect({ top: tip()?.style.top, left: tip()?.style.left }).toEqual(where);
    expect(tip()?.classList.contains(direction === 'sideways' ? 'top' : direction)).toBe(true);
  });

  it('hides on leaving the trigger or entering the hint, and a pending timer dies with it', () => {
    const { wrapper, unmount } = mount('top', 100);
    fireEvent.mouseEnter(wrapper);
    act(() => vi.advanceTimersByTime(100));
    fireEvent.mouseEnter(tip() as HTMLElement);
    expect(tip()).toBeNull();
    fireEvent.mouseEnter(wrapper);
    fireEvent.mouseLeave(wrapper);
    act(() => vi.advanceTimersByTime(200));
    expect(tip()).toBeNull();
    fireEvent.mouseEnter(wrapper);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('renders only the trigger when it should not show', () => {
    render(
      <Tooltip content="Hint" shouldShow={false}>
        <b data-testid="plain">T</b>
      </Tooltip>,
    );
    expect(screen.getByTestId('plain').parentElement?.tagName).toBe('DIV');
  });
});
