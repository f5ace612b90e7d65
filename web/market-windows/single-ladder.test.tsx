// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({
  label: '1__dot__23::::s1',
  runners: {} as Record<string, Record<string, unknown>>,
  currentMarket: {} as Record<string, unknown>,
  marketPnL: {} as Record<string, unknown>,
  panels: [] as Record<string, unknown>[],
  ladders: [] as Record<string, unknown>[],
  calls: [] as unknown[][],
  titleBar: [] as string[],
  ownTitle: 'Own title' as string | Error,
  setTitleFails: false,
  settings: {} as unknown,
}));
vi.mock('../shell/main-window', () => ({
  useMainWindow: () => ({
    currentWindow: page.label,
    isMainWindow: false,
    alwaysOnTop: false,
    setAlwaysOnTop: (on: boolean) => page.calls.push(['markOnTop', on]),
  }),
}));
vi.mock('../shell/native', async () => ({
  ...(await import('../shell/test-support/fake-native')).fakeNative,
  windowControls: () => ({
    setTitle: (value: string) => {
      page.calls.push(['setTitle', value]);
      return page.setTitleFails ? Promise.reject(new Error('no title')) : Promise.resolve();
    },
    title: () => (page.ownTitle instanceof Error ? Promise.reject(page.ownTitle) : Promise.resolve(page.ownTitle)),
    setAlwaysOnTop: (on: boolean) => {
      page.calls.push(['setAlwaysOnTop', on]);
      return Promise.resolve();
    },
  }),
}));
vi.mock('../shell/window-slots/placement', () => ({
  sortInWindow: () => void page.calls.push(['sortInWindow']),
}));
vi.mock('../shell/title-bar/context', () => ({
  useTitleBar: () => ({ setTitle: (title: string) => void page.titleBar.push(title) }),
}));
vi.mock('./MarketViewRoute', () => ({
  useWindowLadderEnvironment: () => ({ market: { marketId: '1.23' }, settings: page.settings, isMainWindow: false }),
}));
vi.mock('./MarketProvider', () => ({
  useMarketData: () => ({ currentMarket: page.currentMarket, marketWithRunnersAsObjs: page.runners }),
  useMarket: () => ({
    marketTrade: { s1: { net: 4 } },
    marketPnL: page.marketPnL,
    runnerSelectedBetStakeByMarket: {},
    setRunnerSelectedBetStakeByMarket: () => undefined,
    resolveRunnerBetStakePlan: () => 'stake',
    setRunnerBetStakePlan: () => undefined,
  }),
}));
vi.mock('../ladder/views/RunnerLadder', () => ({
  RunnerLadder: (props: Record<string, unknown>) => {
    page.ladders.push(props);
    return null;
  },
}));
vi.mock('../ladder/views/RunnerLadderPanel', () => ({
  RunnerLadderPanel: (props: Record<string, unknown> & { children?: ReactNode }) => {
    page.panels.push(props);
    return <div data-testid="panel">{props.children}</div>;
  },
}));

import { DEFAULT_SETTINGS } from '../settings/defaults';
import { ShortcutsContext, type ShortcutsValue } from '../settings/shortcuts/ShortcutsProvider';
import { UserSettingsContext } from '../settings/UserSettingsProvider';
import { SingleLadder } from './SingleLadder';
import { followRail, parseSingleLadderLabel } from './single-ladder-rules';

const match = { marketName: 'Match Odds', event: { name: 'A v B' }, runners: [{ selectionId: 's1' }] };

function shortcutActions() {
  return {
    cancelBuyUnmatchedBets: vi.fn(),
    cancelSellUnmatchedBets: vi.fn(),
    cancelAllPendingBets: vi.fn(),
    centerAllLadders: vi.fn((set: (on: boolean) => void) => set(true)),
    changeStakeValue: vi.fn(),
    previousStakeValue: vi.fn(),
    registerRunnerFocus: vi.fn(),
    unregisterRunnerFocus: vi.fn(),
    focusRunner: vi.fn(),
  };
}

function open(settings: Record<string, unknown> = DEFAULT_SETTINGS) {
  page.settings = settings;
  const actions = shortcutActions();
  const view = render(
    <UserSettingsContext.Provider
      value={{ settings, storedSettings: {}, updateSettings: () => undefined, updateMultipleSettings: () => undefined }}
    >
      <ShortcutsContext.Provider value={actions as unknown as ShortcutsValue}>
        <SingleLadder />
      </ShortcutsContext.Provider>
    </UserSettingsContext.Provider>,
  );
  return { view, actions };
}

const press = (key: string, repeat = false) =>
  act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key, repeat, bubbles: true, cancelable: true })));

beforeEach(() => {
  page.label = '1__dot__23::::s1';
  page.runners = { s1: { runnerName: 'A' } };
  page.currentMarket = match;
  page.marketPnL = {};
  page.ownTitle = 'Own title';
  page.setTitleFails = false;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  page.panels.length = 0;
  page.ladders.length = 0;
  page.calls.length = 0;
  page.titleBar.length = 0;
});

describe('the single-ladder label and stake', () => {
  it.each([
    ['a market id with dots', '1__dot__23__dot__4::::77', { marketId: '1.23.4', selectionId: '77' }],
    ['no selection', '1__dot__23::::', null],
    ['another window', '1__dot__23:::marketView', null],
    ['three parts', 'a::::b::::c', null],
  ])('%s', (_name, label, expected) => expect(parseSingleLadderLabel(label)).toEqual(expected));

  const rail = [
    { id: 0, value: 5 },
    { id: 1, value: 10 },
  ];
  it.each([
    ['nothing picked yet', undefined, rail[0]],
    ['an entry the rail no longer holds', { id: 7, value: 3 }, rail[0]],
    ['an entry whose value was edited', { id: 1, value: 12 }, rail[1]],
    ['a typed amount', { id: 'custom' as const, value: 2.5 }, { id: 'custom', value: 2.5 }],
  ])('follows the rail: %s', (_name, current, expected) => expect(followRail(current, rail)).toEqual(expected));
});

describe('SingleLadder', () => {
  it.each([
    ['a label that names no runner', 'main', { s1: { runnerName: 'A' } }],
    ['a runner the market does not hold', '1__dot__23::::s9', { s1: { runnerName: 'A' } }],
  ])('shows "Loading runner" for %s', (_, label, runners) => {
    page.label = label;
    page.runners = runners;
    open();
    expect(screen.getByTestId('single-ladder').textContent).toBe('Loading runner');
  });

  it('shows the named runner of the decoded market, titled "event - market - runner"', async () => {
    open();
    expect(page.panels.at(-1)).toMatchObject({
      selectionId: 's1',
      marketId: '1.23',
      runnerName: 'A',
      eventName: 'A v B',
      tradeNet: 4,
      isSingleLadder: true,
      displayedRunnerIdsLength: 1,
    });
    await act(async () => undefined);
    expect(page.titleBar).toContain('A v B - Match Odds - A');
    expect(page.calls).toContainEqual(['setTitle', 'A v B - Match Odds - A']);
  });

  it('logs a title the window refuses, and without names shows the window’s own title', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    page.setTitleFails = true;
    open();
    await act(async () => undefined);
    expect(errors).toHaveBeenCalledWith('Error setting window title:', expect.any(Error));
    cleanup();
    page.currentMarket = { runners: [{ selectionId: 's1' }] };
    page.runners = { s1: {} };
    open();
    await act(async () => undefined);
    expect(page.titleBar.at(-1)).toBe('Own title');
  });

  it('with one runner, shows the if-loses P&L of its own inventory', () => {
    page.runners = {
      s1: { runnerName: 'A', runnerInventory: { yesShares: 10, avgYesEntry: 0.4, realizedPnL: 1 } },
    };
    open();
    expect(page.panels.at(-1)?.ifLosesPnl).toBe(-3);
  });

  it('a held cancel key cancels this runner’s orders once; a held centre key centres on every repeat', () => {
    const { actions } = open();
    press('b');
    press('b', true);
    press('b', true);
    expect(actions.cancelBuyUnmatchedBets.mock.calls).toEqual([['s1']]);
    press('h');
    press('h', true);
    expect(actions.centerAllLadders).toHaveBeenCalledTimes(2);
    expect(page.ladders.at(-1)?.shouldCenter).toBe(true);
    expect(actions.registerRunnerFocus).toHaveBeenCalledWith('s1');
  });

  it('centres the ladder once, a second after it shows', () => {
    vi.useFakeTimers();
    open();
    expect(page.ladders.at(-1)?.shouldCenter).toBe(false);
    act(() => vi.advanceTimersByTime(999));
    expect(page.ladders.at(-1)?.shouldCenter).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(page.ladders.at(-1)?.shouldCenter).toBe(true);
  });

  it('with dynamic width, sizes the ladder to the window and ignores a 0.2 px resize', () => {
    const width = { value: 300 };
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === 'single-ladder' ? width.value : 0;
    });
    const observers: (() => void)[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          observers.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    open({ ...DEFAULT_SETTINGS, marketGlobal: { ...DEFAULT_SETTINGS.marketGlobal, dynamicLadderWidth: true } });
    const first = page.panels.at(-1)?.runnerWidthOverride;
    expect(first).toBe(300);
    const renders = page.panels.length;
    width.value = 300.2;
    act(() => observers.forEach((o) => o()));
    expect(page.panels.length).toBe(renders);
    width.value = 320;
    act(() => observers.forEach((o) => o()));
    expect(page.panels.at(-1)?.runnerWidthOverride).toBe(320);
    vi.unstubAllGlobals();
  });

  it('gives the panel the window’s sort and always-on-top buttons', async () => {
    open();
    const actions = page.panels.at(-1)?.windowActions as { sortInWindow(): void; toggleAlwaysOnTop(): void };
    actions.sortInWindow();
    actions.toggleAlwaysOnTop();
    await act(async () => undefined);
    expect(page.calls).toEqual(
      expect.arrayContaining([['sortInWindow'], ['setAlwaysOnTop', true], ['markOnTop', true]]),
    );
  });
});
