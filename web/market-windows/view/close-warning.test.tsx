// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { ClosePositionsWarningModal, CONFIRM_ENABLED_AFTER_MS } from '../ClosePositionsWarningModal';

const texts = createInterfaceTexts();
const onConfirm = vi.fn();
const onCancel = vi.fn();
const modal = (props: Partial<Parameters<typeof ClosePositionsWarningModal>[0]> = {}) => (
  <I18nextProvider i18n={texts}>
    <ClosePositionsWarningModal isOpen onConfirm={onConfirm} onCancel={onCancel} {...props} />
  </I18nextProvider>
);
const dialog = () => screen.getByRole('alertdialog');
const confirm = () => screen.getByTestId('close-warning-confirm') as HTMLButtonElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('the close warning', () => {
  it.each([
    [
      { reason: 'position', shares: 3.456 },
      'Open position',
      "Closing won't sell your 3.46 shares. They stay open on Ridivedaza.",
    ],
    [{ reason: 'orders', orders: 1 }, 'Resting orders', "Closing won't cancel your 1 order(s)."],
    [
      { reason: 'both', shares: 6, orders: 2 },
      'Open position',
      "Closing won't sell or cancel. 6 shares and 2 order(s) stay live on Ridivedaza.",
    ],
    [{ shares: 2.5 }, 'Open position', "Closing won't sell your 2.5 shares. They stay open on Ridivedaza."],
  ] as const)('%o reads "%s"', (props, title, text) => {
    render(modal(props));
    expect(dialog().querySelector('h2')?.textContent).toBe(title);
    expect(dialog().querySelector('p')?.textContent).toBe(text);
  });

  it('focuses "Keep open" and enables "Close anyway" only after a moment, each time it opens', () => {
    const page = render(modal({ reason: 'orders', orders: 1 }));
    expect(document.activeElement).toBe(screen.getByTestId('close-warning-keep'));
    expect(confirm().disabled).toBe(true);
    act(() => vi.advanceTimersByTime(CONFIRM_ENABLED_AFTER_MS - 1));
    fireEvent.click(confirm());
    expect(onConfirm).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    fireEvent.click(confirm());
    expect(onConfirm).toHaveBeenCalledTimes(1);
    page.rerender(modal({ isOpen: false }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    page.rerender(modal());
    expect(confirm().disabled).toBe(true);
  });

  it('takes every key while open; Escape keeps the window', () => {
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    render(modal());
    fireEvent.keyDown(document.body, { key: 'b' });
    expect(outside).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outside);
  });
});
