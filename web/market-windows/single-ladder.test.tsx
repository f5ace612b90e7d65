// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const page = vi.hoisted(() => ({
  label: '1__dot__23::::s1',
  runners: {} as Record<string, Record<string, unknown>>,
  panels: [] as Record<string, unknown>[],
}));
vi.mock('../shell/main-window', () => ({ useMainWindow: () => ({ currentWindow: page.label }) }));
vi.mock('./MarketViewRoute', () => ({
  useWindowLadderEnvironment: () => ({ market: { marketId: '1.23' } }),
}));
vi.mock('./MarketProvider', () => ({
  useMarketData: () => ({
    currentMarket: { marketName: 'Match Odds', event: { name: 'A v B' } },
    marketWithRunnersAsObjs: page.runners,
  }),
}));
vi.mock('../ladder/views/RunnerLadder', () => ({ RunnerLadder: () => null }));
vi.mock('../ladder/views/RunnerLadderPanel', () => ({
  RunnerLadderPanel: (props: Record<string, unknown>) => {
    page.panels.push(props);
    return <div data-testid="panel" />;
  },
}));

import { SingleLadder } from './SingleLadder';

afterEach(() => {
  cleanup();
  page.panels.length = 0;
});

describe('SingleLadder', () => {
  it.each([
    ['a label that names no runner', 'main', { s1: { runnerName: 'A' } }],
    ['a runner the market does not hold', '1__dot__23::::s9', { s1: { runnerName: 'A' } }],
  ])('shows "Loading runner" for %s', (_, label, runners) => {
    page.label = label;
    page.runners = runners;
    render(<SingleLadder />);
    expect(screen.getByTestId('single-ladder').textContent).toBe('Loading runner');
  });

  it('shows the named runner of the decoded market as a single-ladder panel', () => {
    page.label = '1__dot__23::::s1';
    page.runners = { s1: { runnerName: 'A' } };
    render(<SingleLadder />);
    expect(screen.getByTestId('panel')).toBeTruthy();
    expect(page.panels.at(-1)).toMatchObject({
      selectionId: 's1',
      marketId: '1.23',
      runnerName: 'A',
      eventName: 'A v B',
      isSingleLadder: true,
      displayedRunnerIdsLength: 1,
    });
  });
});
