// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({
  market: {} as Record<string, unknown>,
  tennis: false,
  subscriptions: [] as {
    kind: string;
    match: Record<string, unknown>;
    onScore: (s: unknown) => void;
    ended: boolean;
  }[],
}));
vi.mock('./MarketProvider', () => ({ useMarketData: () => ({ currentMarket: page.market }) }));
vi.mock('./score-pollers', () => {
  const subscribe = (kind: string) => (match: Record<string, unknown>, onScore: (s: unknown) => void) => {
    const entry = { kind, match, onScore, ended: false };
    page.subscriptions.push(entry);
    onScore(null);
    return () => {
      entry.ended = true;
    };
  };
  return {
    useIsTennisMarket: () => page.tennis,
    subscribeFootballScore: subscribe('football'),
    subscribeTennisScore: subscribe('tennis'),
  };
});

import { useFootballScore, useTennisScore } from './live-scores';

const fixture = (id: string) => ({
  conditionId: '0xc1',
  event: { id, name: 'Harrowgate Rovers vs. Quillfield Athletic' },
  runners: [{ runnerName: 'Harrowgate Rovers' }, { name: 'Quillfield Athletic' }],
});
const live = (kind: string) => page.subscriptions.filter((s) => s.kind === kind && !s.ended);

describe('live score hooks', () => {
  beforeEach(() => {
    page.subscriptions = [];
    page.tennis = false;
  });

  it('polls the fixture of the current event and starts again from no score on a new event', () => {
    page.market = fixture('90001');
    const { result, rerender } = renderHook(() => useFootballScore());
    expect(result.current.fixture).toMatchObject({ home: 'Harrowgate Rovers', away: 'Quillfield Athletic' });
    act(() => live('football')[0]!.onScore({ state: 'live', goals: { home: 1, away: 0 } }));
    expect(result.current.score).toMatchObject({ goals: { home: 1 } });
    page.market = fixture('90002');
    rerender();
    expect(result.current.score).toBeNull();
    expect(live('football').map((s) => s.match.eventId)).toEqual(['90002']);
  });

  it('does not poll when disabled', () => {
    page.market = fixture('90001');
    renderHook(() => useFootballScore({ enabled: false }));
    expect(page.subscriptions).toEqual([]);
  });

  it.each([
    ['not a tennis market', false, fixture('90010'), true],
    ['inactive', true, fixture('90010'), false],
    ['a runner without a name', true, { ...fixture('90010'), runners: [{ runnerName: 'A' }, {}] }, true],
  ])('polls no tennis score when %s', (_, tennis, market, active) => {
    page.tennis = tennis;
    page.market = market;
    renderHook(() => useTennisScore({ active }));
    expect(live('tennis')).toEqual([]);
  });

  it('polls a tennis market by its runner names and event', () => {
    page.tennis = true;
    page.market = fixture('90010');
    const { result, unmount } = renderHook(() => useTennisScore());
    expect(live('tennis')[0]!.match).toMatchObject({
      r1Name: 'Harrowgate Rovers',
      r2Name: 'Quillfield Athletic',
      eventId: '90010',
    });
    act(() => live('tennis')[0]!.onScore({ gamesA: 3 }));
    expect(result.current).toEqual({ gamesA: 3 });
    unmount();
    expect(live('tennis')).toEqual([]);
  });
});
