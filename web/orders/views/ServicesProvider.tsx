// The services of a window: market, bet, merge, sound, account and location,
// built for the signed-in identity and rebuilt when it, its credentials or
// the settings change. Until the trading part has loaded, and whenever
// nobody is signed in, the bet service is a read-only one that says why
// nothing happens.

import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { useCore } from '../../session/core/CoreProvider';
import { pageToasts, showErrorToast, showInfoToast } from '../../session/connection/toast-gate';
import { createLocationService, type LocationService } from '../../settings/location-service';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useMainWindow } from '../../shell/main-window';
import { requiredContext } from '../../shell/required-context';
import type { AccountService } from '../../account/funds/account-service';
import type { BetService, BetToasts } from '../bet-service/bet-service';
import {
  loadingBetService,
  signedOutBetService,
  silentSoundService,
  type ReadOnlyBetService,
} from '../services/read-only';
import { loadTradingPart, loadsTradingPart } from '../services/trading-part-loader';
import type { MarketServiceLike, MergeServiceLike, TradingPart } from '../trading-part';

export interface ServicesValue {
  marketService: MarketServiceLike | null;
  betService: BetService | ReadOnlyBetService;
  mergeService: MergeServiceLike | null;
  soundService: Record<string, unknown>;
  /** The signed-in wallet's account service; null while signed out or before the trading part loads. */
  accountService: AccountService | null;
  locationService: LocationService;
  livescoresService: null;
  canTrade: boolean;
  tradingReady: boolean;
}

export const [ServicesContext, useServices] = requiredContext<ServicesValue>(
  'ServicesContext',
  'useServices must be used within a ServicesProvider',
);

export const pageBetToasts: BetToasts = {
  error: (text, options) => showErrorToast(text, options),
  info: (text) => showInfoToast(text),
  plainInfo: (text) => pageToasts.info(text),
  success: (text, options) => pageToasts.success?.(text, options),
};

export interface ServicesProviderProps {
  children?: ReactNode;
  /** The trading part's load; the window's shared one unless a test gives its own. */
  load?: () => Promise<TradingPart>;
  toasts?: BetToasts;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export function ServicesProvider({ children, load = loadTradingPart, toasts = pageBetToasts }: ServicesProviderProps) {
  const { currentWindow } = useMainWindow();
  const core = useCore();
  const { settings } = useUserSettings();
  const [part, setPart] = useState<TradingPart | null>(null);

  useEffect(() => {
    if (!loadsTradingPart(currentWindow)) return;
    let mounted = true;
    load().then(
      (loaded) => {
        if (mounted) setPart(loaded);
      },
      (error: unknown) => console.error('Failed to load trading services chunk:', error),
    );
    return () => {
      mounted = false;
    };
  }, [currentWindow, load]);

  const { apiCreds, walletAddress, currencyCode, identityConfirmed, getTradingAuth } = core;
  const tradingAuth = core.tradingAuth ?? getTradingAuth?.() ?? null;
  const signerAddress = text(tradingAuth?.signerAddress);
  const canTrade = text(walletAddress) !== '' && signerAddress !== '';
  const global = (settings as { global?: { language?: unknown } }).global;
  const language = text(global?.language) || 'en';
  const authKey = JSON.stringify(tradingAuth ?? null);

  const soundService = useMemo(
    () => (part ? part.makeSoundService({ soundLibrary: part.soundLibrary }) : silentSoundService),
    [part],
  );

  const betService = useMemo(() => {
    if (!canTrade) return signedOutBetService(toasts.info);
    if (!part) return loadingBetService(toasts.info);
    return part.makeBetService(
      {
        apiCreds,
        walletAddress: walletAddress ?? undefined,
        tradingAuth,
        identityConfirmed: identityConfirmed !== false,
        makeBetRequests: (input) => part.makeBetRequests(input),
        toast: toasts,
        soundService,
        settings,
      },
      { market: part.marketServicePort },
    );
  }, [canTrade, part, apiCreds, walletAddress, authKey, identityConfirmed, toasts, soundService, settings]);

  const mergeService = useMemo(
    () => (canTrade && part ? part.makeMergeService({ tradingAuth, walletAddress, toast: toasts, settings }) : null),
    [canTrade, part, authKey, walletAddress, toasts, settings],
  );

  const accountService = useMemo(
    () =>
      canTrade && part && walletAddress
        ? part.makeAccountService({
            walletAddress,
            apiCreds: apiCreds ?? null,
            tradingAuth: tradingAuth ?? {},
            locale: language,
          })
        : null,
    [canTrade, part, walletAddress, apiCreds, authKey, language],
  );

  const marketService = useMemo(
    () =>
      part
        ? part.makeMarketService({
            apiCreds,
            walletAddress,
            tradingAuth,
            currencyCode: currencyCode ?? 'USDC',
            makeMarketRequests: part.makeMarketRequests,
            locale: language,
          })
        : null,
    [part, apiCreds, walletAddress, authKey, currencyCode, language],
  );

  const locationService = useMemo(
    () => createLocationService({ currencyCode: currencyCode ?? undefined }),
    [currencyCode],
  );

  const value = useMemo<ServicesValue>(
    () => ({
      marketService,
      betService,
      mergeService,
      soundService,
      accountService,
      locationService,
      livescoresService: null,
      canTrade,
      tradingReady: part !== null,
    }),
    [marketService, betService, mergeService, soundService, accountService, locationService, canTrade, part],
  );
  return <ServicesContext.Provider value={value}>{children}</ServicesContext.Provider>;
}
