// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import { UserSettingsContext, type UserSettingsValue } from '../settings/UserSettingsProvider';
import { CurrentMarketContext } from '../streams/CurrentMarketProvider';
import { ActiveMarketsStateContext } from '../streams/intake/ActiveMarketsProvider';
import { MarketProvider, useMarket, useMarketData, useMarketStatic, type MarketCalculators } from './MarketProvider';

afterEach(cleanup);

function memoryStoredState() {
  return function useStoredState<T>(_key: string, initial: T | (() => T)) {
    return useState<T>(initial);
  };
}

function calculators() {
  const calls = { balance: 0, trade: 0, exit: 0 };
  const calc: MarketCalculators = {
    calculateMarketBalance: () => {
      calls.balance += 1;
      return { marketPnL: { a: calls.balance }, profit: 1 };
    },
    calculateExposureAndTrade: () => {
      calls.trade += 1;
      return {};
    },
    calculateTrades: () => ({ show: false, value: null }),
    calculateMarketExitPnL: () => {
      calls.exit += 1;
      return {};
    },
  };
  return { calc, calls };
}

const settingsValue = (marketGlobal: Record<string, unknown> = {}): UserSettingsValue => ({
  settings: { marketGlobal: { maxLaddersOpen: 3, perLadderStakeModeSeeded: true, ...marketGlobal } },
  storedSettings: {},
  updateSettings: () => undefined,
  updateMultipleSettings: () => undefined,
});

function Shell({
  markets,
  id,
  children,
  calc,
}: {
  markets: Record<string, unknown>;
  id: string | null;
  children: ReactNode;
  calc: MarketCalculators;
}) {
  return (
    <UserSettingsContext.Provider value={settingsValue()}>
      <CurrentMarketContext.Provider value={{ currentActiveMarketId: id, setCurrentActiveMarketId: () => undefined }}>
        <ActiveMarketsStateContext.Provider value={{ activeMarkets: markets, activeMarketsRef: { current: markets } }}>
          <MarketProvider useStoredState={memoryStoredState()} calculators={calc}>
            {children}
          </MarketProvider>
        </ActiveMarketsStateContext.Provider>
      </CurrentMarketContext.Provider>
    </UserSettingsContext.Provider>
  );
}

const seen: { ids: string[]; pnl: unknown; key: string | null; current: unknown } = {
  ids: [],
  pnl: null,
  key: null,
  current: null,
};
function Probe() {
  const { displayedRunnerIds, marketPnL } = useMarket();
  const { marketId } = useMarketStatic();
  const { currentMarket } = useMarketData();
  seen.ids = displayedRunnerIds;
  seen.pnl = marketPnL;
  seen.key = marketId;
  seen.current = currentMarket;
  return null;
}

const runner = (id: string, extra: Record<string, unknown> = {}) => ({
  selectionId: id,
  runnerName: id,
  sortPriority: Number(id.slice(1)),
  ...extra,
});

describe('MarketProvider', () => {
  it('follows a composite record by a shared condition id, drops a leaving runner, and recomputes only on fingerprints', () => {
    const { calc, calls } = calculators();
    const market = (runners: unknown[], extra: Record<string, unknown> = {}) => ({
      marketId: 'e1::match_odds',
      sourceConditionIds: ['0xc1', '0xc2'],
      runners,
      ...extra,
    });
    const first = market([runner('r1'), runner('r2'), runner('r3'), runner('r4')]);
    const view = render(
      <Shell markets={{ 'e1::match_odds': first }} id="0xc1" calc={calc}>
        <Probe />
      </Shell>,
    );
    expect(seen.key).toBe('e1::match_odds');
    expect(seen.ids).toEqual(['r1', 'r2', 'r3']);
    const balances = calls.balance;

    // A new record object with the same prices and orders: nothing is recomputed.
    view.rerender(
      <Shell
        markets={{ 'e1::match_odds': market([runner('r1'), runner('r2'), runner('r3'), runner('r4')], { volume: 5 }) }}
        id="0xc1"
        calc={calc}
      >
        <Probe />
      </Shell>,
    );
    expect(calls.balance).toBe(balances);

    // A price moves: one recompute. Runner r2 leaves: its ladder goes and r4 does not step in.
    act(() =>
      view.rerender(
        <Shell
          markets={{ 'e1::match_odds': market([runner('r1', { ltp: 0.4 }), runner('r3'), runner('r4')]) }}
          id="0xc1"
          calc={calc}
        >
          <Probe />
        </Shell>,
      ),
    );
    expect(calls.balance).toBe(balances + 1);
    expect(seen.ids).toEqual(['r1', 'r3']);

    // No market: the last figures stay.
    const kept = seen.pnl;
    view.rerender(
      <Shell markets={{}} id={null} calc={calc}>
        <Probe />
      </Shell>,
    );
    expect(seen.pnl).toBe(kept);
    expect(seen.current).toEqual({});
  });

  it.each([
    [() => useMarket(), 'MarketContext must be used within the MarketProvider'],
    [() => useMarketStatic(), 'MarketStaticContext must be used within the MarketProvider'],
    [() => useMarketData(), 'MarketDataContext must be used within the MarketProvider'],
  ])('a hook outside the provider throws %#', (hook, message) => {
    const Bad = () => {
      hook();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Bad />)).toThrow(message);
  });
});
