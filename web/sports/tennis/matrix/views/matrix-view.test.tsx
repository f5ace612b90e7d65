// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Profiler, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { targetPriceStore } from '../../../../ladder/ladder-scroll';
import { UserSettingsContext, type UserSettingsValue } from '../../../../settings/UserSettingsProvider';
import { createActiveMarketsStore } from '../../../../streams/intake/store';
import type { TennisScore } from '../../../scores/tennis-score';
import { tennisLadderGrid } from '../matrix-format';

const page = vi.hoisted(() => ({
  market: {} as Record<string, unknown>,
  tennis: true,
  score: null as unknown,
  store: null as unknown,
  models: [] as { priceA?: number | null; priceB?: number | null }[],
}));
vi.mock('../../../../market-windows/MarketProvider', () => ({ useMarketData: () => ({ currentMarket: page.market }) }));
vi.mock('../../../../market-windows/live-scores', () => ({
  useIsTennisMarket: () => page.tennis,
  useTennisScore: ({ active }: { active: boolean }) => (active ? page.score : null),
}));
vi.mock('../../../../market-windows/score-pollers', () => ({
  pageAuxHost: { fetchTennisPrice: () => Promise.resolve(null) },
}));
vi.mock('../../../../streams/intake/ActiveMarketsProvider', () => ({ useActiveMarketsStore: () => page.store }));
vi.mock('../../match-model', async (load) => {
  const actual = await load<typeof import('../../match-model')>();
  return {
    ...actual,
    buildTennisMatrix: (input: Parameters<typeof actual.buildTennisMatrix>[0]) => {
      page.models.push({ priceA: input.priceA, priceB: input.priceB });
      return actual.buildTennisMatrix(input);
    },
  };
});

import { TennisMatrixContainer, useTennisMatrixAvailable, type FetchTennisPrice } from './TennisMatrixContainer';
import { TennisMatrixView } from './TennisMatrixView';

const R1 = 'Ilsa Marovic';
const R2 = 'Tomas Brell';

const score = (change: Partial<TennisScore> = {}): TennisScore => ({
  setsA: 1,
  setsB: 0,
  gamesA: 2,
  gamesB: 3,
  pointsA: '30',
  pointsB: '15',
  setScoresA: [6, 2],
  setScoresB: [4, 3],
  server: 'B',
  inTiebreak: false,
  trail: [
    [0, 1],
    [1, 1],
    [2, 3],
  ],
  ...change,
});

const runner = (selectionId: string, runnerName: string, prices: Record<string, unknown>) => ({
  selectionId,
  runnerName,
  ...prices,
});

function marketWith(r1: Record<string, unknown>, r2: Record<string, unknown>, extra: Record<string, unknown>[] = []) {
  return {
    marketId: 'm1',
    conditionId: '0xc1',
    eventId: '90010',
    question: `Coastal Open: ${R1} vs. ${R2}`,
    tickSize: 0.01,
    runners: [runner('s1', R1, r1), runner('s2', R2, r2), ...extra],
  };
}

function setup({ fetchPrice = vi.fn<FetchTennisPrice>(() => Promise.resolve(null)) } = {}) {
  const intake = createActiveMarketsStore();
  page.store = intake.store;
  const updateSettings = vi.fn();
  const settings: UserSettingsValue = {
    settings: { tennis: { matrixEnabled: true }, marketGlobal: {} },
    storedSettings: {},
    updateSettings,
    updateMultipleSettings: vi.fn(),
  };
  let renders = 0;
  const Available = () => <output data-testid="available">{String(useTennisMatrixAvailable())}</output>;
  const tree = (): ReactNode => (
    <UserSettingsContext.Provider value={settings}>
      <Available />
      <Profiler id="matrix" onRender={() => (renders += 1)}>
        <TennisMatrixContainer fetchPrice={fetchPrice} />
      </Profiler>
    </UserSettingsContext.Provider>
  );
  const publish = (market: Record<string, unknown>) => act(() => intake.notify({ m1: market }));
  const view = render(tree());
  return {
    publish,
    fetchPrice,
    updateSettings,
    renders: () => renders,
    rerender: () => view.rerender(tree()),
  };
}

const deferred = () => {
  let resolve: (v: unknown) => void = () => undefined;
  const promise = new Promise<unknown>((r) => (resolve = r));
  return { promise, resolve };
};
const flush = () => act(async () => undefined);
const lastModel = () => page.models[page.models.length - 1];

describe('matrix container', () => {
  beforeEach(() => {
    page.tennis = true;
    page.score = score();
    page.models = [];
    page.market = marketWith({}, {});
    targetPriceStore.clear();
  });
  afterEach(cleanup);

  it.each([
    ['no live score', { score: null }],
    ['not a tennis market', { tennis: false }],
    ['one runner', { market: { ...marketWith({}, {}), runners: [runner('s1', R1, {})] } }],
  ])('shows nothing and reserves no width with %s', (_, change) => {
    Object.assign(page, change);
    setup();
    expect(screen.queryByTestId('tennis-matrix')).toBeNull();
    expect(screen.getByTestId('available').textContent).toBe('false');
  });

  it('waits for a price, then prices each runner from the store', async () => {
    const t = setup();
    expect(screen.getByTestId('available').textContent).toBe('true');
    expect(screen.getByText('Waiting for market price…')).toBeTruthy();
    t.publish(marketWith({ bestBackBid: 0.6, bestLayBid: 0.62 }, { lastPriceTraded: 0.4 }));
    await flush();
    expect(lastModel()).toEqual({ priceA: 0.61, priceB: 0.4 });
    expect(screen.getByTestId('tennis-matrix-header').textContent).toBe('I. Marovic v T. Brell');
    expect(screen.getByTestId('tennis-matrix-tags').textContent).toBe('ATPHardBO3');
  });

  it("uses the host's price for the runner without a live one only, swapped when the host lists him second", async () => {
    const fetchPrice = vi.fn<FetchTennisPrice>(() =>
      Promise.resolve({ found: true, priceA: 0.3, priceB: 0.7, p1: R2, p2: R1 }),
    );
    page.market = marketWith({ bestBackBid: 0.55 }, {});
    const t = setup({ fetchPrice });
    t.publish(page.market);
    await flush();
    expect(fetchPrice).toHaveBeenCalledTimes(1);
    expect(fetchPrice).toHaveBeenCalledWith({ conditionId: '0xc1', eventId: '90010' });
    expect(lastModel()).toEqual({ priceA: 0.55, priceB: 0.3 });
  });

  it('drops an answer that arrives after the runners changed, and ignores a failed lookup', async () => {
    const answers = [deferred(), deferred()];
    let call = 0;
    const fetchPrice = vi.fn<FetchTennisPrice>(() => answers[call++]!.promise);
    const t = setup({ fetchPrice });
    page.market = { ...marketWith({}, {}), runners: [runner('s1', 'Ilsa Marovic-Lee', {}), runner('s2', R2, {})] };
    t.rerender();
    await flush();
    expect(fetchPrice).toHaveBeenCalledTimes(2);
    answers[0]!.resolve({ found: true, priceA: 0.9, priceB: 0.1, p1: R1, p2: R2 });
    await flush();
    expect(screen.getByText('Waiting for market price…')).toBeTruthy();
    answers[1]!.resolve({ found: true, priceA: 0.45, priceB: 0.55, p1: 'Ilsa Marovic-Lee', p2: R2 });
    await flush();
    expect(lastModel()).toEqual({ priceA: 0.45, priceB: 0.55 });

    cleanup();
    setup({ fetchPrice: vi.fn<FetchTennisPrice>(() => Promise.reject(new Error('offline'))) });
    await flush();
    expect(screen.getByText('Waiting for market price…')).toBeTruthy();
  });

  it('re-renders for its own runners only', async () => {
    const third = runner('s3', 'Someone Else', { bestBackBid: 0.1 });
    const t = setup();
    const first = marketWith({ bestBackBid: 0.6 }, { bestBackBid: 0.4 }, [third]);
    t.publish(first);
    await flush();
    const settled = t.renders();
    const runners = [...(first.runners as object[])];
    runners[2] = { ...third, bestBackBid: 0.12 };
    t.publish({ ...first, runners });
    await flush();
    expect(t.renders()).toBe(settled);
    runners[1] = { ...runners[1], bestBackBid: 0.45 };
    t.publish({ ...first, runners: [...runners] });
    await flush();
    expect(t.renders()).toBeGreaterThan(settled);
    expect(lastModel()).toEqual({ priceA: 0.6, priceB: 0.45 });
  });

  it('previews a hovered cell on both ladders, clears it on a past cell and on leaving, and closes by the setting', async () => {
    const t = setup();
    t.publish(marketWith({ bestBackBid: 0.6 }, { bestBackBid: 0.4 }));
    await flush();
    const cell = (key: string) => document.querySelector(`[data-cell="${key}"]`)!;
    fireEvent.mouseEnter(cell('4-3'));
    const p = targetPriceStore.priceFor('m1', 's1');
    expect(p).toBeGreaterThan(0);
    expect(p! + targetPriceStore.priceFor('m1', 's2')!).toBeCloseTo(1, 9);
    expect(cell('1-1').getAttribute('data-past')).toBe('true');
    expect(cell('1-1').textContent).toBe('·');
    fireEvent.mouseEnter(cell('1-1'));
    expect(targetPriceStore.priceFor('m1', 's1')).toBeUndefined();
    fireEvent.mouseEnter(cell('4-3'));
    fireEvent.mouseLeave(screen.getByTestId('tennis-matrix-view'));
    expect(targetPriceStore.priceFor('m1', 's1')).toBeUndefined();

    fireEvent.click(screen.getByTitle('Hide the tennis matrix'));
    expect(t.updateSettings).toHaveBeenCalledWith('tennis.matrixEnabled', false);
  });
});

describe('matrix view', () => {
  afterEach(cleanup);
  const grid = tennisLadderGrid({ tickSize: 0.01 });
  const show = (s: TennisScore, onHoverResult = vi.fn()) =>
    render(
      <TennisMatrixView
        priceA={0.55}
        priceB={0.45}
        comp=""
        league="atp"
        tournament="Coastal Open"
        startTime="2026-12-15T19:30:00Z"
        r1={{ id: 's1', name: R1 }}
        r2={{ id: 's2', name: R2 }}
        score={s}
        onHoverResult={onHoverResult}
        ladderGrid={grid}
        onClose={() => undefined}
      />,
    );
  const calls = () => [...document.querySelectorAll('[data-point-call]')].map((c) => c.textContent);

  it.each([
    ['4-3 to runner 1', score({ pointsA: 5, pointsB: 3 }), ['TB 6–3', 'TB 5–4']],
    ['6-5 in the first set', score({ setsA: 0, pointsA: 6, pointsB: 5 }), ['set', 'TB 6–6']],
    ['6-5 for the match', score({ pointsA: 6, pointsB: 5 }), ['match', 'TB 6–6']],
  ])('a tiebreak at %s shows "TB " and its calls', (_, s, expected) => {
    show({ ...s, gamesA: 6, gamesB: 6, inTiebreak: true, trail: null });
    expect(screen.getByTestId('tennis-matrix-point-score').textContent?.startsWith('TB ')).toBe(true);
    expect(screen.getByText('Tiebreak — winner takes the set')).toBeTruthy();
    expect(calls()).toEqual(expected);
    expect(document.querySelector('[data-ring="win"]')).toBeNull();
  });

  it('rings the current score and the games after the next one, for the chosen player', () => {
    show(score());
    const ring = (r: string) => document.querySelector(`[data-ring="${r}"]`)?.getAttribute('data-cell');
    expect([ring('current'), ring('win'), ring('lose')]).toEqual(['2-3', '3-3', '2-4']);
    expect(screen.getByText('I. Marovic breaks')).toBeTruthy();
    expect(screen.getByText('Path')).toBeTruthy();
    expect(screen.getByTestId('tennis-matrix-score').textContent).toBe('6-42-3');
    expect(screen.getByText('T. Brell serving')).toBeTruthy();
    expect(document.querySelector('[data-cell="3-3"]')?.getAttribute('title')).toMatch(
      /^3-3 · I\. Marovic \d+\.\d\d \/ T\. Brell \d+\.\d\d$/,
    );
    fireEvent.click(document.querySelector('[data-player-switch="p2"]')!);
    expect([ring('win'), ring('lose')]).toEqual(['2-4', '3-3']);
    expect(screen.getByText('T. Brell holds')).toBeTruthy();
    expect(screen.getByText('Broken')).toBeTruthy();
  });

  it('hands up the hovered figure: a row, a point, nothing for a past cell', () => {
    const onHover = vi.fn();
    show(score(), onHover);
    const row = document.querySelector('[data-hover-key^="if:"]')!;
    fireEvent.mouseEnter(row);
    fireEvent.mouseEnter(document.querySelector('[data-hover-key="point:X"]')!);
    fireEvent.mouseEnter(document.querySelector('[data-cell="0-0"]')!);
    const [rowP, pointP, pastP] = onHover.mock.calls.map((c) => c[0] as number | null);
    expect(rowP).toBeGreaterThan(0);
    expect(pointP).toBeGreaterThan(0);
    expect(pastP).toBeNull();
    expect(row.textContent).toMatch(/^If (Brell|Marovic) wins (game|set)/);
  });
});
