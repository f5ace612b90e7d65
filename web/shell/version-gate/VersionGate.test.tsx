// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../native', async () => (await import('../test-support/fake-native')).fakeNative);

import { AppPropertiesProvider } from '../appProperties';
import { MainWindowProvider } from '../main-window';
import { checkVersionList, VersionGate, type VersionGateProps } from './VersionGate';

const blocking = { platforms: { linux: ['2.0.*'], windows: ['1.0.0'] } };
const URL = 'https://list.test/zentavrill/blocked-versions.json';

function props(over: Partial<VersionGateProps> = {}): VersionGateProps {
  return {
    listUrl: URL,
    fetchList: vi.fn(async () => blocking),
    osType: async () => 'linux',
    siteUrl: 'https://zentavrill.test',
    openExternal: vi.fn(async () => {}),
    ...over,
  };
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('checkVersionList', () => {
  it.each([
    ['a list blocking 2.0.* for linux', props(), true],
    ['a list that blocks other versions', props({ fetchList: async () => ({ platforms: { linux: ['3.*'] } }) }), false],
    ['an operating system without a key', props({ osType: async () => 'Haiku' }), null],
    ['an unreachable list', props({ fetchList: () => Promise.reject(new Error('Network error')) }), null],
    ['a malformed list', props({ fetchList: async () => 'not json' }), false],
    [
      'an unsupported operator first',
      props({ fetchList: async () => ({ platforms: { linux: ['!=1', '2.0.*'] } }) }),
      null,
    ],
    ['no list address', props({ listUrl: null }), null],
  ])('%s', async (_name, p, verdict) => {
    expect(await checkVersionList(p, '2.0.51')).toBe(verdict);
  });
});

describe('VersionGate', () => {
  function mount(label: string, p: VersionGateProps) {
    render(
      <MainWindowProvider label={label}>
        <AppPropertiesProvider getVersion={async () => '2.0.51'}>
          <VersionGate {...p} />
        </AppPropertiesProvider>
      </MainWindowProvider>,
    );
  }

  it('covers the window when the list blocks the running version', async () => {
    mount('market-1', props());
    await act(async () => {});
    const cover = screen.getByTestId('version-gate');
    expect(cover.textContent).toContain('⚠️ Version not allowed! ⚠️');
    expect(cover.textContent).toContain('Sorry but this version is not allowed, please update the software.');
    expect(cover.textContent).toContain('your current version is 2.0.51');
    expect(screen.getByText('through the website')).toBeTruthy();
  });

  it('the main window clears an old verdict and an unreachable list leaves it clear', async () => {
    localStorage.setItem('va', 'false');
    mount('main', props({ fetchList: () => Promise.reject(new Error('down')) }));
    await act(async () => {});
    expect(screen.queryByTestId('version-gate')).toBeNull();
    expect(localStorage.getItem('va')).toBe('true');
  });
});
