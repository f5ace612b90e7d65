// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../locales/i18n';
import { AccountStatementBetsContext, type AccountStatementBetsValue } from '../statement/AccountStatementBetsProvider';
import type { ActivityCoverage } from '../statement/coverage';
import type { ActivityRow } from '../statement/statement-bet';
import { HISTORY_UNAVAILABLE, HistoryTab, type HistoryReads } from './HistoryTab';
import { MARKET_HISTORY_TIMEOUT_MS } from './use-market-histories';

// Hundreds of cards render slowly on a loaded machine: the waits poll for their condition, generously.
configure({ asyncUtilTimeout: 15_000 });

beforeAll(async () => {
  await initInterfaceTexts().changeLanguage('en');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const NOW = Date.now();
const cid = (n: number) => `0x${n.toString(16).padStart(64, '0')}`;
const listOf = (rows: unknown[], nextCursor: string | null = null, errored = false) => {
  const list = [...rows];
  Object.defineProperty(list, 'nextCursor', { value: nextCursor });
  if (errored) Object.defineProperty(list, 'errored', { value: true });
  return list;
};

/** Account movements stand alone, one card each: `n` deposits a minute apart, from `from` on. */
const deposits = (n: number, from = 0): ActivityRow[] =>
  Array.from({ length: n }, (_, i) => ({
    type: 'DEPOSIT',
    usdcSize: 1,
    transactionHash: `0xd${(from + i).toString(16)}`,
    timestamp: Math.floor(NOW / 1000) - 60 * (from + i + 1),
  }));
const trade = (market: string, i: number, side = 'BUY', usdcSize = 1, price = 0.5): ActivityRow => ({
  type: 'TRADE',
  side,
  conditionId: market,
  title: `Market ${market.slice(-2)}`,
  transactionHash: `0xt${market.slice(-4)}${i}`,
  timestamp: Math.floor(NOW / 1000) - 60 * (i + 1),
  size: usdcSize / price,
  price,
  usdcSize,
});

interface Setup {
  rows?: ActivityRow[];
  coverage?: ActivityCoverage | null;
  archiveReady?: boolean;
  service?: HistoryReads | null;
}

function mount({ rows = [], coverage = null, archiveReady = true, service = {} }: Setup) {
  const syncBets = vi.fn(() => Promise.resolve());
  const statement = {
    bets: rows.map((raw) => ({ raw })),
    coverage,
    archiveReady,
    isSyncing: false,
    syncBets,
    registerReader: () => () => {},
  } as unknown as AccountStatementBetsValue;
  const view = render(
    <AccountStatementBetsContext.Provider value={statement}>
      <HistoryTab accountService={service} />
    </AccountStatementBetsContext.Provider>,
  );
  return { view, syncBets };
}

const cards = () => screen.queryAllByTestId('activity-card').length;
const moreButton = () => screen.queryByTestId('history-load-more');
const clickMore = () => fireEvent.click(screen.getByTestId('history-load-more'));
const covered = (from: number, floor: number | null = null): ActivityCoverage => ({
  segments: [{ from, to: NOW + 60_000 }],
  providerFloorMs: floor,
});

/** A statement of `total` deposits served 50 a page, cursors "p1", "p2"… */
function pagedStatement(total: number) {
  const all = deposits(total);
  return vi.fn(({ cursor }: { cursor?: string; limit?: number }) => {
    const at = cursor ? Number(cursor.slice(1)) * 50 : 0;
    const next = at + 50 < total ? `p${at / 50 + 1}` : null;
    return Promise.resolve(listOf(all.slice(at, at + 50), next));
  });
}

describe('HistoryTab from the archive', () => {
  it('shows the newest 100 of 150 covered rows, then all 150 on "Load more", reading no statement page', async () => {
    const getAccountStatement = vi.fn(() => Promise.resolve(listOf([])));
    const { syncBets } = mount({
      rows: deposits(150),
      coverage: covered(NOW - 400 * 60_000),
      service: { getAccountStatement },
    });
    await waitFor(() => expect(cards()).toBe(100));
    expect(syncBets).toHaveBeenCalledTimes(1);
    clickMore();
    await waitFor(() => expect(cards()).toBe(150));
    expect(getAccountStatement).not.toHaveBeenCalled();
  });

  it('shows all 40 rows down to the provider floor with no "Load more"', async () => {
    const floor = NOW - 400 * 60_000;
    mount({ rows: deposits(40), coverage: covered(floor, floor) });
    await waitFor(() => expect(cards()).toBe(40));
    expect(moreButton()).toBeNull();
  });

  it('falls over to the data API with 350 shown and reads seven pages, so the list never shrinks', async () => {
    const getAccountStatement = pagedStatement(1000);
    mount({ rows: deposits(350), coverage: covered(NOW - 400 * 60_000), service: { getAccountStatement } });
    for (const shown of [100, 150, 200, 250, 300, 350]) {
      await waitFor(() => expect(cards()).toBe(shown));
      if (shown < 350) clickMore();
    }
    expect(getAccountStatement).not.toHaveBeenCalled();
    clickMore();
    await waitFor(() => expect(getAccountStatement).toHaveBeenCalledTimes(7));
    await waitFor(() => expect(cards()).toBe(350));
  });

  it('shows the loading state while the archive is not ready and reads nothing', async () => {
    const getAccountStatement = vi.fn(() => Promise.resolve(listOf([])));
    mount({ archiveReady: false, service: { getAccountStatement } });
    await act(async () => {});
    expect(screen.getByText('Loading history…')).toBeTruthy();
    expect(getAccountStatement).not.toHaveBeenCalled();
  });
});

describe('HistoryTab from the data API', () => {
  it('reads two pages of 50 first, then one page per "Load more"', async () => {
    const getAccountStatement = pagedStatement(180);
    mount({ service: { getAccountStatement } });
    await waitFor(() => expect(cards()).toBe(100));
    expect(getAccountStatement.mock.calls.map(([a]) => a)).toEqual([{ limit: 50 }, { cursor: 'p1', limit: 50 }]);
    clickMore();
    await waitFor(() => expect(cards()).toBe(150));
    expect(getAccountStatement).toHaveBeenLastCalledWith({ cursor: 'p2', limit: 50 });
    clickMore();
    await waitFor(() => expect(cards()).toBe(180));
    expect(moreButton()).toBeNull();
  });

  it('keeps the rows after a failed "Load more", says so, and retries the same page', async () => {
    const pages = pagedStatement(200);
    let fail = true;
    const getAccountStatement = vi.fn((args: { cursor?: string; limit?: number }) =>
      args.cursor === 'p2' && fail ? Promise.resolve(listOf([], null, true)) : pages(args),
    );
    mount({ service: { getAccountStatement } });
    await waitFor(() => expect(cards()).toBe(100));
    clickMore();
    await screen.findByText("Couldn't load more history just now. Try again.");
    expect(cards()).toBe(100);
    fail = false;
    clickMore();
    await waitFor(() => expect(cards()).toBe(150));
    expect(getAccountStatement.mock.calls.filter(([a]) => a.cursor === 'p2')).toHaveLength(2);
    expect(screen.queryByTestId('history-more-failed')).toBeNull();
  });

  it.each([
    { what: 'a marked empty list', answer: () => Promise.resolve(listOf([], null, true)), hint: HISTORY_UNAVAILABLE },
    { what: 'an answer not a list', answer: () => Promise.resolve({ data: [] }), hint: HISTORY_UNAVAILABLE },
    {
      what: 'a thrown error without text',
      answer: () => Promise.reject(new Error('')),
      hint: 'Failed to load history',
    },
  ])('shows "Couldn\'t load history" for $what', async ({ answer, hint }) => {
    mount({ service: { getAccountStatement: answer } });
    await screen.findByText("Couldn't load history");
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it.each([
    { what: 'without an account service', service: null },
    { what: 'with an empty statement', service: { getAccountStatement: () => Promise.resolve(listOf([])) } },
  ])('shows "No activity yet" $what', async ({ service }) => {
    mount({ service });
    await screen.findByText('No activity yet');
    expect(screen.getByText('Trades, rewards and conversions will appear here.')).toBeTruthy();
  });

  it('hides redemptions worth nothing and says so when nothing else is loaded', async () => {
    const redeem = (usdcSize: number, i: number) => ({ ...trade(cid(i), i), type: 'REDEEM', side: '', usdcSize });
    const pages: Record<string, unknown[]> = {
      '': listOf([redeem(0.004, 1)], 'c1'),
      c1: listOf([redeem(0, 2)], 'c2'),
      c2: listOf([redeem(0.01, 3)]),
    };
    const getAccountStatement = vi.fn(({ cursor }: { cursor?: string }) => Promise.resolve(pages[cursor ?? '']));
    const getMarketActivity = vi.fn(() => Promise.resolve(listOf([redeem(0.01, 3)])));
    mount({ service: { getAccountStatement, getMarketActivity } });
    await screen.findByText("Nothing to show in what's loaded");
    expect(
      screen.getByText('Settled losing positions are hidden. Load more history to look further back.'),
    ).toBeTruthy();
    expect(getMarketActivity).not.toHaveBeenCalled();
    clickMore();
    await waitFor(() => expect(cards()).toBe(1));
    expect(screen.getByTestId('activity-value').textContent).toBe('+$0.01');
  });
});

describe('HistoryTab market groups', () => {
  const m = cid(7);

  it('totals a market group from its whole history and does not read a covering history again', async () => {
    const history = [
      trade(m, 0, 'BUY', 10),
      trade(m, 1, 'SELL', 4),
      { ...trade(m, 2), type: 'REDEEM', side: '', usdcSize: 12 },
    ];
    const pages: Record<string, unknown[]> = {
      '': listOf([history[0]], 'c1'),
      c1: listOf([history[1]], 'c2'),
      c2: listOf([history[2]]),
    };
    const getAccountStatement = vi.fn(({ cursor }: { cursor?: string }) => Promise.resolve(pages[cursor ?? '']));
    const getMarketActivity = vi.fn(() => Promise.resolve(listOf(history)));
    mount({ service: { getAccountStatement, getMarketActivity } });
    const total = await screen.findByTestId('group-total');
    expect(total.textContent).toBe('+$6.00');
    expect(screen.getByTestId('group-count').textContent).toBe('3 trades');
    expect(getMarketActivity).toHaveBeenCalledTimes(1);
    expect(getMarketActivity.mock.calls[0]).toMatchObject([{ conditionIds: [m] }]);
    clickMore();
    await waitFor(() => expect(getAccountStatement).toHaveBeenCalledTimes(3));
    await waitFor(() => expect(moreButton()).toBeNull());
    expect(screen.getByTestId('group-total').textContent).toBe('+$6.00');
    expect(getMarketActivity).toHaveBeenCalledTimes(1);
    // Opened, the group lists its rows newest first.
    fireEvent.click(screen.getByRole('button', { expanded: false }));
    expect(screen.getAllByTestId('activity-line')).toHaveLength(3);
  });

  it('shows "—" with the reason and the rows it has when the market history times out, and does not ask again', async () => {
    vi.useFakeTimers();
    const rows = [trade(m, 0, 'BUY', 1, 0.5), trade(m, 1, 'BUY', 1, 0.25), trade(m, 2, 'SELL', 1, 0.5)];
    const getAccountStatement = vi.fn(() => Promise.resolve(listOf(rows)));
    const getMarketActivity = vi.fn(
      ({ signal }: { signal?: AbortSignal }) =>
        new Promise((resolve) => signal?.addEventListener('abort', () => resolve(listOf([], null, true)))),
    );
    const { view } = mount({ service: { getAccountStatement, getMarketActivity } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('Loading history…')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(MARKET_HISTORY_TIMEOUT_MS));
    const total = screen.getByTestId('group-total');
    expect(total.textContent).toBe('—');
    expect(total.getAttribute('title')).toBe(
      "Couldn't load all of this market's trades just now, so no total is shown.",
    );
    expect(screen.getByTestId('group-count').textContent).toBe('3 trades');
    // Odds 2, 4 and 2: the average of the three.
    expect(view.container.querySelector('.zv-hist-group__odds')?.textContent).toBe('2.67avg');
    expect(getMarketActivity).toHaveBeenCalledTimes(1);
  });
});
