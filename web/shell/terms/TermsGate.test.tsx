// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../native', async () => (await import('../test-support/fake-native')).fakeNative);

import { ACCEPTED_TERMS_KEY, TermsGate, type TermsGateDeps } from './TermsGate';

// The body's scroll geometry as the layout would give it; jsdom lays nothing out.
const geometry = { scrollHeight: 0, clientHeight: 0 };
const isBody = (element: HTMLElement) => element.dataset.testid === 'terms-body';
for (const key of ['scrollHeight', 'clientHeight'] as const) {
  Object.defineProperty(HTMLElement.prototype, key, {
    configurable: true,
    get(this: HTMLElement) {
      return isBody(this) ? geometry[key] : 0;
    },
  });
}

function gateDeps(overrides: Partial<TermsGateDeps> = {}): TermsGateDeps {
  return {
    flush: vi.fn(() => Promise.resolve()),
    post: vi.fn(() => Promise.resolve()),
    recordIntent: vi.fn(() => Promise.resolve()),
    exit: vi.fn(() => Promise.resolve()),
    now: () => new Date('2026-05-06T07:08:09.000Z'),
    ...overrides,
  };
}

const accept = () => screen.getAllByTestId('terms-accept')[0] as HTMLButtonElement;
const decline = () => screen.getByTestId('terms-decline') as HTMLButtonElement;

beforeEach(() => {
  geometry.scrollHeight = 2000;
  geometry.clientHeight = 500;
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('TermsGate', () => {
  it.each([
    ['true, an older acceptance', true, true],
    ['"2.1"', '2.1', false],
    ['{version: "2.1"}', { version: '2.1', acceptedAt: '2026-01-01T00:00:00.000Z' }, false],
    ['"2.0"', '2.0', true],
    ['5', 5, true],
  ])('with %s stored shows the gate: %s', (_what, stored, shown) => {
    localStorage.setItem(ACCEPTED_TERMS_KEY, JSON.stringify(stored));
    const deps = gateDeps();
    render(<TermsGate deps={deps} />);
    expect(screen.queryByRole('dialog', { name: 'Conditions of use' }) !== null).toBe(shown);
    // A pending acceptance is flushed whether or not the gate shows.
    expect(deps.flush).toHaveBeenCalledTimes(1);
  });

  it('shows the gate when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    render(<TermsGate deps={gateDeps()} />);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it.each([
    ['fits without scrolling', 500, true],
    ['has 23 px left', 523, true],
    ['has 25 px left', 525, false],
  ])('enables "I accept" at once only when the body %s', (_what, scrollHeight, enabled) => {
    geometry.scrollHeight = scrollHeight;
    render(<TermsGate deps={gateDeps()} />);
    expect(accept().disabled).toBe(!enabled);
    expect(screen.getByTestId('terms-footer').textContent).toBe(
      enabled ? 'You must accept these terms to use Zentavrill Ridivedaza.' : 'Scroll to the end to continue.',
    );
  });

  it('is read to the end once scrolled there or resized to fit, and stays so', () => {
    render(<TermsGate deps={gateDeps()} />);
    const body = screen.getByTestId('terms-body');
    body.scrollTop = 1400;
    fireEvent.scroll(body);
    expect(accept().disabled).toBe(true);
    body.scrollTop = 1480;
    fireEvent.scroll(body);
    expect(accept().disabled).toBe(false);
    body.scrollTop = 0;
    fireEvent.scroll(body);
    expect(accept().disabled).toBe(false);

    cleanup();
    render(<TermsGate deps={gateDeps()} />);
    geometry.clientHeight = 1990;
    fireEvent(window, new Event('resize'));
    expect(accept().disabled).toBe(false);
  });

  it('accepting in one of two windows closes both and posts the stored time', async () => {
    const deps = gateDeps();
    render(
      <>
        <TermsGate deps={deps} />
        <TermsGate deps={deps} />
      </>,
    );
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    geometry.scrollHeight = 500;
    fireEvent.scroll(screen.getAllByTestId('terms-body')[0]!);
    await act(async () => {
      fireEvent.click(accept());
    });
    expect(screen.queryAllByRole('dialog')).toHaveLength(0);
    const stored = { version: '2.1', acceptedAt: '2026-05-06T07:08:09.000Z' };
    expect(JSON.parse(localStorage.getItem(ACCEPTED_TERMS_KEY)!)).toEqual(stored);
    expect(deps.post).toHaveBeenCalledExactlyOnceWith(stored.acceptedAt);
  });

  it('closes the gates of this run even when the acceptance cannot be stored', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const deps = gateDeps({ post: vi.fn(() => Promise.reject(new Error('offline'))) });
    geometry.scrollHeight = 500;
    render(<TermsGate deps={deps} />);
    await act(async () => {
      fireEvent.click(accept());
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(deps.post).toHaveBeenCalledTimes(1);
  });

  it('declines once, exits within 300 ms while the intent hangs, and re-enables when the exit fails', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const exit = vi.fn<(code: number) => Promise<void>>(() => Promise.reject(new Error('refused')));
    const deps = gateDeps({ recordIntent: vi.fn(() => new Promise(() => {})), exit });
    render(<TermsGate deps={deps} />);
    act(() => {
      fireEvent.click(decline());
      fireEvent.click(decline());
    });
    expect(decline().textContent).toBe('Closing…');
    expect(decline().disabled).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(299);
    });
    expect(exit).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(exit).toHaveBeenCalledExactlyOnceWith(0);
    expect(deps.recordIntent).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('Exit after EULA decline failed:', expect.any(Error));
    expect(decline().disabled).toBe(false);
    expect(decline().textContent).toBe('Decline and exit');
  });
});
