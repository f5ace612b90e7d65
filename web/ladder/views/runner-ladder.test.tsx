// @vitest-environment jsdom
import { act, fireEvent, render } from '@testing-library/react';
import { Profiler, useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { binaryRunner, deepFreeze, market as streamMarket, reducer } from '../../streams/runner/test-kit';
import { makeBetService } from '../../orders/bet-service/bet-service';
import { DEFAULT_SETTINGS } from '../../settings/defaults';
import { applySettingsChanges } from '../../settings/store';
import { createTargetPriceStore } from '../ladder-scroll';
import { WINDOW_CLOSING_EVENT, type StoreRunner } from '../ladder-store';
import { createFakeActiveMarkets } from '../test-support/fake-active-markets';
import { createFakeClock } from '../test-support/fake-clock';
import { makeRecordingContext } from '../test-support/recording-context';
import { LadderEnvironmentContext, type LadderEnvironment } from './ladder-environment';
import { RunnerLadder } from './RunnerLadder';
import { ScrollToLadderProvider, useScrollToLadder, type ScrollToLadderValue } from './scroll-to-ladder';

const texts = createInterfaceTexts();

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => Object.assign(makeRecordingContext({ record: false }), { setTransform() {}, clearRect() {} }) as never,
  );
});
afterEach(() => document.body.replaceChildren());

const runner = (back: number) => ({
  selectionId: 's1',
  backRoute: { tokenId: 'yes-1' },
  layRoute: { tokenId: 'no-1' },
  best: { back: 0.49, lay: 0.51 },
  state: { '0.49': { back }, '0.51': { lay: 30 } },
});

function mount({ selectionId = 's1', first = runner(10) as StoreRunner } = {}) {
  const clock = createFakeClock();
  const store = createFakeActiveMarkets();
  store.setMarket({ marketId: 'm1', status: 'OPEN', tickSize: 0.01, runners: [first] });
  const page = new EventTarget() as unknown as LadderEnvironment['page'] & EventTarget;
  const paints: string[] = [];
  // The real bet service over a recording request layer: the ladder must speak its warm-up contract.
  const warm = vi.fn(async () => undefined);
  const betService = makeBetService({
    apiCreds: { apiKey: 'k', secret: 's', passphrase: 'p' },
    walletAddress: '0xwallet',
    tradingAuth: { signerAddress: '0xsigner' },
    makeBetRequests: () => ({ warmOrderPlacementCaches: warm }) as never,
    toast: { error: () => {}, info: () => {} },
  });
  let commits = 0;
  // The window's scroll requests, as a pill or an unmatched-bet row makes them.
  const scrollRequests: { current?: ScrollToLadderValue } = {};
  function Requests() {
    scrollRequests.current = useScrollToLadder();
    return null;
  }
  const settingsSeen: { current: Record<string, unknown> } = { current: DEFAULT_SETTINGS };
  function Host() {
    const [settings, setSettings] = useState<Record<string, unknown>>(DEFAULT_SETTINGS);
    settingsSeen.current = settings;
    const env: LadderEnvironment = {
      store,
      market: { marketId: 'm1', tickSize: 0.01 },
      settings,
      updateSettings: (path, value) =>
        setSettings((s) => applySettingsChanges(s, [{ path, value }], { hadStoredSettingsAtStart: true })),
      services: { betService },
      isMainWindow: true,
      clock,
      wallNow: clock.now,
      targetPrices: createTargetPriceStore(),
      page,
      fonts: { load: () => Promise.resolve() },
      onPaint: (id) => void paints.push(id),
    };
    return (
      <LadderEnvironmentContext.Provider value={env}>
        <ScrollToLadderProvider>
          <Requests />
          <Profiler id="ladder" onRender={() => void (commits += 1)}>
            <RunnerLadder selectionId={selectionId} height={300} />
          </Profiler>
        </ScrollToLadderProvider>
      </LadderEnvironmentContext.Provider>
    );
  }
  const view = render(
    <I18nextProvider i18n={texts}>
      <Host />
    </I18nextProvider>,
  );
  const settle = () =>
    act(() => {
      clock.frame();
      clock.advance(0);
    });
  return {
    clock,
    store,
    page,
    paints,
    warm,
    view,
    settle,
    commits: () => commits,
    settings: () => settingsSeen.current,
    scrollRequests,
  };
}

describe('the runner ladder', () => {
  it('paints on store changes at most once per interval, without re-rendering', async () => {
    const l = mount();
    await act(async () => {});
    l.settle();
    const painted = l.paints.length;
    const commits = l.commits();
    expect(painted).toBeGreaterThan(0);
    act(() => {
      for (let i = 0; i < 5; i += 1) l.store.patchRunner('m1', 's1', runner(20 + i));
    });
    act(() => l.clock.advance(40));
    expect(l.paints.length).toBe(painted + 1);
    expect(l.commits()).toBe(commits);
    expect(l.warm).toHaveBeenCalledWith({ tokenIds: ['s1', 'yes-1', 'no-1'] });
  });

  it('redraws the header only when what it shows changed, and only the moved cells of the body', async () => {
    const contexts = new Map<HTMLCanvasElement, ReturnType<typeof makeRecordingContext>>();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      if (!contexts.has(this)) contexts.set(this, makeRecordingContext({ charWidth: 6 }));
      return Object.assign(contexts.get(this)!, { setTransform() {}, clearRect() {} }) as never;
    });
    const l = mount();
    await act(async () => {});
    l.settle();
    const frame = l.view.container.querySelector('[data-ladder]')!;
    const header = contexts.get(frame.querySelector('canvas')!)!;
    const body = contexts.get(frame.querySelector('[data-ladder-body] canvas')!)!;
    const texts = (ctx: typeof body) => ctx.ops.filter((op) => op.op === 'fillText').map((op) => op.text);
    expect(texts(header).length).toBeGreaterThan(0);
    header.reset();
    body.reset();
    // Depth at a price in view (the ladder is not centred yet), then a last traded price.
    const deeper = { ...runner(10), state: { ...runner(10).state, '0.03': { lay: 7 } } };
    act(() => l.store.patchRunner('m1', 's1', deeper));
    act(() => l.clock.advance(40));
    expect(header.ops).toEqual([]);
    expect(texts(body)).toEqual(['7']);
    body.reset();
    act(() => l.store.patchRunner('m1', 's1', { ...deeper, lastPriceTraded: 0.03 }));
    act(() => l.clock.advance(40));
    // Only the price cell of the last traded row is redrawn, with the price the header now shows.
    expect(texts(body)).toHaveLength(1);
    expect(texts(header)).toContain(texts(body)[0]);
    // A canvas given a new size starts blank, so the next paint draws all of it again.
    body.reset();
    const bodyCanvas = frame.querySelector<HTMLCanvasElement>('[data-ladder-body] canvas')!;
    bodyCanvas.height += 1;
    const state = { ...deeper.state, '0.49': { back: 11 } };
    act(() => l.store.patchRunner('m1', 's1', { ...deeper, lastPriceTraded: 0.03, state }));
    act(() => l.clock.advance(40));
    // The unchanged depth at 0.03 and the unchanged top price are drawn again.
    expect(texts(body)).toEqual(expect.arrayContaining(['7', '100.00']));
  });

  it('paints nothing while hidden, once on becoming visible, and nothing after the window closes', async () => {
    const l = mount();
    await act(async () => {});
    l.settle();
    const before = l.paints.length;
    l.clock.hidden = true;
    act(() => l.store.patchRunner('m1', 's1', runner(50)));
    act(() => l.clock.advance(100));
    expect(l.paints.length).toBe(before);
    l.clock.hidden = false;
    act(() => void l.page.dispatchEvent(new Event('visibilitychange')));
    l.settle();
    expect(l.paints.length).toBe(before + 1);
    act(() => l.store.patchRunner('m1', 's1', runner(60)));
    act(() => void l.page.dispatchEvent(new Event(WINDOW_CLOSING_EVENT)));
    act(() => l.clock.advance(200));
    l.settle();
    expect(l.paints.length).toBe(before + 1);
  });

  it('paints the empty ladder for a runner missing from the store, and leaves no timers on unmount', async () => {
    const l = mount({ selectionId: 'ghost' });
    await act(async () => {});
    l.settle();
    expect(l.paints.length).toBeGreaterThan(0);
    act(() => l.store.rebuild());
    l.view.unmount();
    act(() => l.clock.advance(5_000));
    expect(l.clock.timers).toBe(0);
  });

  it('toggles P&L as a percentage from the header button', async () => {
    const l = mount();
    await act(async () => {});
    const button = l.view.getByTitle('Show P&L as %');
    fireEvent.click(button);
    expect((l.settings().marketGlobal as Record<string, unknown>).pnlInPercentage).toBe(true);
    expect(l.view.getByTitle('Show P&L in $')).toBeTruthy();
  });

  /** The body as jsdom cannot lay it out: 300 px high, with a scroll offset read back as set. */
  const scrollBody = (l: ReturnType<typeof mount>) => {
    const body = l.view.container.querySelector('[data-ladder-body]') as HTMLDivElement;
    Object.defineProperty(body, 'clientHeight', { value: 300 });
    let top = 0;
    Object.defineProperty(body, 'scrollTop', { get: () => top, set: (v: number) => void (top = v) });
    return { body, top: () => top };
  };

  it('centres 400 ms after the first price', async () => {
    const l = mount();
    await act(async () => {});
    const { top } = scrollBody(l);
    act(() => l.clock.advance(399));
    expect(top()).toBe(0);
    act(() => l.clock.advance(1));
    expect(top()).toBeGreaterThan(0);
  });

  it("scrolls to an order's price when its runner's pill or bet row asks, and not for another runner", async () => {
    const l = mount();
    await act(async () => {});
    const { body, top } = scrollBody(l);
    act(() => l.clock.advance(1_000));
    const rowHeight = Number(body.dataset.rowHeight);
    const prices = (body.dataset.prices ?? '').split(',').map(Number);
    const middle = () => prices[Math.floor((top() + 150) / rowHeight)] as number;
    const centred = middle();

    act(() => l.scrollRequests.current!.setScrollToOdd({ selectionId: 's2', odd: 0.9 }));
    expect(middle()).toBe(centred);
    expect(l.scrollRequests.current!.scrollToOdd).not.toBeNull();

    act(() => l.scrollRequests.current!.setScrollToOdd({ selectionId: 's1', odd: 0.9 }));
    expect(middle()).toBeCloseTo(0.9, 6);
    expect(l.scrollRequests.current!.scrollToOdd).toBeNull();
  });

  // Records as the stream intake makes them: a side without levels carries a
  // stand-in best price beyond the ladder's ends, which is no market price.
  const intake = reducer();
  const book = (levels: { atl?: number[][]; atb?: number[][] }) =>
    intake.create(deepFreeze({ ...binaryRunner, ...levels }), streamMarket())!.updated as unknown as StoreRunner;
  const fullBook = { atl: [[0.3, 40]], atb: [[0.32, 25]] };

  it.each([
    ['no levels yet', {}, false],
    ['only the lay side', { atb: fullBook.atb }, true],
    ['only the back side', { atl: fullBook.atl }, true],
  ])('with %s first, it centres on the market once the book is in', async (_what, firstLevels, movesFirst) => {
    const l = mount({ selectionId: 'yes', first: book(firstLevels) });
    await act(async () => {});
    const { body, top } = scrollBody(l);
    act(() => l.clock.advance(600));
    expect(top() > 0).toBe(movesFirst);
    act(() => l.store.patchRunner('m1', 'yes', book(fullBook)));
    act(() => l.clock.advance(1_000));
    const prices = (body.dataset.prices ?? '').split(',').map(Number);
    const middle = prices[Math.floor((top() + 150) / Number(body.dataset.rowHeight))] as number;
    expect(middle).toBeGreaterThanOrEqual(0.3 - 1e-9);
    expect(middle).toBeLessThanOrEqual(0.32 + 1e-9);
  });
});
