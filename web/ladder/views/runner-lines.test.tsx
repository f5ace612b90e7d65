// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const badges = vi.hoisted(() => ({ fetchBadge: vi.fn<(url: string) => Promise<string | null>>() }));
vi.mock('../../market-windows/score-pollers', () => ({ pageAuxHost: { fetchBadge: badges.fetchBadge } }));

import { MarketFunctionsContext } from '../../market-windows/MarketFunctionsProvider';
import { ServicesContext } from '../../orders/views/ServicesProvider';
import { AUX_BASE } from '../../sports/aux-host/client';
import { createFakeActiveMarkets } from '../test-support/fake-active-markets';
import { LadderEnvironmentContext, type LadderEnvironment } from './ladder-environment';
import { RunnerBadge, RunnerLineSteps } from './RunnerLines';

afterEach(() => {
  cleanup();
  badges.fetchBadge.mockReset();
});

const totals = (id: string, line: number, extra: Record<string, unknown> = {}) => ({
  marketId: id,
  conditionId: id,
  sportsMarketType: 'totals',
  line,
  groupItemTitle: `O/U ${line}`,
  ...extra,
});

const event = {
  id: 'e1',
  sourceEventIds: ['e1', 'e2'],
  sports: {
    teams: [
      { name: 'Harrowgate Rovers', ordering: 'home', logo: 'https://images.ridivedaza.com/teams/har.png' },
      { name: 'Quillfield Athletic', ordering: 'away', logo: 'https://ridivedaza.attacker.com/qui.png' },
    ],
  },
};

function mount(ui: React.ReactNode, market: Record<string, unknown>, getSingleEventInfo?: (r: unknown) => unknown) {
  const store = createFakeActiveMarkets();
  store.setMarket({ runners: [], event, ...market } as never);
  const replaceMarket = vi.fn();
  const env = { store, settings: { global: { language: 'en' } } } as unknown as LadderEnvironment;
  const services = { marketService: getSingleEventInfo ? { getSingleEventInfo } : null } as never;
  render(
    <LadderEnvironmentContext.Provider value={env}>
      <ServicesContext.Provider value={services}>
        <MarketFunctionsContext.Provider value={{ replaceMarket } as never}>{ui}</MarketFunctionsContext.Provider>
      </ServicesContext.Provider>
    </LadderEnvironmentContext.Provider>,
  );
  return { store, replaceMarket };
}

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe('RunnerLineSteps', () => {
  it('steps an O/U 2.5 panel up to 3.5 and down to 1.5, over the event and its source events', async () => {
    const read = vi.fn(async () => [
      totals('ou15', 1.5),
      totals('ou25', 2.5),
      totals('ou35', 3.5),
      totals('ou45', 4.5, { closed: true }),
      { marketId: 'btts', sportsMarketType: 'both_teams_to_score' },
    ]);
    const { replaceMarket } = mount(<RunnerLineSteps marketId="ou25" />, totals('ou25', 2.5), read);
    await settle();
    expect(read).toHaveBeenCalledWith(expect.objectContaining({ eventId: 'e1', eventIds: ['e1', 'e2'] }));
    expect(screen.getByTestId('runner-line-up').title).toBe('Over/Under 3.5');
    expect(screen.getByTestId('runner-line-down').title).toBe('Over/Under 1.5');
    fireEvent.click(screen.getByTestId('runner-line-up'));
    expect(replaceMarket).toHaveBeenCalledWith(
      expect.objectContaining({ marketId: 'ou35' }),
      expect.objectContaining({ marketId: 'ou25' }),
    );
  });

  it('asks nothing for a market without lines, and shows no arrows when the event read fails', async () => {
    const none = vi.fn(async () => []);
    mount(<RunnerLineSteps marketId="m1" />, { marketId: 'm1', sportsMarketType: 'moneyline' }, none);
    await settle();
    expect(none).not.toHaveBeenCalled();
    cleanup();

    const failing = vi.fn(() => Promise.reject(new Error('offline')));
    mount(<RunnerLineSteps marketId="sp" />, { marketId: 'sp', sportsMarketType: 'spreads', line: -0.5 }, failing);
    await settle();
    expect(failing).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('runner-line-steps')).toBeNull();
  });

  it('labels spread steps with their sign and does not read again on a price move', async () => {
    const spread = (id: string, line: number) => ({
      marketId: id,
      sportsMarketType: 'spreads',
      line,
      groupItemTitle: `Harrowgate Rovers (${line})`,
    });
    const read = vi.fn(async () => [spread('a', -1.5), spread('b', -0.5), spread('c', 0.5)]);
    const { store } = mount(<RunnerLineSteps marketId="b" />, spread('b', -0.5), read);
    await settle();
    expect(screen.getByTestId('runner-line-up').title).toBe('Spread +0.5');
    expect(screen.getByTestId('runner-line-down').title).toBe('Spread -1.5');
    act(() =>
      store.setMarket({ ...spread('b', -0.5), event, runners: [{ selectionId: 's1', lastPriceTraded: 0.4 }] } as never),
    );
    await settle();
    expect(read).toHaveBeenCalledTimes(1);
  });
});

describe('RunnerBadge', () => {
  it('draws the team badge fetched through the badge proxy for an allowed host only', async () => {
    badges.fetchBadge.mockResolvedValue('data:image/png;base64,AAAA');
    mount(<RunnerBadge marketId="m1" runnerName="Harrowgate Rovers" />, { marketId: 'm1' });
    await settle();
    expect(badges.fetchBadge).toHaveBeenCalledWith(
      `${AUX_BASE}/badge?u=${encodeURIComponent('https://images.ridivedaza.com/teams/har.png')}`,
    );
    expect(screen.getByTestId('runner-badge').getAttribute('src')).toBe('data:image/png;base64,AAAA');
    cleanup();

    // A look-alike host is never asked for.
    badges.fetchBadge.mockClear();
    mount(<RunnerBadge marketId="m1" runnerName="Quillfield Athletic" />, { marketId: 'm1' });
    await settle();
    expect(badges.fetchBadge).not.toHaveBeenCalled();
    expect(screen.queryByTestId('runner-badge')).toBeNull();
  });

  it('hides a badge whose read fails', async () => {
    badges.fetchBadge.mockResolvedValue(null);
    const broken = { id: 'e3', sports: { teams: [{ name: 'Brightmoor Town', logo: 'https://ridivedaza.com/b.png' }] } };
    mount(<RunnerBadge marketId="m1" runnerName="brightmoor  town" />, { marketId: 'm1', event: broken });
    await settle();
    expect(badges.fetchBadge).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('runner-badge')).toBeNull();
  });
});
