// @vitest-environment jsdom
import { DragDropContext, Droppable } from '@hello-pangea/dnd';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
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
import { createTargetPriceStore } from '../ladder-scroll';
import { createFakeActiveMarkets } from '../test-support/fake-active-markets';
import { createFakeClock } from '../test-support/fake-clock';
import { LadderEnvironmentContext, type LadderEnvironment } from './ladder-environment';
import { RunnerLadderPanel } from './RunnerLadderPanel';

const texts = createInterfaceTexts();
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
}: {
  unmatched?: BetRecord[];
  marketGlobal?: Record<string, unknown>;
  global?: Record<string, unknown>;
} = {}) {
  const store = createFakeActiveMarkets();
  store.setMarket({
    marketId: 'm1',
    runners: [{ selectionId: 's1', best: { back: 0.4, lay: 0.45 }, activeOrders: { unmatched } } as never],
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
    isMainWindow: false,
    clock: createFakeClock(),
    targetPrices: createTargetPriceStore(),
    page: new EventTarget(),
  } as unknown as LadderEnvironment;
  let commits = 0;
  render(
    <I18nextProvider i18n={texts}>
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
                  />
                </Profiler>
                {drop.placeholder}
              </div>
            )}
          </Droppable>
        </DragDropContext>
      </LadderEnvironmentContext.Provider>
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
});
