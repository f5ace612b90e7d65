// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { tierView } from '../../session/fees/tiers';
import { INERT_REWARDS_LEDGER, RewardsLedgerContext, type RewardsLedgerValue } from '../rewards/RewardsLedgerProvider';
import { AccountStatementBetsContext, type AccountStatementBetsValue } from '../statement/AccountStatementBetsProvider';
import { TierCard, TierPanel, TierTabButton, tierTooltip } from './TierPanel';

afterEach(cleanup);
const DAY_MS = 86_400_000;
const NOW = Date.now();

function panel({
  ledger,
  coverageDays,
  floorDays,
}: {
  ledger: Partial<RewardsLedgerValue>;
  coverageDays: number;
  floorDays: number;
}) {
  const syncBets = vi.fn(async () => {});
  const statement = {
    bets: [
      { raw: { type: 'TAKER_REBATE', usdcSize: 4, timestamp: Math.floor((NOW - 2 * DAY_MS) / 1000) } },
      { raw: { type: 'MAKER_REBATE', usdcSize: 1.5, timestamp: Math.floor((NOW - 5 * DAY_MS) / 1000) } },
    ],
    coverage: {
      segments: [{ from: NOW - coverageDays * DAY_MS, to: NOW + 1000 }],
      providerFloorMs: NOW - floorDays * DAY_MS,
    },
    isSyncing: false,
    archiveReady: true,
    syncBets,
    registerReader: () => () => {},
  } as unknown as AccountStatementBetsValue;
  const base = INERT_REWARDS_LEDGER;
  render(
    <AccountStatementBetsContext.Provider value={statement}>
      <RewardsLedgerContext.Provider value={{ ...base, ...ledger }}>
        <TierPanel info={tierView({ tier: 2, wv_30d: 25_000 })} />
      </RewardsLedgerContext.Provider>
    </AccountStatementBetsContext.Provider>,
  );
  return syncBets;
}

describe('the Tiers tab', () => {
  it('heads a 12-day statement with its date and takes the 30 days from the synced ledger', () => {
    const ledgerEntries = [
      { type: 'TAKER_REBATE', usdcSize: 7.25, timestamp: Math.floor(NOW / 1000) - 3600, transactionHash: '' },
    ];
    const syncBets = panel({
      ledger: { wallet: '0x1', entries: ledgerEntries as never, syncedAt: NOW },
      coverageDays: 12,
      floorDays: 90,
    });
    expect(syncBets).toHaveBeenCalledTimes(1);
    const card = screen.getByTestId('rebates-card');
    expect(card.textContent).toMatch(/Since /);
    expect(card.textContent).not.toContain('All time');
    expect(
      within(screen.getByTestId('rebates-taker'))
        .getAllByText(/\$/)
        .map((e) => e.textContent),
    ).toEqual(['$4.00', '$7.25']);
    expect(
      within(screen.getByTestId('rebates-maker'))
        .getAllByText(/\$|—/)
        .map((e) => e.textContent),
    ).toEqual(['$1.50', '$0.00']);
  });

  it('shows "—" for the 30 days of a short statement while the ledger has not synced, and "All time" at the floor', () => {
    panel({ ledger: {}, coverageDays: 12, floorDays: 90 });
    expect(screen.getByTestId('rebates-taker').textContent).toBe('Taker$4.00—');
    cleanup();
    panel({ ledger: {}, coverageDays: 90, floorDays: 90 });
    expect(screen.getByTestId('rebates-card').textContent).toContain('All time');
    expect(screen.getByTestId('rebates-taker').textContent).toBe('Taker$4.00$4.00');
  });

  it.each([
    [{ tier: 2, wv_30d: 25_000 }, '$175,000 more to unlock Gold.'],
    [{ tier: 2, wv_30d: 200_000 }, 'Gold unlocks at the next daily update.'],
    [{ tier: 9 }, 'Nothing above this — you are at the top of the ladder.'],
  ])('the tier card of %j says %s', (record, sentence) => {
    render(<TierCard info={tierView(record)} />);
    expect(screen.getByTestId('tier-sentence').textContent).toBe(sentence);
  });

  it('without a tier: the card, the ladder and the button say so', () => {
    render(<TierCard info={null} />);
    expect(screen.getByTestId('tier-card').textContent).toContain("We couldn't read your tier");
    expect(tierTooltip(null)).toBe('Taker rebate tiers');
    expect(render(<TierTabButton info={null} />).container.innerHTML).toBe('');
    render(<TierTabButton info={tierView({ tier: 2, wv_30d: 25_000 })} onClick={() => {}} active />);
    expect(screen.getByTestId('tier-tab').title.split('\n')).toEqual([
      'Taker tier: Silver — 8% rebate on taker fees',
      '30-day weighted volume: $25,000',
      'Gold needs $200,000 wV (18% rebate)',
      'Only taker fills earn wV. Tier updates daily at midnight UTC.',
    ]);
    expect(screen.getByTestId('tier-tab-strip').style.width).toBe('3%');
  });
});
