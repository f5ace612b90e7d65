// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { FILTERS_KEY, NAV_SPORT_CHANGE_EVENT } from '../filters';
import { sharedWindows } from '../test-kit';
import {
  createMarketEventsProvider,
  TO_KEY,
  useMarketEvents,
  type MarketEventsService,
  type MarketEventsValue,
} from './MarketEventsProvider';

afterEach(cleanup);

const NOW = Date.parse('2026-03-10T12:00:00Z');
const football = { selectedTagSlug: 'sports', selectedSubcategorySlug: 'soccer' };
const crypto = { selectedTagSlug: 'crypto' };

const fixture = {
  id: 'f1',
  title: 'Arsenal vs Chelsea',
  startDate: new Date(NOW + 86_400_000).toISOString(),
  markets: [
    {
      question: 'Arsenal vs Chelsea',
      conditionId: 'c',
      active: true,
      closed: false,
      enableOrderBook: true,
      outcomes: '["Arsenal","Chelsea"]',
      outcomePrices: '["0.5","0.5"]',
    },
  ],
};

function setup(
  filters: unknown,
  {
    readable = () => true,
    catalogue = async () => [{ sport: 'epl', series: '10188' }],
  }: { readable?: () => boolean; catalogue?: () => Promise<unknown> } = {},
) {
  const shared = sharedWindows({ [FILTERS_KEY]: filters });
  const pending: Array<(events: unknown) => void> = [];
  const service: MarketEventsService = {
    getNavigationMarketsInfo: vi.fn(catalogue),
    getSportsEvents: vi.fn(() => new Promise<unknown>((resolve) => pending.push(resolve))),
  };
  const error = vi.fn();
  const seen: Record<string, MarketEventsValue> = {};
  for (const label of ['main', 'market']) {
    const Provider = createMarketEventsProvider({
      useStoredState: shared.windowHook(label),
      now: () => NOW,
      readStorage: (key) => shared.storage.getItem(key),
      isReadable: readable,
      error,
    });
    const Probe = () => {
      seen[label] = useMarketEvents();
      return null;
    };
    render(
      <Provider label={label} signedIn service={service}>
        <Probe />
      </Provider>,
    );
  }
  const pickSport = (value: unknown) => {
    shared.storage.setItem(FILTERS_KEY, JSON.stringify(value));
    window.dispatchEvent(new Event(NAV_SPORT_CHANGE_EVENT));
  };
  return { ...shared, service, pending, seen, pickSport, error };
}

const ids = (v: MarketEventsValue) => [...v.fetchedLiveMarkets, ...v.fetchedInPlayMarkets].map((m) => m.id);

describe('MarketEventsProvider', () => {
  it('reads the picked sport in main only; crypto empties the lists', async () => {
    const { seen, pending, service, pickSport } = setup(football);
    await act(async () => {});
    expect(service.getNavigationMarketsInfo).toHaveBeenCalledOnce();
    expect(service.getSportsEvents).toHaveBeenCalledWith({ seriesId: '10188', limit: 200 });
    await act(async () => pending[0]!([fixture]));
    expect(ids(seen.main!)).toEqual(['f1']);
    expect(seen.main!.fetchedRacingMarkets).toEqual({ 7: [], 4339: [] });
    expect(ids(seen.market!)).toEqual([]);
    await act(async () => pickSport(crypto));
    expect(ids(seen.main!)).toEqual([]);
  });

  it('a read for a sport no longer picked does not fill the lists', async () => {
    const { seen, pending, pickSport } = setup(football);
    await act(async () => {});
    await act(async () => pickSport(crypto));
    await act(async () => pending[0]!([fixture]));
    expect(ids(seen.main!)).toEqual([]);
  });

  it('a changed end of the window reaches the other window and reads again', async () => {
    const { seen, storage, service } = setup(football);
    await act(async () => {});
    expect(seen.main!.to).toBe(new Date(new Date(NOW).setHours(0, 0, 0, 0) + 14 * 86_400_000 - 1).toISOString());
    const to = new Date(NOW + 3 * 86_400_000).toISOString();
    await act(async () => seen.market!.setTo(to));
    expect(seen.main!.to).toBe(to);
    expect(storage.read(TO_KEY)).toBe(to);
    expect(service.getSportsEvents).toHaveBeenCalledTimes(2);
  });

  it('a catalogue read skipped while offline is made once, when the page is back', async () => {
    let online = false;
    const { service } = setup(football, { readable: () => online });
    await act(async () => {});
    expect(service.getNavigationMarketsInfo).not.toHaveBeenCalled();
    online = true;
    await act(async () => window.dispatchEvent(new Event('online')));
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    expect(service.getNavigationMarketsInfo).toHaveBeenCalledOnce();
    expect(service.getSportsEvents).toHaveBeenCalledOnce();
  });

  it('a failed catalogue read is logged and reads no league', async () => {
    const down = new Error('down');
    const { service, error } = setup(football, { catalogue: () => Promise.reject(down) });
    await act(async () => {});
    expect(error).toHaveBeenCalledWith('Error fetching sports catalogue:', down);
    expect(service.getSportsEvents).not.toHaveBeenCalled();
  });
});
