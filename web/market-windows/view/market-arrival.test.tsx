// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { createInterfaceTexts } from '../../locales/i18n';
import { LoadingOverlay, LoadingProvider } from '../../shell/loading';
import { useMarketArrival } from '../market-view-hooks';

const texts = createInterfaceTexts();
const centre = vi.fn();

function Page(props: { marketId: string; shouldLoad: boolean; autoScroll: boolean }) {
  useMarketArrival({ ...props, setShouldCenter: centre });
  return null;
}
const page = (props: Parameters<typeof Page>[0]) => (
  <I18nextProvider i18n={texts}>
    <LoadingProvider>
      <Page {...props} />
      <LoadingOverlay />
    </LoadingProvider>
  </I18nextProvider>
);
const overlay = () => screen.queryByTestId('loading-line')?.textContent ?? null;
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  centre.mockClear();
});

describe('a market arriving in its window', () => {
  it('centres the ladders 1 s after the market changes, only with auto-centre on', () => {
    const view = render(page({ marketId: 'm1', shouldLoad: false, autoScroll: true }));
    wait(999);
    expect(centre).not.toHaveBeenCalled();
    wait(1);
    expect(centre.mock.calls).toEqual([[true]]);
    // Another market half a second in, then the first again: one centring, a second after the last change.
    view.rerender(page({ marketId: 'm2', shouldLoad: false, autoScroll: true }));
    wait(500);
    view.rerender(page({ marketId: 'm1', shouldLoad: false, autoScroll: true }));
    wait(999);
    expect(centre).toHaveBeenCalledTimes(1);
    wait(1);
    expect(centre).toHaveBeenCalledTimes(2);

    view.rerender(page({ marketId: 'm3', shouldLoad: false, autoScroll: false }));
    wait(2_000);
    expect(centre).toHaveBeenCalledTimes(2);
  });

  it('shows "Loading market data..." while the record fills, for at most 3 s', () => {
    const view = render(page({ marketId: 'm1', shouldLoad: true, autoScroll: false }));
    expect(overlay()).toBe('Loading market data...');
    wait(2_999);
    expect(overlay()).toBe('Loading market data...');
    wait(1);
    expect(overlay()).toBeNull();
    // Filled later: nothing to take down, and no centring with auto-centre off.
    view.rerender(page({ marketId: 'm1', shouldLoad: false, autoScroll: false }));
    expect(centre).not.toHaveBeenCalled();
  });

  it('takes the overlay down and centres as soon as the record has filled', () => {
    const view = render(page({ marketId: 'm1', shouldLoad: true, autoScroll: true }));
    wait(400);
    view.rerender(page({ marketId: 'm1', shouldLoad: false, autoScroll: true }));
    expect(overlay()).toBeNull();
    expect(centre.mock.calls).toEqual([[true]]);
  });

  it('leaves no overlay behind when the window goes mid-load', () => {
    const view = render(
      <I18nextProvider i18n={texts}>
        <LoadingProvider>
          <Page marketId="m1" shouldLoad autoScroll={false} />
          <LoadingOverlay />
        </LoadingProvider>
      </I18nextProvider>,
    );
    expect(overlay()).toBe('Loading market data...');
    view.rerender(
      <I18nextProvider i18n={texts}>
        <LoadingProvider>
          <LoadingOverlay />
        </LoadingProvider>
      </I18nextProvider>,
    );
    expect(overlay()).toBeNull();
  });
});
