// A runner panel under a busy book, for the benchmark: many resting and
// matched orders, prices moving on a fake clock, and an order change now and
// then. Counts the panel's commits and how often it regroups its orders.

import { DragDropContext, Droppable } from '@hello-pangea/dnd';
import { act, Profiler } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';

import type { BetRecord } from '../../bets/bet-record';
import { createInterfaceTexts } from '../../locales/i18n';
import { DEFAULT_SETTINGS } from '../../settings/defaults';
import { createTargetPriceStore } from '../ladder-scroll';
import { createBetStakesProvider } from './BetStakesProvider';
import { LadderEnvironmentContext, type LadderEnvironment } from './ladder-environment';
import { RunnerLadderPanel } from './RunnerLadderPanel';
import { createFakeActiveMarkets } from '../test-support/fake-active-markets';
import { createFakeClock } from '../test-support/fake-clock';

export interface PanelLoadResult {
  seconds: number;
  priceChanges: number;
  orderChanges: number;
  commits: number;
  regroups: number;
}

const order = (id: string, price: number, matched: boolean): BetRecord => ({
  betId: id,
  side: Number(id.slice(1)) % 2 === 0 ? 'BACK' : 'LAY',
  price,
  size: 10,
  sizeRemaining: matched ? 0 : 10,
  sizeMatched: matched ? 10 : 0,
  averagePriceMatched: matched ? price : undefined,
  runnerName: 'Home',
  selectionId: 's1',
  marketId: 'm1',
  placedDate: 1_700_000_000_000 + Number(id.slice(1)),
});

/** Gives a Node run (the benchmark's) a page to render into. */
async function withPage(): Promise<void> {
  if (typeof document !== 'undefined') return;
  // Named at run time: the page build never carries it, and it has no types of its own.
  const domModule = 'jsdom';
  const { JSDOM } = (await import(/* @vite-ignore */ domModule)) as {
    JSDOM: new (html: string, options: object) => { window: unknown };
  };
  const dom = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true });
  const g = globalThis as Record<string, unknown>;
  for (const name of [
    'window',
    'document',
    'navigator',
    'HTMLElement',
    'Element',
    'Node',
    'EventTarget',
    'CustomEvent',
    'Event',
    'getComputedStyle',
    'requestAnimationFrame',
    'cancelAnimationFrame',
  ]) {
    if (g[name] === undefined) g[name] = (dom.window as unknown as Record<string, unknown>)[name];
  }
}

/** Runs the load; `countRegroup` is called by the caller's wrapped grouping function. */
export async function runPanelLoad({
  resting = 200,
  matched = 200,
  seconds = 10,
  priceEveryMs = 10,
  orderEveryMs = 1_000,
  regroups,
}: {
  resting?: number;
  matched?: number;
  seconds?: number;
  priceEveryMs?: number;
  orderEveryMs?: number;
  regroups: () => number;
}): Promise<PanelLoadResult> {
  await withPage();
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const unmatched = Array.from({ length: resting }, (_, i) => order(`r${i}`, 0.2 + (i % 50) / 100, false));
  const fills = Array.from({ length: matched }, (_, i) => order(`m${i}`, 0.3 + (i % 40) / 100, true));
  const store = createFakeActiveMarkets();
  store.setMarket({
    marketId: 'm1',
    runners: [
      { selectionId: 's1', best: { back: 0.4, lay: 0.45 }, activeOrders: { unmatched, matched: fills } } as never,
    ],
  });
  const memory = new Map<string, unknown>();
  const StakesProvider = createBetStakesProvider(<T,>(key: string, initial: T | (() => T)) => {
    if (!memory.has(key)) memory.set(key, typeof initial === 'function' ? (initial as () => T)() : initial);
    return [memory.get(key) as T, (next: unknown) => void memory.set(key, next)] as never;
  });
  const env = {
    store,
    market: { marketId: 'm1', tickSize: 0.01 },
    settings: DEFAULT_SETTINGS,
    updateSettings: () => undefined,
    services: {},
    isMainWindow: false,
    clock: createFakeClock(),
    targetPrices: createTargetPriceStore(),
    page: new EventTarget(),
  } as unknown as LadderEnvironment;
  let commits = 0;
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  await act(async () =>
    root.render(
      <I18nextProvider i18n={createInterfaceTexts()}>
        <StakesProvider>
          <LadderEnvironmentContext.Provider value={env}>
            <DragDropContext onDragEnd={() => undefined}>
              <Droppable droppableId="bench" direction="horizontal">
                {(drop) => (
                  <div ref={drop.innerRef} {...drop.droppableProps}>
                    <Profiler id="panel" onRender={() => void (commits += 1)}>
                      <RunnerLadderPanel
                        selectionId="s1"
                        marketId="m1"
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
        </StakesProvider>
      </I18nextProvider>,
    ),
  );
  const startCommits = commits;
  const startRegroups = regroups();
  let priceChanges = 0;
  let orderChanges = 0;
  for (let t = priceEveryMs; t <= seconds * 1_000; t += priceEveryMs) {
    const step = t / priceEveryMs;
    await act(async () => {
      store.patchRunner('m1', 's1', {
        best: { back: 0.3 + (step % 20) / 100, lay: 0.35 + (step % 20) / 100 },
      } as never);
      priceChanges += 1;
      if (t % orderEveryMs === 0) {
        unmatched[step % unmatched.length] = order(`r${resting + step}`, 0.25, false);
        store.patchRunner('m1', 's1', { activeOrders: { unmatched: [...unmatched], matched: fills } } as never);
        orderChanges += 1;
      }
    });
  }
  await act(async () => root.unmount());
  host.remove();
  return {
    seconds,
    priceChanges,
    orderChanges,
    commits: commits - startCommits,
    regroups: regroups() - startRegroups,
  };
}
