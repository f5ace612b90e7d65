// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { UserSettingsContext } from '../../settings/UserSettingsProvider';
import { MainWindowContext, type MainWindowValue } from '../../shell/main-window';
import { CryptoPriceViewChooser } from '../CryptoPriceViewChooser';
import { CryptoMarketContext, MarketDataContext, type MarketDataValue } from '../MarketProvider';

const texts = createInterfaceTexts();
const updateSettings = vi.fn();
const updateMultipleSettings = vi.fn();

function chooser({
  settings = { global: { priceDisplayType: 'impliedOdds' } } as Record<string, unknown>,
  crypto = true,
  main = false,
  collapsed = false,
  runners = [{ selectionId: 'up' }, { selectionId: 'down' }],
} = {}) {
  return (
    <I18nextProvider i18n={texts}>
      <UserSettingsContext.Provider value={{ settings, storedSettings: {}, updateSettings, updateMultipleSettings }}>
        <MainWindowContext.Provider value={{ isMainWindow: main } as MainWindowValue}>
          <CryptoMarketContext.Provider value={crypto}>
            <MarketDataContext.Provider value={{ currentMarket: { runners } } as unknown as MarketDataValue}>
              <CryptoPriceViewChooser collapsed={collapsed} />
            </MarketDataContext.Provider>
          </CryptoMarketContext.Provider>
        </MainWindowContext.Provider>
      </UserSettingsContext.Provider>
    </I18nextProvider>
  );
}
const dialog = () => screen.queryByRole('dialog');

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('the crypto price question', () => {
  it('offers cents and the usual format with sample prices, and one settings update takes the choice', () => {
    render(chooser());
    expect(dialog()?.textContent).toContain('How should crypto prices show?');
    const samples = screen.getAllByTestId('crypto-price-sample').map((el) => el.textContent);
    expect(samples[0]).toBe('63¢62¢61¢');
    expect(samples[1]).not.toBe(samples[0]);
    expect(document.activeElement?.getAttribute('data-testid')).toBe('crypto-price-card-cents');
    const use = screen.getByTestId('crypto-price-use-standard');
    expect(use.textContent).toBe('Use decimal odds');
    fireEvent.click(use);
    expect(updateMultipleSettings.mock.calls).toEqual([
      [
        [
          { path: 'crypto.priceView', value: 'standard' },
          { path: 'crypto.priceViewChosen', value: true },
        ],
      ],
    ]);
    expect(dialog()).toBeNull();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByTestId('crypto-price-close'))],
  ])('%s keeps cents', (_name, close) => {
    render(chooser());
    close();
    expect(updateMultipleSettings.mock.calls[0]?.[0]).toEqual([
      { path: 'crypto.priceView', value: 'cents' },
      { path: 'crypto.priceViewChosen', value: true },
    ]);
    expect(dialog()).toBeNull();
  });

  it('keeps every other key from the window while it asks', () => {
    const onKey = vi.fn();
    window.addEventListener('keydown', onKey);
    render(chooser());
    fireEvent.keyDown(document.body, { key: 'b' });
    window.removeEventListener('keydown', onKey);
    expect(onKey).not.toHaveBeenCalled();
  });

  it.each([
    ['in the main window', { main: true }],
    ['for a market that is not crypto', { crypto: false }],
    ['while collapsed', { collapsed: true }],
    ['before the market has runners', { runners: [] }],
    ['once answered', { settings: { crypto: { priceViewChosen: true } } }],
  ])('asks nothing %s', (_name, options) => {
    render(chooser(options));
    expect(dialog()).toBeNull();
    expect(updateSettings).not.toHaveBeenCalled();
  });

  it('notes the question as answered once for a trader who reads every price in cents', () => {
    const view = render(chooser({ settings: { global: { priceDisplayType: 'cents' } } }));
    view.rerender(chooser({ settings: { global: { priceDisplayType: 'cents' } } }));
    expect(dialog()).toBeNull();
    expect(updateSettings.mock.calls).toEqual([['crypto.priceViewChosen', true]]);
  });
});
