// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ServicesContext, type ServicesValue } from '../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../session/core/CoreProvider';
import { MainWindowProvider } from '../shell/main-window';
import type { AutoRedeemState } from './funds/auto-redeem';
import {
  AccountProvider,
  useAccount,
  useOptionalAccount,
  type AccountValue,
  type IntervalTimers,
} from './AccountProvider';

afterEach(() => {
  cleanup();
  setHidden(false);
});

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'visibilityState', {
    configurable: true,
    get: () => (hidden ? 'hidden' : 'visible'),
  });
}

/** Interval timers run by hand: `tick(ms)` fires every timer of that interval once. */
function handTimers() {
  const live = new Map<number, { run: () => void; ms: number }>();
  let next = 1;
  const timers: IntervalTimers = {
    setInterval: (run, ms) => (live.set(next, { run, ms }), next++),
    clearInterval: (id) => void live.delete(id),
  };
  const tick = (ms: number) => act(() => [...live.values()].filter((t) => t.ms === ms).forEach((t) => t.run()));
  return { timers, tick, live };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const W1 = '0x1111111111111111111111111111111111111111';
const W2 = '0x2222222222222222222222222222222222222222';
const funds = (cash: number) => ({ cashBalance: cash, walletAddress: W1 }) as never;

function fakeService() {
  return {
    getAccountFunds: vi.fn(async () => funds(5)),
    getAccountDetails: vi.fn(async () => ({ walletAddress: W1, currencyCode: 'USDC' })),
    getExchangeRates: vi.fn(async () => ({ USDC: 1 })),
    getAutoRedeemState: vi.fn(async (): Promise<AutoRedeemState> => 'on'),
  };
}

interface Setup {
  label?: string;
  wallet?: string | null;
  service?: object | null;
  block?: boolean;
}

function mount(initial: Setup = {}) {
  const seen: AccountValue[] = [];
  const core = {
    setAccountDetails: vi.fn(),
    setCurrencyExchangeRates: vi.fn(),
    shouldBlockUpdates: { current: initial.block ?? false },
  };
  const { timers, tick, live } = handTimers();
  const Probe = () => (seen.push(useAccount()), null);
  const tree = ({ label = 'main', wallet = W1, service = fakeService() }: Setup): ReactNode => (
    <MainWindowProvider label={label}>
      <CoreContext.Provider
        value={{ ...core, isLoggedIn: wallet !== null, walletAddress: wallet } as unknown as CoreValue}
      >
        <ServicesContext.Provider value={{ accountService: service } as unknown as ServicesValue}>
          <AccountProvider timers={timers}>
            <Probe />
          </AccountProvider>
        </ServicesContext.Provider>
      </CoreContext.Provider>
    </MainWindowProvider>
  );
  const view = render(tree(initial));
  return {
    core,
    tick,
    live,
    latest: () => seen[seen.length - 1]!,
    rerender: (next: Setup) => view.rerender(tree(next)),
  };
}

const shown = ({ accountFunds, autoRedeemState }: AccountValue) => ({ accountFunds, autoRedeemState });
const settle = () => act(async () => {});

describe('AccountProvider', () => {
  it('in a market window never calls the service and keeps the initial value', async () => {
    const service = fakeService();
    const page = mount({ label: '5__dot__1:::marketView', service });
    await settle();
    page.tick(60_000);
    page.tick(300_000);
    expect(Object.values(service).every((read) => read.mock.calls.length === 0)).toBe(true);
    expect(page.live.size).toBe(0);
    expect(shown(page.latest())).toEqual({ accountFunds: {}, autoRedeemState: 'unknown' });
  });

  it('reads funds, details and rates at once on sign-in and hands details and rates to the core', async () => {
    const service = fakeService();
    const pending = deferred<never>();
    service.getAccountFunds.mockReturnValueOnce(pending.promise);
    const page = mount({ service });
    // All three started before the funds answered.
    expect(service.getAccountDetails).toHaveBeenCalledTimes(1);
    expect(service.getExchangeRates).toHaveBeenCalledTimes(1);
    await settle();
    expect(page.core.setAccountDetails).toHaveBeenCalledWith({ walletAddress: W1, currencyCode: 'USDC' });
    expect(page.core.setCurrencyExchangeRates).toHaveBeenCalledWith({ USDC: 1 });
    pending.resolve(funds(9));
    await settle();
    expect(page.latest()).toMatchObject({ accountFunds: { cashBalance: 9 }, autoRedeemState: 'on' });
  });

  it.each([
    ['a service with no members', {}],
    ['no service', null],
  ])('reads nothing with %s', async (_, service) => {
    const page = mount({ service });
    await settle();
    page.tick(60_000);
    page.tick(300_000);
    expect(page.core.setAccountDetails).not.toHaveBeenCalled();
    expect(shown(page.latest())).toEqual({ accountFunds: {}, autoRedeemState: 'unknown' });
  });

  it.each([
    [false, { funds: 1, details: 1, rates: 1, autoRedeem: 1 }],
    [true, { funds: 0, details: 1, rates: 1, autoRedeem: 0 }],
  ])('on the timers, hidden %s, reads %o', async (hidden, expected) => {
    const service = fakeService();
    const page = mount({ service });
    await settle();
    Object.values(service).forEach((read) => read.mockClear());
    setHidden(hidden);
    page.tick(60_000);
    page.tick(300_000);
    await settle();
    expect({
      funds: service.getAccountFunds.mock.calls.length,
      details: service.getAccountDetails.mock.calls.length,
      rates: service.getExchangeRates.mock.calls.length,
      autoRedeem: service.getAutoRedeemState.mock.calls.length,
    }).toEqual(expected);
  });

  it('on another wallet clears the funds and state at once and drops late answers for the old one', async () => {
    const first = fakeService();
    const oldFunds = deferred<never>();
    const oldState = deferred<AutoRedeemState>();
    const page = mount({ service: first });
    await settle();
    expect(page.latest()).toMatchObject({ accountFunds: { cashBalance: 5 }, autoRedeemState: 'on' });

    first.getAccountFunds.mockReturnValueOnce(oldFunds.promise);
    first.getAutoRedeemState.mockReturnValueOnce(oldState.promise);
    page.tick(60_000);
    page.tick(300_000);

    const second = fakeService();
    const newState = deferred<AutoRedeemState>();
    second.getAccountFunds.mockReturnValueOnce(new Promise(() => {}));
    second.getAutoRedeemState.mockReturnValueOnce(newState.promise);
    page.rerender({ wallet: W2, service: second });
    expect(shown(page.latest())).toEqual({ accountFunds: {}, autoRedeemState: 'unknown' });

    oldFunds.resolve(funds(77));
    oldState.resolve('off');
    await settle();
    expect(shown(page.latest())).toEqual({ accountFunds: {}, autoRedeemState: 'unknown' });
    newState.resolve('partial');
    await settle();
    expect(page.latest().autoRedeemState).toBe('partial');
  });

  it('drops every answer while updates are blocked', async () => {
    const page = mount({ block: true });
    await settle();
    expect(shown(page.latest())).toEqual({ accountFunds: {}, autoRedeemState: 'unknown' });
    expect(page.core.setAccountDetails).not.toHaveBeenCalled();
    expect(page.core.setCurrencyExchangeRates).not.toHaveBeenCalled();
  });

  it('logs a failed funds read by its message and status only, and keeps the last funds', async () => {
    const error = spyConsole();
    const service = fakeService();
    const page = mount({ service });
    await settle();
    service.getAccountFunds.mockRejectedValueOnce(
      Object.assign(new Error('Request failed'), { status: 502, config: { headers: { POLY_API_KEY: 'secret-key' } } }),
    );
    await act(() => page.latest().fetchAccountFunds());
    expect(error).toHaveBeenCalledWith('Error fetching account funds:', { message: 'Request failed', status: 502 });
    expect(JSON.stringify(error.mock.calls)).not.toContain('secret-key');
    expect(page.latest().accountFunds).toMatchObject({ cashBalance: 5 });
  });

  it('is required by useAccount and optional for useOptionalAccount', () => {
    const Required = () => (useAccount(), null);
    let optional: unknown = 'unset';
    const Optional = () => ((optional = useOptionalAccount()), null);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Required />)).toThrow('AccountContext must be used within the AccountProvider');
    render(<Optional />);
    expect(optional).toBeNull();
  });
});

function spyConsole() {
  return vi.spyOn(console, 'error').mockImplementation(() => {});
}
