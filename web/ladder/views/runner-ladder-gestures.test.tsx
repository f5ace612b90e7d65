// @vitest-environment jsdom
import { act, fireEvent, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { DEFAULT_SETTINGS } from '../../settings/defaults';
import { createTargetPriceStore } from '../ladder-scroll';
import { ladderTicks, ladderViewSettings } from '../ladder-model';
import { createFakeActiveMarkets } from '../test-support/fake-active-markets';
import { createFakeClock } from '../test-support/fake-clock';
import { makeRecordingContext } from '../test-support/recording-context';
import { RunnerBetStakesContext } from './BetStakesProvider';
import { LadderEnvironmentContext, type LadderEnvironment } from './ladder-environment';
import { RunnerLadder } from './RunnerLadder';
import { createWhatIfStore, EMPTY_WHAT_IF, type WhatIfStore } from '../gestures/what-if';

const texts = createInterfaceTexts();
const CELL = 40;
const ROW = 20;

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => Object.assign(makeRecordingContext({ record: false }), { setTransform() {}, clearRect() {} }) as never,
  );
});
afterEach(() => document.body.replaceChildren());

function mount(settings: Record<string, unknown> = DEFAULT_SETTINGS, whatIf?: WhatIfStore) {
  const clock = createFakeClock();
  const store = createFakeActiveMarkets();
  store.setMarket({
    marketId: 'm1',
    status: 'OPEN',
    tickSize: 0.01,
    runners: [
      {
        selectionId: 's1',
        backRoute: { tokenId: 'yes-1' },
        layRoute: { tokenId: 'no-1' },
        best: { back: 0.49, lay: 0.51 },
        state: { '0.49': { back: 10 }, '0.51': { lay: 30 } },
        activeOrders: {
          unmatched: [{ betId: 'o1', side: 'BACK', price: 0.46, size: 10, sizeRemaining: 10, displayStakeValue: 4.6 }],
        },
      } as never,
    ],
  });
  const betService = {
    warmOrderPlacement: vi.fn(),
    placeBet: vi.fn(async (..._args: unknown[]) => ({ orderId: 'o2' })),
    cancelBet: vi.fn(async () => [{ success: true }]),
    placeHedge: vi.fn(async (..._args: unknown[]) => ({ orderId: 'h1' })),
  };
  const notices = { error: vi.fn(), info: vi.fn() };
  const env: LadderEnvironment = {
    store,
    market: { marketId: 'm1', tickSize: 0.01, marketDefinitions: { conditionId: 'c1' } },
    settings,
    notices,
    updateSettings: () => {},
    services: { betService },
    isMainWindow: false,
    clock,
    wallNow: clock.now,
    targetPrices: createTargetPriceStore(),
    page: new EventTarget() as unknown as LadderEnvironment['page'],
    fonts: { load: () => Promise.resolve() },
    marketPnL: () => ({ s1: 0, s2: 0 }),
  };
  const view = render(
    <I18nextProvider i18n={texts}>
      <LadderEnvironmentContext.Provider value={env}>
        <RunnerBetStakesContext.Provider value={{ runnerSelectedBetStake: { id: 1, value: 10 }, tradeNet: 0 }}>
          <RunnerLadder selectionId="s1" height={300} cellWidthOverride={CELL} setWhatIfPnL={whatIf?.setWhatIfPnL} />
        </RunnerBetStakesContext.Provider>
      </LadderEnvironmentContext.Provider>
    </I18nextProvider>,
  );
  const body = view.container.querySelector('[data-ladder-body]') as HTMLDivElement;
  // The ladder's own rows; the columns are history, pnl, lay, price, back.
  const view0 = ladderViewSettings(DEFAULT_SETTINGS);
  const { prices } = ladderTicks({
    marketTickSize: 0.01,
    centsFold: view0.centsFold,
    view: view0.view,
    inverted: view0.inverted,
  });
  const at = (column: number, price: number) => ({
    clientX: column * CELL + CELL / 2,
    clientY: prices.indexOf(price) * ROW + ROW / 2,
    button: 0,
  });
  const clickAt = (column: number, price: number) => {
    fireEvent.mouseDown(body, at(column, price));
    fireEvent.mouseUp(body, at(column, price));
    fireEvent.click(body, at(column, price));
  };
  return { clock, betService, notices, clickAt, at, body, container: view.container };
}

describe('trading on the runner ladder', () => {
  it('a back-cell click places the runner stake at that price; a pill click cancels the order there', async () => {
    const l = mount();
    await act(async () => {});
    l.clickAt(4, 0.46);
    expect(l.betService.placeBet).toHaveBeenCalledTimes(1);
    expect(l.betService.placeBet.mock.calls[0]?.[0]).toMatchObject({
      side: 'back',
      price: 0.46,
      displayStakeValue: 10,
      selectionId: 's1',
    });
    l.clickAt(3, 0.46);
    expect(l.betService.cancelBet).toHaveBeenCalledWith({
      bets: [expect.objectContaining({ betId: 'o1' })],
      marketId: 'm1',
    });
    l.clickAt(0, 0.46);
    expect(l.betService.placeBet).toHaveBeenCalledTimes(1);
  });

  it('a P&L-column click goes to the hedge flow with several hedges planted, and is silent on a flat runner', async () => {
    const hedging = mount({
      ...DEFAULT_SETTINGS,
      global: { ...(DEFAULT_SETTINGS.global as object), plantSeveralHedges: true },
    });
    await act(async () => {});
    hedging.clickAt(1, 0.46);
    await act(async () => {});
    expect(hedging.betService.placeHedge).toHaveBeenCalledWith(expect.objectContaining({ displayPrice: 0.46 }));
    expect(hedging.betService.placeBet).not.toHaveBeenCalled();
    document.body.replaceChildren();

    const flat = mount({
      ...DEFAULT_SETTINGS,
      global: { ...(DEFAULT_SETTINGS.global as object), plantSeveralHedges: false },
    });
    await act(async () => {});
    flat.clickAt(1, 0.46);
    await act(async () => {});
    expect(flat.betService.placeBet).not.toHaveBeenCalled();
    expect(flat.betService.placeHedge).not.toHaveBeenCalled();
    expect(flat.notices.error).not.toHaveBeenCalled();
    expect(flat.notices.info).not.toHaveBeenCalled();
  });
});

describe('dragging across depth cells', () => {
  // The body scrolled so that rows 40 to 54 show (0.41 to 0.55).
  const scrolled = (l: ReturnType<typeof mount>) => {
    Object.defineProperty(l.body, 'scrollTop', { configurable: true, get: () => 800, set: () => {} });
    return (column: number, price: number) => {
      const point = l.at(column, price);
      return { ...point, clientY: point.clientY - 800 };
    };
  };
  const dragSettings = {
    ...DEFAULT_SETTINGS,
    marketGlobal: { ...(DEFAULT_SETTINGS.marketGlobal as object), dragToPlaceOnSeveralCells: true },
  };

  it('places one order per price, marks the costs meanwhile, and swallows the click of the release', async () => {
    const l = mount(dragSettings);
    await act(async () => {});
    const at = scrolled(l);
    fireEvent.mouseDown(l.body, at(4, 0.47));
    fireEvent.mouseMove(document, at(4, 0.52));
    const marker = l.container.querySelector('[data-drag-place-marker]') as HTMLElement;
    expect(marker.textContent).toBe('10.0010.0010.0010.00');
    fireEvent.mouseUp(l.body, at(4, 0.52));
    fireEvent.click(l.body, at(4, 0.52));
    await act(async () => {});
    expect(l.container.querySelector('[data-drag-place-marker]')).toBeNull();
    expect(l.betService.placeBet.mock.calls.map((c) => (c[0] as { price: number }).price)).toEqual([
      0.47, 0.48, 0.49, 0.5,
    ]);
    expect(l.notices.info).toHaveBeenCalledWith('Placed 4 of 6 — 2 would fill');
  });

  it('is off unless asked for: a press and release elsewhere places nothing', async () => {
    const l = mount();
    await act(async () => {});
    fireEvent.mouseDown(l.body, l.at(4, 0.47));
    fireEvent.mouseMove(document, l.at(4, 0.5));
    fireEvent.mouseUp(document, l.at(4, 0.5));
    await act(async () => {});
    expect(l.container.querySelector('[data-drag-place-marker]')).toBeNull();
    expect(l.betService.placeBet).not.toHaveBeenCalled();
  });

  it('with swapped sides drags on the back column lay, and says when every cell would fill', async () => {
    const l = mount({ ...dragSettings, marketGlobal: { ...dragSettings.marketGlobal, invertedColorsInLadder: true } });
    await act(async () => {});
    const at = scrolled(l);
    // Lays at 0.47 to 0.49 all reach the best back of 0.49.
    fireEvent.mouseDown(l.body, at(4, 0.47));
    fireEvent.mouseMove(document, at(4, 0.49));
    fireEvent.mouseUp(document, at(4, 0.49));
    await act(async () => {});
    expect(l.betService.placeBet).not.toHaveBeenCalled();
    expect(l.notices.error).toHaveBeenCalledWith('Placed 0 of 3 — 3 would fill');
  });
});

describe('hovering a depth cell', () => {
  it('shows in the window what the market P&L would become, and leaving takes it away', async () => {
    const whatIf = createWhatIfStore();
    const l = mount(DEFAULT_SETTINGS, whatIf);
    await act(async () => {});
    fireEvent.mouseMove(l.body, l.at(4, 0.4));
    expect(whatIf.get()).toBe(EMPTY_WHAT_IF);
    act(() => l.clock.frame());
    // $10 backs 25 shares at 0.40: +15 if s1 wins, -10 otherwise.
    expect(whatIf.get()).toEqual({ hoverSource: 's1', pnls: { s1: 15, s2: -10 } });
    fireEvent.mouseMove(l.body, l.at(3, 0.4));
    act(() => l.clock.frame());
    expect(whatIf.get()).toBe(EMPTY_WHAT_IF);
    fireEvent.mouseMove(l.body, l.at(2, 0.6));
    fireEvent.mouseLeave(l.body);
    act(() => l.clock.frame());
    expect(whatIf.get()).toBe(EMPTY_WHAT_IF);
  });
});
