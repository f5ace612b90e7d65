// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../locales/i18n';
import type { CryptoWindowFilter } from './catalogue';
import { bannerState, CryptoWindowBanner } from './CryptoWindowBanner';
import { CryptoWindowPicker } from './CryptoWindowPicker';
import { placeMenu, WindowMenu } from './WindowMenu';

beforeAll(() => {
  initInterfaceTexts().changeLanguage('en');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const START = Date.UTC(2026, 2, 4, 19, 0); // 2:00 PM in New York
const QUARTER = { start: START, end: START + 900_000 };

describe('bannerState', () => {
  it.each([
    ['3:00 left is urgent', '15m', 'this', QUARTER.end - 180_000, { urgent: true, left: 180_000 }],
    ['3:01 left is not', '15m', 'this', QUARTER.end - 181_000, { urgent: false, left: 181_000 }],
    ['the next window never is', '15m', 'next', QUARTER.start - 10_000, { urgent: false, progress: 0, left: 10_000 }],
    ['a period never is', '1w', undefined, QUARTER.end - 1_000, { urgent: false, period: true }],
    ['progress to one decimal', '15m', 'this', START + 300_000, { progress: 33.3 }],
    ['clamped before the start', '15m', 'this', START - 5_000, { progress: 0 }],
    ['clamped after the end', '15m', 'this', QUARTER.end + 5_000, { progress: 100, left: 0 }],
  ] as const)('%s', (_name, id, which, now, expected) => {
    expect(bannerState(id, QUARTER, which, now)).toMatchObject(expected);
  });

  it('has an empty bar for empty bounds', () => {
    expect(bannerState('15m', { start: START, end: START }, 'this', START).progress).toBe(0);
  });
});

describe('CryptoWindowBanner', () => {
  it('counts down on the shared clock, and "Next" shows when it starts with an empty bar', () => {
    vi.useFakeTimers();
    vi.setSystemTime(QUARTER.end - 181_000);
    const onWhich = vi.fn();
    const { rerender, unmount } = render(
      <CryptoWindowBanner windowId="15m" bounds={QUARTER} which="this" onWhich={onWhich} onWindow={vi.fn()} />,
    );
    const countdown = screen.getByTestId('crypto-countdown');
    expect(countdown.textContent).toBe('Ends in 3:01');
    expect(countdown.dataset.urgent).toBeUndefined();
    expect(screen.getByText('15-minute window')).toBeTruthy();
    expect(screen.getByText(/2:00 – 2:15 PM ET/)).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1_005));
    expect(countdown.textContent).toBe('Ends in 3:00');
    expect(countdown.dataset.urgent).toBe('true');

    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(onWhich).toHaveBeenCalledWith('next');
    const next = { start: QUARTER.end, end: QUARTER.end + 900_000 };
    rerender(<CryptoWindowBanner windowId="15m" bounds={next} which="next" onWhich={onWhich} onWindow={vi.fn()} />);
    expect(screen.getByTestId('crypto-countdown').textContent).toBe('Starts in 3:00');
    expect(screen.getByTestId('crypto-countdown').dataset.urgent).toBeUndefined();
    expect((document.querySelector('.zv-crypto-progress-bar') as HTMLElement).style.width).toBe('0%');

    unmount();
    // Leaving the banner leaves no clock running.
    expect(vi.getTimerCount()).toBe(0);
  });

  it('shows a period in its long countdown form without the window switch', () => {
    vi.useFakeTimers();
    const week = { start: Date.UTC(2026, 2, 2, 5), end: Date.UTC(2026, 2, 9, 4) };
    vi.setSystemTime(week.end - (3 * 86_400_000 + 4 * 3_600_000 + 60_000));
    render(<CryptoWindowBanner windowId="1w" bounds={week} onWindow={vi.fn()} />);
    expect(screen.getByTestId('crypto-countdown').textContent).toBe('Ends in 3d 4h');
    expect(screen.queryByRole('group', { name: 'Window to show' })).toBeNull();
  });

  it('picks another window from its menu', () => {
    const onWindow = vi.fn();
    render(<CryptoWindowBanner windowId="15m" bounds={QUARTER} which="this" onWhich={vi.fn()} onWindow={onWindow} />);
    fireEvent.click(screen.getByRole('button', { name: /15-minute window/ }));
    fireEvent.click(screen.getByRole('option', { name: /Weekly/ }));
    expect(onWindow).toHaveBeenCalledWith('1w');
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

function MenuHarness({
  value,
  onPick,
  onClose,
}: {
  value: CryptoWindowFilter;
  onPick: () => void;
  onClose: () => void;
}) {
  const anchor = useRef<HTMLButtonElement | null>(null);
  return (
    <div>
      <button ref={anchor} type="button">
        anchor
      </button>
      <WindowMenu value={value} anchor={anchor} onPick={onPick} onClose={onClose} />
    </div>
  );
}

describe('WindowMenu', () => {
  it('moves through both groups with wrapping keys, picks with Enter and dismisses', () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(<MenuHarness value="15m" onPick={onPick} onClose={onClose} />);
    const list = screen.getByRole('listbox', { name: 'Window' });
    const focusedValue = () => (document.activeElement as HTMLElement).dataset.value;
    expect(focusedValue()).toBe('15m');
    expect(screen.getByRole('option', { name: /15 min/ }).tabIndex).toBe(0);
    expect(screen.getByRole('option', { name: /1 hour/ }).tabIndex).toBe(-1);

    const steps: [string, string][] = [
      ['End', '1y'],
      ['ArrowDown', '5m'],
      ['ArrowUp', '1y'],
      ['ArrowUp', '1mo'],
      ['Home', '5m'],
      ['ArrowDown', '15m'],
      ['ArrowDown', '1h'],
      ['ArrowDown', '4h'],
      ['ArrowDown', '1d'],
      ['ArrowDown', '1w'],
    ];
    for (const [key, value] of steps) {
      fireEvent.keyDown(list, { key });
      expect([key, focusedValue()]).toEqual([key, value]);
    }
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith('1w');
    fireEvent.keyDown(list, { key: 'Escape' });
    expect(onClose).toHaveBeenLastCalledWith(true);
    fireEvent.keyDown(list, { key: 'Tab' });
    expect(onClose).toHaveBeenLastCalledWith(false);
  });

  it('goes to the last option on ArrowUp when nothing is focused', () => {
    const onPick = vi.fn();
    // No option holds the value, so none takes focus when the menu opens.
    render(<MenuHarness value={'none' as CryptoWindowFilter} onPick={onPick} onClose={vi.fn()} />);
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'ArrowUp' });
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith('1y');
  });
});

describe('placeMenu', () => {
  const clip = { top: 0, left: 0, right: 800, bottom: 600 };
  const size = { width: 200, height: 300 };
  it.each([
    ['below when it fits', { top: 100, left: 10, right: 110, bottom: 130 }, { side: 'below', top: 134 }],
    ['above near the bottom of a list', { top: 500, left: 10, right: 110, bottom: 530 }, { side: 'above', top: 196 }],
    [
      'below when neither side fits but below is no smaller',
      { top: 250, left: 10, right: 110, bottom: 280 },
      { side: 'below' },
    ],
    ['end-aligned near the right edge', { top: 100, left: 700, right: 790, bottom: 130 }, { align: 'end', left: 590 }],
  ] as const)('%s', (_name, anchor, expected) => {
    expect(placeMenu(anchor, size, clip)).toMatchObject(expected);
  });

  it('keeps start alignment when the end would cross the left edge, and stretches to the anchor', () => {
    const narrow = { top: 0, left: 50, right: 250, bottom: 600 };
    expect(placeMenu({ top: 10, left: 60, right: 120, bottom: 40 }, size, narrow)).toMatchObject({ align: 'start' });
    expect(placeMenu({ top: 10, left: 20, right: 500, bottom: 40 }, size, clip, true)).toMatchObject({ width: 480 });
  });
});

describe('CryptoWindowPicker', () => {
  it('hides the colon on narrow windows and reports a pick', () => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 400 });
    const onChange = vi.fn();
    render(<CryptoWindowPicker value="15m" onChange={onChange} />);
    const button = screen.getByRole('button', { name: /Window/ });
    expect(button.textContent).toBe('Window15 min▾');
    fireEvent.click(button);
    fireEvent.click(screen.getByRole('option', { name: /4 hours/ }));
    expect(onChange).toHaveBeenCalledWith('4h');
    expect(document.activeElement).toBe(button);
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1024 });
  });

  it('closes on a click outside', () => {
    render(<CryptoWindowPicker value="15m" onChange={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: /Window/ }));
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
