// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../../locales/i18n';
import type { WindowEventsState } from '../window-events';

const START = Date.UTC(2026, 5, 16, 15, 0, 0);
const END = START + 900_000;
const SLUG = `btc-updown-15m-${START / 1000}`;

const world = vi.hoisted(() => ({
  events: null as unknown as WindowEventsState,
  settings: { crypto: { autoNext: true, panelView: 'compact' } } as Record<string, unknown>,
  prices: {} as Record<string, { value: number; ts: number }>,
  openNext: vi.fn(async () => 'opened' as const),
}));

vi.mock('./useCryptoWindowEvents', () => ({
  useCryptoWindowEvents: () => ({ ...world.events, findNext: async () => world.events.next }),
}));
vi.mock('../../../navigator/crypto/hooks', () => ({
  useCryptoPrices: () => ({ prices: world.prices, priceAt: () => null, averageBefore: () => null }),
}));
vi.mock('../../../orders/views/ServicesProvider', () => ({ useServices: () => ({ marketService: {} }) }));
vi.mock('../../../settings/UserSettingsProvider', () => ({
  useUserSettings: () => ({ settings: world.settings, updateSettings: vi.fn() }),
}));
vi.mock('../open-next', () => ({ openNextCryptoWindow: world.openNext }));
vi.mock('./open-next-page', () => ({ pageOpenNextDeps: () => ({}) }));

const { CryptoWindowPanel } = await import('./CryptoWindowPanel');

function event({ target, closed = false, up }: { target?: number; closed?: boolean; up?: boolean } = {}) {
  return {
    id: 'e1',
    slug: SLUG,
    startTime: new Date(START).toISOString(),
    endDate: new Date(END).toISOString(),
    closed,
    ...(target !== undefined ? { eventMetadata: { priceToBeat: target, ...(closed ? { finalPrice: 101 } : {}) } } : {}),
    markets: [
      {
        outcomes: '["Up","Down"]',
        outcomePrices: up === undefined ? '["0.5","0.5"]' : up ? '["1","0"]' : '["0","1"]',
        clobTokenIds: '["1","2"]',
        cryptoMarketConfig: { twapEnabled: true, twapLookbackSeconds: 60 },
      },
    ],
  };
}

const state = (over: Partial<WindowEventsState> = {}): WindowEventsState => ({
  event: event({ target: 100 }),
  loaded: true,
  history: [],
  next: { status: 'ready', event: { id: 'e2' } },
  result: null,
  ...over,
});

const panel = () => screen.queryByTestId('crypto-window-panel');

beforeAll(() => {
  initInterfaceTexts().changeLanguage('en');
});
beforeEach(() => {
  vi.useFakeTimers();
  world.openNext.mockClear();
  world.settings = { crypto: { autoNext: true, panelView: 'compact' } };
  world.prices = {};
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('CryptoWindowPanel', () => {
  it('shows nothing for a slug that is not a crypto window', () => {
    world.events = state();
    vi.setSystemTime(START + 60_000);
    render(<CryptoWindowPanel slug="will-it-rain-tomorrow" />);
    expect(panel()).toBeNull();
  });

  it('opened after the end shows the result and never moves on by itself', async () => {
    world.events = state({ event: event({ target: 100, closed: true, up: true }), result: 'up' });
    vi.setSystemTime(END + 30_000);
    render(<CryptoWindowPanel slug={SLUG} closed />);
    expect(screen.getByTestId('cw-result').textContent).toBe('▲ Up won');
    expect(screen.getByTestId('cw-closed-line').textContent).toBe('Closed $101.00 vs $100.00 (+$1.00 · +1.00%)');
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(world.openNext).not.toHaveBeenCalled();
  });

  it('seen before its end, moves on once, 5 s after the end', async () => {
    world.events = state();
    vi.setSystemTime(END - 2_000);
    const { rerender } = render(<CryptoWindowPanel slug={SLUG} />);
    expect(panel()?.dataset.state).toBe('live');
    await act(() => vi.advanceTimersByTimeAsync(2_100));
    expect(panel()?.dataset.state).toBe('ended');
    expect(screen.getByTestId('cw-result').textContent).toBe('Settling…');
    expect(screen.getByTestId('cw-status').textContent).toMatch(/^Moving to the next window in [45]s$/);
    await act(() => vi.advanceTimersByTimeAsync(4_800));
    expect(world.openNext).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(world.openNext).toHaveBeenCalledTimes(1);
    // The market turning closed later does not run it again.
    world.events = state({ event: event({ target: 100, closed: true, up: false }), result: 'down' });
    rerender(<CryptoWindowPanel slug={SLUG} closed />);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(world.openNext).toHaveBeenCalledTimes(1);
  });

  it('keeps the price to beat when the event is read again without one', async () => {
    world.events = state();
    world.prices = { 'btc/usd@twap60': { value: 100.5, ts: START + 59_000 } };
    vi.setSystemTime(START + 60_000);
    const { rerender } = render(<CryptoWindowPanel slug={SLUG} />);
    expect(screen.getByTestId('cw-target').textContent).toBe('To beat $100.00');
    expect(screen.getByTestId('cw-change').textContent).toBe('▲ +$0.50 · +0.50%');
    world.events = state({ event: event() });
    rerender(<CryptoWindowPanel slug={SLUG} />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.getByTestId('cw-target').textContent).toBe('To beat $100.00');
  });

  it('shows the 8 past windows and ignores a price that is not positive', () => {
    world.events = state({
      history: Array.from({ length: 8 }, (_, i) => ({
        slug: `w${i}`,
        bounds: { start: START - (8 - i) * 900_000, end: START - (7 - i) * 900_000 },
        result: i % 3 === 0 ? 'up' : i % 3 === 1 ? 'down' : null,
      })),
    });
    world.prices = { 'btc/usd@twap60': { value: -3, ts: START + 59_000 } };
    vi.setSystemTime(START + 60_000);
    render(<CryptoWindowPanel slug={SLUG} />);
    const squares = [...screen.getByTestId('cw-past').children];
    expect(squares.map((s) => s.textContent).join('')).toBe('▲▼·▲▼·▲▼');
    expect(squares[2]?.getAttribute('title')).toBe('9:30 AM: not settled yet');
    expect(screen.getByTestId('cw-change').textContent).toBe('—');
    expect(panel()?.textContent).not.toContain('NaN');
  });
});
