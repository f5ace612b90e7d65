// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({
  width: 900,
  market: {} as Record<string, unknown>,
  runners: {} as Record<string, unknown>,
  balance: { profit: 0 } as Record<string, unknown>,
  tradesShow: true,
  settings: { global: {}, marketGlobal: {} } as Record<string, unknown>,
  undock: true,
  getSingleEventInfo: vi.fn((_request: unknown): Promise<unknown> => Promise.resolve([])),
  cashOut: vi.fn((_args: unknown): Promise<unknown> => Promise.resolve(null)),
  openMarket: vi.fn((_market: unknown): Promise<unknown> => Promise.resolve()),
  stopLoading: vi.fn(),
  toast: vi.fn(),
}));
vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);
vi.mock('../../shell/native/plugins', async () => ({
  windowControls: (await import('../../shell/test-support/fake-native')).fakeNative.windowControls,
}));
vi.mock('../../shell/useWindowWidth', () => ({ useWindowWidth: () => page.width }));
vi.mock('../../bets/page-cash-out', () => ({ pageExecuteCashOut: page.cashOut }));
vi.mock('../../session/connection/toast-gate', () => ({ showErrorToast: page.toast }));
vi.mock('../../settings/UserSettingsProvider', () => ({
  useUserSettings: () => ({ settings: page.settings, updateSettings: vi.fn() }),
}));
vi.mock('../../shell/main-window', () => ({ useMainWindow: () => ({ isMarketUndockWindow: page.undock }) }));
vi.mock('../../orders/views/ServicesProvider', () => ({
  useServices: () => ({
    marketService: { getSingleEventInfo: page.getSingleEventInfo },
    betService: { name: 'bets' },
    locationService: { formatAmount: (v: number) => v.toFixed(2), formatCurrency: (v: number) => `£${v.toFixed(2)}` },
  }),
}));
vi.mock('../MarketProvider', () => {
  const snapshot = () => ({
    data: { currentMarket: page.market, marketWithRunnersAsObjs: page.runners, unMatchedBets: [] },
    market: { marketBalance: page.balance, tradesValue: { show: page.tradesShow, value: 1 }, trades: { s1: {} } },
    static: { marketDefinitions: { minOrderSize: 5 } },
  });
  return {
    useMarketData: () => snapshot().data,
    useMarketSnapshotStore: () => ({ get: snapshot, subscribe: () => () => {} }),
    useMarketSelector: (select: (s: unknown) => unknown) => select(snapshot()),
  };
});
// The pollers read the event's gamma record: here, the record the market already holds.
vi.mock('../score-pollers', async () => {
  const { footballScoreFromGame } = await import('../../sports/football/football-score');
  return {
    useIsTennisMarket: () => false,
    subscribeFootballScore: (_match: unknown, onScore: (s: unknown) => void) => {
      onScore(footballScoreFromGame((page.market.event as { sports?: unknown } | undefined)?.sports));
      return () => {};
    },
    subscribeTennisScore: (_match: unknown, onScore: (s: unknown) => void) => {
      onScore(null);
      return () => {};
    },
  };
});
vi.mock('../MarketFunctionsProvider', async () => {
  const { createContext } = await import('react');
  return {
    OPEN_MARKET_FROM_UNDOCK_EVENT: 'open-market-from-undock',
    MarketFunctionsContext: createContext({ openMarket: page.openMarket }),
  };
});
vi.mock('../../shell/loading', async () => {
  const { createContext } = await import('react');
  return { LoadingContext: createContext({ stopLoading: page.stopLoading }) };
});

import { createInterfaceTexts } from '../../locales/i18n';
import { fakeBus, invoke } from '../../shell/test-support/fake-native';
import { useEventMarkets } from '../info-bar-hooks';
import { MarketInfoBar } from '../MarketInfoBar';

const texts = createInterfaceTexts();
const event = {
  id: 'e1',
  name: 'Harrowgate Rovers vs. Quillfield Athletic',
  sourceEventIds: [],
  sports: {
    live: true,
    score: '1-0',
    period: '1H',
    elapsed: '31',
    teams: [
      { name: 'Harrowgate Rovers', ordering: 'home' },
      { name: 'Quillfield Athletic', ordering: 'away' },
    ],
  },
};
const matchOdds = {
  id: 'ml',
  marketId: 'ml',
  marketName: 'Match Odds',
  sportsMarketType: 'moneyline',
  status: 'OPEN',
  event,
};
const totals = {
  id: 'o25',
  marketId: 'o25',
  groupItemTitle: 'O/U 2.5',
  marketName: 'O/U 2.5',
  sportsMarketType: 'totals',
  line: 2.5,
  event,
};
const btts = {
  id: 'bt',
  marketId: 'bt',
  groupItemTitle: 'Both Teams to Score',
  marketName: 'Both Teams to Score',
  event,
};

beforeEach(() => {
  page.width = 900;
  page.market = { ...matchOdds };
  page.balance = { profit: 0 };
  page.tradesShow = true;
  page.undock = true;
  page.settings = { global: {}, marketGlobal: {} };
  page.getSingleEventInfo.mockImplementation(() => Promise.resolve([matchOdds, totals, btts]));
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.useRealTimers();
});

async function show(props: Parameters<typeof MarketInfoBar>[0] = {}) {
  const view = render(
    <I18nextProvider i18n={texts}>
      <MarketInfoBar {...props} />
    </I18nextProvider>,
  );
  await act(async () => {});
  return view;
}

describe('the info bar cash-out cluster', () => {
  it.each([['7'], ['4339']])('has no Trade button nor amount for event type %s', async (type) => {
    page.market = { ...matchOdds, eventTypeId: type };
    await show();
    expect(screen.queryByTestId('trade-button')).toBeNull();
    expect(screen.queryByTestId('if-it-fills')).toBeNull();
  });

  it.each([
    ['SUSPENDED', 'Suspended', 2.004, '2.00'],
    ['CLOSED', 'Closed', 0.004, null],
  ])('shows %s as a badge and the profit only when it rounds away from 0', async (status, badge, profit, shown) => {
    page.market = { ...matchOdds, status };
    page.balance = { profit };
    await show();
    expect(screen.getByTestId('market-status-badge').textContent).toBe(badge);
    expect(screen.queryByTestId('market-profit')?.textContent ?? null).toBe(shown);
    expect(screen.queryByTestId('trade-button')).toBeNull();
  });

  it('trades out with the market inputs, disabled until that settles; "T" at 250 px', async () => {
    page.balance = { profit: -1.236 };
    let settle = () => {};
    page.cashOut.mockImplementation(() => new Promise((resolve) => (settle = () => resolve(null))));
    await show();
    const button = screen.getByTestId('trade-button') as HTMLButtonElement;
    expect(screen.getByTestId('if-it-fills').textContent).toBe('-1.24');
    expect(screen.getByTestId('if-it-fills').title).toBe('Estimated proceeds if the closing order fills');
    fireEvent.click(button);
    await act(async () => {});
    expect(page.cashOut).toHaveBeenCalledWith(
      expect.objectContaining({
        trades: { s1: {} },
        currentMarket: page.market,
        marketDefinitions: { minOrderSize: 5 },
        betService: { name: 'bets' },
        unMatchedBets: [],
      }),
    );
    expect(button.disabled).toBe(true);
    await act(async () => settle());
    expect(button.disabled).toBe(false);
    cleanup();
    page.width = 250;
    page.tradesShow = false;
    await show();
    const narrow = screen.getByTestId('trade-button') as HTMLButtonElement;
    expect([narrow.textContent, narrow.title, narrow.disabled]).toEqual(['T', 'Trade', true]);
    expect(screen.getByTestId('if-it-fills').textContent).toBe('£-1.24');
  });
});

describe('the info bar scores and countdown', () => {
  it('shows the football score with the side names from 700 px and none when scores are off', async () => {
    await show();
    const score = screen.getByTestId('football-score');
    expect(score.querySelector('[data-part=goals]')?.textContent).toBe('1 – 0');
    expect(score.querySelector('[data-part=home-name]')?.textContent).toBe('Harrowgate Rovers');
    expect(score.querySelector('[data-part=clock]')?.textContent).toBe("31'");
    cleanup();
    page.width = 600;
    await show();
    expect(screen.getByTestId('football-score').querySelector('[data-part=home-name]')).toBeNull();
    expect(screen.getByTestId('football-score').querySelector('[data-part=team-name]')?.textContent).toBe(
      'Harrowgate Rovers',
    );
    cleanup();
    page.settings = { global: { showLiveScores: false } };
    await show();
    expect(screen.queryByTestId('football-score')).toBeNull();
  });

  it('counts down every second, yellow and pulsing under 5 minutes, gone at 0, none in play', async () => {
    vi.useFakeTimers({ now: 1_765_000_000_000 });
    page.market = { ...matchOdds, marketStartTime: new Date(1_765_000_000_000 + 240_000).toISOString() };
    await show();
    const clock = () => screen.queryByTestId('market-countdown');
    expect([clock()?.textContent, clock()?.dataset.tone]).toEqual(['04:00', 'urgent']);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(clock()?.textContent).toBe('03:59');
    await act(async () => vi.advanceTimersByTime(239_000));
    expect(clock()).toBeNull();
    cleanup();
    page.market = { ...matchOdds, inPlay: true, marketStartTime: new Date(1_765_000_000_000 + 999_000).toISOString() };
    await show();
    expect(clock()).toBeNull();
  });
});

describe('the info bar right-hand cluster', () => {
  it('offers the bets-panel switch only with a handler, and marks syncing while an inventory is unconfirmed', async () => {
    await show();
    expect(screen.queryByTestId('bets-panel-toggle')).toBeNull();
    expect(screen.queryByTestId('syncing')).toBeNull();
    cleanup();
    const toggle = vi.fn();
    page.runners = { s1: { runnerInventory: { _exchangeUnconfirmed: true } } };
    await show({ showSidePanel: true, onToggleSidePanel: toggle });
    const button = screen.getByTestId('bets-panel-toggle');
    expect([button.textContent, button.getAttribute('aria-pressed')]).toEqual(['Hide bets panel', 'true']);
    fireEvent.click(button);
    expect(toggle).toHaveBeenCalledOnce();
    expect(screen.getByTestId('syncing').title).toBe('Settling');
    page.runners = {};
  });
});

describe('the info bar market menu', () => {
  const openMenu = async () => {
    fireEvent.click(screen.getByTestId('market-menu-button'));
    await act(async () => {});
  };
  const groups = () =>
    [...document.querySelectorAll('[data-group]')].map((g) => [
      g.getAttribute('data-group'),
      g.getAttribute('data-expanded'),
    ]);

  it('reads the event with its ids, token, exchange and language', async () => {
    page.settings = { global: { language: 'pt' } };
    await show();
    expect(page.getSingleEventInfo).toHaveBeenCalledWith(
      expect.objectContaining({ eventId: 'e1', eventIds: ['e1'], locale: 'pt' }),
    );
  });

  it('shows only the market name for a one-market event', async () => {
    page.getSingleEventInfo.mockImplementation(() => Promise.resolve([matchOdds]));
    await show();
    await openMenu();
    expect(screen.getByTestId('market-menu-only').textContent).toBe('Match Odds');
    expect(screen.queryByTestId('market-menu-group')).toBeNull();
  });

  it('groups the markets, match odds and the current group open, and a click flips a group', async () => {
    page.market = { ...btts, status: 'OPEN' };
    await show();
    await openMenu();
    expect(groups()).toEqual([
      ['Moneyline / Match Odds', 'true'],
      ['Totals / Over-Under', 'false'],
      ['Both Teams to Score', 'true'],
    ]);
    expect(document.querySelector('[data-current=true]')?.textContent).toBe('Both Teams to Score');
    fireEvent.click(screen.getAllByTestId('market-menu-group')[1]!);
    fireEvent.click(screen.getAllByTestId('market-menu-group')[0]!);
    expect(groups().map((g) => g[1])).toEqual(['false', 'true', 'true']);
  });

  it('in a market-view window focuses main and asks it to open the chosen market; elsewhere opens it here', async () => {
    const seen: unknown[] = [];
    const unlisten = await fakeBus.listen('open-market-from-undock', (e) => void seen.push(e.payload));
    invoke.mockImplementation(() => Promise.resolve());
    await show();
    await openMenu();
    fireEvent.click(screen.getAllByTestId('market-menu-group')[1]!);
    fireEvent.click(screen.getByText('Over/Under 2.5'));
    await vi.waitFor(() => expect(seen).toEqual([{ market: totals }]));
    expect(invoke).toHaveBeenCalledWith('plugin:window|set_focus', { label: 'main' });
    expect(page.stopLoading).toHaveBeenCalled();
    expect(screen.queryByTestId('market-menu')).toBeNull();
    unlisten();
    cleanup();

    page.undock = false;
    page.openMarket.mockImplementation(() => Promise.reject(new Error('no')));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await show();
    await openMenu();
    fireEvent.click(screen.getByText('Match Odds', { selector: '[data-testid=market-menu-row]' }));
    await vi.waitFor(() => expect(page.toast).toHaveBeenCalledWith('Couldn’t open this market — try again'));
    expect(page.openMarket).toHaveBeenCalledWith(matchOdds);
    expect(errors).toHaveBeenCalledWith('Error opening market:', expect.any(Error));
    expect(page.stopLoading).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });
});

describe('the event-market read', () => {
  const request = (eventId: string) => ({
    eventId,
    eventIds: [eventId],
    exchangeToken: null,
    exchange: 'x',
    locale: 'en',
  });

  it('drops a late answer to an older read, keeps the array while the ids stay, and keeps it on a failure', async () => {
    const answers = new Map<string, (list: unknown) => void>();
    const read = vi.fn(
      (r: { eventId: string }) =>
        new Promise<unknown>((resolve, reject) =>
          answers.set(r.eventId, (v) => (v instanceof Error ? reject(v) : resolve(v))),
        ),
    );
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result, rerender } = renderHook(({ id }) => useEventMarkets(read, request(id)), {
      initialProps: { id: 'a' },
    });
    await act(async () => {});
    rerender({ id: 'b' });
    await act(async () => {});
    await act(async () => answers.get('b')?.([{ id: 'm2' }]));
    await act(async () => answers.get('a')?.([{ id: 'm1' }]));
    expect(result.current).toEqual([{ id: 'm2' }]);
    const kept = result.current;

    rerender({ id: 'c' });
    await act(async () => {});
    await act(async () => answers.get('c')?.([{ id: 'm2', extra: true }]));
    expect(result.current).toBe(kept);
    rerender({ id: 'd' });
    await act(async () => {});
    await act(async () => answers.get('d')?.(new Error('down')));
    expect(result.current).toBe(kept);
    expect(errors).toHaveBeenCalledWith('Error fetching markets:', expect.any(Error));
    errors.mockRestore();
  });
});
