// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CoreValue } from '../session/core/CoreProvider';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);
// The market view's own page needs the market providers; the routes only need to reach it.
vi.mock('./stubs/market-view-route', async () => {
  const { createElement } = await import('react');
  return { SingleMarketView: () => createElement('p', { 'data-testid': 'route' }, '/marketView') };
});

// So is the My bets page, which needs the services and open bets.
vi.mock('../account/my-bets/MyBets', async () => {
  const { createElement } = await import('react');
  return { MyBets: () => createElement('p', { 'data-testid': 'route' }, '/my-bets') };
});
vi.mock('../account/analytics/Analytics', async () => {
  const { createElement } = await import('react');
  return { Analytics: () => createElement('p', { 'data-testid': 'route' }, '/analytics') };
});

type Page = Awaited<ReturnType<typeof loadPage>>;

/** A fresh page load: module memory starts over. */
async function loadPage() {
  vi.resetModules();
  const [routes, mainWindow, session, settings, properties] = await Promise.all([
    import('./routes'),
    import('../shell/main-window'),
    import('../session/core/CoreProvider'),
    import('../settings/UserSettingsProvider'),
    import('../shell/appProperties'),
  ]);
  return { ...routes, ...mainWindow, ...session, ...settings, ...properties };
}

// The first load of the route modules includes their transform (the sign-in
// page brings the chain library along).
beforeAll(async () => {
  await import('./stubs/pages');
  await import('./stubs/market-view-route');
}, 60_000);
afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
});

// The routes read only these two members of the session.
const routeCore = (isLoggedIn: boolean, resetCoreState: () => void) =>
  ({ isLoggedIn, resetCoreState }) as unknown as CoreValue;

function Where() {
  const location = useLocation();
  return <span data-testid="where">{location.pathname}</span>;
}

async function mount(
  page: Page,
  opts: { label: string; path: string; isLoggedIn?: boolean; marketView?: ComponentType },
) {
  const { AppRoutes, MainWindowProvider, CoreContext, UserSettingsProvider, AppPropertiesProvider } = page;
  const resetCoreState = vi.fn();
  const view = render(
    <MainWindowProvider label={opts.label}>
      <CoreContext.Provider value={routeCore(opts.isLoggedIn ?? false, resetCoreState)}>
        <UserSettingsProvider>
          <AppPropertiesProvider getVersion={() => Promise.resolve('0.0.1')}>
            <MemoryRouter initialEntries={[opts.path]}>
              <Where />
              <AppRoutes marketView={opts.marketView} />
            </MemoryRouter>
          </AppPropertiesProvider>
        </UserSettingsProvider>
      </CoreContext.Provider>
    </MainWindowProvider>,
  );
  // Navigations wait for the lazily loaded page they lead to: a stand-in, the
  // ladder designer, or the sign-in page on the signed-out main window's "/".
  await screen.findByTestId(/^(route|sign-in-page|ladder-builder)$/, {}, { timeout: 10_000 });
  return { view, resetCoreState };
}

describe('routes', () => {
  it.each([
    ['/entry', false, '/', 'sign-in'],
    ['/my-bets', false, '/', 'sign-in'],
    ['/analytics', false, '/', 'sign-in'],
    ['/my-bets', true, '/my-bets', '/my-bets'],
    ['/analytics', true, '/analytics', '/analytics'],
    ['/market', false, '/', 'sign-in'],
    ['/ladder-builder', false, '/ladder-builder', '/ladder-builder'],
  ])('%s signed in %s lands on %s showing %s', async (path, isLoggedIn, landing, shown) => {
    await mount(await loadPage(), { label: 'main', path, isLoggedIn });
    expect(screen.getByTestId('where').textContent).toBe(landing);
    const page = screen.queryByTestId('sign-in-page')
      ? 'sign-in'
      : screen.queryByTestId('ladder-builder')
        ? '/ladder-builder'
        : screen.getByTestId('route').textContent;
    expect(page).toBe(shown);
  });

  it('resets the core once per main-window load, never in a market window', async () => {
    let page = await loadPage();
    const first = await mount(page, { label: 'main', path: '/' });
    cleanup();
    const again = await mount(page, { label: 'main', path: '/' });
    expect(first.resetCoreState.mock.calls).toEqual([[true]]);
    expect(again.resetCoreState).not.toHaveBeenCalled();
    expect(page.isCoreResetDone()).toBe(true);

    cleanup();
    page = await loadPage();
    const reloaded = await mount(page, { label: 'main', path: '/' });
    expect(reloaded.resetCoreState.mock.calls).toEqual([[true]]);

    for (const label of ['1:::marketView', '1::::2', '1::::marketChartsView::::2']) {
      cleanup();
      page = await loadPage();
      const market = await mount(page, { label, path: '/marketView' });
      expect(market.resetCoreState).not.toHaveBeenCalled();
      expect(page.isCoreResetDone()).toBe(false);
    }
  });

  it('renders a preloaded market view without suspending, else through the lazy route', async () => {
    const page = await loadPage();
    const { AppRoutes, MainWindowProvider, CoreContext } = page;
    const Preloaded = () => <p data-testid="route">preloaded</p>;
    render(
      <MainWindowProvider label="1:::marketView">
        <CoreContext.Provider value={routeCore(false, () => {})}>
          <MemoryRouter initialEntries={['/marketView']}>
            <AppRoutes marketView={Preloaded} />
          </MemoryRouter>
        </CoreContext.Provider>
      </MainWindowProvider>,
    );
    // Synchronously there, before any module could load.
    expect(screen.getByTestId('route').textContent).toBe('preloaded');
    cleanup();

    await mount(page, { label: '1:::marketView', path: '/marketView' });
    expect(screen.getByTestId('route').textContent).toBe('/marketView');
  });
});
