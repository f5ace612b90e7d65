// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import type { OpenBetsReads } from '../bets/open-bets-controller';
import { createPlacementWatch } from '../bets/placement-watch';
import type { SnapshotMarket } from '../bets/rest-snapshot';
import { binaryMarket } from '../bets/test-support/binary-market';
import { fakeBus, invoke } from '../shell/test-support/fake-native';
import { emitStreamData } from '../streams/stream-data-emitter';
import { OpenBetsProvider, useOpenBets, type OpenBetsProviderProps } from './open-bets';

const MARKET: SnapshotMarket = binaryMarket({ marketId: 'm1', conditionId: 'c1', yes: 'y', no: 'n' });
const ORDER = {
  id: '0xo',
  market: 'c1',
  asset_id: 'y',
  side: 'BUY',
  original_size: '10',
  size_matched: '0',
  price: '0.4',
};

function fakeReads() {
  const calls: string[] = [];
  const reads: OpenBetsReads = {
    getOpenBets: async () => (calls.push('orders'), [ORDER]),
    fetchUserMatchedTrades: async () => (calls.push('trades'), []),
    fetchUserPositions: async () => (
      calls.push('positions'),
      [{ asset: 'y', size: 10, avgPrice: 0.4, conditionId: 'c1' }]
    ),
    fetchMarketCatalogueByIds: async () => [],
  };
  return { reads, calls };
}

function mount(props: Partial<OpenBetsProviderProps> = {}) {
  const { reads, calls } = fakeReads();
  const emit = vi.fn(async (_payload: string) => ({ emitted: true }));
  const seen: { openBets: unknown[] }[] = [];
  function Probe() {
    const value = useOpenBets();
    seen.push({ openBets: [...value.openBets] });
    return null;
  }
  render(
    <OpenBetsProvider
      reads={reads}
      wallet="0xabc"
      role="main"
      label="main"
      activeMarkets={[MARKET]}
      emit={emit}
      watch={createPlacementWatch()}
      {...props}
    >
      <Probe />
    </OpenBetsProvider>,
  );
  return { calls, emit, seen };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

describe('OpenBetsProvider', () => {
  beforeEach(() => vi.useFakeTimers({ now: Date.parse('2026-03-01T12:00:00Z') }));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete (window as { __pmLatestPositions?: unknown }).__pmLatestPositions;
  });

  it('refuses use outside the provider', () => {
    expect(() => renderHook(() => useOpenBets())).toThrow('OpenBetsContext must be used within the OpenBetsProvider');
  });

  it('reads in the main window, offers the orders, publishes positions and emits snapshot lines', async () => {
    const { calls, emit, seen } = mount();
    await flush();
    expect(calls.slice(0, 3).sort()).toEqual(['orders', 'positions', 'trades']);
    expect(seen.at(-1)?.openBets).toHaveLength(2);
    expect((window as { __pmLatestPositions?: unknown }).__pmLatestPositions).toEqual([
      expect.objectContaining({ asset: 'y' }),
    ]);
    const lines = emit.mock.calls.flatMap(([payload]) =>
      payload
        .split('\r\n')
        .filter(Boolean)
        .map((l) => JSON.parse(l)),
    );
    expect(lines.every((line) => line.event_type === 'order_snapshot' && line.market === 'c1')).toBe(true);
  });

  it('reads nothing in other windows or when signed out', async () => {
    const other = mount({ role: 'other' });
    const signedOut = mount({ wallet: null, label: 'marketView-1', role: 'market-view' });
    await flush();
    expect(other.calls).toEqual([]);
    expect(signedOut.calls).toEqual([]);
  });

  it('reads 1.5 s after a trade line of its own stream and after a reconnection', async () => {
    const { calls } = mount();
    await flush();
    const before = calls.length;
    await act(async () => {
      await fakeBus.emit('stream-data//main', JSON.stringify({ _channel: 'user', event_type: 'trade' }) + '\r\n');
    });
    await act(() => vi.advanceTimersByTimeAsync(1_499));
    const burstOnly = calls.length;
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls.length).toBeGreaterThan(burstOnly);
    expect(burstOnly).toBeGreaterThan(before);

    await act(() => vi.advanceTimersByTimeAsync(60_000));
    const settled = calls.length;
    await act(async () => {
      await fakeBus.emit('is-connected//main', null);
    });
    await flush();
    expect(calls.length).toBe(settled);
    await act(async () => {
      await fakeBus.emit('stream-reconnecting//main', null);
      await fakeBus.emit('is-connected//main', null);
    });
    await flush();
    expect(calls.length).toBe(settled + 3);
  });

  it('sends a full snapshot when a market window of the main window is ready', async () => {
    const { emit } = mount();
    await flush();
    const sent = emit.mock.calls.length;
    await act(async () => {
      await fakeBus.emit('market-window-ready', { marketId: 'm1' });
    });
    await flush();
    expect(emit.mock.calls.length).toBe(sent + 1);
  });
});

describe('emitStreamData', () => {
  it('sends lines through the back end and reports a failure instead of throwing', async () => {
    invoke.mockResolvedValueOnce(null);
    expect(await emitStreamData('{"a":1}\r\n')).toEqual({ emitted: true });
    expect(invoke).toHaveBeenLastCalledWith('emit_ridivedaza_stream_data', { payload: '{"a":1}\r\n' });
    invoke.mockRejectedValueOnce('no back end');
    expect(await emitStreamData('{"a":1}\r\n')).toEqual({ emitted: false, error: 'no back end' });
    invoke.mockClear();
    expect(await emitStreamData('')).toMatchObject({ emitted: false });
    expect(invoke).not.toHaveBeenCalled();
  });
});
