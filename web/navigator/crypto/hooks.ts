// The crypto boards' live data as hooks: the price store with its two feeds
// (mounted while the crypto category shows) and the token quotes poller.
// The API credentials are the session's in-memory ones, never read from
// storage.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { useCore } from '../../session/core/CoreProvider';
import { HOSTS } from '../../session/frontdoor/endpoints';
import { restRequest } from '../../session/frontdoor/rest-request';
import {
  openCryptoPriceFeed,
  pageTimers,
  type ApiCredentialsLike,
  type FeedHandle,
  type FeedTimers,
  type PointSink,
  type WebSocketFactory,
} from './price-feeds';
import { createPriceStore, startPricePublisher, type LatestPrices, type PriceStore } from './price-store';
import { startQuotePoller, tokenSet, type QuoteRequest, type QuoteTimers, type TokenQuotes } from './token-quotes';

export interface CryptoPrices {
  prices: LatestPrices;
  priceAt: (key: string, ts: number, tolerance?: number) => number | null;
  averageBefore: (key: string, end: number, length: number) => number | null;
}

export interface CryptoPricesDeps {
  useCredentials: () => ApiCredentialsLike | null | undefined;
  openFeed: (credentials: ApiCredentialsLike | null, sink: PointSink) => FeedHandle;
  timers: Pick<FeedTimers, 'setRepeat' | 'clearRepeat'>;
}

export function createUseCryptoPrices(deps: CryptoPricesDeps) {
  return function useCryptoPrices(enabled: boolean): CryptoPrices {
    const storeRef = useRef<PriceStore | null>(null);
    storeRef.current ??= createPriceStore();
    const store = storeRef.current;
    const [prices, setPrices] = useState<LatestPrices>({});
    const creds = deps.useCredentials();
    const apiKey = creds?.apiKey ?? '';
    const secret = creds?.secret ?? '';
    const passphrase = creds?.passphrase ?? '';

    useEffect(() => {
      if (!enabled) return undefined;
      store.clear();
      store.takeChanges();
      setPrices({});
      return startPricePublisher(store, setPrices, deps.timers);
    }, [enabled, store]);

    useEffect(() => {
      if (!enabled) return undefined;
      const feed = deps.openFeed({ apiKey, secret, passphrase }, (key, value, ts, snapshot) =>
        store.add(key, value, ts, snapshot),
      );
      return () => feed.close();
    }, [enabled, store, apiKey, secret, passphrase]);

    const priceAt = useCallback<CryptoPrices['priceAt']>(
      (key, ts, tolerance) => store.priceAt(key, ts, tolerance),
      [store],
    );
    const averageBefore = useCallback<CryptoPrices['averageBefore']>(
      (key, end, length) => store.averageBefore(key, end, length),
      [store],
    );
    return useMemo(() => ({ prices, priceAt, averageBefore }), [prices, priceAt, averageBefore]);
  };
}

const pageSocket = (): WebSocketFactory | null =>
  typeof WebSocket === 'function' ? (WebSocket as unknown as WebSocketFactory) : null;

const noFeed: FeedHandle = { close: () => undefined };

export const useCryptoPrices = createUseCryptoPrices({
  useCredentials: () => useCore().apiCreds,
  openFeed: (credentials, sink) => {
    const Socket = pageSocket();
    if (!Socket) return noFeed;
    return openCryptoPriceFeed({
      credentials,
      plainHost: HOSTS.liveData,
      authHost: HOSTS.liveDataAuth,
      WebSocket: Socket,
      timers: pageTimers,
      random: Math.random,
      now: Date.now,
      sink,
    });
  },
  timers: pageTimers,
});

export interface TokenQuotesDeps {
  request: QuoteRequest;
  clobHost: string;
  timers: QuoteTimers;
}

export function createUseTokenQuotes(deps: TokenQuotesDeps) {
  return function useTokenQuotes(tokenIds: readonly unknown[] | null | undefined, enabled: boolean): TokenQuotes {
    const key = tokenSet(tokenIds).join(',');
    const [state, setState] = useState<{ key: string; quotes: TokenQuotes }>({ key: '', quotes: {} });

    useEffect(() => {
      setState({ key, quotes: {} });
      if (!enabled || key === '') return undefined;
      return startQuotePoller({
        ids: key.split(','),
        clobHost: deps.clobHost,
        request: deps.request,
        timers: deps.timers,
        publish: (quotes) => setState({ key, quotes }),
      });
    }, [key, enabled]);

    // A new set shows no quotes of the old one, even before its effect has run.
    return state.key === key ? state.quotes : EMPTY_QUOTES;
  };
}

const EMPTY_QUOTES: TokenQuotes = Object.freeze({});

export const useTokenQuotes = createUseTokenQuotes({
  request: (url, options) => restRequest(url, options),
  clobHost: HOSTS.clob,
  timers: pageTimers,
});
