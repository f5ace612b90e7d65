// @vitest-environment jsdom
import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  LIST_SCORES_MS,
  LivescoresStore,
  SINGLE_SCORES_MS,
  useLivescores,
  type LivescoresDeps,
  type LivescoresInputs,
  type LivescoresService,
} from './LivescoresProvider';
import { RadarMappingsStore, useRadarMappings, type MappingRead } from './RadarMappingsProvider';
import { STALE_AFTER_MS } from '../live-scores-map';
import type { LivescoreSync } from '../types';

const market = { marketId: 'm1', eventId: '90001', eventTypeId: '1' };

function world(over: Partial<LivescoresInputs> = {}) {
  const sent: LivescoreSync[] = [];
  let onSync: ((p: unknown) => void) | null = null;
  const page = { hidden: false, now: 0 };
  const deps: LivescoresDeps = {
    broadcast: (s) => sent.push(s),
    listenSync: (cb) => {
      onSync = cb;
      return () => {
        onSync = null;
      };
    },
    now: () => page.now,
    paused: () => page.hidden,
  };
  const inputs: LivescoresInputs = {
    service: null,
    role: 'main',
    signedIn: true,
    showLiveScores: true,
    currentMarketId: 'm1',
    liveMarkets: [market],
    activeMarkets: {},
    exchangeToken: '0xabc',
    exchange: { name: 'Ridivedaza' },
    ...over,
  };
  const wrapper = ({ children }: { children?: ReactNode }) => (
    <LivescoresStore inputs={inputs} deps={deps}>
      {children}
    </LivescoresStore>
  );
  const hook = renderHook(() => useLivescores(), { wrapper });
  return { hook, sent, page, sync: (p: unknown) => act(() => onSync?.(p)), listening: () => onSync !== null };
}

const live = (minute: number) => ({ dataSource: { status: 'IN_PLAY', elapsedRegularTime: minute } });
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('LivescoresProvider', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('refuses use outside the provider', () => {
    expect(() => renderHook(() => useLivescores())).toThrow(
      'LivescoresContext must be used within the LivescoresProvider',
    );
  });

  it('without a service sends nothing in a minute and stays empty', async () => {
    const { hook, sent } = world();
    await tick(60_000);
    expect(hook.result.current.liveScoresData).toEqual({});
    expect(sent).toEqual([]);
  });

  it('polls the market in view every 5 s and the live list every 45 s, skipping hidden turns', async () => {
    const service = {
      runSingleScores: vi.fn(async () => ({ '90001': live(10) })),
      runListScores: vi.fn(async () => ({ '90001': live(11) })),
    } satisfies LivescoresService;
    const { hook, page } = world({ service });
    await tick(0);
    expect(service.runSingleScores).toHaveBeenCalledTimes(1);
    expect(service.runSingleScores).toHaveBeenCalledWith(
      expect.objectContaining({ id: '90001', eventTypeId: '1', exchangeToken: '0xabc' }),
    );
    expect(service.runListScores).toHaveBeenCalledTimes(1);
    expect(hook.result.current.liveScoresData['90001']).toBeDefined();
    await tick(SINGLE_SCORES_MS * 2);
    expect(service.runSingleScores).toHaveBeenCalledTimes(3);
    page.hidden = true;
    await tick(LIST_SCORES_MS);
    expect(service.runSingleScores).toHaveBeenCalledTimes(3);
    expect(service.runListScores).toHaveBeenCalledTimes(1);
    page.hidden = false;
    await tick(LIST_SCORES_MS);
    expect(service.runListScores).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['signed out', { signedIn: false }],
    ['live scores off', { showLiveScores: false }],
  ])('does not poll when %s', async (_, over) => {
    const service = { runSingleScores: vi.fn(async () => ({})), runListScores: vi.fn(async () => ({})) };
    world({ service, ...over });
    await tick(60_000);
    expect(service.runSingleScores).not.toHaveBeenCalled();
    expect(service.runListScores).not.toHaveBeenCalled();
  });

  it('the main window broadcasts its results; a market view does not broadcast and other windows never poll the market in view', async () => {
    const service = { runSingleScores: vi.fn(async () => ({ '90001': live(10) })) };
    const main = world({ service });
    await tick(0);
    expect(main.sent).toEqual([{ eventId: '90001', livescore: live(10) }]);
    const view = world({ service, role: 'market-view' });
    await tick(0);
    expect(view.sent).toEqual([]);
    view.hook.unmount();
    main.hook.unmount();
    const calls = service.runSingleScores.mock.calls.length;
    const other = world({ service, role: 'other' });
    await tick(SINGLE_SCORES_MS * 3);
    expect(service.runSingleScores.mock.calls.length).toBe(calls);
    expect(other.hook.result.current.liveScoresData).toEqual({});
  });

  it('a market view merges synced entries and drops them after 15 minutes; the main window does not listen', async () => {
    const view = world({ role: 'market-view', liveMarkets: [] });
    view.sync({ eventId: '90001', livescore: live(30) });
    view.sync({ eventId: '90002' });
    expect(Object.keys(view.hook.result.current.liveScoresData)).toEqual(['90001']);
    view.page.now = STALE_AFTER_MS + 1;
    view.sync({ eventId: '90003', livescore: live(1) });
    expect(Object.keys(view.hook.result.current.liveScoresData)).toEqual(['90003']);
    expect(world({ role: 'main' }).listening()).toBe(false);
  });
});

describe('RadarMappingsProvider', () => {
  const rows = [{ ridivedazaEventId: '90001', srId: '51234567', sportFamily: 'soccer' }];

  function mount(read: MappingRead, label = 'main', log = vi.fn()) {
    let signedIn = true;
    const wrapper = ({ children }: { children?: ReactNode }) => (
      <RadarMappingsStore
        signedIn={signedIn}
        label={label}
        url="https://feed/scores/ridivedaza/live"
        read={read}
        log={log}
      >
        {children}
      </RadarMappingsStore>
    );
    const hook = renderHook(() => useRadarMappings(), { wrapper });
    return {
      hook,
      log,
      signIn: (on: boolean) => {
        signedIn = on;
        hook.rerender();
      },
    };
  }

  it('outside the provider answers an empty table', () => {
    const { result } = renderHook(() => useRadarMappings());
    expect(result.current.radarData).toEqual({});
    expect(result.current.getRadarDataForEvent('90001')).toBeNull();
  });

  it('reads once signed in, keeps the table on a 500, and reads again on a sign-in change', async () => {
    const answers = [
      { status: 200, data: rows },
      { status: 500, data: 'down' },
      { status: 200, data: { not: 'a list' } },
    ];
    const read = vi.fn<MappingRead>(async () => answers.shift()!);
    const { hook, log, signIn } = mount(read);
    await act(async () => {});
    expect(read).toHaveBeenCalledWith('https://feed/scores/ridivedaza/live');
    expect(hook.result.current.getRadarDataForEvent(90001)).toMatchObject({ matchId: '51234567', sportId: '1' });
    signIn(false);
    await act(async () => {});
    expect(read).toHaveBeenCalledTimes(1);
    signIn(true);
    await act(async () => {});
    expect(read).toHaveBeenCalledTimes(2);
    expect(log).toHaveBeenCalledWith('Error fetching radar mappings: Status', 500);
    expect(hook.result.current.getRadarDataForEvent('90001')).not.toBeNull();
    signIn(false);
    signIn(true);
    await act(async () => {});
    expect(hook.result.current.radarData).toEqual({});
  });

  it('logs a failed read and makes none in a charts or insight window', async () => {
    const { log } = mount(async () => {
      throw new Error('offline');
    });
    await act(async () => {});
    expect(log).toHaveBeenCalledWith('Error fetching radar mappings:', expect.any(Error));
    const read = vi.fn<MappingRead>();
    mount(read, 'm1:::marketChartsView');
    mount(read, 'm1::::marketInsightView::::all');
    await act(async () => {});
    expect(read).not.toHaveBeenCalled();
  });
});

// A page with both providers renders its children.
it('renders children', () => {
  const { getByText } = render(
    <RadarMappingsStore signedIn={false} label="main" url="" read={async () => ({ status: 200, data: [] })}>
      <p>inside</p>
    </RadarMappingsStore>,
  );
  expect(getByText('inside')).toBeTruthy();
});
