// The board harness page (built into development builds only): the board grid
// over a fixed list of 2,000 matches and 2,000 futures, with the navigator's
// own filter switching between them, and the render benchmark as
// `window.__boardGridBench`.

import { StrictMode, useLayoutEffect, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';

import { createInterfaceTexts } from '../locales/i18n';
import { event, yesNo } from '../navigator/lists/fixtures/events';
import { filterContext, filterEvents } from '../navigator/lists/filter-events';
import { EventWatchlistContext, type WatchlistValue } from '../navigator/state/watchlist';
import { BoardGrid } from '../navigator/views/BoardGrid';
import { buildBoardItems } from '../navigator/views/board-items';

type EventType = 'matches' | 'futures';

export const EVENTS_PER_VIEW = 2_000;
const LEAGUES = 40;
const DAY_MS = 86_400_000;
const NOW = Date.now();

const league = (n: number) => {
  const label = `League ${n % LEAGUES}`;
  return [{ id: String(500 + (n % LEAGUES)), slug: label.toLowerCase().replace(' ', '-'), label }];
};

// Matches over the next week, some started; futures with six outcomes each.
const matches = Array.from({ length: EVENTS_PER_VIEW }, (_, i) => {
  const start = new Date(NOW + ((i % 168) - 2) * 3_600_000).toISOString();
  const home = `Home ${i}`;
  const away = `Away ${i}`;
  const price = 0.2 + (i % 50) / 100;
  return event(
    `${home} vs ${away}`,
    [
      yesNo(home, price, { gameStartTime: start, volume: 1_000 + i }),
      yesNo(`Draw (${home} vs ${away})`, 0.25, { gameStartTime: start }),
      yesNo(away, Math.round((0.75 - price) * 100) / 100, { gameStartTime: start }),
    ],
    { tags: league(i), startDate: start, volume: 5_000 + i * 10 },
  );
});
const futures = Array.from({ length: EVENTS_PER_VIEW }, (_, i) =>
  event(
    `League ${i % LEAGUES}: Winner ${2026 + Math.floor(i / LEAGUES)}`,
    Array.from({ length: 6 }, (_, k) => yesNo(`Team ${k} of ${i}`, 0.3 - k * 0.04, { volume: 100 * k })),
    { tags: league(i), endDate: new Date(NOW + 200 * DAY_MS).toISOString(), volume: i === 7 ? 2_500_000 : 50_000 + i },
  ),
);
const everything = [...matches, ...futures];

const shownFor = (type: EventType) =>
  filterEvents(
    everything,
    filterContext(
      {
        selectedTagSlug: 'sports',
        selectedEventType: type,
        selectedDateFilter: 'all',
        todayDefaultSeeded: true,
      },
      [],
    ),
    NOW,
  );

const watchlist: WatchlistValue = {
  entries: [],
  isWatched: () => false,
  addToWatchlist: () => {},
  removeFromWatchlist: () => {},
  toggleWatchlist: () => {},
  clearWatchlist: () => {},
};

let showType: (type: EventType) => void = () => {};
let committed: (() => void) | null = null;

function Board() {
  const [type, setType] = useState<EventType>('matches');
  showType = setType;
  const events = useMemo(() => shownFor(type), [type]);
  useLayoutEffect(() => {
    committed?.();
    committed = null;
  }, [events]);
  return (
    <EventWatchlistContext.Provider value={watchlist}>
      <div data-testid="board-harness" data-type={type} data-events={events.length}>
        <BoardGrid events={events} isSportsCategory onOpenMatchOdds={() => {}} onCardClick={() => {}} />
      </div>
    </EventWatchlistContext.Provider>
  );
}

// ---- benchmark ---------------------------------------------------------------

const PROBE_MS = 4;
/** A list that has not caught up by then is reported as such rather than waited for. */
const CATCH_UP_LIMIT_MS = 60_000;

export interface BoardGridRound {
  to: EventType;
  events: number;
  /** From the filter change to the first frame painted after the new list's commit. */
  firstPaintMs: number;
  /** The longest stretch the main thread did not answer a 4 ms timer while the list caught up. */
  longestBlockMs: number;
  /** From the filter change until every block of the list is in the page, or until the limit. */
  caughtUpMs: number;
  /** Whether every block was in the page before the limit, and how many were. */
  caughtUp: boolean;
  blocksShown: number;
}

/** Where the running change is, for a caller that waits on it. */
let progress: { to: EventType; blocks: number; expected: number; committed: boolean } | null = null;

const afterPaint = () =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

/** One filter change: its first paint, then a timer probe until every block is in the page. */
async function oneChange(to: EventType): Promise<BoardGridRound> {
  const expected = buildBoardItems(shownFor(to), { sports: true }).length;
  const startedAt = performance.now();
  const painted = new Promise<number>((resolve) => {
    committed = () => void afterPaint().then(resolve);
  });
  let longest = 0;
  const caughtUp = new Promise<number>((resolve) => {
    let last = performance.now();
    const probe = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last - PROBE_MS);
      last = now;
      const blocks = document.querySelectorAll('[data-block-key]').length;
      progress = { to, blocks, expected, committed: committed === null };
      if ((blocks >= expected && committed === null) || now - startedAt > CATCH_UP_LIMIT_MS) resolve(now);
      else setTimeout(probe, PROBE_MS);
    };
    setTimeout(probe, PROBE_MS);
  });
  showType(to);
  const [paintAt, doneAt] = await Promise.all([painted, caughtUp]);
  const blocksShown = document.querySelectorAll('[data-block-key]').length;
  return {
    to,
    events: expected,
    firstPaintMs: paintAt - startedAt,
    longestBlockMs: Math.max(0, longest),
    caughtUpMs: doneAt - startedAt,
    caughtUp: blocksShown >= expected,
    blocksShown,
  };
}

/** Filter changes back and forth between the 2,000 matches and the 2,000 futures. */
async function boardGridBench({ rounds = 10 }: { rounds?: number } = {}): Promise<BoardGridRound[]> {
  const results: BoardGridRound[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const current = document.querySelector<HTMLElement>('[data-testid="board-harness"]')?.dataset.type;
    results.push(await oneChange(current === 'matches' ? 'futures' : 'matches'));
  }
  return results;
}

const texts = createInterfaceTexts();
createRoot(document.getElementById('board') as HTMLElement).render(
  <StrictMode>
    <I18nextProvider i18n={texts}>
      <Board />
    </I18nextProvider>
  </StrictMode>,
);
Object.assign(window, { __boardGridBench: boardGridBench, __boardGridProgress: () => progress });
