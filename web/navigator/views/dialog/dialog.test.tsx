// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { MONEYLINE, TO_ADVANCE, TOTALS, type MarketGroup } from '../../lists/market-groups';
import { sharedWindows } from '../../state/test-kit';
import { dialogDate } from './EventMarketsDialog';
import {
  categoryLabel,
  createMarketGroupPins,
  moneyForm,
  orderGroups,
  PINS_KEY,
  PINS_MIGRATED_KEY,
  trimLabel,
} from './market-group-pins';

afterEach(cleanup);

const group = (name: string): MarketGroup => ({ group: name, rows: [] });

describe('pinned market groups', () => {
  it('pins Moneyline and To Advance in a fresh profile, and lists them first and second', () => {
    const { windowHook } = sharedWindows();
    const { result } = renderHook(createMarketGroupPins(windowHook('main')));
    expect(result.current.pins).toEqual([MONEYLINE, TO_ADVANCE]);
    const names = orderGroups([TOTALS, 'Both Teams to Score', TO_ADVANCE, MONEYLINE].map(group), result.current.pins);
    expect(names.map((g) => g.group)).toEqual([MONEYLINE, TO_ADVANCE, 'Both Teams to Score', TOTALS]);
  });

  it('appends To Advance once to a list stored before the migration, and an unpin sticks', async () => {
    const { windowHook, storage } = sharedWindows({ [PINS_KEY]: [MONEYLINE, TOTALS] });
    const first = renderHook(createMarketGroupPins(windowHook('main')));
    expect(first.result.current.pins).toEqual([MONEYLINE, TOTALS, TO_ADVANCE]);
    expect(storage.read(PINS_MIGRATED_KEY)).toBe(true);
    await act(async () => first.result.current.togglePin(TO_ADVANCE));
    expect(storage.read(PINS_KEY)).toEqual([MONEYLINE, TOTALS]);
    first.unmount();
    const restarted = renderHook(createMarketGroupPins(windowHook('main')));
    expect(restarted.result.current.pins).toEqual([MONEYLINE, TOTALS]);
  });

  it('orders pins in pin order, after Moneyline, the rest by name', () => {
    const pins = [TOTALS, 'Correct Score'];
    const ordered = orderGroups(['Specials', 'Correct Score', 'BTTS', TOTALS, MONEYLINE].map(group), pins);
    expect(ordered.map((g) => g.group)).toEqual([MONEYLINE, TOTALS, 'Correct Score', 'BTTS', 'Specials']);
  });
});

describe('dialog texts', () => {
  it.each([
    ['Arsenal vs Chelsea: Over 2.5', 'Arsenal vs Chelsea', 'Over 2.5'],
    ['Arsenal vs Chelsea', 'Arsenal vs Chelsea', 'Arsenal vs Chelsea'],
    ['arsenal vs chelsea - Both Teams to Score', 'Arsenal vs Chelsea', 'Both Teams to Score'],
    ['Arsenal vs Chelsea – Set 1', 'Premier League: Arsenal vs Chelsea', 'Set 1'],
    ['Draw', 'Arsenal vs Chelsea', 'Draw'],
  ])('%s under %s shows %s', (label, title, shown) => {
    expect(trimLabel(label, title)).toBe(shown);
  });

  it.each([
    [
      {
        tags: [
          { slug: 'sports', label: 'Sports' },
          { slug: 'soccer', label: 'Soccer' },
        ],
      },
      'Soccer',
    ],
    [{ tags: [{ slug: 'games', label: 'Games' }], series: [{ title: 'Coastal Open' }] }, 'Coastal Open'],
    [{ category: 'Politics' }, 'Politics'],
    [{}, 'Ridivedaza'],
  ])('takes the category of %j as %s', (event, label) => {
    expect(categoryLabel(event)).toBe(label);
  });

  it('dates a start as Today or its long date with the time, else the end date', () => {
    const now = new Date(2026, 2, 7, 10, 0).getTime();
    expect(dialogDate({ gameStartTime: new Date(2026, 2, 7, 14, 5).toISOString() }, 'Today', now)).toBe(
      'Today · 14:05',
    );
    expect(dialogDate({ gameStartTime: new Date(2026, 2, 8, 9, 0).toISOString() }, 'Today', now)).toBe(
      'Sun, Mar 8, 2026 · 09:00',
    );
    expect(dialogDate({ endDate: new Date(2026, 2, 7, 14, 5).toISOString() }, 'Today', now)).toBe('Sat, Mar 7, 2026');
    expect(dialogDate({}, 'Today', now)).toBe('');
  });

  it.each([
    [0, ''],
    [-1, ''],
    [Number.NaN, ''],
    [999, '$999'],
    [1_500_000, '$1.5M'],
  ])('writes %s as "%s"', (amount, text) => {
    expect(moneyForm(amount)).toBe(text);
  });
});

describe('EventMarketList', () => {
  const market = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
    id,
    conditionId: `0x${id}`,
    question: title,
    groupItemTitle: title,
    outcomes: ['Yes', 'No'],
    outcomePrices: ['0.5', '0.5'],
    active: true,
    closed: false,
    ...extra,
  });
  const match = {
    id: '90001',
    slug: 'ayr-bat-2026-12-15',
    title: 'Ayr vs Bath',
    markets: [
      market('1', 'Ayr', { sportsMarketType: 'moneyline', volume: 2_000_000 }),
      market('2', 'Bath', { sportsMarketType: 'moneyline' }),
    ],
  };

  async function mount(
    event: unknown,
    readSubEvents: (slug: string, signal?: AbortSignal) => Promise<{ markets: never[]; eventIds: string[] }>,
  ) {
    const { render } = await import('@testing-library/react');
    const { EventMarketListView } = await import('./EventMarketList');
    const opened: unknown[][] = [];
    const onMarketOpened = vi.fn();
    const view = render(
      <EventMarketListView
        event={event}
        readSubEvents={readSubEvents}
        onMarketOpened={onMarketOpened}
        openMarket={async (...args) => void opened.push(args)}
      />,
    );
    return { view, opened, onMarketOpened };
  }

  it('opens a row through the action with the event and its sibling ids, and stays', async () => {
    const { view, opened, onMarketOpened } = await mount(match, async () => ({ markets: [], eventIds: ['90002'] }));
    const rows = await view.findAllByTestId('market-row');
    await act(async () => rows[0]?.click());
    expect(opened[0]?.[1]).toMatchObject({ eventId: '90001', eventTitle: 'Ayr vs Bath', siblingEventIds: ['90002'] });
    expect(onMarketOpened).toHaveBeenCalledTimes(1);
    expect(view.getByTestId('event-market-list')).toBeTruthy();
  });

  it('reads nothing for an event without slug; drops a late answer after closing', async () => {
    const reads: string[] = [];
    const own = await mount({ ...match, slug: '' }, async (slug) => {
      reads.push(slug);
      return { markets: [], eventIds: [] };
    });
    expect(reads).toEqual([]);
    expect(own.view.getAllByTestId('market-group')[0]?.dataset.group).toBe(MONEYLINE);
    own.view.unmount();
    let signal: AbortSignal | undefined;
    let answer: (value: { markets: never[]; eventIds: string[] }) => void = () => undefined;
    const late = await mount(match, (_slug, s) => {
      signal = s;
      return new Promise((resolve) => (answer = resolve));
    });
    late.view.unmount();
    expect(signal?.aborted).toBe(true);
    const errors = vi.spyOn(console, 'error');
    await act(async () => answer({ markets: [], eventIds: ['x'] }));
    expect(errors).not.toHaveBeenCalled();
  });

  it('says so when the event has no markets', async () => {
    const { view } = await mount({ id: '1', title: 'Empty' }, async () => ({ markets: [], eventIds: [] }));
    expect(view.getByText('No markets available.')).toBeTruthy();
  });
});
