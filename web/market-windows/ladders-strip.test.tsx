// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const warm = vi.hoisted(() => ({ register: vi.fn((_token: unknown) => vi.fn()) }));
vi.mock('./clob-warmup', () => ({ registerClobWarmup: warm.register }));
const ladders = vi.hoisted(() => ({ props: new Map<string, Record<string, unknown>>() }));
vi.mock('../ladder/views/RunnerLadder', () => ({
  RunnerLadder: (props: Record<string, unknown>) => {
    ladders.props.set(String(props.selectionId), props);
    return null;
  },
}));

import { createFakeActiveMarkets } from '../ladder/test-support/fake-active-markets';
import { createBetStakesProvider } from '../ladder/views/BetStakesProvider';
import { createSharedWorld, fakeUseStoredState } from '../settings/test-support/synced-state-fake';
import { LadderEnvironmentContext, type LadderEnvironment } from '../ladder/views/ladder-environment';
import { UserSettingsContext } from '../settings/UserSettingsProvider';
import {
  createPnLCache,
  keptStripWidth,
  ladderResizeDelta,
  reorderedRunners,
  stripColumnCount,
  warmTokenOf,
  withRunnerAdded,
  withRunnerReplaced,
  withoutRunner,
} from './ladders-strip-rules';
import { LaddersStrip } from './LaddersStrip';
import { MarketContext, MarketDataContext, type MarketDataValue, type MarketValue } from './MarketProvider';

describe('the strip list rules', () => {
  it.each([
    ['the third ladder dragged first', { source: { index: 2 }, destination: { index: 0 } }, ['3', '1', '2']],
    ['the first dragged last', { source: { index: 0 }, destination: { index: 2 } }, ['2', '3', '1']],
    ['dropped back on its own place', { source: { index: 1 }, destination: { index: 1 } }, ['1', '2', '3']],
    ['dropped outside', { source: { index: 1 }, destination: null }, ['1', '2', '3']],
  ])('reorder: %s', (_name, drop, expected) => {
    expect(reorderedRunners(['1', '2', '3'], drop)).toEqual(expected);
  });

  it.each([
    ['B takes A’s place', ['a', 'c'], 'a', 'b', ['b', 'c']],
    ['a shown B swaps with A', ['a', 'b', 'c'], 'a', 'c', ['c', 'b', 'a']],
    ['an absent A changes nothing', ['a', 'b'], 'x', 'c', ['a', 'b']],
  ])('replace: %s', (_name, ids, a, b, expected) => {
    expect(withRunnerReplaced(ids, a, b)).toEqual(expected);
  });

  it('adds at the end once and removes by id', () => {
    expect(withRunnerAdded(['a'], 'b')).toEqual(['a', 'b']);
    expect(withRunnerAdded(['a', 'b'], 'b')).toEqual(['a', 'b']);
    expect(withoutRunner(['a', 'b', 'c'], 'b')).toEqual(['a', 'c']);
  });

  it.each([
    ['dynamic width off', -1, false, 150, null],
    ['a runner width of 150 px, removing', -1, true, 150, -154],
    ['a runner width of 150 px, adding', 1, true, 150, 154],
    ['no width yet', -1, true, undefined, null],
    ['a zero width', 1, true, 0, null],
  ] as const)('window resize for a ladder: %s', (_name, direction, dynamic, width, expected) => {
    expect(ladderResizeDelta(direction, dynamic, width)).toBe(expected);
  });

  it('ignores strip width moves of 0.25 px or less', () => {
    expect(keptStripWidth(null, 500)).toBe(500);
    expect(keptStripWidth(500, 500.25)).toBe(500);
    expect(keptStripWidth(500, 499.7)).toBe(499.7);
  });

  it('sizes for the length of the active columns, 6 when none', () => {
    expect(stripColumnCount({ ladderColumns: { active: ['pnl', 'sell', 'buy', 'nonsense'] } })).toBe(4);
    expect(stripColumnCount({ ladderColumns: { active: [] } })).toBe(6);
    expect(stripColumnCount({})).toBe(6);
  });

  it('warms the first shown runner’s back token, else the market’s first runner’s, else none', () => {
    const runners = [{ selectionId: 'a', backRoute: { tokenId: 'ta' } }, { selectionId: 'b' }];
    const byId = { a: runners[0]!, b: runners[1]!, c: { backRoute: { tokenId: 'tc' } } };
    expect(warmTokenOf(['c', 'a'], byId, runners)).toBe('tc');
    expect(warmTokenOf(['b'], byId, runners)).toBe('ta');
    expect(warmTokenOf(['b'], byId, [runners[1]])).toBe('');
  });

  it('P&L cache: a change within 100 ms is held back, an unchanged pair is kept whatever its age', () => {
    let now = 1_000;
    const cache = createPnLCache(() => now);
    expect(cache.read('a', 1, null)).toMatchObject({ runnerPnL: 1, ts: 1_000 });
    now = 1_060;
    expect(cache.read('a', 2, null)).toMatchObject({ runnerPnL: 1, ts: 1_000 });
    expect(cache.takeHeldUntil()).toBe(1_100);
    now = 1_100;
    expect(cache.read('a', 2, -3)).toMatchObject({ runnerPnL: 2, ifLosesPnl: -3, ts: 1_100 });
    now = 5_000;
    expect(cache.read('a', 2, -3)).toMatchObject({ ts: 1_100 });
    expect(cache.read('a', 4, -3)).toMatchObject({ runnerPnL: 4, ts: 5_000 });
    expect(cache.takeHeldUntil()).toBeNull();
  });
});

// ---- the strip in a window ----

const runner = (id: string, extra: Record<string, unknown> = {}) => ({
  selectionId: id,
  runnerName: `Runner ${id}`,
  backRoute: { tokenId: `tok-${id}` },
  ...extra,
});
const market = { marketId: 'm1', marketName: 'Match Odds', runners: [runner('1'), runner('2'), runner('3')] };
const byId = Object.fromEntries(market.runners.map((r) => [r.selectionId, r]));

function Window({
  dynamic,
  pnl,
  onResize,
  initial = ['1', '2', '3'],
  seen,
  onCount,
}: {
  dynamic: boolean;
  pnl: Record<string, unknown>;
  onResize: (delta: number) => void;
  initial?: string[];
  seen?: (ids: string[]) => void;
  onCount?: (ladders: number) => void;
}) {
  const [map, setMap] = useState<Record<string, string[]>>({ m1: initial });
  const ids = map.m1 ?? [];
  seen?.(ids);
  const settings = {
    marketGlobal: { dynamicLadderWidth: dynamic },
    ladderColumns: { active: ['a', 'b', 'c', 'd', 'e'] },
  };
  const marketValue = {
    marketId: 'm1',
    marketTrade: { '2': { net: 7 } },
    marketPnL: pnl,
    displayedRunnerIds: ids,
    displayedRunnerIdsByMarket: map,
    setDisplayedRunnerIdsByMarket: setMap,
    runnerSelectedBetStakeByMarket: {},
    setRunnerSelectedBetStakeByMarket: () => undefined,
    resolveRunnerBetStakePlan: () => 'stake',
    setRunnerBetStakePlan: () => undefined,
  } as unknown as MarketValue;
  const dataValue = { currentMarket: market, marketWithRunnersAsObjs: byId } as unknown as MarketDataValue;
  return (
    <UserSettingsContext.Provider
      value={{ settings, storedSettings: {}, updateSettings: () => undefined, updateMultipleSettings: () => undefined }}
    >
      <LadderEnvironmentContext.Provider
        value={
          {
            settings,
            store: panelStore,
            market: { marketId: 'm1' },
            services: {},
            page: new EventTarget(),
            updateSettings: () => undefined,
          } as unknown as LadderEnvironment
        }
      >
        <StakesProvider>
          <MarketContext.Provider value={marketValue}>
            <MarketDataContext.Provider value={dataValue}>
              <LaddersStrip onDynamicWindowResize={onResize} {...(onCount ? { onWindowResize: onCount } : {})} />
            </MarketDataContext.Provider>
          </MarketContext.Provider>
        </StakesProvider>
      </LadderEnvironmentContext.Provider>
    </UserSettingsContext.Provider>
  );
}

const StakesProvider = createBetStakesProvider(fakeUseStoredState(createSharedWorld(), 'market'));

// The panels read their orders from the window's store; these markets have none.
const panelStore = createFakeActiveMarkets();

const shownIds = () => screen.getAllByTestId('market-ladder').map((el) => el.dataset.selectionId);
const removeButtonOf = (id: string) =>
  screen
    .getAllByTestId('market-ladder')
    .find((el) => el.dataset.selectionId === id)!
    .querySelector<HTMLButtonElement>('[data-testid=runner-remove]')!;

describe('LaddersStrip', () => {
  const width = { value: 3 * 150 + 2 * 4 };
  beforeEach(() => {
    vi.useFakeTimers({ now: 10_000 });
    ladders.props.clear();
    warm.register.mockClear();
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === 'ladders-strip' ? width.value : 0;
    });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('with dynamic width, sizes every ladder to the strip and resizes the window by a ladder and its gap', () => {
    const onResize = vi.fn();
    render(<Window dynamic pnl={{}} onResize={onResize} />);
    expect(shownIds()).toEqual(['1', '2', '3']);
    expect(screen.getAllByTestId('market-ladder').map((el) => el.style.width)).toEqual(['150px', '150px', '150px']);
    // 150 px less the minimap (8) and the border (2), over five columns.
    expect(ladders.props.get('1')).toMatchObject({ cellWidthOverride: 28, minimapWidthOverride: 8 });

    fireEvent.click(removeButtonOf('2'));
    expect(shownIds()).toEqual(['1', '3']);
    expect(onResize).toHaveBeenCalledWith(-154);

    fireEvent.change(screen.getAllByTestId('runner-add')[0]!, { target: { value: '2' } });
    expect(shownIds()).toEqual(['1', '3', '2']);
    // The strip has not been measured again, so two ladders share 458 px: 227 each.
    expect(onResize).toHaveBeenLastCalledWith(231);
  });

  it('with dynamic width off, adding and removing report the new ladder count and never resize by pixels', () => {
    const onResize = vi.fn();
    const onCount = vi.fn();
    render(<Window dynamic={false} pnl={{}} onResize={onResize} onCount={onCount} />);
    fireEvent.click(removeButtonOf('1'));
    expect(onCount.mock.calls).toEqual([[2]]);
    fireEvent.change(screen.getAllByTestId('runner-add')[0]!, { target: { value: '1' } });
    expect(shownIds()).toEqual(['2', '3', '1']);
    expect(onCount.mock.calls).toEqual([[2], [3]]);
    expect(onResize).not.toHaveBeenCalled();
    expect(ladders.props.get('1')?.cellWidthOverride).toBeUndefined();
  });

  it('shows a ladder’s P&L changes at most once per 100 ms, and the held-back one when due', () => {
    const view = render(<Window dynamic={false} pnl={{ '1': 1, '2': -1, '3': -1 }} onResize={() => undefined} />);
    const figures = () => screen.getAllByTestId('runner-pnl').map((el) => el.textContent);
    expect(figures()).toEqual(['$1.00-$1.00', '-$1.00', '-$1.00']);
    act(() => vi.advanceTimersByTime(40));
    view.rerender(<Window dynamic={false} pnl={{ '1': 2, '2': -1, '3': -1 }} onResize={() => undefined} />);
    expect(figures()[0]).toBe('$1.00-$1.00');
    act(() => vi.advanceTimersByTime(59));
    expect(figures()[0]).toBe('$1.00-$1.00');
    act(() => vi.advanceTimersByTime(1));
    expect(figures()[0]).toBe('$2.00-$1.00');
  });

  it('keeps the first shown runner’s back token warm, and follows it when the order changes', () => {
    const unregister = vi.fn();
    warm.register.mockReturnValue(unregister);
    const view = render(<Window dynamic={false} pnl={{}} onResize={() => undefined} initial={['2', '1']} />);
    expect(warm.register.mock.calls).toEqual([['tok-2']]);
    fireEvent.click(removeButtonOf('2'));
    expect(warm.register.mock.calls).toEqual([['tok-2'], ['tok-1']]);
    expect(unregister).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(unregister).toHaveBeenCalledTimes(2);
  });
});
