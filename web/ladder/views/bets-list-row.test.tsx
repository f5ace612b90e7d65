// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it } from 'vitest';

import type { BetRecord } from '../../bets/bet-record';
import { createInterfaceTexts } from '../../locales/i18n';
import { BetsListRow } from './BetsListRow';

const texts = createInterfaceTexts();
const show = (bet: BetRecord, columns?: ('time' | 'runner' | 'side' | 'stake' | 'odds')[]) =>
  render(
    <I18nextProvider i18n={texts}>
      <BetsListRow bet={bet} columns={columns} />
    </I18nextProvider>,
  ).container;

describe('a bets list row', () => {
  it.each([
    [
      'a priced back',
      { side: 'BACK', sizeMatched: 10, avgPriceMatched: 0.25, runnerName: 'Home' },
      'back',
      'Home10.00 · 4.00',
    ],
    ['unpriced: no dot, no price', { side: 'LAY', sizeMatched: 10, runnerName: 'Away' }, 'lay', 'Away10.00'],
    ['a pending BSP liability', { side: 'LAY', bspLiability: 30, runnerName: 'Away' }, 'lay', 'AwayPendingBSP30.00'],
  ])('%s', (_what, bet, side, text) => {
    const row = show(bet).firstElementChild as HTMLElement;
    expect(row.dataset.side).toBe(side);
    expect(row.textContent).toBe(text);
  });

  it('writes "Sell" for a close order, and shows only the chosen columns', () => {
    const bet = {
      side: 'BACK',
      rawSide: 'SELL',
      sizeMatched: 5,
      avgPriceMatched: 0.5,
      runnerName: 'Home',
      _displayIntent: { _isCloseOrder: true },
    } as BetRecord;
    const row = show(bet, ['side', 'odds']).firstElementChild as HTMLElement;
    expect(row.dataset.side).toBe('close');
    expect(row.textContent).toBe('Sell2.00');
  });
});
