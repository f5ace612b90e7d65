// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);
vi.mock('./stubs/market-windows', async (original) => ({
  ...(await original<typeof import('./stubs/market-windows')>()),
  ChartFeeder: () => <i data-testid="chart-feeder" />,
}));

import { AppRoot } from './AppRoot';
import { ErrorBoundary, ErrorFallback } from '../shell/error-boundary';

// The region probe of the main window is the page's only request at mount:
// answered here, never sent out of the test.
const fetched = vi.fn((_url: string, _init?: RequestInit) =>
  Promise.resolve(new Response(JSON.stringify({ code: 'geo_restricted' }), { status: 451 })),
);
beforeAll(() => vi.stubGlobal('fetch', fetched));
afterAll(() => vi.unstubAllGlobals());

// The first load of the pages module includes its transform (the sign-in page
// brings the chain library along): done once here, not inside a case's wait.
beforeAll(async () => {
  await import('./stubs/pages');
}, 60_000);

afterEach(() => {
  cleanup();
  window.location.hash = '';
});

describe('AppRoot', () => {
  it.each([
    ['main', true],
    ['1:::marketView', true],
    ['1::::2', true],
    ['1::::marketChartsView::::2', false],
    ['1::::marketInsightView::::all', false],
  ])('in %j mounts the chart feeder: %s', async (label, feeder) => {
    window.location.hash = '#/ladder-builder';
    const view = render(<AppRoot label={label} />);
    expect(await screen.findByTestId('ladder-builder', {}, { timeout: 10_000 })).toBeTruthy();
    expect(view.queryByTestId('chart-feeder') !== null).toBe(feeder);
    expect(view.container.firstElementChild?.className).toBe('titlebar-offset');
  });

  it('syncs the gateway region: one probe per page load, however often the root mounts', async () => {
    window.location.hash = '#/';
    for (let mount = 0; mount < 2; mount++) {
      render(<AppRoot label="main" />);
      await screen.findByTestId('sign-in-page', {}, { timeout: 10_000 });
      cleanup();
    }
    const probes = fetched.mock.calls.filter(([url]) => String(url).endsWith('/clob/time'));
    expect(probes).toHaveLength(1);
  });

  it('shows the sign-in page on the main window\'s "/" while signed out, the home page elsewhere', async () => {
    window.location.hash = '#/';
    const main = render(<AppRoot label="main" />);
    expect(await screen.findByTestId('sign-in-page', {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.queryByTestId('navigator')).toBeNull();
    main.unmount();
    render(<AppRoot label="1:::marketView" />);
    expect(await screen.findByTestId('navigator', {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.getByTestId('main-header')).toBeTruthy();
  });
});

describe('error fallback', () => {
  it('replaces a failed render and renders again on "Reset"', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    function Fragile() {
      if (fail) throw new Error('ladder exploded');
      return <p>ladder</p>;
    }
    render(
      <ErrorBoundary FallbackComponent={ErrorFallback}>
        <Fragile />
      </ErrorBoundary>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Something went wrong:');
    expect(alert.textContent).toContain('ladder exploded');
    expect(alert.textContent).toContain('Fragile');
    fail = false;
    act(() => fireEvent.click(screen.getByText('Reset')));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('ladder')).toBeTruthy();
  });
});
