// @vitest-environment jsdom
// The page over a small archive, with the time zone pinned: the figures it
// shows, the range controls, the calendar, the choosable lines of the
// breakdowns and the open-positions read.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../locales/i18n';
import { ServicesContext, type ServicesValue } from '../../orders/views/ServicesProvider';
import { createLocationService } from '../../settings/location-service';
import { AccountStatementBetsContext, type AccountStatementBetsValue } from '../statement/AccountStatementBetsProvider';
import { Analytics } from './Analytics';
import { statementRecord } from './test-records';

process.env.TZ = 'Europe/Berlin';

vi.mock('../../navigator/header/MainHeaderBar', () => ({ MainHeaderBar: () => null }));

beforeAll(async () => {
  await initInterfaceTexts().changeLanguage('en');
  // The lists and the chart measure their boxes.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rec = statementRecord;
const trade = (side: 'BUY' | 'SELL', usdcSize: number, price: number, at: string, title = 'Lions v Tigers') =>
  rec(
    { type: 'TRADE', side, usdcSize, price, size: usdcSize / price, title, outcome: 'Lions', conditionId: title },
    at,
  );

// Friday 10 May 2024 (local): a buy of 10 and a sell of 12 at odds 2; Sunday
// 12 May: a buy of 4 at odds 4; a rebate on the 11th; a deposit.
const FRIDAY = [trade('BUY', 10, 0.5, '2024-05-10T08:00:00Z'), trade('SELL', 12, 0.5, '2024-05-10T09:30:00Z')];
const SUNDAY_BUY = trade('BUY', 4, 0.25, '2024-05-12T15:00:00Z', 'Hawks @ Owls');
const REBATE = rec({ type: 'MAKER_REBATE', usdcSize: 1 }, '2024-05-11T10:00:00Z');
const DEPOSIT = rec({ type: 'DEPOSIT', usdcSize: 100 }, '2024-05-09T10:00:00Z');

function store(over: Partial<AccountStatementBetsValue> = {}): AccountStatementBetsValue {
  return {
    bets: [],
    coverage: null,
    isLoading: false,
    isSyncing: false,
    syncProgress: { fetched: 0 },
    syncBets: vi.fn(() => Promise.resolve()),
    loadBetsFromDB: () => Promise.resolve(),
    archiveReady: true,
    registerReader: () => () => {},
    ...over,
  };
}

function mount(value: AccountStatementBetsValue, getPositions?: () => Promise<unknown>) {
  const services = {
    accountService: getPositions ? { getPositions } : {},
    locationService: createLocationService({ currencyCode: 'USDC' }),
  } as unknown as ServicesValue;
  const page = (v: AccountStatementBetsValue) => (
    <MemoryRouter>
      <ServicesContext.Provider value={services}>
        <AccountStatementBetsContext.Provider value={v}>
          <Analytics />
        </AccountStatementBetsContext.Provider>
      </ServicesContext.Provider>
    </MemoryRouter>
  );
  const view = render(page(value));
  return { ...view, update: (v: AccountStatementBetsValue) => view.rerender(page(v)) };
}

const tile = (id: string) =>
  within(screen.getByTestId(id)).getByText((_, el) => el?.getAttribute('data-part') === 'value');
const amountOf = (id: string) =>
  within(screen.getByTestId(id)).getByText((_, el) => el?.getAttribute('data-part') === 'amount');
const showView = (id: string) => fireEvent.click(document.querySelector(`[data-view=${id}]`)!);
const choose = (menu: string, option: string) => {
  fireEvent.click(within(screen.getByTestId(menu)).getAllByRole('button')[0]!);
  fireEvent.click(within(screen.getByTestId(menu)).getByText((_, el) => el?.getAttribute('data-option') === option));
};

describe('the analytics page', () => {
  it('shows the headline figures and the statement of a buy of 10 and a sell of 12', async () => {
    mount(store({ bets: [...FRIDAY, DEPOSIT] }), () => Promise.resolve([]));
    expect(tile('kpi-net').textContent).toBe('$2.00');
    expect(tile('kpi-net').className).toBe('zv-an-pos');
    expect(tile('kpi-trades').textContent).toBe('2');
    expect(tile('kpi-avg-stake').textContent).toBe('$11.00');
    expect(tile('kpi-roi').textContent).toBe('9.09%');
    expect(tile('kpi-volume').textContent).toBe('$22.00');

    showView('pnl');
    expect(amountOf('pnl-gross').textContent).toBe('$2.00');
    // No trade listed a fee: what the fees were is not known.
    expect(amountOf('pnl-fees').textContent).toBe('—');
    expect(amountOf('pnl-net').textContent).toBe('$2.00');
    expect(screen.getByTestId('pnl-trades').textContent).toBe('Trades: 2');
    expect(screen.getByTestId('pnl-fees-not-listed').textContent).toMatch(/doesn't show a fee on 2 of these trades/);
    expect(screen.getByTestId('range-label').textContent).toBe('All time');
    expect(await screen.findByTestId('pnl-open-count')).toHaveProperty('textContent', '0');
  });

  it('counts up with a first sync and keeps the Sync button off meanwhile', () => {
    const syncBets = vi.fn(() => Promise.resolve());
    mount(store({ isSyncing: true, syncProgress: { fetched: 120 }, syncBets }));
    expect(tile('kpi-trades').textContent).toBe('120');
    const sync = screen.getByTestId('kpi-sync');
    expect(sync).toHaveProperty('disabled', true);
    expect(sync.textContent).toBe('Syncing');
    expect(sync.querySelector('.zv-an-spin')).not.toBeNull();
    fireEvent.click(sync);
    expect(syncBets).not.toHaveBeenCalled();
    showView('myBets');
    expect(screen.getByTestId('my-predicts-syncing').textContent).toBe('Syncing... (120 bets)');
  });

  it('keeps the dates when custom is chosen, and a picked day starts the range', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-20T12:00:00Z'));
    mount(store({ bets: FRIDAY }));
    showView('pnl');
    choose('range-menu', 'custom');
    expect(screen.getByTestId('range-label').textContent).toBe('All time');
    expect(screen.getByTestId('date-from').textContent).toContain('Pick a date');

    fireEvent.click(within(screen.getByTestId('date-from')).getByRole('button'));
    fireEvent.click(within(screen.getByTestId('date-from')).getByRole('button', { name: /May 10th, 2024/ }));
    // The calendar closed and the range starts on the picked day.
    expect(within(screen.getByTestId('date-from')).queryAllByRole('grid')).toHaveLength(0);
    expect(screen.getByTestId('date-from').textContent).toContain('May 10, 2024');
    expect(screen.getByTestId('range-label').textContent).toBe('May 10, 2024 –');

    choose('range-menu', 'last7Days');
    expect(screen.getByTestId('range-label').textContent).toBe('7 days');
    expect(tile('kpi-trades').textContent).toBe('0');
  });

  it('narrows the figures to a clicked calendar day, and draws a day of 0.004 flat', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-20T12:00:00Z'));
    const tiny = trade('SELL', 0.004, 0.5, '2024-05-14T10:00:00Z');
    mount(store({ bets: [tiny, SUNDAY_BUY, REBATE, ...FRIDAY] }));
    showView('pnl');
    expect(screen.getByTestId('month-title').textContent).toBe('May 2024');
    const day = (key: string) => document.querySelector(`[data-day="${key}"]`) as HTMLElement;
    expect(day('2024-05-14').className).toContain('zv-an-day--flat');
    expect(day('2024-05-14').textContent).toBe('14$0');
    expect(day('2024-05-12').className).toContain('zv-an-day--neg');

    fireEvent.click(day('2024-05-11'));
    expect(screen.getByTestId('range-label').textContent).toBe('May 11, 2024');
    expect(day('2024-05-11').className).toContain('zv-an-day--single');
    expect(amountOf('pnl-rebates').textContent).toBe('$1.00');
    expect(amountOf('pnl-gross').textContent).toBe('$0.00');
    expect(amountOf('pnl-net').textContent).toBe('$1.00');
    expect(tile('kpi-trades').textContent).toBe('0');
  });

  it('writes "--" for a weekday without rows, which cannot be chosen', () => {
    mount(store({ bets: [SUNDAY_BUY, REBATE, ...FRIDAY] }));
    showView('dayOfWeek');
    const line = (day: string) => document.querySelector(`[data-line="${day}"]`) as HTMLButtonElement;
    expect(line('Monday').textContent).toContain('--');
    expect(line('Monday').disabled).toBe(true);
    fireEvent.click(line('Monday'));
    expect(screen.getByText('Select a day to view activity')).toBeTruthy();
    expect(line('Friday').textContent).toContain('2 bets');
    expect(line('Friday').textContent).toContain('1W - 1L | 50.0% Hit | ROI: 9.1%');
    fireEvent.click(line('Friday'));
    expect(line('Friday').dataset.chosen).toBe('true');
    expect(screen.getAllByTestId('activity-row').map((r) => r.textContent)).toEqual([
      expect.stringContaining('10/05/2024 • 2 trades'),
    ]);
  });

  it('shows the activity of the band clicked, whatever the order of the list', () => {
    mount(store({ bets: [SUNDAY_BUY, ...FRIDAY] }));
    showView('odds');
    choose('odds-order', 'pnl');
    const lines = [...document.querySelectorAll('[data-line]')].map((l) => l.getAttribute('data-line'));
    expect(lines).toEqual(['1.51 - 2.00', '3.01 - 5.00']);
    choose('odds-order', 'bets');
    fireEvent.click(document.querySelector('[data-line]')!);
    choose('odds-order', 'odds');
    const table = screen.getByTestId('odds-table');
    // The band first by trades is the one at odds 2; its two rows, newest first.
    expect([...table.querySelectorAll('.zv-an-odds-line')].map((r) => r.textContent)).toEqual([
      expect.stringMatching(/\$12\.00.*2\.00.*\$12\.00/),
      expect.stringMatching(/\$10\.00.*2\.00.*-\$10\.00/),
    ]);
  });

  it('shows the overview of statement rows without a sport: no list, but the chart and the events', () => {
    mount(store({ bets: [SUNDAY_BUY, REBATE, ...FRIDAY] }));
    expect(within(screen.getByTestId('overview-items')).getByText('No data available')).toBeTruthy();
    expect(screen.getByTestId('cumulative-chart')).toBeTruthy();
    const events = screen.getAllByTestId('activity-row').map((r) => r.textContent);
    expect(events).toEqual([
      expect.stringMatching(/^📅Hawks @ Owls12\/05\/2024 • 1 trade-\$4\.00$/),
      expect.stringMatching(/^📅Lions v Tigers10\/05\/2024 • 2 trades\$2\.00$/),
    ]);
    expect(screen.getAllByTestId('activity-row')[0]!.querySelector('.zv-an-sep')?.textContent).toBe(' @ ');
  });

  it('groups My Predicts by market, sorts a column up then down, and shows a group dated Fri 10 May', () => {
    mount(store({ bets: [SUNDAY_BUY, ...FRIDAY] }));
    showView('myBets');
    const groups = () => screen.getAllByTestId('my-predicts-group').map((g) => g.textContent);
    expect(groups()).toEqual([
      ' Sun 12 MayHawks @ OwlsHawks @ Owls1-$4.00$4.00-100.00%',
      ' Fri 10 MayLions v TigersLions v Tigers2$2.00$22.009.09%',
    ]);
    fireEvent.click(document.querySelector('[data-column=pnl]')!);
    expect(groups()[0]).toMatch(/^ Sun 12 May/);
    fireEvent.click(document.querySelector('[data-column=pnl]')!);
    expect(groups()[0]).toMatch(/^ Fri 10 May/);
    choose('my-predicts-filter', 'losses');
    expect(groups()).toEqual([expect.stringMatching(/^ Sun 12 May/)]);
  });
});

describe('the overview of rows with a sport', () => {
  // Statement rows carry no sport; rows from elsewhere may.
  const inSport = (r: ReturnType<typeof trade>, marketName: string, selectionName: string) =>
    ({ ...r, sportId: 1, marketName, selectionName }) as unknown as ReturnType<typeof trade>;
  const ROWS = [
    inSport(FRIDAY[0]!, 'Match Odds', 'Lions'),
    inSport(FRIDAY[1]!, 'Match Odds', 'Tigers'),
    inSport(SUNDAY_BUY, 'Total Goals', 'Over 2.5'),
  ];
  const items = () =>
    [...screen.getByTestId('overview-items').querySelectorAll('.zv-an-item-name')].map((n) => n.textContent);

  it('drills from the sport to its markets and selections, searching only after a pause', () => {
    vi.useFakeTimers();
    mount(store({ bets: ROWS }));
    expect(screen.getByTestId('overview-title').textContent).toBe('Sports Overview');
    expect(items()).toEqual(['Soccer']);
    expect(screen.getByTestId('overview-items').textContent).toContain('3 BetsROI: -7.7%');

    fireEvent.click(screen.getByText('Soccer'));
    expect(screen.getByTestId('overview-title').textContent).toBe('Soccer');
    expect(items()).toEqual(['Match Odds', 'Total Goals']);

    const search = screen.getByTestId('overview-search');
    fireEvent.change(search, { target: { value: 'g' } });
    act(() => vi.advanceTimersByTime(600));
    // One letter filters nothing.
    expect(items()).toEqual(['Match Odds', 'Total Goals']);
    fireEvent.change(search, { target: { value: 'goa' } });
    act(() => vi.advanceTimersByTime(400));
    expect(items()).toHaveLength(2);
    act(() => vi.advanceTimersByTime(100));
    expect(items()).toEqual(['Total Goals']);
    fireEvent.change(search, { target: { value: 'zz' } });
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByTestId('overview-items').textContent).toContain('No results found');

    fireEvent.change(search, { target: { value: 'match' } });
    act(() => vi.advanceTimersByTime(500));
    fireEvent.click(screen.getByText('Match Odds'));
    // A new level starts without the search.
    expect((search as HTMLInputElement).value).toBe('');
    expect(screen.getByTestId('overview-title').textContent).toBe('Selections');
    expect(items()).toEqual(['Lions', 'Tigers']);
    // The chart and the events follow the choice: the market's one event.
    expect(screen.getAllByTestId('activity-row').map((r) => r.textContent)).toEqual([
      expect.stringContaining('2 trades'),
    ]);

    fireEvent.click(screen.getByText('Performance'));
    expect(items()).toEqual(['Soccer']);
  });
});

describe('the open positions', () => {
  const openText = () => screen.getByTestId('pnl-open').textContent;
  const failed = "Couldn't load your open positions.";

  it.each([
    ['a read that throws', () => Promise.reject(new Error('down'))],
    ['a failed list', () => Promise.resolve(Object.assign([], { errored: true }))],
    ['an answer that is no list', () => Promise.resolve({})],
    ['a service without the read', undefined],
  ])('shows the failure for %s', async (_, read) => {
    mount(store(), read);
    showView('pnl');
    await act(async () => {});
    expect(openText()).toContain(failed);
  });

  it('reads again after a sync and keeps the latest answer', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const read = vi.fn(() => new Promise((resolve) => answers.push(resolve)));
    const { update } = mount(store(), read);
    showView('pnl');
    expect(openText()).toContain('Loading positions…');
    update(store({ isSyncing: true }));
    update(store({ isSyncing: false }));
    await act(async () => {});
    expect(read).toHaveBeenCalledTimes(2);
    const position = (value: number) => ({ size: 10, currentValue: value });
    await act(async () => answers[1]!([position(5), position(2)]));
    await act(async () => answers[0]!([position(99)]));
    expect(screen.getByTestId('pnl-open-value').textContent).toBe('$7.00');
    expect(screen.getByTestId('pnl-open-count').textContent).toBe('2');
  });
});
