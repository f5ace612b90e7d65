// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { MainWindowContext, type MainWindowValue } from '../../shell/main-window';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { CurrentMarketContext } from '../../streams/CurrentMarketProvider';
import { ServicesContext, type ServicesValue } from './ServicesProvider';
import { SweepProtection } from './SweepProtection';

afterEach(cleanup);

function mount({ marketWindow, on, marketId }: { marketWindow: boolean; on: boolean; marketId: string | null }) {
  const stop = vi.fn();
  const start = vi.fn(() => stop);
  const windowValue = { isMainWindow: !marketWindow, isMarketUndockWindow: marketWindow } as MainWindowValue;
  const settings = { settings: { global: { sweepProtection: on } } } as unknown as UserSettingsValue;
  const services = { betService: { cancelBet: vi.fn() }, marketService: null } as unknown as ServicesValue;
  const view = render(
    <MainWindowContext.Provider value={windowValue}>
      <UserSettingsContext.Provider value={settings}>
        <CurrentMarketContext.Provider value={{ currentActiveMarketId: marketId, setCurrentActiveMarketId: () => {} }}>
          <ServicesContext.Provider value={services}>
            <SweepProtection start={start} />
          </ServicesContext.Provider>
        </CurrentMarketContext.Provider>
      </UserSettingsContext.Provider>
    </MainWindowContext.Provider>,
  );
  return { start, stop, view };
}

describe('the sweep protection keeper', () => {
  it.each([
    ['the setting off', { marketWindow: true, on: false, marketId: 'm' }],
    ['the main window', { marketWindow: false, on: true, marketId: 'm' }],
    ['no current market', { marketWindow: true, on: true, marketId: null }],
  ])('%s: nothing started', (_name, props) => {
    expect(mount(props).start).not.toHaveBeenCalled();
  });

  it('a market window with the setting on protects its market, and stops when it unmounts', () => {
    const { start, stop, view } = mount({ marketWindow: true, on: true, marketId: 'm' });
    expect(start).toHaveBeenCalledWith(expect.objectContaining({ marketId: 'm' }));
    view.unmount();
    expect(stop).toHaveBeenCalledOnce();
  });
});
