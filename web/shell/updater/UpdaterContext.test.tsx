// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MainWindowProvider } from '../main-window';
import type { DownloadEvent, Update } from '../native/updater';
import { UpdateOverlay } from './UpdateOverlay';
import { UpdaterProvider, useUpdater, type UpdaterDeps, type UpdaterValue } from './UpdaterContext';
import { firstSeenKey, RECHECK_MS, SEVERITY_REFRESH_MS } from './update-rules';

const HOUR = 3_600_000;
const START = 1_800_000_000_000;

function fakeUpdate(version: string, opts: { urlVersion?: string; critical?: boolean } = {}) {
  const u = {
    version,
    currentVersion: '2.0.51',
    date: null,
    body: null,
    rawJson: {
      version,
      ...(opts.critical ? { critical: true } : {}),
      platforms: {
        'linux-x86_64': { url: `https://h/r/releases/download/v${opts.urlVersion ?? version}/app`, signature: 's' },
      },
    },
    download: vi.fn(async (onEvent?: (e: DownloadEvent) => void) => {
      onEvent?.({ event: 'Started', data: { contentLength: null } });
      onEvent?.({ event: 'Progress', data: { chunkLength: 10 } });
      onEvent?.({ event: 'Finished' });
    }),
    install: vi.fn(async () => {}),
    close: vi.fn(async () => {}),
  } satisfies Update;
  return u;
}

let now = START;
let store: Map<string, string>;
const calls: string[] = [];

function deps(check: UpdaterDeps['check']): UpdaterDeps {
  return {
    check,
    prepareInstall: vi.fn(async () => void calls.push('prepare')),
    recordShutdownIntent: vi.fn(async (reason: string) => void calls.push(`intent ${reason}`)),
    relaunch: vi.fn(async () => void calls.push('relaunch')),
    storage: () => ({ getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) }),
    now: () => now,
  };
}

function mount(d: UpdaterDeps, label = 'main', signedIn = false) {
  const api: { current?: UpdaterValue } = {};
  function Grab() {
    api.current = useUpdater();
    return null;
  }
  render(
    <MainWindowProvider label={label}>
      <UpdaterProvider deps={d}>
        <Grab />
        <UpdateOverlay signedIn={signedIn} />
      </UpdaterProvider>
    </MainWindowProvider>,
  );
  return () => api.current!;
}

const settle = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  now = START;
  store = new Map();
  calls.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('checking', () => {
  it('checks at mount and every 2 hours in the main window only, keeping the first object of a version', async () => {
    const first = fakeUpdate('2.0.52');
    const again = fakeUpdate('2.0.52');
    const check = vi.fn().mockResolvedValueOnce(first).mockResolvedValue(again);
    const api = mount(deps(check));
    await settle();
    expect(api().version).toBe('2.0.52');
    expect(screen.getByRole('heading').textContent).toBe('Update available: 2.0.52');
    expect(screen.getByText('from 2.0.51')).toBeTruthy();

    await act(async () => vi.advanceTimersByTimeAsync(RECHECK_MS));
    expect(check).toHaveBeenCalledTimes(2);
    expect(api().update).toBe(first);
    expect(again.close).toHaveBeenCalled();
    expect(first.close).not.toHaveBeenCalled();

    cleanup();
    const other = vi.fn().mockResolvedValue(fakeUpdate('2.0.52'));
    mount(deps(other), 'market-1');
    await settle();
    expect(other).not.toHaveBeenCalled();
  });

  it('ignores an answer whose download path names a lower version, and shows a failed check', async () => {
    const stale = fakeUpdate('2.0.52', { urlVersion: '2.0.50' });
    const check = vi.fn().mockResolvedValueOnce(stale).mockRejectedValueOnce(new Error('update check failed: 500'));
    const api = mount(deps(check));
    await settle();
    expect(api().hasUpdate).toBe(false);
    expect(stale.close).toHaveBeenCalled();

    await act(async () => vi.advanceTimersByTimeAsync(RECHECK_MS));
    expect(api().downloadState).toEqual({ status: 'error', percent: 0, message: 'update check failed: 500' });
  });

  it('checks again when the window comes back online', async () => {
    const check = vi.fn().mockResolvedValue(null);
    mount(deps(check));
    await settle();
    await act(async () => {
      window.dispatchEvent(new Event('offline'));
    });
    await act(async () => {
      window.dispatchEvent(new Event('online'));
    });
    expect(check).toHaveBeenCalledTimes(2);
  });
});

describe('grading', () => {
  it('re-grades every 5 minutes as the update ages', async () => {
    store.set(firstSeenKey('2.0.52'), String(START - 23 * HOUR - 58 * 60_000));
    const api = mount(deps(vi.fn().mockResolvedValue(fakeUpdate('2.0.52'))));
    await settle();
    expect(api().severity).toBe('fresh');
    now = START + 5 * 60_000;
    await act(async () => vi.advanceTimersByTimeAsync(SEVERITY_REFRESH_MS));
    expect(api().severity).toBe('aged');
  });

  it('keeps a version critical once the feed marked it, when a later answer drops the mark', async () => {
    const check = vi
      .fn()
      .mockResolvedValueOnce(fakeUpdate('2.0.52', { critical: true }))
      .mockResolvedValue(fakeUpdate('2.0.52'));
    const api = mount(deps(check));
    await settle();
    expect(api().isCritical).toBe(true);
    expect(store.get('update_critical_2.0.52')).toBe('1');
    expect(screen.getByRole('heading').textContent).toBe('Update required: 2.0.52');
    await act(async () => vi.advanceTimersByTimeAsync(RECHECK_MS));
    expect(api().severity).toBe('critical');
  });
});

describe('install and relaunch', () => {
  it('shows 0 % without a total, then prepares, installs, records the intent and relaunches', async () => {
    const u = fakeUpdate('2.0.52');
    const percents: number[] = [];
    u.download.mockImplementation(async (onEvent?: (e: DownloadEvent) => void) => {
      onEvent?.({ event: 'Started', data: { contentLength: null } });
      onEvent?.({ event: 'Progress', data: { chunkLength: 10 } });
      percents.push(api().downloadState.percent);
      onEvent?.({ event: 'Finished' });
    });
    const api = mount(deps(vi.fn().mockResolvedValue(u)));
    await settle();
    u.install.mockImplementation(async () => void calls.push('install'));
    await act(async () => api().installAndRelaunch());
    expect(percents).toEqual([0]);
    expect(calls).toEqual(['prepare', 'install', 'intent updater-relaunch', 'relaunch']);
    expect(api().downloadState.status).toBe('ready');
  });

  it('a failed install gives "error" with its text, and "Retry" runs it again', async () => {
    const u = fakeUpdate('2.0.52');
    u.download.mockRejectedValueOnce(
      new Error('signature verification failed: the package was signed with another key'),
    );
    mount(deps(vi.fn().mockResolvedValue(u)));
    await settle();
    await act(async () => fireEvent.click(screen.getByText('Install Now')));
    expect(screen.getByRole('heading').textContent).toBe('Update failed');
    expect(screen.getByTestId('update-error').textContent).toContain('signed with another key');
    await act(async () => fireEvent.click(screen.getByText('Retry')));
    expect(u.download).toHaveBeenCalledTimes(2);
    expect(calls).toContain('relaunch');
  });

  it('the overlay stays hidden while signed in and after "Later"', async () => {
    mount(deps(vi.fn().mockResolvedValue(fakeUpdate('2.0.52'))), 'main', true);
    await settle();
    expect(screen.queryByTestId('update-overlay')).toBeNull();
    cleanup();
    mount(deps(vi.fn().mockResolvedValue(fakeUpdate('2.0.52'))));
    await settle();
    fireEvent.click(screen.getByText('Later'));
    expect(screen.queryByTestId('update-overlay')).toBeNull();
  });
});
