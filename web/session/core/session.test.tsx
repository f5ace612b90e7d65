// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { SignedTypedData } from '../signer/backend-signer';
import { useCore } from './CoreProvider';
import { LOGIN_KEY_TEXT } from './session';
import { SESSION_EVENTS, TOO_MANY_CONNECTIONS_TEXT } from './session-sync';
import { API_KEY, createWorld, KEY, loginResult, PASSPHRASE, PROXY, SECRET, SIGNER } from './test-kit';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const MARKET = '1__dot__5:::marketView';
const LADDER = '1__dot__5::::77';
const CHARTS = '1__dot__5::::marketChartsView::::77';

const signIn = (w: { core: () => { loginUser: (o: object) => Promise<unknown> } }, options: object = {}) =>
  act(() => w.core().loginUser({ privateKey: KEY, signatureType: 1, funderAddress: PROXY, ...options }));

const stored = (world: ReturnType<typeof createWorld>) => [...world.storage.data.values()].join('\n');

describe('sign-in across windows', () => {
  it('hands the credentials to market windows by event only, never to charts or stats windows', async () => {
    const world = createWorld();
    const main = world.openWindow('main');
    const early = world.openWindow(LADDER);
    const charts = world.openWindow(CHARTS);
    world.openBare('radar-9');
    const radarHeard: unknown[] = [];
    void world.bus.forWindow('radar-9').listen(SESSION_EVENTS.credsSession, (m) => radarHeard.push(m.payload));
    await world.flush();

    await signIn(main);
    const late = world.openWindow(MARKET);
    await world.flush();

    for (const w of [early, late]) {
      expect(w.core().apiCreds).toMatchObject({ apiKey: API_KEY, secret: SECRET, passphrase: PASSPHRASE });
      expect(w.core()).toMatchObject({ walletAddress: PROXY, signerAddress: SIGNER, identityConfirmed: true });
      expect(w.core().isLoggedIn).toBe(true);
    }
    expect(main.core()).toMatchObject({ isLoggedIn: true, exchangeToken: PROXY, identityConfirmed: true });
    expect(main.core().tradingAuth).toMatchObject({ funderAddress: PROXY, privateKey: null, apiCreds: null });
    expect(charts.core().apiCreds).toBeNull();
    expect(charts.received.map((r) => r.event)).not.toContain(SESSION_EVENTS.credsSession);
    expect(radarHeard).toEqual([]);

    // Each creds event went to one named window that trades; nothing else carried a secret.
    const creds = world.sent.filter((e) => e.event === SESSION_EVENTS.credsSession);
    expect(new Set(creds.map((e) => e.to))).toEqual(new Set(['main', LADDER, MARKET]));
    const others = JSON.stringify(world.sent.filter((e) => e.event !== SESSION_EVENTS.credsSession));
    for (const secret of [SECRET, PASSPHRASE, KEY.slice(2)]) {
      expect(others).not.toContain(secret);
      expect(stored(world)).not.toContain(secret);
    }
    expect(JSON.parse(world.storage.data.get('core') ?? '{}')).toMatchObject({ apiCreds: null, walletAddress: PROXY });
    expect(main.authSessions).toEqual([{ apiKey: API_KEY, apiSecret: SECRET, apiPassphrase: PASSPHRASE }]);
    // The identity is the key's, not the proxy wallet's it trades for.
    expect(main.identity.hydrate).toHaveBeenCalledWith(SIGNER);
    expect(main.identity.hydrate).not.toHaveBeenCalledWith(PROXY);
    expect(main.ports.successToast).toHaveBeenCalledWith('Connected to Ridivedaza!');
  });

  it('answers a request by the window it names, and ignores stats, charts and insight windows', async () => {
    const world = createWorld();
    const main = world.openWindow('main');
    await world.flush();
    await signIn(main);
    world.sent.length = 0;
    for (const label of ['radar-1', CHARTS, '1::::marketInsightView::::all', LADDER]) {
      await act(() => world.bus.forWindow(label).emit(SESSION_EVENTS.credsRequest, { label }));
    }
    expect(world.sent.filter((e) => e.event === SESSION_EVENTS.credsSession).map((e) => e.to)).toEqual([LADDER]);
  });

  it('asks at once, 8 times at 600 ms, then every 5 s, and stops when the credentials arrive', async () => {
    vi.useFakeTimers();
    const world = createWorld();
    const main = world.openWindow('main');
    const market = world.openWindow(MARKET);
    await world.flush();
    const asked = () => world.sent.filter((e) => e.event === SESSION_EVENTS.credsRequest && e.from === MARKET).length;
    const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

    expect(asked()).toBe(1);
    await wait(600 * 8);
    expect(asked()).toBe(9);
    await wait(4_999);
    expect(asked()).toBe(9);
    await wait(1);
    expect(asked()).toBe(10);
    await wait(5_000);
    expect(asked()).toBe(11);

    await signIn(main);
    expect(market.core().apiCreds).not.toBeNull();
    await wait(30_000);
    expect(asked()).toBe(11);
  });

  it('holds no credentials anywhere when the sign-in yields no passphrase', async () => {
    const world = createWorld();
    const main = world.openWindow('main');
    const market = world.openWindow(MARKET);
    await world.flush();
    main.auth.login.mockResolvedValueOnce(loginResult({ passphrase: '' }));
    await signIn(main);
    expect(world.sent.some((e) => e.event === SESSION_EVENTS.credsClear)).toBe(true);
    expect(world.sent.some((e) => e.event === SESSION_EVENTS.credsSession)).toBe(false);
    expect(main.core().apiCreds).toBeNull();
    expect(market.core().apiCreds).toBeNull();
    expect(market.core().identityConfirmed).toBe(false);
  });

  it.each([
    { name: 'no valid key', options: { privateKey: 'not a key' }, fail: null, counted: true, clearsKey: false },
    { name: 'the exchange refuses', options: {}, fail: 'login', counted: true, clearsKey: true },
    { name: 'the account read fails', options: {}, fail: 'details', counted: false, clearsKey: true },
    { name: 'the back end refuses the session', options: {}, fail: 'session', counted: false, clearsKey: true },
  ])(
    'a failed sign-in ($name) stays signed out and unloads a key it loaded',
    async ({ options, fail, counted, clearsKey }) => {
      const world = createWorld();
      const main = world.openWindow('main', {
        ...(fail === 'details' ? { getAccountDetails: () => Promise.reject(new Error('details unreadable')) } : {}),
      });
      await world.flush();
      if (fail === 'login') main.auth.login.mockRejectedValueOnce(new Error(`refused for ${KEY}`));
      if (fail === 'session') main.failing.add('set_ridivedaza_auth_session');

      let error: unknown;
      await act(() =>
        main
          .core()
          .loginUser({ privateKey: KEY, ...options })
          .catch((e: unknown) => void (error = e)),
      );
      expect(error).toBeDefined();
      if (fail === null) expect(String(error)).toContain(LOGIN_KEY_TEXT);
      expect(main.core().isLoggedIn).toBe(false);
      expect(main.core().apiCreds).toBeNull();
      expect(main.commands.includes('signer_clear')).toBe(clearsKey);
      expect(main.ports.countRejectCode).toHaveBeenCalledTimes(counted ? 1 : 0);
      expect(main.ports.errorToast).toHaveBeenCalledWith('friendly text');
      expect(main.ports.noteSignInRegionError).toHaveBeenCalledWith(error, 'direct');
      expect(world.sent.some((e) => e.event === SESSION_EVENTS.signerStateChanged)).toBe(false);
      const logged = vi.mocked(main.ports.logError).mock.calls.flat().join('\n');
      expect(logged).not.toContain(KEY.slice(2));
      expect(logged).not.toContain(PASSPHRASE);
    },
  );
});

describe('sign-out', () => {
  it.each([
    ['the commands answer', false],
    ['every command fails', true],
  ])('releases the guards, closes the other windows and clears the session when %s', async (_name, failing) => {
    const world = createWorld();
    const main = world.openWindow('main');
    const market = world.openWindow(MARKET);
    await world.flush();
    await signIn(main);
    if (failing) {
      for (const name of ['clear_ridivedaza_auth_session', 'stop_stream', 'close', 'unminimize:main', 'set_focus:main'])
        main.failing.add(name);
    }
    main.commands.length = 0;
    await act(() => main.core().logoutUser());

    expect(world.sent.some((e) => e.event === 'close-guard-release' && e.from === 'main' && e.payload == null)).toBe(
      true,
    );
    expect(main.closed).toEqual([MARKET]);
    const order = main.commands.filter((c) => !c.startsWith('signer_'));
    expect(order).toEqual(['unminimize:main', 'set_focus:main', 'clear_ridivedaza_auth_session', 'stop_stream']);
    expect(main.commands).toContain('signer_clear');
    expect(main.auth.logout).toHaveBeenCalledOnce();
    expect(main.core()).toMatchObject({ isLoggedIn: false, apiCreds: null, walletAddress: null, exchangeToken: null });
    expect(market.core().isLoggedIn).toBe(false);
  });

  it('signs out on stream-logout after telling the trader why', async () => {
    const world = createWorld();
    const main = world.openWindow('main');
    await world.flush();
    await signIn(main);
    await act(async () => {
      await world.bus.forWindow('main').emit(SESSION_EVENTS.streamLogout);
    });
    expect(main.ports.alert).toHaveBeenCalledWith(TOO_MANY_CONNECTIONS_TEXT);
    expect(main.auth.logout).toHaveBeenCalledOnce();
    expect(main.core().isLoggedIn).toBe(false);
  });

  it('keeps the currency on reset and blocks updates only when asked', async () => {
    const world = createWorld();
    const main = world.openWindow('main');
    await world.flush();
    await signIn(main);
    act(() => main.core().setCurrencyExchangeRates({ USDC: 1, EUR: 0.9 }));
    act(() => main.core().resetCoreState(true));
    expect(main.core()).toMatchObject({ walletAddress: null, currencyExchangeRates: { USDC: 1, EUR: 0.9 } });
    expect(main.core().shouldBlockUpdates.current).toBe(true);
    expect(main.identity.resetIdentity).toHaveBeenCalled();
    await signIn(main);
    expect(main.core().shouldBlockUpdates.current).toBe(false);
  });
});

describe('secondary windows', () => {
  it('applies an identity once per change and forgets it when told', async () => {
    const world = createWorld();
    const market = world.openWindow(MARKET);
    await world.flush();
    const from = world.bus.forWindow('main');
    const payload = {
      apiCreds: { apiKey: API_KEY, secret: SECRET, passphrase: PASSPHRASE },
      identity: { walletAddress: PROXY, signatureType: 2 },
    };
    const send = (event: string, body?: unknown) => act(() => from.emitTo(MARKET, event, body));

    await send(SESSION_EVENTS.credsSession, { apiCreds: { apiKey: API_KEY, secret: SECRET } });
    expect(market.core().apiCreds).toBeNull();
    await send(SESSION_EVENTS.credsSession, payload);
    await send(SESSION_EVENTS.credsSession, payload);
    expect(market.auth.clearAuthClientCache).toHaveBeenCalledOnce();
    expect(market.core()).toMatchObject({ walletAddress: PROXY, funderAddress: PROXY, signatureType: 2 });
    expect(market.core().identityConfirmed).toBe(true);
    expect(stored(world)).not.toContain(SECRET);

    await send(SESSION_EVENTS.identityInvalidate);
    expect(market.core().identityConfirmed).toBe(false);
    await send(SESSION_EVENTS.credsSession, payload);
    expect(market.auth.clearAuthClientCache).toHaveBeenCalledTimes(2);
    await send(SESSION_EVENTS.credsClear);
    expect(market.core()).toMatchObject({ apiCreds: null, identityConfirmed: false });
  });

  it('asks the back end again after a failed signer read instead of assuming a key', async () => {
    vi.useFakeTimers();
    const world = createWorld();
    world.storage.setItem('core', JSON.stringify({ walletAddress: PROXY }));
    const market = world.openWindow(MARKET);
    market.failing.add('signer_is_loaded');
    await world.flush();
    const reads = () => market.commands.filter((c) => c === 'signer_is_loaded').length;

    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(reads()).toBe(1);
    market.failing.delete('signer_is_loaded');
    market.answers.signer_is_loaded = false;
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(reads()).toBe(2);
    expect(market.core().isLoggedIn).toBe(false);
  });

  it('takes a signer state that arrives first, and reads the back end for one without a boolean', async () => {
    vi.useFakeTimers();
    const world = createWorld();
    world.storage.setItem('core', JSON.stringify({ walletAddress: PROXY }));
    const market = world.openWindow(MARKET);
    await world.flush();
    await act(() => world.bus.forWindow('main').emit(SESSION_EVENTS.signerStateChanged, { loaded: false }));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(market.commands).not.toContain('signer_is_loaded');
    expect(market.core().isLoggedIn).toBe(false);
    await act(() => world.bus.forWindow('main').emit(SESSION_EVENTS.signerStateChanged, { loaded: 'yes' }));
    expect(market.commands).toContain('signer_is_loaded');
    expect(market.core().isLoggedIn).toBe(true);
  });
});

describe('main-window duties', () => {
  const signed = (primaryType: string): SignedTypedData => ({
    domain: {},
    types: {},
    value: {},
    signature: `0x${'1'.repeat(130)}`,
    primaryType,
  });

  it('passes every signed order, and nothing else, to the identity service', async () => {
    const world = createWorld();
    world.openWindow(MARKET);
    await world.flush();
    expect(world.signedListenerCount()).toBe(0);

    const main = world.openWindow('main');
    await world.flush();
    world.signTyped(signed('ClobAuth'));
    world.signTyped(signed('Order'));
    expect(main.identity.confirmFromOrder).toHaveBeenCalledOnce();
    expect(vi.mocked(main.identity.confirmFromOrder).mock.calls[0]?.[0]).toMatchObject({ primaryType: 'Order' });

    main.identity.confirmFromOrder.mockImplementation(() => Promise.reject(new Error('identity down')));
    expect(() => world.signTyped(signed('Order'))).not.toThrow();
    main.identity.confirmFromOrder.mockImplementation(() => {
      throw new Error('identity down');
    });
    expect(() => world.signTyped(signed('Order'))).not.toThrow();
    await world.flush();
    expect(main.core().isLoggedIn).toBe(false);
  });

  it('re-activates a key the back end still holds once per page, without toasts', async () => {
    const world = createWorld();
    world.storage.setItem('core', JSON.stringify({ walletAddress: PROXY, signerAddress: SIGNER, signatureType: 1 }));
    const main = world.openWindow('main');
    await world.flush();
    expect(main.auth.loginFromLoadedSigner).toHaveBeenCalledOnce();
    expect(main.auth.loginFromLoadedSigner).toHaveBeenCalledWith({ signatureType: 1, funderAddress: PROXY });
    expect(main.core().isLoggedIn).toBe(true);
    expect(main.ports.successToast).not.toHaveBeenCalled();

    act(() => main.core().resetCoreState());
    await act(() =>
      world.bus.forWindow(MARKET).emit('local-storage-update', { key: 'core', value: { walletAddress: SIGNER } }),
    );
    expect(main.core().walletAddress).toBe(SIGNER);
    expect(main.commands.filter((c) => c === 'signer_is_loaded')).toHaveLength(1);
  });

  it('rewrites a stored key out of the record at first mount', async () => {
    const world = createWorld();
    world.storage.setItem('core', JSON.stringify({ walletAddress: PROXY, privateKey: KEY }));
    const main = world.openWindow('main');
    await world.flush();
    expect(stored(world)).not.toContain(KEY.slice(2));
    expect(main.core().walletAddress).toBe(PROXY);
  });

  it('refuses useCore outside its provider', () => {
    function Lost() {
      useCore();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Lost />)).toThrow('useCore must be used within a CoreProvider');
  });
});
