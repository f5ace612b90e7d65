// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../locales/i18n';
import { ServicesContext, type ServicesValue } from '../../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { registerOnboardingPrompt } from '../../session/onboarding-prompts';
import { MainWindowProvider } from '../../shell/main-window';
import { ModalContext, type ModalValue } from '../../shell/modal';
import { RewardsLedgerContext, type RewardsLedgerValue } from '../rewards/RewardsLedgerProvider';
import { resetCelebrationChecks, RewardsCelebrationHost } from './RewardsCelebrationHost';

const W = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
const KEY = `zentavrill-celebration-${W}`;
const NOW_S = Math.floor(Date.now() / 1000);
const pay = (ago: number, usdcSize: number) => ({
  type: 'TAKER_REBATE' as const,
  usdcSize,
  timestamp: NOW_S - ago,
  transactionHash: '',
});

function memory(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

function Where() {
  const location = useLocation();
  return <output data-testid="where">{`${location.pathname} ${JSON.stringify(location.state)}`}</output>;
}

function mount({
  storage,
  entries,
  tier,
  modalOpen = false,
}: {
  storage: ReturnType<typeof memory>;
  entries: unknown[];
  tier: number;
  modalOpen?: boolean;
}) {
  const ledger: RewardsLedgerValue = {
    wallet: W,
    entries: entries as never,
    isSyncing: false,
    syncedAt: 1,
    failed: false,
    topUp: () => {},
  };
  const tree = (open: boolean) => (
    <MemoryRouter>
      <MainWindowProvider label="main">
        <CoreContext.Provider value={{ isLoggedIn: true, walletAddress: W } as unknown as CoreValue}>
          <ServicesContext.Provider
            value={{ accountService: { getTakerTier: async () => ({ tier, address: W }) } } as unknown as ServicesValue}
          >
            <ModalContext.Provider value={{ isOpen: open } as ModalValue}>
              <RewardsLedgerContext.Provider value={ledger}>
                <RewardsCelebrationHost storage={storage} />
                <Routes>
                  <Route path="*" element={<Where />} />
                </Routes>
              </RewardsLedgerContext.Provider>
            </ModalContext.Provider>
          </ServicesContext.Provider>
        </CoreContext.Provider>
      </MainWindowProvider>
    </MemoryRouter>
  );
  const view = render(tree(modalOpen));
  return { closeModal: () => view.rerender(tree(false)) };
}

const settle = () => act(async () => {});

beforeAll(async () => {
  await initInterfaceTexts().changeLanguage('en');
});
beforeEach(() => {
  resetCelebrationChecks();
  vi.stubGlobal('matchMedia', () => ({ matches: true }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('RewardsCelebrationHost', () => {
  it('at a first check only writes the record', async () => {
    const storage = memory();
    mount({ storage, entries: [pay(60, 1)], tier: 2 });
    await settle();
    expect(screen.queryByTestId('celebration')).toBeNull();
    expect(JSON.parse(storage.map.get(KEY)!)).toEqual({ lastSeenRewardTs: NOW_S - 60, lastSeenTier: 2 });
  });

  it('waits for a prompt and a modal, then shows seven payments and the tier-up and writes the record', async () => {
    const storage = memory({ [KEY]: JSON.stringify({ lastSeenRewardTs: NOW_S - 3600, lastSeenTier: 2 }) });
    const entries = [1, 2, 3, 4, 5, 6, 7].map((i) => pay(i * 60, i));
    const prompt = registerOnboardingPrompt('email');
    const page = mount({ storage, entries, tier: 3, modalOpen: true });
    await settle();
    expect(screen.queryByTestId('celebration')).toBeNull();
    act(() => prompt());
    await settle();
    expect(screen.queryByTestId('celebration')).toBeNull();
    expect(JSON.parse(storage.map.get(KEY)!).lastSeenTier).toBe(2);
    page.closeModal();
    await settle();

    expect(screen.getByRole('dialog').textContent).toContain('Rewards paid to you');
    expect(screen.getByTestId('celebration-amount').textContent).toBe('$28.00');
    expect(screen.getByTestId('celebration-count').textContent).toBe('Total · 7 payments');
    expect(screen.getAllByTestId('celebration-row')).toHaveLength(5);
    expect(screen.getByTestId('celebration-more').textContent).toBe('and 2 more');
    expect(screen.getByTestId('celebration-tier').textContent).toContain('Taker tier: Silver to Gold');
    expect(JSON.parse(storage.map.get(KEY)!)).toEqual({ lastSeenRewardTs: NOW_S - 60, lastSeenTier: 3 });

    fireEvent.click(screen.getByTestId('celebration-cta'));
    expect(screen.queryByTestId('celebration')).toBeNull();
    expect(screen.getByTestId('where').textContent).toBe('/my-bets {"tab":"tier"}');
  });

  it('opens the rewards tab without a tier-up, and checks a wallet once per page load', async () => {
    const storage = memory({ [KEY]: JSON.stringify({ lastSeenRewardTs: NOW_S - 3600, lastSeenTier: 3 }) });
    mount({ storage, entries: [pay(60, 0.5)], tier: 3 });
    await settle();
    fireEvent.click(screen.getByTestId('celebration-cta'));
    expect(screen.getByTestId('where').textContent).toBe('/my-bets {"tab":"rewards"}');
    cleanup();
    storage.map.set(KEY, JSON.stringify({ lastSeenRewardTs: NOW_S - 3600, lastSeenTier: 3 }));
    mount({ storage, entries: [pay(60, 0.5)], tier: 3 });
    await settle();
    expect(screen.queryByTestId('celebration')).toBeNull();
  });
});
