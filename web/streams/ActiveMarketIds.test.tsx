// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { CoreContext, type CoreValue } from '../session/core/CoreProvider';
import { MainWindowProvider } from '../shell/main-window';
import { ActiveMarketIdsProvider, sendSubscription, useActiveMarketIds } from './ActiveMarketIdsProvider';
import { ActiveMarketsStateContext } from './intake/ActiveMarketsProvider';
import { NO_PAGE_PORTS, StreamPortsContext, type StreamPagePorts } from './intake/ports';
import { setTapeWatching } from './intake/tape';
import { binary, threeWay } from './marketChannel/fixtures';
import { REFUSED_URL_TEXT } from './traded/pageSocket';

afterEach(() => {
  cleanup();
  setTapeWatching(false);
});

const creds = { apiKey: 'k', key: 'k', secret: 's', passphrase: 'p' };

function run(overrides: Partial<Parameters<typeof sendSubscription>[0]> = {}) {
  const send = vi.fn(() => Promise.resolve());
  const ports = { ...NO_PAGE_PORTS, startPageMarketSocket: vi.fn(), setSubscribedTokens: vi.fn() };
  sendSubscription({
    scope: 'w1',
    ids: [binary.marketId],
    markets: { [binary.marketId]: binary, [threeWay.marketId]: threeWay },
    suspended: false,
    apiCreds: creds,
    funderAddress: '0xf',
    ports,
    send,
    ...overrides,
  });
  return { send, ports, calls: send.mock.calls as unknown as [string, Record<string, unknown>][] };
}

describe('subscription request', () => {
  it('asks for the market tokens once each and the market condition', () => {
    const { calls } = run();
    expect(calls).toEqual([
      [
        'subscribe_ridivedaza_stream',
        {
          scope: 'w1',
          assetIds: ['tmatch-y', 'tmatch-n'],
          conditionIds: ['tmatch'],
          customFeatureEnabled: true,
          apiKey: 'k',
          apiSecret: 's',
          apiPassphrase: 'p',
          funderAddress: '0xf',
        },
      ],
    ]);
  });

  it('asks a composite market for its source conditions, never its own synthetic id', () => {
    const { calls } = run({ ids: [threeWay.marketId], apiCreds: null, funderAddress: null });
    expect(calls[0]?.[1]).toMatchObject({
      conditionIds: ['home', 'draw', 'away'],
      apiKey: null,
      funderAddress: null,
    });
  });

  it.each([
    ['collapsed: conditions only', { suspended: true }, 'subscribe_ridivedaza_stream', []],
    ['collapsed with nothing left', { suspended: true, markets: {} }, 'stop_stream', undefined],
    ['no markets', { ids: [] }, 'stop_stream', undefined],
  ])('%s', (_, overrides, command, assets) => {
    const { calls } = run(overrides);
    expect(calls[0]?.[0]).toBe(command);
    expect(calls[0]?.[1].assetIds).toEqual(assets);
  });

  it.each([
    ['hands the assets to the page socket when it carries the market channel', false, []],
    ['falls back to the back end when the page socket refuses its address', true, ['tmatch-y', 'tmatch-n']],
  ])('%s', (_, refuses, backEndAssets) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ports = {
      ...NO_PAGE_PORTS,
      usesPageMarketSocket: () => true,
      startPageMarketSocket: vi.fn(() => {
        if (refuses) throw new Error(REFUSED_URL_TEXT);
      }),
      stopPageMarketSocket: vi.fn(),
    };
    const send = vi.fn(() => Promise.resolve());
    expect(() =>
      sendSubscription({
        scope: 'w1',
        ids: [binary.marketId],
        markets: { [binary.marketId]: binary },
        suspended: false,
        apiCreds: creds,
        funderAddress: null,
        ports,
        send,
      }),
    ).not.toThrow();
    expect(ports.startPageMarketSocket).toHaveBeenCalledWith({ scope: 'w1', assetIds: ['tmatch-y', 'tmatch-n'] });
    expect((send.mock.calls[0] as unknown as [string, { assetIds: unknown }])[1].assetIds).toEqual(backEndAssets);
    expect(ports.stopPageMarketSocket).toHaveBeenCalledTimes(refuses ? 1 : 0);
    expect(error).toHaveBeenCalledTimes(refuses ? 1 : 0);
    error.mockRestore();
  });

  it('ignores a refused command', async () => {
    const send = vi.fn(() => Promise.reject(new Error('Restricted')));
    expect(() => run({ send })).not.toThrow();
    await Promise.resolve();
  });
});

describe('ActiveMarketIdsProvider', () => {
  function mount(ports: StreamPagePorts = NO_PAGE_PORTS) {
    const send = vi.fn((_command: string, _args: Record<string, unknown>) => Promise.resolve());
    let ids: string[] = [];
    function Probe() {
      ids = useActiveMarketIds().activeMarketIds;
      return null;
    }
    const tree = (markets: Record<string, unknown>, signedIn: boolean) => {
      const core = {
        shouldBlockUpdates: { current: false },
        isLoggedIn: signedIn,
        apiCreds: signedIn ? creds : null,
        funderAddress: null,
        walletAddress: signedIn ? '0xw' : null,
      } as unknown as CoreValue;
      return (
        <MainWindowProvider label="m:::marketView">
          <CoreContext.Provider value={core}>
            <StreamPortsContext.Provider value={ports}>
              <ActiveMarketsStateContext.Provider
                value={{ activeMarketsRef: { current: markets }, activeMarkets: markets }}
              >
                <ActiveMarketIdsProvider send={send}>
                  <Probe />
                </ActiveMarketIdsProvider>
              </ActiveMarketsStateContext.Provider>
            </StreamPortsContext.Provider>
          </CoreContext.Provider>
        </MainWindowProvider>
      );
    };
    const view = render(tree({}, true));
    return {
      send,
      ids: () => ids,
      update: (markets: Record<string, unknown>, signedIn = true) => view.rerender(tree(markets, signedIn)),
      commands: () => send.mock.calls.map(([command, args]) => [command, args.assetIds]),
      unmount: () => view.unmount(),
    };
  }

  it('follows the map, subscribes, collapses to conditions, and stops on sign-out and close', () => {
    let collapsed = false;
    const listeners = new Set<() => void>();
    const ports = {
      ...NO_PAGE_PORTS,
      isFeedCollapsed: () => collapsed,
      subscribeFeedCollapsed: (callback: () => void) => {
        listeners.add(callback);
        return () => listeners.delete(callback);
      },
    };
    const window = mount(ports);
    expect(window.commands()).toEqual([['stop_stream', undefined]]);
    window.update({ [binary.marketId]: binary });
    expect(window.ids()).toEqual([binary.marketId]);
    expect(window.commands().at(-1)).toEqual(['subscribe_ridivedaza_stream', ['tmatch-y', 'tmatch-n']]);

    act(() => {
      collapsed = true;
      listeners.forEach((listener) => listener());
    });
    expect(window.commands().at(-1)).toEqual(['subscribe_ridivedaza_stream', []]);
    // While sweep protection watches, the market channel stays.
    act(() => setTapeWatching(true));
    expect(window.commands().at(-1)).toEqual(['subscribe_ridivedaza_stream', ['tmatch-y', 'tmatch-n']]);

    const before = window.send.mock.calls.length;
    window.update({ [binary.marketId]: binary }, false);
    expect(window.ids()).toEqual([]);
    expect(window.send.mock.calls.length).toBeGreaterThan(before);
    expect(window.commands().at(-1)).toEqual(['stop_stream', undefined]);
    window.unmount();
    expect(window.send).toHaveBeenLastCalledWith('stop_stream', { scope: 'm:::marketView' });
  });

  it('refuses use outside its provider', () => {
    function Probe() {
      useActiveMarketIds();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('ActiveMarketIdsContext must be used within the ActiveMarketIdsProvider');
  });
});
