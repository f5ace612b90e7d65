// @vitest-environment jsdom
import { DragDropContext, Droppable } from '@hello-pangea/dnd';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { Profiler, useContext, type ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

const opened = vi.hoisted(() => ({ calls: [] as unknown[][] }));
vi.mock('../../shell/windows/open-app-window', () => ({
  openAppWindow: (...args: unknown[]) => {
    opened.calls.push(args);
    return Promise.resolve(true);
  },
}));

import type { BetRecord } from '../../bets/bet-record';
import { createInterfaceTexts } from '../../locales/i18n';
import { DEFAULT_SETTINGS } from '../../settings/defaults';
import { createWhatIfStore } from '../gestures/what-if';
import { createTargetPriceStore } from '../ladder-scroll';
import { createFakeActiveMarkets } from '../test-support/fake-active-markets';
import { createFakeClock } from '../test-support/fake-clock';
import { createSharedWorld, fakeUseStoredState } from '../../settings/test-support/synced-state-fake';
import { createBetStakesProvider } from './BetStakesProvider';
import { LadderEnvironmentContext, type LadderEnvironment } from './ladder-environment';
import { RunnerBetStakesContext } from './BetStakesProvider';
import { RunnerLadderPanel, type RunnerLadderPanelProps } from './RunnerLadderPanel';

const texts = createInterfaceTexts();
const StakesProvider = createBetStakesProvider(fakeUseStoredState(createSharedWorld(), 'market'));
afterEach(() => {
  cleanup();
  opened.calls.length = 0;
});

const order = (id: string, price = 0.42): BetRecord => ({
  betId: id,
  side: 'BACK',
  price,
  size: 10,
  sizeRemaining: 10,
  runnerName: 'Home',
  selectionId: 's1',
  marketId: 'm1',
  placedDate: Date.now(),
});

function mount({
  unmatched = [order('o1')],
  marketGlobal = {},
  global = {},
  isMainWindow = false,
  props = {},
  child,
}: {
  unmatched?: BetRecord[];
  marketGlobal?: Record<string, unknown>;
  global?: Record<string, unknown>;
  isMainWindow?: boolean;
  props?: Partial<RunnerLadderPanelProps>;
  child?: ReactNode;
} = {}) {
  const store = createFakeActiveMarkets();
  store.setMarket({
    marketId: 'm1',
    runners: [
      {
        selectionId: 's1',
        runnerName: 'Home',
        lastPriceTraded: 0.62,
        best: { back: 0.4, lay: 0.45 },
        activeOrders: { unmatched },
      } as never,
      { selectionId: 's2', runnerName: 'Draw', lastPriceTraded: 0.25 } as never,
      { selectionId: 's3', runnerName: 'Away', lastPriceTraded: 0.13 } as never,
    ],
  });
  const cancelBet = vi.fn((_: { bets: readonly BetRecord[]; marketId: string }) => Promise.resolve([]));
  const updateSettings = vi.fn();
  const settings = {
    ...DEFAULT_SETTINGS,
    global: { ...(DEFAULT_SETTINGS.global as object), ...global },
    marketGlobal: { ...(DEFAULT_SETTINGS.marketGlobal as object), betPanelSplit: false, ...marketGlobal },
  };
  const env = {
    store,
    market: { marketId: 'm1', tickSize: 0.01 },
    settings,
    updateSettings,
    services: { betService: { cancelBet } },
    isMainWindow,
    clock: createFakeClock(),
    targetPrices: createTargetPriceStore(),
    page: new EventTarget(),
  } as unknown as LadderEnvironment;
  let commits = 0;
  render(
    <I18nextProvider i18n={texts}>
      <StakesProvider>
        <LadderEnvironmentContext.Provider value={env}>
          <DragDropContext onDragEnd={() => undefined}>
            <Droppable droppableId="d" direction="horizontal">
              {(drop) => (
                <div ref={drop.innerRef} {...drop.droppableProps}>
                  <Profiler id="orders" onRender={() => void commits++}>
                    <RunnerLadderPanel
                      selectionId="s1"
                      marketId="m1"
                      eventName="Home v Away"
                      marketName="Match Odds"
                      runnerName="Home"
                      draggableId="s1"
                      index={0}
                      displayedRunnerIdsLength={2}
                      {...props}
                    >
                      {child}
                    </RunnerLadderPanel>
                  </Profiler>
                  {drop.placeholder}
                </div>
              )}
            </Droppable>
          </DragDropContext>
        </LadderEnvironmentContext.Provider>
      </StakesProvider>
    </I18nextProvider>,
  );
  return { store, cancelBet, updateSettings, commits: () => commits };
}

describe('RunnerLadderPanel', () => {
  it('shows the resting order as a pill whose cancel button cancels that order on its market', () => {
    const { cancelBet } = mount();
    expect(screen.getByTestId('orders-caption').textContent).toContain('Predictions 1');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel order' }));
    expect(cancelBet).toHaveBeenCalledWith({ marketId: 'm1', bets: [expect.objectContaining({ betId: 'o1' })] });
  });

  it('groups two orders at one price into one pill that cancels both, and "Cancel all orders" takes every one', () => {
    const { cancelBet } = mount({ unmatched: [order('o1'), order('o2'), order('o3', 0.3)] });
    expect(screen.getAllByTestId('order-pill')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel 2 orders' }));
    expect(cancelBet.mock.calls[0]![0].bets.map((b) => b.betId).sort()).toEqual(['o1', 'o2']);
    fireEvent.click(screen.getByTestId('orders-cancel-all'));
    expect(cancelBet.mock.calls[1]![0].bets).toHaveLength(3);
  });

  it('commits nothing when only prices move, and shows a new order at once', () => {
    const { store, commits } = mount();
    const before = commits();
    act(() => store.patchRunner('m1', 's1', { best: { back: 0.41, lay: 0.44 } } as never));
    expect(commits()).toBe(before);
    act(() => store.patchRunner('m1', 's1', { activeOrders: { unmatched: [order('o1'), order('o9', 0.35)] } }));
    expect(screen.getAllByTestId('order-pill')).toHaveLength(2);
  });

  it('undocks into the runner’s own window, pinned when ladders are pinned', () => {
    mount({ global: { alwaysPinLadders: true } });
    fireEvent.click(screen.getByRole('button', { name: 'Undock Runner' }));
    expect(opened.calls).toEqual([
      ['m1::::s1', expect.objectContaining({ title: 'Home v Away - Match Odds - Home', alwaysOnTop: true })],
    ]);
  });

  it('stores 420 px when the orders caption is dragged 500 px up', () => {
    const { updateSettings } = mount();
    const caption = screen.getByTestId('orders-caption');
    fireEvent.pointerDown(caption, { clientY: 600, pointerId: 1 });
    fireEvent.pointerMove(caption, { clientY: 100, pointerId: 1 });
    expect(screen.getByTestId('runner-orders-half').style.height).toBe('420px');
    fireEvent.pointerUp(caption, { pointerId: 1 });
    expect(updateSettings).toHaveBeenCalledWith('marketGlobal.betPanelHeightPx', 420);
  });

  it('hides the orders half from the footer and stores the choice', () => {
    const { updateSettings } = mount();
    fireEvent.click(screen.getByTitle('Hide orders'));
    expect(screen.queryByTestId('runner-orders-half')).toBeNull();
    expect(updateSettings).toHaveBeenCalledWith('marketGlobal.betPanelExpanded', false);
  });

  it('outside the main window, the name lists the runners with coloured last prices and swaps to the chosen one', () => {
    const onReplaceRunner = vi.fn();
    mount({ props: { onReplaceRunner } });
    fireEvent.click(screen.getByTestId('runner-name'));
    const items = screen.getAllByTestId('runner-menu-item');
    expect(items.map((el) => el.textContent)).toEqual(['Home1.61', 'Draw4.00', 'Away7.69']);
    expect(items.map((el) => (el.lastElementChild as HTMLElement).style.color)).toEqual([
      'rgb(74, 222, 128)',
      'rgb(250, 204, 21)',
      'rgb(248, 113, 113)',
    ]);
    expect(items[0]!.getAttribute('aria-current')).toBe('true');
    fireEvent.click(items[2]!);
    expect(onReplaceRunner).toHaveBeenCalledWith('s1', 's3');
    expect(screen.queryByTestId('runner-menu')).toBeNull();
  });

  it('without a swap, a chosen runner opens in its own window; in the main window the name is plain', () => {
    mount();
    fireEvent.click(screen.getByTestId('runner-name'));
    fireEvent.click(screen.getAllByTestId('runner-menu-item')[1]!);
    expect(opened.calls).toEqual([['m1::::s2', expect.objectContaining({ title: 'Home v Away - Match Odds - Draw' })]]);
    cleanup();
    mount({ isMainWindow: true });
    expect(screen.getByTestId('runner-name').getAttribute('role')).toBeNull();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' }), false],
    ['a mouse press outside', () => fireEvent.mouseDown(document.body), false],
    [
      'a touch press outside',
      () => {
        fireEvent.pointerDown(document.body, { pointerType: 'touch' });
        fireEvent.mouseDown(document.body);
      },
      true,
    ],
    ['a press inside the menu', () => fireEvent.mouseDown(screen.getByTestId('runner-menu')), true],
  ])('the runner menu after %s is open: %s', (_name, act, stillOpen) => {
    mount();
    fireEvent.click(screen.getByTestId('runner-name'));
    act();
    expect(screen.queryByTestId('runner-menu') !== null).toBe(stillOpen);
  });

  it('with per-ladder stakes, the stake row picks the stake the ladder trades, with a typed amount outside main', () => {
    const seen: unknown[] = [];
    function Probe() {
      seen.push(useContext(RunnerBetStakesContext));
      return null;
    }
    mount({ marketGlobal: { selectBetStakeLadder: true }, props: { tradeNet: 3 }, child: <Probe /> });
    const row = screen.getByTestId('runner-stake-row');
    expect(row.querySelector('input[data-variant=compact]')).not.toBeNull();
    fireEvent.click(within(row).getByRole('button', { name: '100' }));
    expect(seen.at(-1)).toEqual({ runnerSelectedBetStake: { id: 3, value: 100 }, tradeNet: 3 });
  });

  it('without per-ladder stakes, shows no stake row and the ladder trades the market’s stake', () => {
    const seen: unknown[] = [];
    function Probe() {
      seen.push(useContext(RunnerBetStakesContext));
      return null;
    }
    mount({
      marketGlobal: { selectBetStakeLadder: false },
      props: { marketSelectedBetStake: { id: 2, value: 25 }, marketSelectedBetStakeId: 2 },
      child: <Probe />,
    });
    expect(screen.queryByTestId('runner-stake-row')).toBeNull();
    expect(seen.at(-1)).toMatchObject({ runnerSelectedBetStake: { id: 2, value: 25 } });
  });

  it('in a single-ladder window, offers sorting and always-on-top; entering the panel focuses its runner', () => {
    const sortInWindow = vi.fn();
    const toggleAlwaysOnTop = vi.fn();
    const onFocusRunner = vi.fn();
    mount({
      props: {
        isSingleLadder: true,
        displayedRunnerIdsLength: 1,
        windowActions: { sortInWindow, toggleAlwaysOnTop, alwaysOnTop: true },
        onFocusRunner,
      },
    });
    expect(screen.queryByRole('button', { name: 'Undock Runner' })).toBeNull();
    expect(screen.queryByTestId('runner-remove')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sort In Window' }));
    fireEvent.click(screen.getByRole('button', { name: 'Always on top' }));
    expect(screen.getByRole('button', { name: 'Always on top' }).getAttribute('aria-pressed')).toBe('true');
    expect([sortInWindow.mock.calls.length, toggleAlwaysOnTop.mock.calls.length]).toEqual([1, 1]);
    fireEvent.mouseEnter(screen.getByTestId('market-ladder'));
    expect(onFocusRunner).toHaveBeenCalledWith('s1');
  });

  it.each([
    ['a value that rounds to the P&L', 1.234, null],
    ['a different value', -2, '→ -$2.00'],
  ])('shows the what-if arrow only for %s', (_name, value, text) => {
    const whatIfStore = createWhatIfStore();
    mount({ props: { whatIfStore, runnerPnL: 1.23, ifLosesPnl: -4 } });
    act(() => whatIfStore.setWhatIfPnL({ hoverSource: 's1', pnls: { s1: value } }));
    expect(screen.queryByTestId('runner-what-if')?.textContent ?? null).toBe(text);
    expect(screen.getByTestId('runner-if-loses').textContent).toBe('-$4.00');
  });
});
