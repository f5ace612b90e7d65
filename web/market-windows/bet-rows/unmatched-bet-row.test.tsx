// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({
  cancelBet: vi.fn((_input: unknown) => Promise.resolve()),
  setScrollToOdd: vi.fn(),
  displayType: 'cents',
  settings: { marketGlobal: {}, global: {} } as Record<string, unknown>,
  renders: 0,
}));
vi.mock('../../settings/UserSettingsProvider', () => ({ useUserSettings: () => ({ settings: page.settings }) }));
vi.mock('../../orders/views/ServicesProvider', () => ({
  useServices: () => ({
    betService: { cancelBet: page.cancelBet },
    locationService: { formatCurrency: (v: number) => `$${v.toFixed(2)}` },
  }),
}));
vi.mock('../../ladder/views/scroll-to-ladder', () => ({
  useScrollToLadderLenient: () => ({ setScrollToOdd: page.setScrollToOdd }),
}));
vi.mock('../MarketProvider', () => ({
  useMarketPriceDisplayType: () => {
    page.renders++;
    return page.displayType;
  },
}));

import type { BetRecord } from '../../bets/bet-record';
import { createInterfaceTexts } from '../../locales/i18n';
import { UnmatchedBetRow } from '../UnmatchedBetRow';

const texts = createInterfaceTexts();
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  page.renders = 0;
});

const market = { id: 'm1' };
const resting: BetRecord = {
  betId: 'b1',
  selectionId: 's1',
  runnerName: 'Home',
  side: 'BACK',
  price: 0.25,
  size: 10,
  sizeRemaining: 10,
  placedDate: 1_700_000_000_000,
};
const show = (bet: BetRecord, flags: Record<string, boolean> = {}) =>
  render(
    <I18nextProvider i18n={texts}>
      <UnmatchedBetRow bet={bet} marketData={market} {...flags} />
    </I18nextProvider>,
  );
const row = () => screen.getByTestId('unmatched-bet-row');
const part = (name: string) => row().querySelector(`[data-part=${name}]`)?.textContent;

describe('UnmatchedBetRow', () => {
  it('lays out runner, side, remaining amount and price, and carries the order attributes', () => {
    show({ ...resting, sizeRemaining: 4, _source: 'ws', _lifecycleState: 'live' } as BetRecord);
    expect([part('runner'), part('side'), part('amount'), part('price')]).toEqual(['Home', 'Back', '$4.00', '25¢']);
    expect(row().dataset).toMatchObject({ betId: 'b1', betSrc: 'ws', betLife: 'live' });
  });

  it('scrolls the runner ladder to the price on a click, and only with a selection id', () => {
    show(resting);
    fireEvent.click(row());
    expect(page.setScrollToOdd).toHaveBeenCalledWith({ selectionId: 's1', odd: 0.25 });
    cleanup();
    page.setScrollToOdd.mockClear();
    const { selectionId: _dropped, ...noRunner } = resting;
    show(noRunner);
    fireEvent.click(row());
    expect(page.setScrollToOdd).not.toHaveBeenCalled();
  });

  it('shows a three-decimal price at its display tick with at most four figures', () => {
    show({ ...resting, price: 0.625 });
    expect(part('price')).toBe('62.5¢');
    cleanup();
    show({ ...resting, price: 0.12345 });
    expect((part('price') ?? '').replace(/\D/g, '').length).toBeLessThanOrEqual(4);
  });

  it('shows a close order as a yellow sell whatever its stored side', () => {
    show({ ...resting, side: 'BACK', rawSide: 'SELL', _displayIntent: { _isCloseOrder: true } });
    expect(row().dataset.tone).toBe('close');
    expect(row().style.background).toBe('rgb(250, 204, 21)');
    expect(part('side')).toBe('Lay');
  });

  it('cancels the one order with the market id, in line or from the hover line', async () => {
    show(resting, { showDeleteInLine: true, hideBottom: true });
    fireEvent.click(screen.getByTestId('unmatched-bet-cancel'));
    await vi.waitFor(() => expect(page.cancelBet).toHaveBeenCalledWith({ marketId: 'm1', bets: [resting] }));
    expect(page.setScrollToOdd).not.toHaveBeenCalled();
    cleanup();
    show(resting);
    expect(screen.queryByTestId('unmatched-bet-cancel')).toBeNull();
    fireEvent.mouseEnter(row());
    expect(screen.getByTestId('unmatched-bet-cancel')).toBeTruthy();
  });

  it('draws again only when a displayed field changes', () => {
    const view = show(resting);
    const rerender = (bet: BetRecord) =>
      view.rerender(
        <I18nextProvider i18n={texts}>
          <UnmatchedBetRow bet={bet} marketData={{ id: 'm1' }} />
        </I18nextProvider>,
      );
    const before = page.renders;
    rerender({ ...resting, status: 'EXECUTABLE' });
    expect(page.renders).toBe(before);
    rerender({ ...resting, sizeRemaining: 6 });
    expect(page.renders).toBe(before + 1);
  });
});
