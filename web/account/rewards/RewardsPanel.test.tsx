// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../navigator/views/Backdrop', () => ({ Backdrop: () => null }));

import { initInterfaceTexts } from '../../locales/i18n';
import { INERT_REWARDS_LEDGER, RewardsLedgerContext, type RewardsLedgerValue } from './RewardsLedgerProvider';
import { RewardsPanel } from './RewardsPanel';

const NOW_S = Math.floor(Date.now() / 1000);
const entry = (ago: number, usdcSize: number, hash: string) => ({
  type: 'MAKER_REBATE' as const,
  usdcSize,
  timestamp: NOW_S - ago,
  transactionHash: hash,
});
const base = INERT_REWARDS_LEDGER;

beforeAll(async () => {
  await initInterfaceTexts().changeLanguage('en');
});
afterEach(cleanup);

function show(value: Partial<RewardsLedgerValue>) {
  const topUp = vi.fn();
  render(
    <RewardsLedgerContext.Provider value={{ ...base, topUp, ...value }}>
      <RewardsPanel />
    </RewardsLedgerContext.Provider>,
  );
  return topUp;
}

describe('RewardsPanel', () => {
  it.each([
    ['an inactive ledger', {}, 'Loading rewards…'],
    [
      'a first run under way',
      { wallet: '0x1', entries: [], isSyncing: true },
      'Checking the last 30 days for rebates and rewards…',
    ],
    ['a failed run', { wallet: '0x1', entries: [], failed: true }, "Couldn't check your rewards"],
    ['nothing paid', { wallet: '0x1', entries: [], syncedAt: 1 }, 'No rewards in the last 30 days'],
  ])('shows %s', (_, value, text) => {
    const topUp = show(value);
    expect(document.body.textContent).toContain(text);
    expect(topUp).toHaveBeenCalledTimes(1);
  });

  it('lists the 30-day entries under their count and sum, saying when they could not be updated', () => {
    const entries = [entry(60, 1.25, '0x01'), entry(120, 0.5, '0x02'), entry(40 * 86_400, 9, '0x03')];
    show({ wallet: '0x1', entries, failed: true, syncedAt: 1 });
    expect(screen.getByTestId('rewards-count').textContent).toBe('2');
    expect(screen.getByTestId('rewards-total').textContent).toMatch(/^\$1.75$/);
    expect(screen.getAllByTestId('activity-card')).toHaveLength(2);
    expect(document.body.textContent).toContain("Couldn't update just now. These are your saved rewards.");
    expect(document.body.textContent).toContain('Rewards Pool');
  });
});
