// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { MainWindowProvider } from '../../shell/main-window';
import { makeBetRequests } from '../bet-requests';
import { orderDedupeKey } from '../order-options';
import { orderWindowState } from '../window-state';
import { tradingPart, type TradingPart } from '../trading-part';
import { useServices, ServicesProvider, type ServicesValue } from './ServicesProvider';

const WALLET = '0x' + '12'.repeat(20);
const SIGNER = '0x' + '34'.repeat(20);

function coreValue(signedIn: boolean): CoreValue {
  const auth = {
    signerAddress: signedIn ? SIGNER : null,
    funderAddress: signedIn ? WALLET : null,
    signatureType: 0,
    walletAddress: signedIn ? WALLET : null,
    proxyAddress: null,
    privateKey: null,
    apiCreds: null,
  };
  return {
    walletAddress: signedIn ? WALLET : null,
    apiCreds: signedIn ? { apiKey: 'k', secret: 's', passphrase: 'p' } : null,
    currencyCode: 'USD',
    identityConfirmed: true,
    tradingAuth: auth,
    getTradingAuth: () => auth,
  } as unknown as CoreValue;
}

const settingsValue = (settings: Record<string, unknown>) =>
  ({
    settings,
    storedSettings: settings,
    updateSettings: () => {},
    updateMultipleSettings: () => {},
  }) as unknown as UserSettingsValue;

function mount({
  label = 'main',
  signedIn = true,
  load = vi.fn(() => Promise.resolve(tradingPart)),
  settings = { global: { language: 'en' } } as Record<string, unknown>,
}: {
  label?: string;
  signedIn?: boolean;
  load?: () => Promise<TradingPart>;
  settings?: Record<string, unknown>;
} = {}) {
  const seen: ServicesValue[] = [];
  const toasts = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const Probe = () => {
    seen.push(useServices());
    return null;
  };
  const tree = (s: Record<string, unknown>) => (
    <MainWindowProvider label={label}>
      <CoreContext.Provider value={coreValue(signedIn)}>
        <UserSettingsContext.Provider value={settingsValue(s)}>
          <ServicesProvider load={load} toasts={toasts}>
            <Probe />
          </ServicesProvider>
        </UserSettingsContext.Provider>
      </CoreContext.Provider>
    </MainWindowProvider>
  );
  const view = render(tree(settings));
  return {
    seen,
    toasts,
    load,
    latest: () => seen[seen.length - 1]!,
    rerender: (s: Record<string, unknown>) => view.rerender(tree(s)),
  };
}

afterEach(() => {
  cleanup();
  orderWindowState.ambiguousPlacements.clear();
});

describe('the services of a window', () => {
  it('answers a click before the trading part has loaded with the loading text, sending nothing', async () => {
    const { latest, toasts } = mount({ load: () => new Promise<TradingPart>(() => {}) });
    const services = latest();
    expect(services).toMatchObject({ canTrade: true, tradingReady: false, marketService: null, mergeService: null });
    await expect(services.betService.placeBet({ side: 'back', price: 0.4, size: 10 }, {})).resolves.toBeNull();
    expect(toasts.info).toHaveBeenCalledWith('Still loading — try again in a moment');
  });

  it('signed out: every bet operation asks to sign in, nothing can trade, no merge or account service', async () => {
    const { latest, toasts } = mount({ signedIn: false });
    await act(async () => {});
    const services = latest();
    expect(services).toMatchObject({ canTrade: false, tradingReady: true, mergeService: null, accountService: null });
    expect(services.betService.isReadOnly).toBe(true);
    await services.betService.placeBet({}, {});
    await expect(services.betService.cancelBet()).resolves.toEqual([]);
    expect(services.betService.cancelPendingBetsStream()).toEqual([]);
    expect(toasts.info.mock.calls).toEqual([
      ['Sign in to Ridivedaza to place or manage orders.'],
      ['Sign in to Ridivedaza to place or manage orders.'],
      ['Sign in to Ridivedaza to place or manage orders.'],
    ]);
  });

  it('signed in: the account service is the trading part’s, made for the signed-in wallet and its trading identity', async () => {
    const made: unknown[] = [];
    const part: TradingPart = {
      ...tradingPart,
      makeAccountService: (args) => (made.push(args), tradingPart.makeAccountService(args)),
    };
    const { latest } = mount({ load: () => Promise.resolve(part) });
    await act(async () => {});
    expect(typeof latest().accountService?.getAccountFunds).toBe('function');
    expect(made).toEqual([
      {
        walletAddress: WALLET,
        apiCreds: { apiKey: 'k', secret: 's', passphrase: 'p' },
        tradingAuth: expect.objectContaining({ signerAddress: SIGNER, funderAddress: WALLET, signatureType: 0 }),
        locale: 'en',
      },
    ]);
  });

  it('never loads the trading part in a charts or insight window', async () => {
    for (const label of ['1::::marketChartsView::::2', '1::::marketInsightView::::all']) {
      const { latest, load } = mount({ label });
      await act(async () => {});
      expect(load).not.toHaveBeenCalled();
      expect(latest()).toMatchObject({ tradingReady: false, marketService: null });
      expect(latest().betService.isReadOnly).toBe(true);
      cleanup();
    }
  });

  it('logs a failed load once and keeps the read-only services', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('chunk');
    const { latest } = mount({ load: () => Promise.reject(failure) });
    await act(async () => {});
    expect(error).toHaveBeenCalledWith('Failed to load trading services chunk:', failure);
    expect(latest().betService.isReadOnly).toBe(true);
  });

  it('builds a new bet service on a settings change, and the window guards survive it', async () => {
    const made: unknown[] = [];
    const part: TradingPart = {
      ...tradingPart,
      makeBetRequests: (input) => (made.push(input), makeBetRequests(input)),
    };
    const { latest, rerender, toasts } = mount({ load: () => Promise.resolve(part) });
    await act(async () => {});
    const first = latest().betService;
    expect(first.isReadOnly).toBe(false);

    const order = { tokenId: '1001', side: 'BUY', price: 0.5, size: 6, orderType: 'GTC' };
    orderWindowState.ambiguousPlacements.set(orderDedupeKey(order), Date.now());
    rerender({ global: { language: 'en', cancelUnmatchedOnTrade: true } });
    const second = latest().betService;
    expect(second).not.toBe(first);
    expect(made).toHaveLength(2);

    await second.placeBet({ tokenId: '1001', side: 'BUY', price: 0.5, size: 6 }, {});
    expect(toasts.error).toHaveBeenCalledWith('Last order may be working — check open orders', expect.anything());
  });

  it('refuses use outside its provider', () => {
    const Bare = () => {
      useServices();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow('useServices must be used within a ServicesProvider');
  });
});
