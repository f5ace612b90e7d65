// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { UserSettingsProvider } from '../../settings/UserSettingsProvider';
import { MainWindowProvider } from '../../shell/main-window';
import { ModalProvider } from '../../shell/modal';
import { UpdaterProvider, type UpdaterDeps } from '../../shell/updater/UpdaterContext';
import { MainHeaderBar } from '../header/MainHeaderBar';
import { RidivedazaStatusProvider } from './RidivedazaStatusProvider';
import { StatusBanner } from './StatusBanner';
import { StatusChip } from './StatusChip';
import { StatusStrip } from './StatusStrip';
import type { AvailableStatus, RidivedazaStatus, StatusIncident, StatusMaintenance } from './status-items';

vi.mock('../../shell/native', async () => ({
  ...(await import('../../shell/test-support/fake-native')).fakeNative,
  getAppVersion: () => Promise.resolve('2.0.51'),
}));

const texts = createInterfaceTexts();
beforeAll(async () => {
  await texts.changeLanguage('en');
});

const T0 = new Date(2026, 5, 1, 12, 0, 0).getTime();
const MIN = 60_000;
const noRegion = { onRegionChange: () => () => {} };
const noCooldown = { status: () => ({ active: false, untilMs: 0, remainingMs: 0, message: '' }) };

const snapshot = (
  maintenances: StatusMaintenance[] = [],
  incidents: StatusIncident[] = [],
  readAt = Date.now(),
): AvailableStatus => ({
  available: true,
  stale: false,
  source: 'page',
  page: 'UP',
  incidents,
  maintenances,
  components: [],
  fetchedAt: readAt,
  readAt,
});

const incident: StatusIncident = { id: 'i1', name: 'Order delays', status: 'INVESTIGATING', impact: '', started: T0 };

function setWidth(px: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: px });
  act(() => {
    window.dispatchEvent(new Event('resize'));
  });
}

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

// The header's update button has no update to offer here.
const noUpdates: UpdaterDeps = {
  check: () => Promise.resolve(null),
  prepareInstall: () => Promise.resolve(),
  recordShutdownIntent: () => Promise.resolve(),
  relaunch: () => Promise.resolve(),
  storage: () => null,
  now: () => Date.now(),
};

/** One window: `main` reads through `read`; others only listen. */
function Window({
  label,
  read,
  children,
}: {
  label: string;
  read?: () => Promise<RidivedazaStatus>;
  children: React.ReactNode;
}) {
  const core = { isLoggedIn: true } as unknown as CoreValue;
  return (
    <I18nextProvider i18n={texts}>
      <MainWindowProvider label={label}>
        <UpdaterProvider deps={noUpdates}>
          <ModalProvider>
            <CoreContext.Provider value={core}>
              <UserSettingsProvider>
                <RidivedazaStatusProvider
                  readStatus={read ?? (() => Promise.resolve({ available: false, readAt: Date.now() }))}
                  listWindows={() => Promise.resolve([])}
                  region={noRegion}
                  cooldown={noCooldown}
                >
                  <MemoryRouter>
                    <Where />
                    {children}
                  </MemoryRouter>
                </RidivedazaStatusProvider>
              </UserSettingsProvider>
            </CoreContext.Provider>
          </ModalProvider>
        </UpdaterProvider>
      </MainWindowProvider>
    </I18nextProvider>
  );
}

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  localStorage.clear();
  setWidth(1000);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const click = (node: Element) =>
  act(() => {
    fireEvent.click(node);
  });

describe('the status banner', () => {
  it('puts a running maintenance first, counts the planned one and offers no dismiss', async () => {
    const read = () =>
      Promise.resolve(
        snapshot([
          { id: 'b', name: 'Database upgrade', status: 'SCHEDULED', start: T0 + 90 * MIN, durationMinutes: 30 },
          { id: 'a', name: 'Matching engine', status: 'INPROGRESS', start: T0 - 10 * MIN, durationMinutes: 60 },
        ]),
      );
    render(
      <Window label="main" read={read}>
        <StatusBanner />
      </Window>,
    );
    await settle();
    expect(screen.getByTestId('status-banner').dataset.tone).toBe('critical');
    expect(screen.getByTestId('status-label').textContent).toBe('RIDIVEDAZA · MAINTENANCE');
    expect(screen.getByTestId('status-more').textContent).toBe('+1 more');
    expect(screen.queryByTestId('status-dismiss')).toBeNull();
    click(screen.getByTestId('status-details'));
    const cards = screen.getAllByTestId('status-card');
    expect(cards.map((c) => c.querySelector('.zv-status-card__badge')?.textContent)).toEqual(['Maintenance', 'Ahead']);
    expect(cards[0]!.style.background).toContain('var(--zv-neg-wash)');
    expect(cards[1]!.textContent).toMatch(/Starts \S*:30( PM)? · 30 min/);
  });

  it('counts a resuming maintenance down from 2:00 and drops it at the next evaluation', async () => {
    let running = true;
    const read = () =>
      Promise.resolve(
        snapshot(
          running ? [{ id: 'a', name: 'Upgrade', status: 'INPROGRESS', start: T0 - MIN, durationMinutes: null }] : [],
        ),
      );
    render(
      <Window label="main" read={read}>
        <StatusBanner />
      </Window>,
    );
    await settle();
    expect(screen.getByTestId('status-label').textContent).toBe('RIDIVEDAZA · MAINTENANCE');
    running = false;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(screen.getByTestId('status-countdown').textContent).toBe('2:00');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(61_000);
    });
    expect(screen.getByTestId('status-countdown').textContent).toBe('0:59');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(59_000);
    });
    expect(screen.queryByTestId('status-banner')).toBeNull();
  });

  it('minimising the only incident swaps the banner for the chip, in every window', async () => {
    const read = () => Promise.resolve(snapshot([], [incident]));
    render(
      <>
        <Window label="main" read={read}>
          <StatusChip />
          <StatusBanner />
        </Window>
        <Window label="m:::marketView">
          <StatusStrip />
        </Window>
      </>,
    );
    await settle();
    expect(screen.getByTestId('status-short').textContent).toBe('Orders may be rejected or fill late');
    expect(screen.queryByTestId('status-chip')).toBeNull();
    const [bannerDismiss] = screen.getAllByTestId('status-dismiss');
    expect(bannerDismiss!.textContent).toBe('Minimise');
    click(bannerDismiss!);
    expect(screen.queryByTestId('status-banner')).toBeNull();
    expect(screen.queryByTestId('status-strip')).toBeNull();
    const chip = screen.getByTestId('status-chip');
    const tooltip =
      'Ridivedaza · Incident — Order delays. Orders may be rejected or fill late. Review your resting orders. Your positions are safe.';
    expect(chip.title).toBe(tooltip);
    expect(chip.getAttribute('aria-label')).toBe(`Show the Ridivedaza alert: ${tooltip}`);
    click(chip);
    expect(screen.getByTestId('status-banner')).toBeTruthy();
    expect(screen.getByTestId('status-strip')).toBeTruthy();
  });

  it('the strip offers no dismiss for a maintenance', async () => {
    const read = () =>
      Promise.resolve(snapshot([{ id: 'a', name: 'Upgrade', status: 'INPROGRESS', start: T0, durationMinutes: null }]));
    render(
      <Window label="main" read={read}>
        <StatusStrip />
      </Window>,
    );
    await settle();
    expect(screen.getByTestId('status-short').textContent).toBe('New orders paused');
    expect(screen.queryByTestId('status-dismiss')).toBeNull();
  });
});

describe('the header bar', () => {
  const shown = (id: string) => screen.queryByTestId(id) !== null;
  const text = (id: string) => screen.queryByTestId(id)?.textContent ?? null;

  it.each([
    [539, { telegram: false, icon: true, labelled: false, details: 'no', page: 'no' }],
    [540, { telegram: true, icon: true, labelled: false, details: 'no', page: 'no' }],
    [559, { telegram: true, icon: true, labelled: false, details: 'no', page: 'no' }],
    [560, { telegram: true, icon: true, labelled: false, details: 'yes', page: 'no' }],
    [639, { telegram: true, icon: true, labelled: false, details: 'yes', page: 'no' }],
    [640, { telegram: true, icon: false, labelled: true, details: 'yes', page: 'no' }],
    [719, { telegram: true, icon: false, labelled: true, details: 'yes', page: 'no' }],
    [720, { telegram: true, icon: false, labelled: true, details: 'yes', page: 'yes' }],
  ])('at %d px', async (width, expected) => {
    setWidth(width);
    render(
      <Window label="main" read={() => Promise.resolve(snapshot([], [incident]))}>
        <MainHeaderBar />
      </Window>,
    );
    await settle();
    expect(shown('header-telegram')).toBe(expected.telegram);
    expect(shown('header-discord')).toBe(expected.telegram);
    expect(shown('header-my-predicts-icon')).toBe(expected.icon);
    expect(shown('header-my-predicts')).toBe(expected.labelled);
    expect(text('status-details') === 'Details' ? 'yes' : 'no').toBe(expected.details);
    expect(text('status-page') === 'Status page' ? 'yes' : 'no').toBe(expected.page);
  });

  it.each([
    [true, 900, ''],
    [false, 799, ''],
    [false, 800, 'Zentavrill Ridivedaza 2.0.51'],
  ])('signed in %j at %d px shows the product as %j, always in the tooltip', async (signedIn, width, product) => {
    setWidth(width);
    const core = { isLoggedIn: signedIn } as unknown as CoreValue;
    render(
      <Window label="main">
        <CoreContext.Provider value={core}>
          <MainHeaderBar />
        </CoreContext.Provider>
      </Window>,
    );
    await settle();
    expect(text('header-product')).toBe(product);
    expect(screen.getByTestId('header-product').title).toBe('Zentavrill Ridivedaza 2.0.51');
  });

  it('My Predicts leads to /my-bets and the home button back to /', async () => {
    setWidth(600);
    render(
      <Window label="main">
        <MainHeaderBar />
      </Window>,
    );
    await settle();
    click(screen.getByTestId('header-my-predicts-icon'));
    expect(text('where')).toBe('/my-bets');
    click(screen.getByTestId('header-home'));
    expect(text('where')).toBe('/');
  });
});
