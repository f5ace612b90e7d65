// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { event, outcomesMarket, spainFrance, yesNo } from '../lists/fixtures/events';
import { EventWatchlistContext, type WatchlistValue } from '../state/watchlist';
import { buildBoardItems } from './board-items';
import { BoardGrid, FIRST_ROWS, ROWS_PER_FRAME } from './BoardGrid';
import { ScoreCell } from './cells';
import { LazyMount } from './LazyMount';
import { MatchRow } from './MatchRow';
import { boardSize, pillWidth } from './sizes';

afterEach(cleanup);

const tagged = (label: string | null) =>
  label === null ? [] : [{ id: label, slug: label.toLowerCase().replace(/\s/g, '-'), label }];

const match = (home: string, away: string, league: string | null, extra: Record<string, unknown> = {}) =>
  event(`${home} vs ${away}`, [yesNo(home, 0.5), yesNo(`Draw (${home} vs ${away})`, 0.25), yesNo(away, 0.25)], {
    tags: tagged(league),
    ...extra,
  });

describe('buildBoardItems', () => {
  it('boxes matches by competition in lower case, with the unlabelled box last', () => {
    const events = [
      match('Ayr', 'Bath', null),
      match('Cork', 'Derby', 'Northern Premier'),
      match('Eton', 'Fife', 'Northern Premier'),
      match('Gala', 'Hull', 'northern premier'),
      match('Ince', 'Jura', 'Northern Premier'),
    ];
    const items = buildBoardItems(events, { group: true });
    expect(items.map((item) => item.key)).toEqual(['box-northern premier', 'box-other']);
    expect(items.map((item) => (item.kind === 'box' ? item.events.length : 0))).toEqual([4, 1]);
    expect(items[1]).toMatchObject({ label: 'Other', threeWay: true, flagCode: null });
  });

  it('gives each match its own box without grouping, a future or a card for the rest', () => {
    const future = event('Northern Premier: Winner', [yesNo('Ayr', 0.4), yesNo('Bath', 0.2), yesNo('Cork', 0.1)]);
    const bare = event('Ayr vs Bath', []);
    const single = match('Ayr', 'Bath', 'Northern Premier');
    const items = buildBoardItems([single, future, bare]);
    expect(items.map((item) => [item.kind, item.key])).toEqual([
      ['box', `match-${String(single.id)}`],
      ['future', `future-${String(future.id)}`],
      ['card', `card-${String(bare.id)}`],
    ]);
  });

  it('never boxes a title that does not split into two teams, in sports mode or not', () => {
    const odd = event('Ayr - Bath', [outcomesMarket(['Ayr', 'Bath'], [0.5, 0.5], { sportsMarketType: 'moneyline' })]);
    expect(buildBoardItems([odd], { group: true })[0]?.kind).not.toBe('box');
    expect(buildBoardItems([spainFrance()], { sports: false })[0]?.kind).not.toBe('box');
  });

  it('takes the two-price pill width for any count but 1 and 3', () => {
    const card = boardSize('card');
    expect([1, 2, 3, 4, 0].map((n) => pillWidth(card, n))).toEqual([56, 112, 156, 112, 112]);
    expect(boardSize('anything')).toBe(boardSize('list'));
  });
});

describe('ScoreCell', () => {
  it.each([
    [1, 1, true],
    [0, 0, false],
    [2, 1, true],
    [0, 1, false],
  ])('own %s against %s is highlighted: %s', (own, theirs, ahead) => {
    const { container } = render(<ScoreCell own={own} theirs={theirs} z={boardSize('list')} />);
    expect(container.querySelector('.zv-scoreboard') !== null).toBe(ahead);
  });
});

describe('MatchRow', () => {
  it('draws a three-price row for a draw in the middle and nothing for four outcomes', () => {
    const three = render(<MatchRow event={spainFrance()} />);
    expect(
      [...three.container.querySelectorAll('[data-price-key]')].map((n) => n.getAttribute('data-price-key')),
    ).toEqual(['1', 'X', '2']);
    cleanup();
    const four = event('Spain vs France', [
      outcomesMarket(['Spain', 'Draw', 'France', 'Void'], [0.4, 0.2, 0.3, 0.1], { sportsMarketType: 'moneyline' }),
    ]);
    expect(render(<MatchRow event={four} />).container.innerHTML).toBe('');
  });

  it('shows sets won for live tennis and the clock over both lines for live football', () => {
    const tennis = event(
      'Ilsa Marovic vs. Tomas Brell',
      [outcomesMarket(['Ilsa Marovic', 'Tomas Brell'], [0.6, 0.4], { sportsMarketType: 'moneyline' })],
      { live: true, score: '6-4, 2-3', period: 'S2', tags: [{ id: '864', slug: 'tennis', label: 'Tennis' }] },
    );
    const row = render(<MatchRow event={tennis} />);
    expect(row.queryByTestId('match-clock')).toBeNull();
    expect([...row.container.querySelectorAll('.zv-sets-won')].map((n) => n.textContent)).toEqual(['1', '0']);
    expect(row.container.querySelector('[data-set-won]')?.textContent).toBe('6');
    cleanup();
    const football = spainFrance(undefined, { live: true, score: '1-0', period: '1H', elapsed: '31' });
    const clock = render(<MatchRow event={football} />);
    expect(clock.getByTestId('match-clock').textContent).toMatch(/31/);
    expect(clock.getByTestId('match-row').dataset.live).toBe('true');
  });
});

// ---- the grid ---------------------------------------------------------------

class FakeObserver {
  static all: FakeObserver[] = [];
  elements = new Set<Element>();
  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeObserver.all.push(this);
  }
  observe(element: Element) {
    this.elements.add(element);
  }
  unobserve(element: Element) {
    this.elements.delete(element);
  }
  disconnect() {
    this.elements.clear();
  }
  /** Tells the observer which of its elements are within its margin. */
  report(near: (element: Element) => boolean) {
    const entries = [...this.elements].map((target) => ({ target, isIntersecting: near(target) }));
    act(() =>
      this.callback(entries as unknown as IntersectionObserverEntry[], this as unknown as IntersectionObserver),
    );
  }
}

const watchlist: WatchlistValue = {
  entries: [],
  isWatched: () => false,
  addToWatchlist: () => undefined,
  removeFromWatchlist: () => undefined,
  toggleWatchlist: () => undefined,
  clearWatchlist: () => undefined,
};

const withWatchlist = (node: ReactNode) => (
  <EventWatchlistContext.Provider value={watchlist}>{node}</EventWatchlistContext.Provider>
);

const setWidth = (width: number) => Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });

const futures = (n: number, volume = 10_000) =>
  Array.from({ length: n }, (_, i) => event(`League ${i}: Winner`, [yesNo(`Team ${i}`, 0.4)], { volume }));

describe('BoardGrid', () => {
  beforeEach(() => {
    FakeObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    vi.stubGlobal('requestAnimationFrame', undefined);
    vi.useFakeTimers();
    setWidth(1300);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const frames = (n: number) => {
    for (let i = 0; i < n; i++) act(() => vi.advanceTimersByTime(16));
  };
  const shownBlocks = (root: HTMLElement) => root.querySelectorAll('[data-block-key]').length;

  it('features only the first future of $1,000,000 or more, over three columns at 1,300 px', () => {
    const [a, b] = futures(2, 2_000_000);
    const { container } = render(withWatchlist(<BoardGrid events={[...futures(1), a, b]} />));
    const featured = container.querySelectorAll('[data-featured=true]');
    expect(featured).toHaveLength(1);
    expect(featured[0]?.getAttribute('data-block-key')).toBe(`future-${String(a?.id)}`);
    expect((container.querySelector('.zv-board-grid') as HTMLElement).style.gridTemplateColumns).toContain('repeat(3');
  });

  it.each([
    [767, 'list'],
    [768, 'grid'],
  ])('at %s px shows the %s', (width, mode) => {
    setWidth(width);
    const { getByTestId } = render(withWatchlist(<BoardGrid events={futures(2)} />));
    expect(getByTestId('board').dataset.mode).toBe(mode);
  });

  it('shows 16 events, 12 more each frame, and starts again at 16 when the list gets shorter', () => {
    const events = futures(60);
    const { container, rerender } = render(withWatchlist(<BoardGrid events={events} />));
    expect(shownBlocks(container)).toBe(FIRST_ROWS);
    act(() => vi.advanceTimersByTime(16));
    expect(shownBlocks(container)).toBe(FIRST_ROWS + ROWS_PER_FRAME);
    frames(3);
    expect(shownBlocks(container)).toBe(60);
    rerender(withWatchlist(<BoardGrid events={events.slice(0, 40)} />));
    expect(shownBlocks(container)).toBe(FIRST_ROWS);
  });

  // The web view can run a pending frame before it renders a filter change, so
  // the frame's step and the new list reach the grid in one render.
  it.each([
    ['once the first list is all shown', 3, false],
    ['while the first list is still growing', 0, false],
    ["in the same render as the first list's first step", 0, true],
  ])('a new list of the same length (%s) starts at 16 and grows to its end', (_, framesFirst, withStep) => {
    const first = futures(60);
    const second = futures(60);
    const { container, rerender } = render(withWatchlist(<BoardGrid events={first} />));
    frames(framesFirst);
    act(() => {
      if (withStep) vi.advanceTimersByTime(16);
      rerender(withWatchlist(<BoardGrid events={second} />));
    });
    expect(shownBlocks(container)).toBe(FIRST_ROWS);
    frames(4);
    expect(shownBlocks(container)).toBe(60);
  });

  it('redraws a shown future or match when its event comes again changed', () => {
    const [future] = futures(1);
    const game = match('Spain', 'France', 'Friendlies');
    const { container, rerender } = render(withWatchlist(<BoardGrid events={[future, game]} isSportsCategory />));
    const text = () => container.querySelector('[data-testid=board]')?.textContent ?? '';
    expect(text()).toContain('2.00');
    const renamed = { ...(future as object), title: 'League 0: Champion' };
    const repriced = match('Spain', 'France', 'Friendlies', { id: (game as { id: string }).id });
    (repriced as { markets: { outcomePrices: string[] }[] }).markets[0]!.outcomePrices = ['0.25', '0.75'];
    rerender(withWatchlist(<BoardGrid events={[renamed, repriced]} isSportsCategory />));
    expect(text()).toContain('Champion');
    expect(text()).toContain('4.00');
  });

  it('asks for more only once every received event is shown', () => {
    const onLoadMore = vi.fn();
    const { container } = render(withWatchlist(<BoardGrid events={futures(40)} hasMore onLoadMore={onLoadMore} />));
    const sentinel = container.querySelector('[data-testid=board-sentinel]') as Element;
    const watcher = FakeObserver.all.find((o) => o.elements.has(sentinel)) as FakeObserver;
    expect(watcher.options.rootMargin).toBe('400px');
    watcher.report(() => true);
    expect(onLoadMore).not.toHaveBeenCalled();
    frames(2);
    expect(shownBlocks(container)).toBe(40);
    expect(onLoadMore).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['loading with nothing yet', { events: [], loading: true }, 'board-loading'],
    ['an error', { events: [], error: new Error('x') }, 'board-error'],
    ['nothing to show', { events: [] }, 'board-empty'],
  ])('shows its state for %s', (_name, props, testId) => {
    const { getByTestId } = render(withWatchlist(<BoardGrid {...props} />));
    expect(getByTestId(testId)).toBeTruthy();
  });

  it('retries from the error message, else asks for more', () => {
    const onRetry = vi.fn();
    const onLoadMore = vi.fn();
    const first = render(withWatchlist(<BoardGrid events={[]} error="x" onRetry={onRetry} onLoadMore={onLoadMore} />));
    expect(first.getByTestId('board-error').textContent).toContain('Failed to load events.');
    fireEvent.click(first.getByText('Retry'));
    cleanup();
    const second = render(withWatchlist(<BoardGrid events={[]} error="x" onLoadMore={onLoadMore} />));
    fireEvent.click(second.getByText('Retry'));
    expect([onRetry.mock.calls.length, onLoadMore.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('LazyMount', () => {
  beforeEach(() => {
    FakeObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeObserver);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('keeps mounted only the rows within 1,500 px of 2,000, each unmounted one keeping its height', () => {
    const ROW = 40;
    const rows = Array.from({ length: 2000 }, (_, i) => (
      <LazyMount key={i} data-row={i}>
        <span className="content">row {i}</span>
      </LazyMount>
    ));
    const { container } = render(<div style={{ overflowY: 'auto' }}>{rows}</div>);
    expect(FakeObserver.all).toHaveLength(1);
    const [observer] = FakeObserver.all as [FakeObserver];
    expect(observer.options.rootMargin).toBe('1500px 0px 1500px 0px');
    for (const element of observer.elements)
      vi.spyOn(element, 'getBoundingClientRect').mockReturnValue({ height: ROW } as DOMRect);
    // A 600 px view at the top: rows up to 2,100 px down are near.
    const index = (element: Element) => Number(element.getAttribute('data-row'));
    observer.report((element) => index(element) * ROW < 600 + 1500);
    expect(container.querySelectorAll('.content')).toHaveLength(53);
    const far = container.querySelector('[data-row="1999"]') as HTMLElement;
    expect(far.dataset.near).toBe('false');
    expect(far.style.height).toBe(`${ROW}px`);
    const total = [...container.querySelectorAll('[data-row]')].reduce(
      (sum, node) =>
        sum + ((node as HTMLElement).querySelector('.content') ? ROW : parseFloat((node as HTMLElement).style.height)),
      0,
    );
    expect(total).toBe(2000 * ROW);
  });

  it('keeps everything mounted without an intersection observer', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    const { container } = render(
      <div>
        <LazyMount>
          <span className="content" />
        </LazyMount>
      </div>,
    );
    expect(container.querySelectorAll('.content')).toHaveLength(1);
  });
});
