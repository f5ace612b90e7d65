// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import { tradingPart } from '../orders/trading-part';
import { PAGE_EVENTS } from '../session/frontdoor/page-events';
import { invoke } from '../shell/test-support/fake-native';

afterEach(() => invoke.mockReset());

describe('the trading part carries the window market service', () => {
  it('builds a market service that reduces and reads', () => {
    const service = tradingPart.makeMarketService({
      apiCreds: null,
      walletAddress: null,
      tradingAuth: null,
      currencyCode: 'USDC',
      makeMarketRequests: tradingPart.makeMarketRequests,
      locale: 'en',
    });
    expect(typeof service?.updateMarkets).toBe('function');
    expect(typeof service?.openMarketById).toBe('function');
    expect(typeof service?.getOpenBets).toBe('function');
  });

  it("sends the bet service's lines to every window and its venue refusals to the status banner", async () => {
    invoke.mockResolvedValueOnce('ok');
    const line = { _channel: 'user', event_type: 'order', id: 'o1' };
    await tradingPart.marketServicePort.emitSyntheticStream(line);
    expect(invoke).toHaveBeenCalledWith('emit_ridivedaza_stream_data', { payload: `${JSON.stringify(line)}\r\n` });

    const heard = vi.fn();
    window.addEventListener(PAGE_EVENTS.statusOrderReject, heard);
    tradingPart.marketServicePort.reportOrderReject(new Error('engine restarting'), 'ENGINE_RESTARTING');
    tradingPart.marketServicePort.reportOrderReject(new Error('bad price'), 'INVALID_PRICE');
    window.removeEventListener(PAGE_EVENTS.statusOrderReject, heard);
    expect(heard).toHaveBeenCalledOnce();
    expect((heard.mock.calls[0]?.[0] as CustomEvent).detail).toMatchObject({ kind: 'maintenance' });
  });
});
