// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../../locales/i18n';
import { defaultFilters, FILTERS_KEY } from '../../state/filters';
import { createNavigatorFiltersProvider } from '../../state/NavigatorFiltersProvider';
import { sharedWindows } from '../../state/test-kit';
import { periodBounds, type PeriodId } from '../catalogue';
import type { CryptoPrices } from '../hooks';
import type { TokenQuotes } from '../token-quotes';
import { levelMarket, targetEvent } from './fixtures';

// Wednesday 4 March 2026, noon in New York.
const NOW = Date.UTC(2026, 2, 4, 17);
const WEEK = periodBounds('1w', NOW);

const gamma = vi.hoisted(() => ({ listed: [] as unknown[] }));
const quotes = vi.hoisted(() => ({ value: {} as TokenQuotes }));
vi.mock('../../gamma', async (original) => ({
  ...(await original<typeof import('../../gamma')>()),
  readEventsBySlug: ({ slug }: { slug: string[] }) =>
    Promise.resolve(gamma.listed.filter((e) => slug.includes((e as { slug: string }).slug))),
  readEventsBySeries: () => Promise.resolve([]),
}));
vi.mock('../hooks', async (original) => ({
  ...(await original<typeof import('../hooks')>()),
  useTokenQuotes: () => quotes.value,
}));

const { CryptoTargetBoard } = await import('./CryptoTargetBoard');

beforeAll(() => {
  initInterfaceTexts().changeLanguage('en');
});
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const feed = (prices: Record<string, number>): CryptoPrices => ({
  prices: Object.fromEntries(Object.entries(prices).map(([k, value]) => [k, { value, ts: NOW }])),
  priceAt: () => null,
  averageBefore: () => null,
});

async function mount(prices: Record<string, number>, periodId: PeriodId = '1w') {
  const { windowHook } = sharedWindows({ [FILTERS_KEY]: { ...defaultFilters(), cryptoWindow: periodId } });
  const Filters = createNavigatorFiltersProvider({
    useStoredState: windowHook('main'),
    now: () => 1,
    announce: () => {},
  });
  const onOpenMarket = vi.fn(() => Promise.resolve());
  const onOpenEvent = vi.fn();
  render(
    <MemoryRouter>
      <Filters>
        <CryptoTargetBoard
          periodId={periodId}
          feed={feed(prices)}
          onOpenMarket={onOpenMarket}
          onOpenEvent={onOpenEvent}
        />
      </Filters>
    </MemoryRouter>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
  return { onOpenMarket, onOpenEvent };
}

const rowOf = (coin: string) => document.querySelector(`[data-coin=${coin}]`) as HTMLElement;

describe('CryptoTargetBoard', () => {
  it('shows each coin with its nearest levels priced, opening a level or the whole event', async () => {
    const btc = targetEvent('btc', '1w', WEEK, {
      markets: [
        levelMarket('u150', '↑ $150k'),
        levelMarket('u120', '↑ $120k', { yes: 0.2 }),
        levelMarket('d80', '↓ $80k', { yes: 0.35 }),
      ],
    });
    const eth = targetEvent('eth', '1w', WEEK, {
      markets: [levelMarket('e4', '↑ $4,000'), levelMarket('e2', '↓ $2,000')],
    });
    gamma.listed = [btc, eth];
    quotes.value = { 'u120-yes': { bid: 0.3, ask: 0.36, last: null } };
    const { onOpenMarket, onOpenEvent } = await mount({ btcusdt: 100_000, 'btc/usd': 1, ethusdt: 5_000 });

    const row = within(rowOf('btc'));
    expect(rowOf('btc').textContent).toContain('$100,000.00');
    expect(rowOf('btc').textContent).toContain('3 levels');
    const above = row.getByRole('button', { name: 'Open the market: BTC reaches $120,000? (Yes 33¢)' });
    expect(above.textContent).toBe('▲ $120,000 · 33¢');
    row.getByRole('button', { name: 'Open the market: BTC dips to $80,000? (Yes 35¢)' });
    fireEvent.click(above);
    expect(onOpenMarket).toHaveBeenCalledWith(expect.objectContaining({ id: 'u120' }), {
      eventId: btc.id,
      eventTitle: btc.title,
      event: expect.objectContaining({ slug: btc.slug }),
    });
    fireEvent.click(row.getByRole('button', { name: 'Open the BTC price targets' }));
    expect(onOpenEvent).toHaveBeenCalledWith(expect.objectContaining({ slug: btc.slug }));

    // Above every up level: no level left above, the down level below still there.
    const ethRow = within(rowOf('eth'));
    expect(ethRow.getByTestId('crypto-target-above').textContent).toBe('—No level left above');
    ethRow.getByRole('button', { name: /ETH dips to \$2,000\?/ });
    expect(rowOf('sol')).toBeNull();
  });

  it('says so when the period has no price targets', async () => {
    // The month: the week's read is kept by the page's reader.
    gamma.listed = [];
    await mount({}, '1mo');
    expect(screen.getByText('No price targets for this period yet.')).toBeTruthy();
  });
});
