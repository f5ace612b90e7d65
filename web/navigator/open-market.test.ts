import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OPEN_FAILED_TOAST } from '../market-windows/market-functions';
import { createNavigatorOpenMarket, openRequestOf, SIBLING_LOOKUP_MS, type OpenMarketDeps } from './open-market';

type Fields = Record<string, unknown>;

const market = { id: '501', conditionId: '0xc1', tokenIds: ['11', '12'], question: 'Will Ayr win?' };
const event = { id: '90001', title: 'Ayr vs Bath', markets: [market] };
const menuMarket = { marketId: '0xc1', tokenIds: ['11', '12'], runners: [{ id: '11' }] };
const fullMarket = { marketId: '0xc1', runners: [{ id: '11' }, { id: '12' }] };

function harness(overrides: Partial<OpenMarketDeps> = {}) {
  const calls: string[] = [];
  const deps: OpenMarketDeps = {
    marketFromMenu: vi.fn(() => menuMarket),
    noteMarketOpening: vi.fn(() => void calls.push('note')),
    openMarket: vi.fn(async () => {
      calls.push('openMarket');
      return fullMarket;
    }),
    readMarketBehindWindow: vi.fn(async () => {
      calls.push('read');
      return fullMarket;
    }),
    focusWindow: vi.fn(async () => false),
    openWindow: vi.fn(async () => void calls.push('window')),
    refreshPendingMarket: vi.fn(() => void calls.push('refresh')),
    settings: () => ({ s: 1 }),
    toastError: vi.fn(),
    logError: vi.fn(),
    now: () => 1_000,
    ...overrides,
  };
  return { deps, calls, open: createNavigatorOpenMarket(deps) };
}

describe('the open request', () => {
  it('adds the event id and the distinct sibling ids as text, the event own first', () => {
    const request = openRequestOf(market, { eventId: '90001', eventTitle: 'Ayr vs Bath' }, [
      90002,
      '90001',
      '',
      null,
      '90002',
    ]);
    expect(request).toMatchObject({
      eventId: '90001',
      event: { id: '90001', title: 'Ayr vs Bath', sourceEventIds: ['90001', '90002'] },
    });
  });

  it("keeps the market's own event and event id", () => {
    const request = openRequestOf(
      { ...market, eventId: '7', event: { id: '7', name: 'Own' } },
      { eventId: '90001' },
      [],
    );
    expect(request).toMatchObject({ eventId: '7', event: { id: '7', name: 'Own', sourceEventIds: ['90001'] } });
  });
});

describe('useNavigatorOpenMarket', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('fast path: starts the window unawaited with reads behind, then hands the full market on', async () => {
    const onDone = vi.fn();
    const { deps, calls, open } = harness();
    await open(market, { eventId: '90001', event, marketName: 'Ayr Up or Down - 5m', onDone });
    expect(calls).toEqual(['note', 'window', 'read', 'refresh']);
    expect(deps.openWindow).toHaveBeenCalledWith({
      settings: { s: 1 },
      market: { ...menuMarket, marketName: 'Ayr Up or Down - 5m' },
      openedAt: 1_000,
      readsBehind: true,
    });
    expect(deps.readMarketBehindWindow).toHaveBeenCalledWith(expect.objectContaining({ eventId: '90001' }), [
      '11',
      '12',
    ]);
    expect(deps.refreshPendingMarket).toHaveBeenCalledWith(
      { ...fullMarket, marketName: 'Ayr Up or Down - 5m' },
      { openedAt: 1_000 },
    );
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['fast path', { event }],
    ['normal path', {}],
  ])('%s: an open window is focused, nothing else happens', async (_name, options) => {
    const onDone = vi.fn();
    const { calls, open } = harness({ focusWindow: vi.fn(async () => true) });
    await open(market, { eventId: '90001', ...options, onDone });
    expect(calls).toEqual([]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('falls to the normal path when the menu gives no market', async () => {
    const { deps, calls, open } = harness({ marketFromMenu: vi.fn(() => null) });
    await open(market, { eventId: '90001', event, siblingEventIds: ['90002'] });
    expect(calls).toEqual(['openMarket', 'window']);
    expect(deps.openMarket).toHaveBeenCalledWith(
      expect.objectContaining({ event: expect.objectContaining({ sourceEventIds: ['90001', '90002'] }) }),
    );
    expect(deps.openWindow).toHaveBeenCalledWith(expect.objectContaining({ market: fullMarket, readsBehind: false }));
  });

  it('opens after 4 s with only the own id when the sibling lookup never settles', async () => {
    const { deps, open } = harness();
    const done = open(market, { eventId: '90001', siblingEventIds: () => new Promise(() => undefined) });
    await vi.advanceTimersByTimeAsync(SIBLING_LOOKUP_MS - 1);
    expect(deps.openMarket).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    const request = vi.mocked(deps.openMarket).mock.calls[0]?.[0] as Fields;
    expect((request.event as Fields).sourceEventIds).toEqual(['90001']);
  });

  it.each([
    ['a rejected lookup', () => Promise.reject(new Error('down'))],
    [
      'a lookup that throws',
      () => {
        throw new Error('down');
      },
    ],
    ['an answer that is no list', () => Promise.resolve('90002')],
  ])('treats %s as no siblings', async (_name, siblings) => {
    const { deps, open } = harness();
    await open(market, { eventId: '90001', siblingEventIds: siblings });
    expect(((vi.mocked(deps.openMarket).mock.calls[0]?.[0] as Fields).event as Fields).sourceEventIds).toEqual([
      '90001',
    ]);
    expect(deps.toastError).not.toHaveBeenCalled();
  });

  it('keeps the menu market when the full read gives nothing, with no error', async () => {
    const { deps, calls, open } = harness({ readMarketBehindWindow: vi.fn(async () => null) });
    await open(market, { eventId: '90001', event });
    expect(calls).toEqual(['note', 'window']);
    expect(deps.toastError).not.toHaveBeenCalled();
  });

  it('calls nothing further when the market could not be opened', async () => {
    const onDone = vi.fn();
    const { deps, open } = harness({ openMarket: vi.fn(async () => null) });
    await open(market, { onDone });
    expect(deps.openWindow).not.toHaveBeenCalled();
    expect(onDone).not.toHaveBeenCalled();
  });

  it.each([
    [
      'a failing step',
      { openMarket: vi.fn(async () => Promise.reject(new Error('boom'))) },
      {},
      'Error opening market:',
    ],
    [
      'a failing window on the fast path',
      { openWindow: vi.fn(async () => Promise.reject(new Error('no window'))) },
      { event },
      'Error opening market window:',
    ],
    [
      'a failing window on the normal path',
      { openWindow: vi.fn(async () => Promise.reject(new Error('no window'))) },
      {},
      'Error opening market window:',
    ],
  ])('logs and toasts once for %s, and never throws', async (_name, overrides, options, line) => {
    const { deps, open } = harness(overrides as Partial<OpenMarketDeps>);
    await expect(open(market, { eventId: '90001', ...options })).resolves.toBeUndefined();
    await vi.runAllTimersAsync();
    expect(deps.logError).toHaveBeenCalledWith(line, expect.any(Error));
    expect(deps.toastError).toHaveBeenCalledTimes(1);
    expect(deps.toastError).toHaveBeenCalledWith(OPEN_FAILED_TOAST);
  });
});
