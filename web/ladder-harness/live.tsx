// The live ladder view on the harness page (`?view=live`): the fixed runner
// fed through the store fake with its book moving every 100 ms, one or more
// ladders with the stake rail, and hooks for the end-to-end tests and the
// view benchmark on `window.__ladderView`.

import { StrictMode, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';

import { createInterfaceTexts } from '../locales/i18n';
import { DEFAULT_SETTINGS } from '../settings/defaults';
import { applySettingsChanges } from '../settings/store';
import { pageClock } from '../ladder/paint-scheduler';
import { targetPriceStore } from '../ladder/ladder-scroll';
import { createFakeActiveMarkets } from '../ladder/test-support/fake-active-markets';
import { BetStakesProvider } from '../ladder/views/BetStakesProvider';
import { LadderEnvironmentContext, type LadderEnvironment } from '../ladder/views/ladder-environment';
import { RunnerLadder } from '../ladder/views/RunnerLadder';
import { CustomStakeInput, StakeRail } from '../ladder/views/StakeRail';
import { LayoutFileControls } from '../ladder/views/LayoutFileControls';
import type { SelectedStake } from '../ladder/stakes';
import { fixtureBook, fixtureRunner } from './fixture';

const MARKET_ID = 'harness-market';
// Six 52 px cells and the minimap, as a market window would size them.
const LADDER_WIDTH = 6 * 52 + 8;
const params = new URLSearchParams(location.search);
const ladderCount = Math.min(20, Math.max(1, Number(params.get('ladders')) || 1));
const tickMs = Math.max(1, Number(params.get('every')) || 100);

const store = createFakeActiveMarkets();
const runners = Array.from({ length: ladderCount }, (_, i) => ({
  ...fixtureRunner(i * 0.7),
  selectionId: `runner-${i}`,
  runnerName: `Runner ${i + 1}`,
  tickSize: 0.001,
  wom: { back: 0.62, lay: 0.38 },
  lastTradedHistory: [0.5, 0.49, 0.5, 0.51, 0.5, 0.5, 0.49, 0.48, 0.49, 0.5],
}));
store.setMarket({ marketId: MARKET_ID, status: 'OPEN', tickSize: 0.001, runners, _lastUpdateMs: Date.now() });

let wave = 0;
let step = 0;
let frozen = false;
// The books repeat after about one period of the wave, so each is worked out
// once: the page's main thread then spends its time on the ladders, which the
// view benchmark measures, rather than on making up depth.
const BOOK_STEPS = 126;
const books = new Map<string, ReturnType<typeof fixtureBook>>();
const bookAt = (runner: number, at: number) => {
  const key = `${runner}:${at % BOOK_STEPS}`;
  let book = books.get(key);
  if (!book) books.set(key, (book = fixtureBook((at % BOOK_STEPS) * 0.05 + runner * 0.7)));
  return book;
};
const paints = new Map<string, number>();
const paintTimes = new Map<string, number[]>();
let recordPaintTimes = false;
setInterval(() => {
  if (frozen) return;
  wave += 0.05;
  // Only the depth moves, as a book delta from the stream does.
  step += 1;
  runners.forEach((runner, i) => store.patchRunner(MARKET_ID, runner.selectionId, { state: bookAt(i, step) }));
  const market = store.getSnapshot()[MARKET_ID];
  if (market) market._lastUpdateMs = Date.now();
  if (Math.round(wave * 20) % 7 === 0)
    store.pushTrades({ 'fixture-yes': { [String(0.49 + (Math.round(wave * 20) % 3) * 0.001)]: 25 } });
}, tickMs);

const settings = applySettingsChanges(
  DEFAULT_SETTINGS,
  [
    { path: 'marketGlobal.tickView', value: 'fullRange' },
    { path: 'marketGlobal.invertedValuesInLadder', value: false },
    { path: 'marketGlobal.ladderFont', value: 'jetbrains-mono' },
    { path: 'ladderColumns.active', value: ['history', 'pnl', 'sell', 'center', 'buy', 'traded'] },
  ],
  { hadStoredSettingsAtStart: true },
);

function LiveLadders() {
  const [current, setCurrent] = useState(settings);
  const [stake, setStake] = useState<SelectedStake | undefined>({ id: 1, value: 10 });
  const env = useMemo<LadderEnvironment>(
    () => ({
      store,
      market: { marketId: MARKET_ID, tickSize: 0.001, marketDefinitions: {} },
      settings: current,
      updateSettings: (path, value) =>
        setCurrent((s) => applySettingsChanges(s, [{ path, value }], { hadStoredSettingsAtStart: true })),
      services: {},
      isMainWindow: true,
      clock: pageClock(),
      targetPrices: targetPriceStore,
      page: window,
      onPaint: (id) => {
        paints.set(id, (paints.get(id) ?? 0) + 1);
        if (recordPaintTimes) {
          const times = paintTimes.get(id) ?? [];
          times.push(performance.now());
          paintTimes.set(id, times);
        }
        document.body.dataset.live = 'painted';
      },
    }),
    [current],
  );
  return (
    <LadderEnvironmentContext.Provider value={env}>
      <div style={{ padding: 8 }}>
        <div id="rail" style={{ display: 'flex', gap: 6, alignItems: 'center', paddingBottom: 6 }}>
          <StakeRail selectedBetStake={stake} setSelectedBetStake={setStake} />
          <CustomStakeInput selectedBetStake={stake} setSelectedBetStake={setStake} variant="compact" />
        </div>
        {params.get('layout') === '1' && (
          <LayoutFileControls
            settings={current}
            app="2.0.51"
            updateMultipleSettings={(changes) =>
              setCurrent((s) => applySettingsChanges(s, changes, { hadStoredSettingsAtStart: true }))
            }
          />
        )}
        <div style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
          {runners.map((r) => (
            <div key={r.selectionId} style={{ width: LADDER_WIDTH }}>
              <RunnerLadder selectionId={r.selectionId} runnerTickSize={0.001} height={ladderCount > 1 ? 300 : 560} />
            </div>
          ))}
        </div>
      </div>
    </LadderEnvironmentContext.Provider>
  );
}

export function startLiveView(root: HTMLElement): void {
  const texts = createInterfaceTexts();
  createRoot(root).render(
    <StrictMode>
      <I18nextProvider i18n={texts}>
        <BetStakesProvider>
          <LiveLadders />
        </BetStakesProvider>
      </I18nextProvider>
    </StrictMode>,
  );
  (window as unknown as { __ladderView: unknown }).__ladderView = {
    paints: () => [...paints.values()].reduce((a, b) => a + b, 0),
    makeStale() {
      frozen = true;
      const market = store.getSnapshot()[MARKET_ID];
      if (market) store.setMarket({ ...market, _stale: true, _lastUpdateMs: Date.now() - 46_000 });
    },
    setFrozen: (on: boolean) => void (frozen = on),
    bench: viewBench,
  };
}

const quantile = (sorted: number[], q: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;

/**
 * The main thread's busy share per second, estimated from how late a 4 ms
 * timer fires (time the thread was held by other work), and each ladder's
 * interval between paints, over `seconds` of live data.
 */
async function viewBench({ seconds = 30 } = {}) {
  paintTimes.clear();
  recordPaintTimes = true;
  const busyPerSecond: number[] = [];
  let secondStart = performance.now();
  let late = 0;
  const end = secondStart + seconds * 1000;
  await new Promise<void>((resolve) => {
    let expected = performance.now() + 4;
    const probe = () => {
      const now = performance.now();
      late += Math.max(0, now - expected);
      if (now - secondStart >= 1000) {
        busyPerSecond.push(Math.min(1, late / (now - secondStart)));
        secondStart = now;
        late = 0;
      }
      if (now >= end) return resolve();
      expected = now + 4;
      setTimeout(probe, 4);
    };
    setTimeout(probe, 4);
  });
  recordPaintTimes = false;
  const intervals = [...paintTimes.values()].map((times) =>
    times
      .slice(1)
      .map((t, i) => t - (times[i] as number))
      .sort((a, b) => a - b),
  );
  const busy = [...busyPerSecond].sort((a, b) => a - b);
  return {
    busyShareP95: quantile(busy, 0.95),
    busyShareMedian: quantile(busy, 0.5),
    worstLadderPaintIntervalP95: Math.max(0, ...intervals.map((list) => quantile(list, 0.95))),
    ladders: intervals.length,
    paints: intervals.reduce((n, list) => n + list.length + 1, 0),
  };
}
