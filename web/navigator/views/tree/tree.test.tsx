// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../../locales/i18n';
import { outcomesMarket, yesNo } from '../../lists/fixtures/events';
import type { SubEventMarkets } from '../../lists/market-groups';
import { MONEYLINE } from '../../lists/market-groups';
import type { MarketReads } from './EventMarketGroups';
import { NavigatorTree, startsIn, type NavigatorTreeProps } from './NavigatorTree';

beforeAll(() => {
  initInterfaceTexts().changeLanguage('en');
});
afterEach(cleanup);

const NOW = Date.UTC(2026, 2, 7, 12, 0, 0);
const MIN = 60_000;
let next = 0;
const match = (title: string, tags: string[], extra: Record<string, unknown> = {}) => {
  next += 1;
  return {
    id: `e${next}`,
    slug: `match-${next}`,
    title,
    tags: tags.map((slug) => ({ id: `t-${slug}`, slug, label: slug.toUpperCase() })),
    gameStartTime: new Date(NOW + 5 * 60 * MIN).toISOString(),
    markets: [],
    ...extra,
  };
};

const sportsFilters = (over: Partial<NavigatorTreeProps['filters']> = {}) => ({
  selectedTagSlug: 'sports',
  selectedSubcategorySlug: '',
  selectedEventType: 'matches',
  showLiveOnly: false,
  ...over,
});

const quietReads: MarketReads = {
  readEventMarkets: async () => ({ markets: [] }),
  readSubEventMarkets: async () => ({ markets: [], eventIds: [] }),
};

function tree(props: Partial<NavigatorTreeProps> & { events: readonly unknown[] }) {
  return render(
    <NavigatorTree
      filters={sportsFilters()}
      isSportsCategory
      onOpenMarket={vi.fn()}
      reads={quietReads}
      now={() => NOW}
      {...props}
    />,
  );
}

const rows = (kind: string) => [...document.querySelectorAll(`[data-tree-node="${kind}"]`)] as HTMLElement[];

describe('the tree shape', () => {
  it('draws the selected sport as its leagues at the top, the other sports as nodes', () => {
    tree({
      filters: sportsFilters({ selectedSubcategorySlug: 'tennis' }),
      events: [match('A vs B', ['atp']), match('C vs D', ['wta']), match('Lakers vs Celtics', ['nba'])],
    });
    expect(rows('sport').map((row) => row.dataset.treeKey)).toEqual(['basketball']);
    const leaves = rows('leaf');
    expect(leaves.map((row) => row.dataset.treeKey)).toEqual(['tennis:atp', 'tennis:wta']);
    expect(leaves[0]?.style.paddingLeft).toBe('12px');
    expect(leaves.every((row) => row.getAttribute('aria-expanded') === 'false')).toBe(true);
    expect(screen.queryByText('Pick a sport above to jump straight to its leagues.')).toBeNull();
  });

  it('opens a lone leaf at once and shows the complete list note', () => {
    const at = new Date(NOW);
    at.setHours(14, 5, 0, 0);
    tree({
      filters: sportsFilters({ selectedSubcategorySlug: 'soccer' }),
      events: [match('Arsenal vs Chelsea', ['soccer', 'epl'])],
      complete: true,
      asOf: at.getTime(),
    });
    expect(rows('leaf')[0]?.getAttribute('aria-expanded')).toBe('true');
    expect(rows('match')).toHaveLength(1);
    expect(screen.getByTestId('navigator-tree-note').textContent).toBe('List as of 14:05. It refreshes on its own.');
    expect(screen.getByTestId('navigator-tree').dataset.treeCount).toBe('1');
  });

  it('says how much is in while the rest still loads, grouped as in en-US', () => {
    const events = Array.from({ length: 1200 }, (_, i) => match(`T${i} vs U${i}`, ['soccer', 'epl']));
    tree({ events, loadingRest: true });
    expect(screen.getByTestId('navigator-tree-note').textContent).toBe('Still loading… 1,200 so far');
    expect(screen.getByTestId('navigator-tree').dataset.treeCount).toBeUndefined();
  });

  it.each([
    ['an error', { error: new Error('down') }, 'Failed to load. Retry'],
    ['a read under way', { loading: true }, 'Loading…'],
    ['live only with nothing live', { filters: sportsFilters({ showLiveOnly: true }) }, 'Nothing in play.'],
    ['nothing left by the filters', {}, 'No events match your filters.'],
  ] as const)('an empty list with %s', (_name, props, text) => {
    const onRetry = vi.fn();
    tree({ events: [], onRetry, ...props });
    expect(screen.getByTestId('navigator-tree').textContent).toBe(text);
    if ('error' in props) {
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
      expect(onRetry).toHaveBeenCalled();
    }
  });

  it('counts only the live events in live-only mode', () => {
    const live = match('A vs B', ['soccer', 'epl'], {
      live: true,
      gameStartTime: new Date(NOW - 30 * MIN).toISOString(),
    });
    const { rerender } = tree({ events: [live, match('C vs D', ['soccer', 'epl'])] });
    expect(rows('sport')[0]?.textContent).toContain('12');
    rerender(
      <NavigatorTree
        filters={sportsFilters({ showLiveOnly: true })}
        isSportsCategory
        events={[live, match('C vs D', ['soccer', 'epl'])]}
        onOpenMarket={vi.fn()}
        reads={quietReads}
        now={() => NOW}
      />,
    );
    expect(rows('sport')[0]?.querySelector('.zv-tree-counts')?.textContent).toBe('1');
  });
});

describe('the start of a match', () => {
  it.each([
    [59 * MIN, 'in 59m'],
    [90 * MIN, 'in 1h'],
    [-MIN, ''],
  ])('%d ms ahead reads "%s"', (ahead, text) => {
    expect(startsIn(NOW + ahead, NOW)).toBe(text);
  });
});

describe('the markets of an open match', () => {
  const withMarkets = () =>
    match('Arsenal vs Chelsea', ['soccer', 'epl'], {
      _board: true,
      markets: [
        outcomesMarket(['Arsenal', 'Draw', 'Chelsea'], [0.4, 0.3, 0.3], {
          sportsMarketType: 'moneyline',
          volume: 2_000_000,
        }),
        yesNo('O/U 2.5', 0.5, { sportsMarketType: 'totals', question: 'Arsenal vs Chelsea: O/U 2.5' }),
      ],
    });

  it('lists Moneyline first and open, the rest closed, and opens a row through the action', async () => {
    const onOpenMarket = vi.fn();
    const event = withMarkets();
    tree({ events: [event], filters: sportsFilters({ selectedSubcategorySlug: 'soccer' }), onOpenMarket });
    await act(async () => fireEvent.click(rows('match')[0] as HTMLElement));
    const groups = [...document.querySelectorAll('[data-tree-group]')] as HTMLElement[];
    expect(groups.map((g) => g.dataset.treeGroup)).toEqual([MONEYLINE, 'Totals / Over-Under']);
    expect(
      within(groups[0] as HTMLElement)
        .getAllByRole('button')[0]
        ?.getAttribute('aria-expanded'),
    ).toBe('true');
    expect(within(groups[1] as HTMLElement).getAllByRole('button')).toHaveLength(1);
    const row = rows('market')[0] as HTMLElement;
    expect(row.textContent).toContain('$2.0M');
    fireEvent.click(row);
    expect(onOpenMarket).toHaveBeenCalledWith(
      expect.objectContaining({ sportsMarketType: 'moneyline' }),
      expect.objectContaining({ eventId: event.id, eventTitle: 'Arsenal vs Chelsea', siblingEventIds: [] }),
    );
  });

  it('drops the reads of a match closed while they run', async () => {
    let answer: (value: SubEventMarkets) => void = () => undefined;
    const signals: AbortSignal[] = [];
    const reads: MarketReads = {
      readEventMarkets: (_slug, signal) => {
        if (signal) signals.push(signal);
        return new Promise(() => undefined);
      },
      readSubEventMarkets: (_slug, signal) => {
        if (signal) signals.push(signal);
        return new Promise((resolve) => (answer = resolve));
      },
    };
    tree({ events: [withMarkets()], filters: sportsFilters({ selectedSubcategorySlug: 'soccer' }), reads });
    const node = rows('match')[0] as HTMLElement;
    fireEvent.click(node);
    expect(screen.getByText('Loading more markets…')).toBeTruthy();
    fireEvent.click(node);
    expect(signals.every((signal) => signal.aborted)).toBe(true);
    await act(async () => answer({ markets: [yesNo('Late', 0.5)], eventIds: ['x'] }));
    expect(document.querySelector('[data-tree-group]')).toBeNull();
  });
});
